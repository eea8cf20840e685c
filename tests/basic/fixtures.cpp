/*
 * Finds fixture images and manifests by folder and name below VOS_FIXTURE_DIR, unpacks an image
 * with gzip into a temporary folder, and parses its tab-separated manifest into ExpectedFile rows.
 * MissingFiles then checks a recovery's output folder against those rows. It matches each path
 * with PathMatches and compares size and SHA-256. The one-name forms use the "basic" folder.
 */
#include "basic/fixtures.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vos::test {

std::filesystem::path UnpackBasicFixture(const TempDir& dir, const std::string& name) {
    return UnpackFixture(dir, "basic", name);
}

std::vector<ExpectedFile> ReadManifest(const std::string& name) {
    return ReadManifest("basic", name);
}

std::filesystem::path UnpackFixture(const TempDir& dir, const std::string& folder,
                                    const std::string& name) {
    const std::filesystem::path gz =
        std::filesystem::path(VOS_FIXTURE_DIR) / folder / (name + ".img.gz");
    const std::filesystem::path out = dir / (name + ".img");
    // A nonzero exit of the gzip command throws, so a test never runs against a missing or
    // unpacked-in-part image.
    if (RunCommand("gzip -dc '" + gz.string() + "' > '" + out.string() + "'") != 0)
        throw std::runtime_error("cannot unpack " + gz.string());
    return out;
}

std::vector<ExpectedFile> ReadManifest(const std::string& folder, const std::string& name) {
    // A manifest that cannot be opened makes the first getline fail, so the result is empty rather
    // than an error.
    std::ifstream in(std::filesystem::path(VOS_FIXTURE_DIR) / folder / (name + ".expected.tsv"));
    std::vector<ExpectedFile> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream cells(line);
        ExpectedFile e;
        std::string size, state;
        std::getline(cells, e.path, '\t');
        std::getline(cells, size, '\t');
        std::getline(cells, e.sha256, '\t');
        std::getline(cells, state, '\t');
        // The cells are path, size, hash and state in that order; a line without a size cell
        // leaves the string empty, and stoull throws on it.
        e.size = std::stoull(size);
        e.deleted = state == "deleted";
        rows.push_back(e);
    }
    return rows;
}

bool PathMatches(const std::string& pattern, const std::string& relative) {
    std::istringstream p(pattern), r(relative);
    std::string a, b;
    for (;;) {
        const bool ha = static_cast<bool>(std::getline(p, a, '/'));
        const bool hb = static_cast<bool>(std::getline(r, b, '/'));
        if (!ha || !hb) return ha == hb;
        if (a != "*" && a != b) return false;
    }
}

std::vector<std::string> MissingFiles(const std::vector<ExpectedFile>& expected,
                                      const std::filesystem::path& dest) {
    std::vector<std::pair<std::string, std::filesystem::path>> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dest))
        if (entry.is_regular_file())
            found.emplace_back(std::filesystem::relative(entry.path(), dest).string(),
                               entry.path());
    std::vector<std::string> missing;
    for (const ExpectedFile& e : expected) {
        bool ok = false;
        // A found file is never used up, so one file can satisfy several rows; its hash is
        // computed only once path and size already match.
        for (const auto& [rel, path] : found)
            if (PathMatches(e.path, rel) && std::filesystem::file_size(path) == e.size &&
                Sha256OfFile(path) == e.sha256) {
                ok = true;
                break;
            }
        if (!ok) missing.push_back(e.path);
    }
    return missing;
}

} // namespace vos::test
