/*
 * Finds mounted file systems on the listed disks by matching each mountinfo device number with the
 * major:minor of a disk or partition read from sysfs. Each match is then described with a
 * caller-supplied prober and sizer, which are blkid and statvfs by default. Places builds the
 * sysfs table that both ListVolumes and LocateVolumeOnDisk search. ParseMountInfo and Unescape
 * turn mountinfo lines into entries, and the naming helpers turn probe results and sizes into the
 * texts of a volume item.
 */
#include "engine/discovery/logical_volumes.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/statvfs.h>

#include "engine/core/format_size.h"
#include "engine/discovery/sysfs_text.h"
#include <fmt/format.h>

#ifdef VOS_HAVE_BLKID
#include <blkid/blkid.h>
#endif

namespace vos {
namespace fs = std::filesystem;
namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded, so "/media/my\040card"
        // becomes "/media/my card". Any other backslash is copied as it is.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(ParseUnsigned<unsigned>(oct, 8).value_or(0));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

struct PartitionPlace {
    int disk = 0;
    std::string name;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
};

// Every partition (and the whole disk itself) of the listed disks, keyed by "major:minor".
std::vector<std::pair<std::string, PartitionPlace>> Places(const DiscoveryRoots& roots,
                                                           const std::vector<ListedDisk>& disks) {
    std::vector<std::pair<std::string, PartitionPlace>> out;
    for (const auto& d : disks) {
        const std::string dir = roots.sysfs + "/block/" + d.name;
        // The whole disk is a place of its own, starting at sector 0 and spanning sizeSectors, so
        // a file system mounted straight on the disk is also found.
        out.push_back({ReadSysfsText(dir + "/dev"), {d.number, d.name, 0, d.sizeSectors}});
        std::error_code ec;
        // Failure to open the directory sets ec and gives an empty iteration, not an exception.
        // Only subdirectories that hold a "partition" file count, so entries such as queue or
        // holders are skipped.
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            if (!fs::exists(e.path() / "partition", ec)) continue;
            // An unreadable start or size becomes 0.
            PartitionPlace p{d.number, e.path().filename().string(),
                             ReadSysfsNumber((e.path() / "start").string()).value_or(0),
                             ReadSysfsNumber((e.path() / "size").string()).value_or(0)};
            out.push_back({ReadSysfsText((e.path() / "dev").string()), p});
        }
    }
    return out;
}

} // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    std::vector<MountEntry> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::vector<std::string> f;
        for (std::string w; in >> w;) f.push_back(w);
        // Splitting on whitespace works because mountinfo escapes blanks inside paths. Example:
        // "36 35 8:17 / /media/card rw shared:1 - vfat /dev/sdb1 rw" has "-" at index 7, giving
        // {"8:17", "/media/card", "vfat", "/dev/sdb1"}. A line needs at least six fields before
        // "-" and two after it.
        const auto sep = std::find(f.begin(), f.end(), "-");
        if (f.size() < 5 || sep == f.end() || sep - f.begin() < 6 || f.end() - sep < 3) continue;
        out.push_back({f[2], Unescape(f[4]), *(sep + 1), Unescape(*(sep + 2))});
    }
    return out;
}

VolumeProbe ProbeWithBlkid(const std::string& devicePath) {
    VolumeProbe p;
#ifdef VOS_HAVE_BLKID
    blkid_probe pr = blkid_new_probe_from_filename(devicePath.c_str());
    if (!pr) return p;
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE |
                                              BLKID_SUBLKS_UUID | BLKID_SUBLKS_VERSION);
    // Any nonzero result (nothing found, an ambiguous probe or an error) leaves every field empty.
    // Builds without VOS_HAVE_BLKID always return an empty probe.
    if (blkid_do_safeprobe(pr) == 0) {
        auto value = [&](const char* key) {
            const char* v = nullptr;
            return blkid_probe_lookup_value(pr, key, &v, nullptr) == 0 && v ? std::string(v)
                                                                            : std::string();
        };
        p.type = value("TYPE");
        p.version = value("VERSION");
        p.label = value("LABEL");
        p.uuid = value("UUID");
    }
    blkid_free_probe(pr);
#else
    (void)devicePath;
#endif
    return p;
}

VolumeSizes SizesWithStatvfs(const std::string& mountPoint) {
    struct statvfs s {};
    if (::statvfs(mountPoint.c_str(), &s) != 0) return {};
    // Both sizes are block counts times the fragment size: 1,000,000 blocks of 4096 bytes give
    // 4,096,000,000 bytes. Free space uses f_bfree, which includes blocks reserved for root.
    return {true, static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize,
            static_cast<std::uint64_t>(s.f_bfree) * s.f_frsize};
}

std::string VolumeFileSystemName(const VolumeProbe& probe, const std::string& mountFsType) {
    // The probed type wins over the mount type. A FAT volume whose version is neither FAT32 nor
    // FAT16 is shown as "FAT", and a type with no mapping, such as "ext4", is shown as it is.
    const std::string type = probe.type.empty() ? mountFsType : probe.type;
    if (type == "vfat" || type == "msdos") {
        if (probe.version == "FAT32") return "FAT32";
        if (probe.version == "FAT16") return "FAT16";
        return "FAT";
    }
    if (type == "ntfs" || type == "ntfs3" || type == "ntfs-3g") return "NTFS";
    if (type == "exfat") return "exFAT";
    if (type.empty()) return "Unknown";
    return type;
}

std::string VolumeSerialText(const std::string& uuid) {
    std::string hex;
    for (char c : uuid)
        if (c != '-') hex += c;
    // Dashes are removed before parsing: "1234-ABCD" becomes 0x1234ABCD. Only the low 32 bits are
    // printed, so "0123456789ABCDEF" gives "89ABCDEF" and leading zeros drop. When ParseUnsigned
    // gives no value, the serial is empty.
    const auto v = ParseUnsigned<std::uint64_t>(hex, 16);
    if (!v) return {};
    return fmt::format("{:X}", static_cast<unsigned>(*v & 0xFFFFFFFFu));
}

std::string VolumeItemText(const std::string& driveName, const std::string& capacity,
                           const std::string& label, const std::string& fileSystem) {
    return driveName + " (" + capacity + " - " + label + " - " + fileSystem + ")";
}

bool LocateVolumeOnDisk(const DiscoveryRoots& roots, const std::vector<ListedDisk>& disks,
                        const std::string& volumeName, VolumeInfo& info) {
    // The fields are zeroed first so that a miss leaves them 0.
    info.DiskNumber = 0;
    info.ExtentStartSector = 0;
    info.ExtentEndSector = 0;
    // The match is by sysfs name, and the first place with that name wins. The end is exclusive:
    // start 2048 with size 1000 gives end 3048.
    for (const auto& [key, place] : Places(roots, disks)) {
        if (place.name != volumeName) continue;
        info.DiskNumber = static_cast<std::uint32_t>(place.disk);
        info.ExtentStartSector = place.start;
        info.ExtentEndSector = place.start + place.size;
        return true;
    }
    return false;
}

std::vector<VolumeInfo> ListVolumes(const DiscoveryRoots& roots,
                                    const std::vector<ListedDisk>& disks,
                                    const std::string& searchModeName, const VolumeSources& sources,
                                    const std::string& leaveOut) {
    std::vector<VolumeInfo> out;
    // With no disks, mountinfo is not read at all.
    if (disks.empty()) return out;
    std::ifstream in(roots.mountinfo);
    std::stringstream text;
    text << in.rdbuf();
    const auto places = Places(roots, disks);
    std::set<std::string> seen;
    for (const auto& m : ParseMountInfo(text.str())) {
        const auto place = std::find_if(places.begin(), places.end(), [&](const auto& p) {
            // Places whose dev file gave empty text are never matched.
            return !p.first.empty() && p.first == m.majorMinor;
        });
        // Only the first mountinfo line of a device is used. The device is marked seen before the
        // leaveOut test, so leaving out its first mount point also drops any later mount of the
        // same device.
        if (place == places.end() || !seen.insert(m.majorMinor).second) continue;
        const PartitionPlace& p = place->second;
        VolumeInfo v;
        // The device path comes from the dev root and the sysfs name, not from the mountinfo
        // source field.
        v.VolumePath = roots.dev + "/" + p.name;
        if (leaveOut != AllVolumes && (leaveOut == m.mountPoint || leaveOut == v.VolumePath))
            continue;
        v.SearchModeName = searchModeName;
        v.DriveName = m.mountPoint;
        // An empty prober gives an empty probe, and an empty sizer gives sizes that are not ok.
        const VolumeProbe probe = sources.prober ? sources.prober(v.VolumePath) : VolumeProbe{};
        v.FileSystemName = VolumeFileSystemName(probe, m.fsType);
        v.VolumeLabel = probe.label;
        v.SerialText = VolumeSerialText(probe.uuid);
        const VolumeSizes sizes = sources.sizer ? sources.sizer(m.mountPoint) : VolumeSizes{};
        if (sizes.ok) {
            v.TotalBytes = sizes.totalBytes;
            v.CapacityText = FormatSizeTrimmed(sizes.totalBytes);
            // Zero free bytes is shown as empty text, not as a size.
            v.FreeSpaceText = sizes.freeBytes == 0 ? "" : FormatSizeTrimmed(sizes.freeBytes);
        } else {
            // TotalBytes stays 0 here, so the sector count becomes "0".
            v.CapacityText = UnknownSizeText;
            v.FreeSpaceText = UnknownSizeText;
        }
        // The count is in 512-byte units: 4,096,000,000 bytes give "8000000".
        v.TotalSectorsText = std::to_string(v.TotalBytes / 512);
        v.VolumeItemText =
            VolumeItemText(v.DriveName, v.CapacityText, v.VolumeLabel, v.FileSystemName);
        v.DiskNumber = static_cast<std::uint32_t>(p.disk);
        v.ExtentStartSector = p.start;
        v.ExtentEndSector = p.start + p.size;
        // Every listed volume came from a sysfs place, so its extent is always known.
        v.Located = true;
        out.push_back(std::move(v));
    }
    return out;
}

} // namespace vos
