/*
 * Turns what the platform reports about whole disks and image files into the DiskInfo records the
 * drive tree shows. ListWholeDisks walks the sysfs block directory and skips ignored names and
 * entries without a device link. For each disk it keeps, it reads the size, bus, removable flag,
 * vendor, model, revision and serial, and can ask the injected deviceQuery for the open state and
 * geometry. ImageDiskFacts fills the same DiskFacts for an image file. DescribeDisk then derives
 * every number and display text from one DiskFacts and its disk number; DiskNumberFromItemText
 * reads that number back out of the item text.
 */
#include "engine/discovery/physical_disks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "engine/core/format_size.h"
#include "engine/core/text_parse.h"
#include "engine/discovery/sysfs_text.h"

namespace vos {
namespace fs = std::filesystem;

const char* BusTypeName(unsigned busType) {
    // A byte past the 14-entry table maps to entry 0 ("UNKNOWN") instead of indexing out of range;
    // for example, 20 gives "UNKNOWN".
    return busType < BusTypeNames.size() ? BusTypeNames[busType] : BusTypeNames[0];
}

std::string MediaTypeText(bool removable, const std::string& bus) {
    if (removable) return MediaRemovable;
    // Removability is tested before the bus, so a removable USB stick is "Removable Media". Only a
    // non-removable disk on the exact, already trimmed text "USB" counts as external.
    return bus == "USB" ? MediaExternalHardDisk : MediaFixedHardDisk;
}

std::string DiskItemText(const std::string& mediaType, int number, const std::string& capacity) {
    // For example, ("Removable Media", 1, "3.73 GB") gives "Removable Media (Disk1 - 3.73 GB)",
    // which DiskNumberFromItemText parses back to 1.
    return mediaType + " (Disk" + std::to_string(number) + " - " + capacity + ")";
}

int DiskNumberFromItemText(const std::string& text) {
    const auto at = text.find("(Disk");
    if (at == std::string::npos) return -1;
    // The offset at + 5 steps over the five characters of "(Disk"; the dash is searched only after
    // them.
    const auto dash = text.find('-', at + 5);
    // Without a dash the rest of the text is taken. For example, "Removable Media (Disk12 - 3.73
    // GB)" yields "12 ", which is trimmed to "12".
    const std::string_view digits = Trim(std::string_view(text).substr(
        at + 5, dash == std::string::npos ? std::string::npos : dash - at - 5));
    // More than four characters is rejected outright, which keeps the parsed value small.
    if (digits.size() > 4) return -1;
    // Empty or non-numeric text gives -1 through value_or when ParseUnsigned yields no value.
    return ParseUnsigned<int>(digits).value_or(-1);
}

std::string DiskSignatureText(const DiskInfo& info) {
    // Joined with "||" into the key that selection code stores as SelectedDiskSignature.
    return info.Model + "||" + info.Capacity + "||" + info.TotalSectors + "||" +
           info.DiskNumberText;
}

DiskInfo DescribeDisk(const DiskFacts& f, int number, const std::string& searchModeName,
                      const std::string& systemName) {
    DiskInfo d;
    // A zero head or sector count falls back to 255 x 63, so the division below never divides by
    // zero.
    const std::uint32_t heads = f.heads ? f.heads : 255;
    const std::uint32_t spt = f.sectorsPerTrack ? f.sectorsPerTrack : 63;
    d.Number = number;
    d.Path = f.path;
    d.Heads = heads;
    d.SectorsPerTrackValue = spt;
    d.TotalSectorCount = f.sizeSectors;
    // Rounds down, while TotalSectorCount keeps the exact count. For example, 7,823,360 sectors /
    // 16,065 gives 486 cylinders.
    d.Cylinders = f.sizeSectors / (static_cast<std::uint64_t>(heads) * spt);
    // Assumes 512-byte sectors whatever the device is; 7,823,360 sectors give 4,005,560,320 bytes.
    d.SizeBytes = f.sizeSectors * 512;
    d.OpenError = f.openError;

    const std::string bus(Trim(f.bus));
    d.MediaTypeText = MediaTypeText(f.removable, bus);
    d.MediaType = d.MediaTypeText;
    d.InterfaceType = bus;
    d.Capacity = FormatSizeTrimmed(d.SizeBytes);
    d.DiskItemText = DiskItemText(d.MediaTypeText, number, d.Capacity);
    d.SearchModeName = searchModeName;
    d.DiskNumberText = std::to_string(number);
    d.DiskName = "Disk" + d.DiskNumberText;
    d.CapacityAndMedia = d.Capacity + " - " + d.MediaTypeText;
    const std::string vendor(Trim(f.vendor));
    // The vendor and its space appear only when the vendor is non-empty, and the outer Trim drops
    // stray edge spaces. For example, "Generic", "SD/MMC", "USB" gives "Generic SD/MMC USB
    // Device".
    d.Model = Trim((vendor.empty() ? "" : vendor + " ") + std::string(Trim(f.product)) + " " + bus +
                   " Device");
    d.TotalCylinders = std::to_string(d.Cylinders);
    d.TotalHeads = std::to_string(heads);
    d.TotalSectors = std::to_string(d.TotalSectorCount);
    d.BytesPerSector = "512";
    d.SectorsPerTrack = std::to_string(spt);
    d.FirmwareRevision = Trim(f.revision);
    d.SerialNumber = Trim(f.serial);
    d.SystemName = Trim(systemName);
    d.DeviceID = f.path;
    // The device ID is the path upper-cased, so "/dev/sdb" becomes "/DEV/SDB".
    std::transform(d.DeviceID.begin(), d.DeviceID.end(), d.DeviceID.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Whole mebibytes, rounded down: 4,005,560,320 >> 20 = 3820.
    d.SizeMegabytes = d.SizeBytes >> 20;
    return d;
}

DiskFacts ImageDiskFacts(const std::string& path) {
    DiskFacts f;
    f.path = path;
    f.name = fs::path(path).filename().string();
    // An image is always removable, so MediaTypeText shows it as removable media whatever its bus.
    f.removable = true;
    f.isImage = true;
    f.bus = "File";
    f.product = "Disk Image";
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (!ec) {
        // A trailing partial sector is dropped. Unlike ListWholeDisks, a zero-length file still
        // counts as known.
        f.sizeSectors = size / 512;
        f.sizeKnown = true;
    }
    // The file is opened only to probe whether it can be read; the descriptor is closed at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        f.openError = errno;
    else
        ::close(fd);
    // The errno from open takes precedence; the size error is recorded only when open succeeded.
    if (ec && f.openError == 0) f.openError = ec.value();
    return f;
}

DeviceQueryResult QueryDeviceGeometry(const std::string& devicePath) {
    DeviceQueryResult r;
    // Read-only and non-blocking, so the open does not wait on the device.
    const int fd = ::open(devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        r.openError = errno;
        return r;
    }
    hd_geometry geo{};
    // Geometry is kept only when the ioctl succeeds and both values are non-zero; otherwise the
    // optionals stay empty and the caller keeps 255 x 63.
    if (::ioctl(fd, HDIO_GETGEO, &geo) == 0 && geo.heads != 0 && geo.sectors != 0) {
        r.heads = geo.heads;
        r.sectorsPerTrack = geo.sectors;
    }
    ::close(fd);
    return r;
}

namespace {

// The bus a disk hangs on, from the path of its sysfs device.
std::string BusFromDevicePath(const std::string& p) {
    // The first match in this order wins, so a path containing both "/usb" and "/host" is USB, and
    // SCSI is only the fallback.
    if (p.find("/usb") != std::string::npos) return "USB";
    if (p.find("/mmc") != std::string::npos) return "MMC";
    if (p.find("/nvme") != std::string::npos) return "NVMe";
    if (p.find("/virtio") != std::string::npos) return "VIRTIO";
    if (p.find("/ata") != std::string::npos) return "ATA";
    if (p.find("/host") != std::string::npos || p.find("/target") != std::string::npos)
        return "SCSI";
    return "UNKNOWN";
}

// Names that are never disks for recovery: virtual devices, floppies, optical drives.
bool IgnoredName(const std::string& n) {
    // These are prefix tests (rfind at 0), so "sr0" and "dm-1" are skipped while names that merely
    // contain these letters are not.
    for (const char* prefix : {"loop", "ram", "zram", "dm-", "md", "nbd", "fd", "sr", "zd"})
        if (n.rfind(prefix, 0) == 0) return true;
    // The boot and replay-protected areas of built-in eMMC show up as block devices of their own.
    return n.rfind("mmcblk", 0) == 0 &&
           (n.find("boot") != std::string::npos || n.find("rpmb") != std::string::npos);
}

std::string UdevProperty(const std::string& udevRoot, const std::string& majorMinor,
                         const std::string& key) {
    // Without a major:minor number there is no database file to look up.
    if (majorMinor.empty()) return {};
    // A missing file leaves the stream failed, so the loop ends and the result is empty.
    std::ifstream in(udevRoot + "/b" + majorMinor);
    std::string line;
    const std::string prefix = "E:" + key + "=";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return {};
}

} // namespace

std::vector<DiskFacts> ListWholeDisks(const DiscoveryRoots& roots) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload makes a missing sysfs tree give an empty list instead of throwing.
    for (const auto& entry : fs::directory_iterator(roots.sysfs + "/block", ec)) {
        const std::string n = entry.path().filename().string();
        if (IgnoredName(n)) continue;
        if (!fs::exists(entry.path() / "device", ec)) continue; // virtual block devices have none
        names.push_back(n);
    }
    // Sorting fixes the numbering, since a disk's position in the list is its number: sda, mmcblk0
    // and sdb become mmcblk0, sda, sdb.
    std::sort(names.begin(), names.end());
    std::vector<DiskFacts> disks;
    for (const auto& n : names) {
        const std::string dir = roots.sysfs + "/block/" + n;
        DiskFacts f;
        f.name = n;
        f.path = roots.dev + "/" + n;
        const auto size = ReadSysfsNumber(dir + "/size");
        // A missing or zero size marks the disk as having no known size.
        f.sizeKnown = size.has_value() && *size > 0;
        f.sizeSectors = size.value_or(0);
        std::error_code e2;
        // Resolves the device symlink to the real path that BusFromDevicePath scans; on failure
        // the path is empty and the bus is "UNKNOWN".
        const std::string devicePath = fs::canonical(dir + "/device", e2).string();
        f.bus = BusFromDevicePath(devicePath);
        const std::string mmcType = ReadSysfsText(dir + "/device/type");
        // SD cards often report removable 0 although they are; eMMC ("MMC") is built in.
        f.removable = ReadSysfsNumber(dir + "/removable").value_or(0) == 1 ||
                      (f.bus == "MMC" && mmcType == "SD");
        f.vendor = ReadSysfsText(dir + "/device/vendor");
        f.product = ReadSysfsText(dir + "/device/model");
        // MMC devices name themselves in "name" and "fwrev" rather than "model" and "rev".
        if (f.product.empty()) f.product = ReadSysfsText(dir + "/device/name"); // mmc
        f.revision = ReadSysfsText(dir + "/device/rev");
        if (f.revision.empty()) f.revision = ReadSysfsText(dir + "/device/fwrev");
        const std::string majorMinor = ReadSysfsText(dir + "/dev");
        // The udev short serial is preferred; the sysfs serial is used only when it is empty.
        f.serial = UdevProperty(roots.udevData, majorMinor, "ID_SERIAL_SHORT");
        if (f.serial.empty()) f.serial = ReadSysfsText(dir + "/device/serial");
        // An empty deviceQuery skips opening the device entirely, leaving openError 0 and the
        // default geometry.
        if (roots.deviceQuery) {
            const DeviceQueryResult q = roots.deviceQuery(f.path);
            f.openError = q.openError;
            if (q.heads && q.sectorsPerTrack) {
                f.heads = *q.heads;
                f.sectorsPerTrack = *q.sectorsPerTrack;
            }
        }
        disks.push_back(std::move(f));
    }
    return disks;
}

std::string SystemName() {
    char buf[256] = {};
    // The buffer is zero-filled and one byte is held back, so the name stays terminated even if it
    // is cut short.
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

} // namespace vos
