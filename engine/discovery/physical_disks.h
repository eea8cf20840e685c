// Finding the machine's whole disks (from sysfs, HDIO_GETGEO and the udev database) and the disk
// images given on the command line, and describing each one as the drive tree shows it: the
// DiskInfo record, its item text ("Removable Media (Disk1 - 3.73 GB)") and its signature text.
// Only removable media are listed; every disk image counts as one removable disk.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vos {

inline constexpr int MaxPhysicalDrives = 26;
// Real disks are numbered 0 to 24 at most; images follow them.
inline constexpr int MaxRealDiskNumbers = 25;

inline constexpr const char* MediaRemovable = "Removable Media";
inline constexpr const char* MediaExternalHardDisk = "External hard disk media";
inline constexpr const char* MediaFixedHardDisk = "Fixed hard disk media";

// Bus type names by the adapter's bus type byte; bytes past the table name "UNKNOWN".
inline constexpr std::array<const char*, 14> BusTypeNames = {
    "UNKNOWN", "SCSI", "ATAPI", "ATA", "IEEE 1394", "SSA",      "FIBRE",
    "USB",     "RAID", "iSCSI", "SAS", "SATA",      "Reserved", ""};
const char* BusTypeName(unsigned busType);

// What the platform tells about one whole disk (or an image file standing for one).
struct DiskFacts {
    std::string path;       // /dev/sdb, /dev/mmcblk0, or the image file
    std::string name;       // sdb, mmcblk0, or the image's file name
    bool removable = false; // removable media (card readers, sticks, SD cards, images)
    bool isImage = false;
    std::string bus; // "USB", "MMC", "ATA", "SCSI", "NVMe", "VIRTIO", "UNKNOWN", "File"
    std::string vendor, product, revision, serial;
    std::uint64_t sizeSectors = 0; // 512-byte sectors
    std::uint32_t heads = 255;
    std::uint32_t sectorsPerTrack = 63;
    bool sizeKnown = false; // false: the disk's size could not be read (it is left out)
    int openError = 0;      // errno when the device could not be opened (EACCES: no permission)
};

// The description behind a disk's tree item; texts as the properties list shows them.
struct DiskInfo {
    std::string DiskItemText;
    std::string MediaTypeText;
    std::string SearchModeName;
    std::string DiskNumberText;
    std::string DiskName;
    std::string CapacityAndMedia;
    std::string Model;
    std::string MediaType;
    std::string InterfaceType;
    std::string Capacity;
    std::string TotalCylinders;
    std::string TotalHeads;
    std::string TotalSectors;
    std::string BytesPerSector;
    std::string SectorsPerTrack;
    std::string FirmwareRevision;
    std::string SerialNumber;
    std::string SystemName;
    std::string DeviceID;
    std::uint64_t SizeMegabytes = 0;
    // The same facts as numbers, and where the disk is read.
    int Number = 0;
    std::string Path;
    std::uint64_t Cylinders = 0;
    std::uint32_t Heads = 0;
    std::uint32_t SectorsPerTrackValue = 0;
    std::uint64_t TotalSectorCount = 0;
    std::uint64_t SizeBytes = 0;
    int OpenError = 0;
};

// The media type text for a disk: removable media, else an external (USB) or fixed hard disk.
std::string MediaTypeText(bool removable, const std::string& bus);

// Describes disk number `number` from its facts. The size is the disk's exact sector count (the
// kernel reports it; the cylinders are derived from it, so no tail of the disk is left out).
DiskInfo DescribeDisk(const DiskFacts& facts, int number, const std::string& searchModeName,
                      const std::string& systemName);

// "Removable Media (Disk1 - 3.73 GB)"
std::string DiskItemText(const std::string& mediaType, int number, const std::string& capacity);
// The disk number in a disk item text: the digits after "(Disk" up to the next "-"; -1 if none.
int DiskNumberFromItemText(const std::string& text);
// Model, "||", capacity, "||", total sectors, "||", number.
std::string DiskSignatureText(const DiskInfo& info);

// The facts of a disk image file given with --image (255 heads x 63 sectors, removable).
DiskFacts ImageDiskFacts(const std::string& path);

// Geometry and open state of a device: the answer of HDIO_GETGEO when the device opens and answers.
struct DeviceQueryResult {
    int openError = 0;
    std::optional<std::uint32_t> heads;
    std::optional<std::uint32_t> sectorsPerTrack;
};
using DeviceQuery = std::function<DeviceQueryResult(const std::string& devicePath)>;
// Opens the device read-only (never for writing) and asks HDIO_GETGEO.
DeviceQueryResult QueryDeviceGeometry(const std::string& devicePath);

// Where the platform's facts are read from; tests point these at a fake tree.
struct DiscoveryRoots {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
    std::string udevData = "/run/udev/data";
    std::string mountinfo = "/proc/self/mountinfo";
    DeviceQuery deviceQuery = QueryDeviceGeometry;
};

// The whole disks of the machine in sorted name order (virtual devices, floppies and optical
// drives are not disks here). A disk's position in this list is its number.
std::vector<DiskFacts> ListWholeDisks(const DiscoveryRoots& roots);

// The computer's name (empty when it cannot be read).
std::string SystemName();

} // namespace vos
