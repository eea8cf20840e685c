#include "engine/output/save_destination.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <system_error>

#include "engine/output/save_messages.h"

namespace vos {
namespace {

// The whole disk a block device belongs to (itself for a whole disk), from sysfs.
dev_t WholeDisk(dev_t dev) {
    const std::string base =
        "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::error_code ec;
    if (!std::filesystem::exists(base + "/partition", ec)) return dev;
    std::ifstream in(base + "/../dev");
    unsigned maj = 0, min = 0;
    char colon = 0;
    if (in >> maj >> colon >> min && colon == ':') return makedev(maj, min);
    return dev;
}

} // namespace

DestinationCheck CheckSaveDestination(const std::filesystem::path& destination,
                                      const std::string& devicePath) {
    if (destination.empty()) return DestinationCheck::Invalid;
    std::error_code ec;
    if (std::filesystem::exists(destination, ec) && !std::filesystem::is_directory(destination, ec))
        return DestinationCheck::Invalid;
    // Look at the nearest folder that exists before creating anything.
    std::filesystem::path probe = std::filesystem::absolute(destination, ec);
    while (!probe.empty() && !std::filesystem::exists(probe, ec) && probe != probe.parent_path())
        probe = probe.parent_path();
    struct stat device {};
    struct stat folder {};
    if (!devicePath.empty() && stat(devicePath.c_str(), &device) == 0 && S_ISBLK(device.st_mode) &&
        stat(probe.c_str(), &folder) == 0 && WholeDisk(folder.st_dev) == WholeDisk(device.st_rdev))
        return DestinationCheck::SameDrive;
    std::filesystem::create_directories(destination, ec);
    if (ec || !std::filesystem::is_directory(destination, ec)) return DestinationCheck::Invalid;
    return DestinationCheck::Ok;
}

const char* DestinationCheckMessage(DestinationCheck check) {
    switch (check) {
    case DestinationCheck::SameDrive:
        return MsgSaveSameDrive;
    case DestinationCheck::Invalid:
        return MsgInvalidDestination;
    case DestinationCheck::Ok:
        break;
    }
    return "";
}

} // namespace vos
