/*
 * Resolves fixture images, unpacking .gz copies into a per-user cache, and checks whether shell
 * tools exist.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace vos::test {

std::filesystem::path FixtureImage(const std::string& relative) {
    const std::filesystem::path plain = std::filesystem::path(VOS_FIXTURE_DIR) / relative;
    if (std::filesystem::exists(plain)) return plain;
    const std::filesystem::path packed = plain.string() + ".gz";
    if (!std::filesystem::exists(packed)) {
        ADD_FAILURE() << "fixture image missing: " << plain;
        return {};
    }
    // Keying the cache on the user id keeps users from colliding over the cache's file
    // permissions.
    const auto cache = std::filesystem::temp_directory_path() /
                       ("vosterine-fixtures-" + std::to_string(::getuid()));
    std::filesystem::create_directories(cache);
    auto target = cache / relative;
    std::filesystem::create_directories(target.parent_path());
    // Unpack again when the committed image is newer than the cached copy.
    if (std::filesystem::exists(target) &&
        std::filesystem::last_write_time(target) >= std::filesystem::last_write_time(packed))
        return target;
    // Adding the process id keeps parallel test processes off each other's partial file, and the
    // rename below only publishes a fully written copy.
    const auto partial = target.string() + ".part" + std::to_string(::getpid());
    const int rc = RunCommand("gzip -dc '" + packed.string() + "' > '" + partial + "'");
    if (rc != 0) {
        ADD_FAILURE() << "cannot unpack " << packed;
        return {};
    }
    std::filesystem::rename(partial, target);
    return target;
}

// Runs command -v through the shell, which exits 0 only when the tool is found.
bool HaveTool(const std::string& tool) {
    return RunCommand("command -v '" + tool + "' >/dev/null 2>&1") == 0;
}

} // namespace vos::test
