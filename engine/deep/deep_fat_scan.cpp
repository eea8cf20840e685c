/*
 * Finds FAT file systems by scanning raw sectors and groups what it finds into file-system rows.
 * FatRangeScan fills DeepFatTables with boot-sector rows, with sectors that open a subdirectory by
 * their '.' and '..' entries, and with loose sectors of directory entries. AssignFileSystems then
 * numbers a file system for each directory: from a boot sector whose geometry places it exactly,
 * or else from two directories whose sector and cluster gaps agree on a cluster size.
 * LocateFatCopies, FoundFileSystemParams and CheckBootSectorFallback fill in FAT positions,
 * convert a row into a reader's parameters, and accept a lone boot sector when its root lists
 * named files.
 */
#include "engine/deep/deep_fat_scan.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

#include "engine/core/careful_read.h"
#include "engine/fs/fat/fat_entries.h"
#include "engine/partitions/boot_backup.h"
#include "engine/recovery/fat/fat_recovery.h"
#include "engine/text/basic_messages.h"
#include "engine/text/deep_messages.h"

namespace vos {
namespace {

std::uint64_t Value(const std::optional<std::uint64_t>& v) {
    return v.value_or(0);
}

// Cluster sizes a pair of directories may reveal.
bool IsClusterSize(std::uint64_t k) {
    // Powers of two from 1 to 128 sectors, that is 512 bytes to 64 KiB.
    return k >= 1 && k <= 128 && (k & (k - 1)) == 0;
}

} // namespace

std::optional<FatFileSystemRow> FatBootSectorRow(ByteSpan b, std::uint64_t s) {
    if (!HasBootSignature(b)) return std::nullopt;
    // The kind comes from the type string: FAT32 keeps "FAT32" at byte 82, so its digits sit at
    // 85–86, while FAT12/16 keep theirs at byte 54, at 57–58.
    const bool fat32 = ReadU8(b, 85) == '3' && ReadU8(b, 86) == '2';
    const bool fat12 = !fat32 && ReadU8(b, 57) == '1' && ReadU8(b, 58) == '2';
    const bool fat16 = !fat32 && ReadU8(b, 57) == '1' && ReadU8(b, 58) == '6';
    if (!fat32 && !fat16 && !fat12) return std::nullopt;
    const std::uint64_t spc = ReadU8(b, 13);
    const std::uint64_t reserved = ReadU16(b, 14);
    const std::uint64_t spf = fat32 ? ReadU32(b, 36) : ReadU16(b, 22);
    // The root entry count divided by 16 entries per sector gives the root's sectors, so 512
    // entries take 32; FAT32 has no fixed root area.
    const std::uint64_t rootSectors = fat32 ? 0 : ReadU16(b, 17) / 16u;
    // Small FAT16 volumes keep their size in the 16-bit field and leave the 32-bit one 0.
    std::uint64_t total = ReadU32(b, 32);
    if (total == 0) total = ReadU16(b, 19);
    // Two FATs are assumed here. Example: s 2048, 32 reserved, spf 1000 on FAT32 give a data area
    // at 4080, and with spc 8 Cluster0Start is 4064. A data area closer than two clusters to
    // sector 0 is rejected rather than wrapped.
    const std::uint64_t dataArea = s + reserved + 2 * spf + rootSectors;
    if (spc == 0 || dataArea < 2 * spc) return std::nullopt;
    FatFileSystemRow r;
    r.Sector = s;
    r.SPF = spf;
    r.SPC = spc;
    r.RootSectors = rootSectors;
    // RootStart is a cluster number for FAT32 but the sector after the second FAT for FAT12/16.
    r.RootStart = fat32 ? ReadU32(b, 44) : s + reserved + 2 * spf;
    r.ReserveSectors = reserved;
    r.Cluster0Start = dataArea - 2 * spc;
    r.firstFAT = s + reserved;
    r.secondFAT = s + reserved + spf;
    // TotalSectors is the end sector s + size, not a count.
    r.TotalSectors = s + total;
    r.PartType = fat32   ? FileSystemKind::Fat32
                 : fat12 ? FileSystemKind::Fat12
                         : FileSystemKind::Fat16;
    return r;
}

// A subdirectory's first sector holds its '.' entry at byte 0 and its '..' entry at byte 32.
bool IsDirectorySector(ByteSpan b) {
    return ReadU8(b, 0) == '.' && ReadU8(b, 1) == ' ' && ReadU8(b, 32) == '.' &&
           ReadU8(b, 33) == '.' && ReadU8(b, 34) == ' ';
}

Outcome FatRangeScan(SectorSource& device, std::uint64_t start, std::uint64_t end,
                     DeepFatTables& tables, ScanObserver& observer, std::stop_token stop) {
    observer.OnStatus(fmt::format(StatusSectorsScannedFormat, end));
    // Size 0 means the size is unknown, and the range is then not clamped.
    if (device.SectorCount() != 0) end = std::min(end, device.SectorCount());
    ProgressBar bar;
    bar.SetProgressRange(start, end, static_cast<std::uint32_t>(DeepChunkSectors));
    std::vector<std::uint8_t> chunk(DeepChunkSectors * SectorSize);
    for (std::uint64_t s = start; s < end; s += DeepChunkSectors) {
        if (stop.stop_requested()) return Outcome::Stopped;
        observer.OnSector(s, end);
        // The range is the user's: the last chunk stops at its end.
        const std::uint64_t n = std::min(DeepChunkSectors, end - s);
        MutableByteSpan buf(chunk.data(), n * SectorSize);
        const ReadResult r = device.Read(s, buf);
        // A medium that stopped answering ends the scan; what was found is kept.
        if (IsMediumGoneError(r.error)) return Outcome::DeviceError;
        // One unreadable sector costs that sector, not the chunk around it.
        if (const std::uint64_t readSectors = UsableSectors(r, n)) {
            for (std::uint64_t i = 0; i < readSectors; ++i) {
                const ByteSpan sec(chunk.data() + i * SectorSize, SectorSize);
                const std::uint64_t abs = s + i;
                if (sec[510] == 0x55)
                    if (auto row = FatBootSectorRow(sec, abs)) {
                        // The backup of a boot sector that was wiped or cannot be read describes
                        // the file system from the real start, not from its own place.
                        const BootCopy copy = ClassifyFat32BootCopy(device, sec, abs);
                        // The row is rebuilt from the partition start. That parse fails when the
                        // start leaves less than two clusters before the data area, and then
                        // nothing is added.
                        if (copy.kind == BootCopyKind::CopyOfLost)
                            row = FatBootSectorRow(sec, copy.partitionStart);
                        if (row) tables.bootSectors.push_back(*row);
                    }
                if (sec[0] == '.' && IsDirectorySector(sec)) {
                    FoundDirectoryRow d;
                    d.Sector = abs;
                    // Each entry stores its cluster as a high word at 20 and a low word at 26. The
                    // '.' entry gives the directory's own cluster, and the '..' entry, at 52 and
                    // 58, gives its parent's.
                    d.SelfCluster =
                        static_cast<std::uint32_t>(ReadU16(sec, 20)) << 16 | ReadU16(sec, 26);
                    d.ParentCluster =
                        static_cast<std::uint32_t>(ReadU16(sec, 52)) << 16 | ReadU16(sec, 58);
                    // These are the write date at 24 and the write time at 22 of the '.' entry.
                    d.Date = ReadU16(sec, 24);
                    d.Time = ReadU16(sec, 22);
                    tables.directories.push_back(d);
                } else if (sec[0] != 0 && (sec[11] & 0xC0) == 0 &&
                           tables.looseDirectorySectors.size() < MaxLooseDirectoryClusters &&
                           ClassifyDirectoryBlock(sec, true, 0x0FFFFFF8) !=
                               DirectoryBlock::NotEntries) {
                    // Kept when byte 0 is not the end-of-directory mark 0, the top two attribute
                    // bits are clear and ClassifyDirectoryBlock accepts the block, up to
                    // MaxLooseDirectoryClusters sectors.
                    tables.looseDirectorySectors.push_back(abs);
                }
            }
        }
        if (bar.StepProgress(start, end, s + n)) observer.OnProgress(0, bar);
    }
    return Outcome::Completed;
}

void AssignFileSystems(DeepFatTables& t, FileSystemKind fatKind, ScanObserver& observer,
                       std::stop_token stop) {
    auto& dirs = t.directories;
    ProgressBar bar;
    bar.SetProgressRange(0, dirs.size(), 1);
    // Confirmed by a boot sector: a directory whose self cluster lands exactly on its sector.
    for (const FatFileSystemRow& boot : t.bootSectors) {
        const std::uint64_t spc = Value(boot.SPC), c0 = Value(boot.Cluster0Start);
        const std::uint64_t e = Value(boot.TotalSectors);
        // A boot row joins fileSystems only on its first match, and its number is its 1-based
        // index. Directories already numbered are skipped, so an earlier boot sector keeps the
        // directories it placed. The end bound `e` is inclusive.
        std::uint32_t number = 0;
        for (FoundDirectoryRow& d : dirs) {
            if (d.FileSystem != 0 || d.Sector < c0 || d.Sector > e) continue;
            if (static_cast<std::uint64_t>(d.SelfCluster) * spc + c0 != d.Sector) continue;
            if (number == 0) {
                t.fileSystems.push_back(boot);
                number = static_cast<std::uint32_t>(t.fileSystems.size());
            }
            d.FileSystem = number;
            d.Cluster0Start = c0;
        }
    }
    // Inferred: the first pair of unassigned directories whose sector distance is a cluster-size
    // multiple of their cluster distance fixes a file system; a sweep gives it every directory
    // that fits.
    for (std::size_t u = 0; u < dirs.size(); ++u) {
        // A stop leaves the remaining directories unassigned, yet completion is still reported.
        if (stop.stop_requested()) break;
        if (dirs[u].FileSystem != 0) continue;
        if (bar.StepProgress(0, dirs.size(), u)) observer.OnProgress(0, bar);
        const std::uint64_t su = dirs[u].Sector, cu = dirs[u].SelfCluster;
        std::size_t found = dirs.size();
        std::uint64_t k = 0;
        for (std::size_t v = u + 1; v < dirs.size(); ++v) {
            const FoundDirectoryRow& dv = dirs[v];
            if (dv.FileSystem != 0) continue;
            const std::uint64_t sv = dv.Sector, cv = dv.SelfCluster;
            // The partner must be later in both cluster and sector, and both cluster numbers must
            // lie below u's sector.
            if (!(cv > cu && sv > su && cv < sv && cv < su)) continue;
            if ((sv - su) % (cv - cu) != 0) continue;
            // Example: cluster 100 at sector 10,000 and cluster 200 at 10,800 give q = 8, so
            // cluster 0 starts at 10,000 − 800 = 9,200.
            const std::uint64_t q = (sv - su) / (cv - cu);
            if (!IsClusterSize(q) || cu * q >= su || cv * q >= sv) continue;
            found = v;
            k = q;
            break;
        }
        if (found == dirs.size()) {
            // A directory without a partner is marked NoFileSystem, which also keeps it out of
            // later pairings and sweeps.
            dirs[u].FileSystem = NoFileSystem;
            continue;
        }
        const std::uint64_t c0 = su - cu * k;
        FatFileSystemRow fs;
        // An inferred file system has no known volume start, FAT or size, so Sector is 0 and the
        // other fields stay empty.
        fs.Sector = 0;
        fs.SPC = k;
        fs.Cluster0Start = c0;
        fs.PartType = fatKind;
        t.fileSystems.push_back(fs);
        const auto number = static_cast<std::uint32_t>(t.fileSystems.size());
        std::uint64_t largest = dirs[found].SelfCluster;
        for (std::size_t i : {u, found}) {
            dirs[i].FileSystem = number;
            dirs[i].Cluster0Start = c0;
        }
        // The sweep gives the new number to every still-unassigned directory that lands exactly,
        // and tracks the largest cluster number among them.
        for (FoundDirectoryRow& d : dirs) {
            if (d.FileSystem != 0) continue;
            if (static_cast<std::uint64_t>(d.SelfCluster) * k + c0 != d.Sector) continue;
            d.FileSystem = number;
            d.Cluster0Start = c0;
            largest = std::max<std::uint64_t>(largest, d.SelfCluster);
        }
        // Cluster numbers above 16 bits only exist in FAT32.
        if (fatKind == FileSystemKind::Fat16 && largest > 0x10000)
            t.fileSystems.back().PartType = FileSystemKind::Fat32;
    }
    observer.OnStatus(StatusCompleted);
}

bool LocateFatCopies(SectorSource& device, FatFileSystemRow& row) {
    const std::uint64_t c0 = Value(row.Cluster0Start);
    // FATs are looked for within 30,000 sectors below cluster 0 for FAT32, and within 550
    // otherwise.
    const std::uint64_t window = row.PartType == FileSystemKind::Fat32 ? 30000 : 550;
    // A card formatted without a partition table has its tables a few sectors after sector 0,
    // so the search starts there when the window reaches below it.
    const std::uint64_t from = c0 > window ? c0 - window : 0;
    std::vector<std::uint8_t> chunk(DeepChunkSectors * SectorSize);
    std::uint64_t found[2] = {0, 0};
    int count = 0;
    // The first two sectors from the bottom that start like a FAT become the first and second FAT.
    // Only the usable sectors of each read are checked.
    for (std::uint64_t s = from; s < c0 && count < 2; s += DeepChunkSectors) {
        const std::uint64_t n = std::min(DeepChunkSectors, c0 - s);
        MutableByteSpan buf(chunk.data(), n * SectorSize);
        const ReadResult r = device.Read(s, buf);
        const std::uint64_t got = UsableSectors(r, n);
        for (std::uint64_t i = 0; i < got && count < 2; ++i) {
            const std::uint8_t* p = chunk.data() + i * SectorSize;
            // A FAT12 table of a floppy begins with its media byte 0xF0.
            if ((p[0] == 0xF8 || (p[0] == 0xF0 && row.PartType == FileSystemKind::Fat12)) &&
                p[1] == 0xFF && p[2] == 0xFF)
                found[count++] = s + i;
        }
    }
    // With fewer than two found, the row is left unchanged.
    if (count < 2) return false;
    row.firstFAT = found[0];
    row.secondFAT = found[1];
    // The FAT length is the gap between the copies. For FAT12/16 the root begins one more FAT
    // length after the second copy.
    row.SPF = found[1] - found[0];
    row.RootStart = row.PartType == FileSystemKind::Fat32 ? 2 : found[1] + (found[1] - found[0]);
    return true;
}

PartitionParams FoundFileSystemParams(const FatFileSystemRow& row) {
    PartitionParams p;
    p.Cluster0Start = Value(row.Cluster0Start);
    p.SPF = static_cast<std::uint32_t>(Value(row.SPF));
    p.SPC = static_cast<std::uint32_t>(Value(row.SPC));
    p.RootSec = static_cast<std::uint32_t>(Value(row.RootSectors));
    // FAT12/16 need a fixed root area, so when none is known, 32 sectors (512 entries) are
    // assumed.
    if ((row.PartType == FileSystemKind::Fat16 || row.PartType == FileSystemKind::Fat12) &&
        p.RootSec == 0)
        p.RootSec = 32;
    p.RootStartSec = Value(row.RootStart);
    // An unknown root start becomes cluster 2.
    if (p.RootStartSec == 0) p.RootStartSec = 2;
    p.ReserveSecStart = static_cast<std::uint32_t>(Value(row.ReserveSectors));
    p.firstFAT = Value(row.firstFAT);
    p.secondFAT = Value(row.secondFAT);
    return p;
}

int CheckRootDirectory(SearchContext& ctx) {
    int named = 0;
    // Returns 2 as soon as a second named root entry is seen, and 0 otherwise.
    for (const FatFileEntry& e : ReadFatFolderFiles(ctx, FatRootId))
        if (!e.name.empty() && ++named >= 2) return 2;
    return 0;
}

bool CheckBootSectorFallback(SectorSource& device, DeepFatTables& t, std::uint64_t scanEnd) {
    // Applies only when boot sectors but no directory sectors were found, and then only the first
    // boot row is tried.
    if (!t.directories.empty() || t.bootSectors.empty()) return false;
    FatFileSystemRow row = t.bootSectors.front();
    // The result is not checked: when no two FAT copies are found, the row keeps its empty FAT
    // fields.
    if (Value(row.firstFAT) == 0) LocateFatCopies(device, row);
    SearchContext probe(device, {row.PartType, Value(row.Sector), scanEnd}, nullptr);
    probe.ScanParameters = FoundFileSystemParams(row);
    // The volume ends where the boot sector says when that is past cluster 0, and at the scan end
    // otherwise.
    const std::uint64_t end =
        Value(row.TotalSectors) > Value(row.Cluster0Start) ? Value(row.TotalSectors) : scanEnd;
    probe.fat = std::make_unique<FatVolume>(device, row.PartType, probe.ScanParameters, end);
    // The row is added only when a volume read through it shows at least two named root entries.
    if (CheckRootDirectory(probe) != 2) return false;
    t.fileSystems.push_back(row);
    return true;
}

} // namespace vos
