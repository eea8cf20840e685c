/*
 * Finds a device's disk number from the same sources the drive tree uses, with environment
 * variables able to redirect the system roots. Whole disks come first, up to MaxRealDiskNumbers,
 * then the given images. Paths are compared after canonicalisation, so a symlink or relative path
 * matches its disk.
 */
#include "cli/drive_list.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace vos::cli {
namespace {

std::string Canonical(const std::string& path) {
    std::error_code ec;
    const auto p = std::filesystem::weakly_canonical(path, ec);
    // On failure the path comes back unchanged, so the comparison falls back to the literal text.
    return ec ? path : p.string();
}

} // namespace

DriveSources CliDriveSources(const std::vector<std::string>& images) {
    DriveSources s;
    if (const char* sysfs = std::getenv("VOS_SYSFS_ROOT")) s.roots.sysfs = sysfs;
    if (const char* mounts = std::getenv("VOS_MOUNTINFO")) s.roots.mountinfo = mounts;
    if (const char* dev = std::getenv("VOS_DEV_ROOT")) s.roots.dev = dev;
    if (const char* udev = std::getenv("VOS_UDEV_ROOT")) s.roots.udevData = udev;
    s.images = images;
    return s;
}

int DiskNumberOf(const std::string& device, const std::vector<std::string>& images) {
    const DriveSources sources = CliDriveSources(images);
    DiscoveryRoots roots = sources.roots;
    roots.deviceQuery = nullptr; // numbering needs no device to be opened
    const auto disks = ListWholeDisks(roots);
    const std::string wanted = Canonical(device);
    for (std::size_t i = 0; i < disks.size() && i < static_cast<std::size_t>(MaxRealDiskNumbers);
         ++i)
        if (Canonical(disks[i].path) == wanted) return static_cast<int>(i);
    // Images are numbered from the capped count of real disks. For example, with three disks the
    // first image is 3. A device that matches nothing also gets that number.
    const int first = static_cast<int>(std::min<std::size_t>(disks.size(), MaxRealDiskNumbers));
    for (std::size_t i = 0; i < images.size(); ++i)
        if (Canonical(images[i]) == wanted) return first + static_cast<int>(i);
    return first;
}

} // namespace vos::cli
