// The mounted file systems on removable disks (from mountinfo), described as the drive tree shows
// them: label, type and serial from libblkid, sizes from statvfs, and where the volume lies on
// its disk from sysfs (start and size of the partition).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/discovery/physical_disks.h"

namespace vos {

inline constexpr const char* LogicalDrivesText = "Logical Drives";
inline constexpr const char* UnknownSizeText = "Unknown Size ";

struct VolumeInfo {
    std::string VolumeItemText;
    std::string GroupName = LogicalDrivesText;
    std::string SearchModeName;
    std::string StartSectorText = "0";
    std::string TotalSectorsText;
    std::string FileSystemName;
    std::string DriveName; // the mount point
    std::string VolumeLabel;
    std::string CapacityText;
    std::string FreeSpaceText;
    std::string SerialText;
    std::uint64_t TotalBytes = 0;
    std::uint32_t DiskNumber = 0;
    std::uint64_t ExtentStartSector = 0;
    std::uint64_t ExtentEndSector = 0; // first sector after the volume
    // Where the volume itself is read (the partition's device).
    std::string VolumePath;
    bool Located = false; // the extent on its disk is known
};

// One line of mountinfo that matters here.
struct MountEntry {
    std::string majorMinor; // "8:17"
    std::string mountPoint; // unescaped
    std::string fsType;     // "vfat"
    std::string source;     // "/dev/sdb1"
};
// Parses mountinfo text; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// What libblkid says about a volume (empty fields when it cannot tell).
struct VolumeProbe {
    std::string type;    // "vfat", "ntfs", "exfat"
    std::string version; // "FAT32", "FAT16"
    std::string label;
    std::string uuid; // "1234-ABCD", "0123456789ABCDEF"
};
using VolumeProber = std::function<VolumeProbe(const std::string& devicePath)>;
VolumeProbe ProbeWithBlkid(const std::string& devicePath);

struct VolumeSizes {
    bool ok = false;
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
};
using VolumeSizer = std::function<VolumeSizes(const std::string& mountPoint)>;
VolumeSizes SizesWithStatvfs(const std::string& mountPoint);

// The file-system name shown for a volume: "FAT16", "FAT32", "NTFS", "exFAT", ..., "Unknown".
std::string VolumeFileSystemName(const VolumeProbe& probe, const std::string& mountFsType);
// The volume serial in upper-case hexadecimal ("%X") from a blkid UUID; empty when it has none.
std::string VolumeSerialText(const std::string& uuid);
// "/media/card (3.72 GB - CARD - FAT32)"
std::string VolumeItemText(const std::string& driveName, const std::string& capacity,
                           const std::string& label, const std::string& fileSystem);

// A disk that volumes may lie on: its number and sysfs name.
struct ListedDisk {
    int number = 0;
    std::string name; // sysfs name (sdb)
    std::uint64_t sizeSectors = 0;
};

struct VolumeSources {
    VolumeProber prober = ProbeWithBlkid;
    VolumeSizer sizer = SizesWithStatvfs;
};

inline constexpr const char* AllVolumes = "ALL";

// The mounted volumes on the given disks, in mountinfo order (a device mounted twice once).
// `leaveOut` names a volume (its mount point or device path) not to list; "ALL" lists every one.
std::vector<VolumeInfo> ListVolumes(const DiscoveryRoots& roots,
                                    const std::vector<ListedDisk>& disks,
                                    const std::string& searchModeName,
                                    const VolumeSources& sources = {},
                                    const std::string& leaveOut = AllVolumes);

// Fills DiskNumber and the extent of the volume on device `volumeName` (sysfs name, sdb1) from
// sysfs. Returns false (and leaves them 0) when the volume is not a partition or a whole disk
// among `disks`.
bool LocateVolumeOnDisk(const DiscoveryRoots& roots, const std::vector<ListedDisk>& disks,
                        const std::string& volumeName, VolumeInfo& info);

} // namespace vos
