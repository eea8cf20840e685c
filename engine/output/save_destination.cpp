/*
 * A save folder is refused when it is empty or an existing non-folder, or when none of its
 * ancestors exists. Otherwise it is compared with the medium: a block device's number is matched
 * against the device of the nearest existing folder, both directly and through their canonical
 * sysfs paths. Every stat or sysfs lookup that fails lets the folder pass as Ok. The other
 * functions format the totals and messages, and chain the notice, the chooser and this check.
 */
#include "engine/output/save_destination.h"

#include "engine/text/save_messages.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vos {
namespace fs = std::filesystem;

namespace {

// The sysfs folder of a block device number ("/sys/devices/.../sdb/sdb1"), empty when unknown.
std::string BlockDeviceFolder(dev_t dev, const std::string& sysfsRoot) {
    // Major 8 and minor 17 give "<sysfsRoot>/dev/block/8:17", a link that canonical resolves to
    // the device's folder.
    const std::string link =
        sysfsRoot + "/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::error_code ec;
    const auto real = fs::canonical(link, ec);
    // An empty result makes the caller accept the destination.
    return ec ? std::string() : real.string();
}

// The nearest folder of `p` that exists (the save creates the rest).
fs::path ExistingAncestor(fs::path p) {
    std::error_code ec;
    // Made absolute so that the walk up by parent_path ends at the root, where the path is its own
    // parent and the loop breaks.
    p = fs::absolute(p, ec);
    while (!p.empty() && !fs::exists(p, ec)) {
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    return p;
}

} // namespace

DestinationCheck CheckSaveDestination(const fs::path& destination, const std::string& device,
                                      const std::string& sysfsRoot) {
    if (destination.empty()) return DestinationCheck::Invalid;
    std::error_code ec;
    const auto st = fs::status(destination, ec);
    // A missing destination is allowed, because the save creates it; only an existing non-folder
    // is refused.
    if (fs::exists(st) && !fs::is_directory(st)) return DestinationCheck::Invalid;
    const fs::path existing = ExistingAncestor(destination);
    if (existing.empty() || !fs::is_directory(existing, ec)) return DestinationCheck::Invalid;

    struct stat medium {};
    // A medium that cannot be stat'ed gives nothing to compare against, so the folder is accepted.
    if (::stat(device.c_str(), &medium) != 0) return DestinationCheck::Ok;
    if (S_ISREG(medium.st_mode)) {
        // A folder inside the image file's own path cannot exist; what matters is the image
        // itself being the destination folder's ancestor, which a regular file never is.
        return DestinationCheck::Ok;
    }
    if (!S_ISBLK(medium.st_mode)) return DestinationCheck::Ok;
    struct stat where {};
    if (::stat(existing.c_str(), &where) != 0) return DestinationCheck::Ok;
    // The folder's file system is the medium device itself, such as a file system written straight
    // onto the whole device.
    if (where.st_dev == medium.st_rdev) return DestinationCheck::SameDrive;
    // A folder on a partition of the disk being read (or on the disk that holds the partition).
    const std::string mediumFolder = BlockDeviceFolder(medium.st_rdev, sysfsRoot);
    const std::string destFolder = BlockDeviceFolder(where.st_dev, sysfsRoot);
    if (mediumFolder.empty() || destFolder.empty()) return DestinationCheck::Ok;
    // The '/' after the prefix keeps ".../sdb/sdb10" from counting as under ".../sdb/sdb1".
    auto under = [](const std::string& inner, const std::string& outer) {
        return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
               inner[outer.size()] == '/';
    };
    if (under(destFolder, mediumFolder) || under(mediumFolder, destFolder))
        return DestinationCheck::SameDrive;
    // Two folders with the same parent count as one disk only when that parent holds an entry
    // named "partition".
    if (fs::path(destFolder).parent_path() == fs::path(mediumFolder).parent_path() &&
        fs::exists(fs::path(mediumFolder).parent_path() / "partition", ec))
        return DestinationCheck::SameDrive; // two partitions of one disk
    return DestinationCheck::Ok;
}

// Ok maps to an empty string, and the final return covers values outside the enum.
const char* DestinationCheckMessage(DestinationCheck check) {
    switch (check) {
    case DestinationCheck::SameDrive:
        return MsgSaveSameDrive;
    case DestinationCheck::Invalid:
        return MsgSaveInvalidDestination;
    case DestinationCheck::Ok:
        return "";
    }
    return "";
}

std::string SaveTotalsBefore(std::uint64_t files, std::uint64_t folders) {
    return fmt::format(SaveTotalsBeforeFormat, files, folders);
}

std::string SaveTotalsAfter(std::uint64_t files, std::uint64_t folders) {
    return fmt::format(SaveTotalsAfterFormat, files, folders);
}

std::optional<std::filesystem::path>
AskSaveDestination(UserPrompts& prompts,
                   const std::function<std::optional<std::filesystem::path>()>& choose,
                   const std::string& device, const std::string& sysfsRoot) {
    const std::string information = std::string(MsgSaveInformation) + "\n\n" + MsgSaveNote1 +
                                    "\n\n" + MsgSaveNote2 + "\n\n" + MsgSaveNote3;
    // Only button 0, Continue, goes on; any other choice or dismissal stops the save.
    if (prompts.ChooseNotice(information, {SaveContinueButton}) != 0) return std::nullopt;
    if (!choose) return std::nullopt;
    const std::optional<std::filesystem::path> destination = choose();
    if (!destination) return std::nullopt;
    const DestinationCheck check = CheckSaveDestination(*destination, device, sysfsRoot);
    if (check != DestinationCheck::Ok) {
        // The refusal's message is shown here, so callers only see nullopt.
        prompts.ShowMessage(DestinationCheckMessage(check));
        return std::nullopt;
    }
    return destination;
}

} // namespace vos
