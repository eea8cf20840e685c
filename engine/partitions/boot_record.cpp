/*
 * Fills PartitionParams for a selected partition: where its FATs, root directory, cluster 0 and,
 * for NTFS, the MFT and its mirror lie, in 512-byte sectors from the device start. ReadBootRecord
 * picks a reader by the selection's file system; the FAT32 and NTFS readers fall back on a backup
 * boot sector when the first one looks wrong, and each reader returns false rather than keep a
 * zero cluster size. EstimateFatParams works without a boot record, deriving the layout from two
 * directory sectors found by scanning.
 */
#include "engine/partitions/boot_record.h"

#include <array>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/partitions/exfat_boot.h"

namespace vos {
namespace {

using Sector = std::array<std::uint8_t, SectorSize>;

// The array starts zeroed and the read's result is not looked at; callers judge the bytes
// themselves (signature, media byte).
Sector ReadSector(SectorSource& device, std::uint64_t sector) {
    Sector s{};
    ReadOneSector(device, sector, s);
    return s;
}

bool IsPowerOfTwoUpTo128(std::uint64_t c) {
    return c >= 1 && c <= 128 && (c & (c - 1)) == 0;
}

// FAT12 and FAT16 share the layout: a fixed root directory after the two tables. A FAT12 table
// begins with the media byte of a floppy or card (0xF0, 0xF8-0xFF), a FAT16 one with 0xF8.
bool ReadFat16(SectorSource& device, std::uint64_t start, PartitionParams& p, bool fat12 = false) {
    const Sector boot = ReadSector(device, start);
    if (!HasBootSignature(boot)) return false;
    const std::uint32_t rootEntries = ReadU16(boot, 17);
    const std::uint32_t r = ReadU16(boot, 14);
    const std::uint32_t f = ReadU16(boot, 22);
    const std::uint32_t c = ReadU8(boot, 13);
    // A zero cluster size would later be divided by: treat it as no parameters.
    if (c == 0) return false;
    // start + r + f is the first sector of the second table, so it is the second FAT's media byte
    // that is checked.
    const std::uint8_t media = ReadSector(device, start + r + f)[0];
    if (fat12 ? (media != 0xF0 && media < 0xF8) : media != 0xF8) return false;
    p.RootSec = rootEntries / 16;
    p.RootStartSec = start + r + 2ULL * f;
    // Cluster 2 is the first one after the root directory.
    const std::uint64_t dataStart = start + r + 2ULL * f + p.RootSec;
    if (dataStart < 2ULL * c) return false;
    // Worked: start 63, r 1, f 250, 512 root entries, c 4 give dataStart 63 + 1 + 500 + 32 = 596
    // and Cluster0Start 588, so cluster 2 begins at 596.
    p.Cluster0Start = dataStart - 2ULL * c;
    p.firstFAT = start + r;
    p.secondFAT = start + r + f;
    p.SPF = f;
    p.SPC = c;
    p.ReserveSecStart = r;
    return true;
}

bool ReadFat32(SectorSource& device, std::uint64_t start, PartitionParams& p) {
    Sector boot = ReadSector(device, start);
    if (!HasBootSignature(boot)) {
        boot = ReadSector(device, start + 6);
        if (!HasBootSignature(boot)) return false;
    }
    auto take = [&](const Sector& b, std::uint32_t& root, std::uint32_t& r, std::uint32_t& f,
                    std::uint32_t& c) {
        // Root directory cluster at 44, reserved sectors at 14, sectors per FAT as 32 bits at 36,
        // sectors per cluster at 13.
        root = ReadU32(b, 44);
        r = ReadU16(b, 14);
        f = ReadU32(b, 36);
        c = ReadU8(b, 13);
    };
    std::uint32_t root = 0, r = 0, f = 0, c = 0;
    take(boot, root, r, f, c);
    if (ReadSector(device, start + r + f)[0] != 0xF8) {
        // When the second FAT does not start with 0xF8, all four values are taken again from
        // sector 6 and checked once more.
        take(ReadSector(device, start + 6), root, r, f, c);
        if (ReadSector(device, start + r + f)[0] != 0xF8) return false;
    }
    if (c == 0) return false;
    const std::uint64_t dataStart = start + r + 2ULL * f;
    if (dataStart < 2ULL * c) return false;
    // FAT32 has no fixed root, so RootStartSec holds the root's cluster number, not a sector.
    // Example: start 2048, r 32, f 1000, c 8 give dataStart 4080 and Cluster0Start 4064.
    p.RootStartSec = root;
    p.RootSec = 0;
    p.Cluster0Start = dataStart - 2ULL * c;
    p.firstFAT = start + r;
    p.secondFAT = start + r + f;
    p.SPF = f;
    p.SPC = c;
    p.ReserveSecStart = r;
    return true;
}

// The two copies of an NTFS boot record: the primary at the partition start and the backup at
// the end. "Other" is always the copy that was not read last.
class NtfsBootCopies {
public:
    NtfsBootCopies(SectorSource& device, const PartitionSelection& sel) : device_(device) {
        primarySector_ = sel.startSector;
        // The backup sits on the partition's last sector. A classic table's end is the first
        // sector after the partition, a GUID table's the last one: try the given end, then the
        // sector before it.
        backupSector_ = sel.endSector;
        if (!HasBootSignature(ReadSector(device, backupSector_)) && sel.endSector > sel.startSector)
            backupSector_ = sel.endSector - 1;
    }
    const Sector& ReadPrimary() { return Load(false); }
    const Sector& ReadBackup() { return Load(true); }
    // Because Load records which copy it read, two ReadOther calls in a row alternate between the
    // copies, and Last() then returns that other copy.
    const Sector& ReadOther() { return Load(!lastWasBackup_); }
    const Sector& Last() const { return last_; }

private:
    const Sector& Load(bool backup) {
        last_ = ReadSector(device_, backup ? backupSector_ : primarySector_);
        lastWasBackup_ = backup;
        return last_;
    }
    SectorSource& device_;
    std::uint64_t primarySector_ = 0;
    std::uint64_t backupSector_ = 0;
    bool lastWasBackup_ = false;
    Sector last_{};
};

bool StartsWithFile(SectorSource& device, std::uint64_t sector) {
    return BytesEqual(ReadSector(device, sector), 0, "FILE");
}

// NTFS stores clusters up to 64 KiB as the sector count (1 to 128) and larger ones, up to the
// 2 MiB NTFS allows, as a negative power of two (0xF8 = 2^8 sectors ... 0xF4 = 2^12). 0 when the
// byte is neither.
std::uint32_t NtfsSectorsPerCluster(std::uint8_t value) {
    if (IsPowerOfTwoUpTo128(value)) return value;
    // 256 - value: 0xF8 gives 8, so 256 sectors; 0xF4 gives 12, so 4096 sectors. A value of 0, or
    // 129 to 243, gives 0.
    const unsigned shift = 256u - value;
    return shift >= 8 && shift <= 12 ? 1u << shift : 0;
}

std::uint32_t FileRecordSectors(const Sector& boot, std::uint32_t c) {
    // 0xF6 is taken as 2 sectors; any other value is clusters per record, accepted only when the
    // product is 2, 4, 6 or 8 sectors.
    const std::uint32_t v = ReadU32(boot, 64);
    if (v == 0xF6) return 2;
    const std::uint64_t s = static_cast<std::uint64_t>(v) * c;
    return (s == 2 || s == 4 || s == 6 || s == 8) ? static_cast<std::uint32_t>(s) : 0;
}

bool ReadNtfs(SectorSource& device, const PartitionSelection& sel, PartitionParams& p,
              const NoBootRecordHook& onNoBootRecord) {
    NtfsBootCopies copies(device, sel);
    // When the primary has a signature the backup is not read and Last() is the primary; otherwise
    // Last() is the backup.
    if (!HasBootSignature(copies.ReadPrimary()) && !HasBootSignature(copies.ReadBackup())) {
        if (onNoBootRecord) onNoBootRecord();
        return false;
    }
    std::uint32_t c = NtfsSectorsPerCluster(ReadU8(copies.Last(), 13));
    if (c == 0) {
        c = NtfsSectorsPerCluster(ReadU8(copies.ReadOther(), 13));
        if (c == 0) return false;
    }
    std::uint32_t recordSectors = FileRecordSectors(copies.Last(), c);
    if (recordSectors == 0) {
        // Both the cluster size and the record size are then taken from this other copy, so they
        // come from the same sector.
        const Sector& other = copies.ReadOther();
        c = NtfsSectorsPerCluster(ReadU8(other, 13));
        if (c == 0) return false;
        recordSectors = FileRecordSectors(other, c);
        if (recordSectors == 0) return false;
    }
    auto locate = [&](std::size_t offset) -> std::uint64_t {
        // The value at offset is a cluster number from the partition start; it is accepted only
        // where that sector begins with "FILE", otherwise the other copy's value is tried, and 0
        // means neither fits.
        std::uint64_t sector =
            sel.startSector + static_cast<std::uint64_t>(ReadU32(copies.Last(), offset)) * c;
        if (StartsWithFile(device, sector)) return sector;
        sector =
            sel.startSector + static_cast<std::uint64_t>(ReadU32(copies.ReadOther(), offset)) * c;
        return StartsWithFile(device, sector) ? sector : 0;
    };
    // Each locate call may switch Last() to the other copy, so the mirror and the index size below
    // read from whichever copy was loaded most recently; a position not found stays 0.
    const std::uint64_t mft = locate(48);
    const std::uint64_t mirror = locate(56);
    if (mft == 0 && mirror == 0) return false;
    const std::uint32_t indexValue = ReadU32(copies.Last(), 68);
    // 0xF4 is taken as 8 sectors; any other value as clusters times c.
    p.IndexRecordSec = indexValue == 0xF4 ? 8 : static_cast<std::uint32_t>(indexValue * c);
    p.SPC = c;
    p.Cluster0Start = sel.startSector;
    p.MftStartSec = mft;
    p.MftMirrStartSec = mirror;
    p.MftRecordSec = recordSectors;
    return true;
}

} // namespace

PartitionParams ExfatPartitionParams(const ExfatBootSector& boot, std::uint64_t startSector) {
    // Sectors are counted in 512 bytes everywhere else, whatever the volume's own sector size.
    const std::uint64_t unit = boot.BytesPerSector() / SectorSize;
    PartitionParams p;
    p.SPC = static_cast<std::uint32_t>(boot.SectorsPerCluster512());
    p.SPF = static_cast<std::uint32_t>(std::uint64_t{boot.FatLength} * unit);
    p.ReserveSecStart = static_cast<std::uint32_t>(std::uint64_t{boot.FatOffset} * unit);
    p.firstFAT = startSector + std::uint64_t{boot.FatOffset} * unit;
    p.secondFAT = boot.NumberOfFats == 2 ? p.firstFAT + p.SPF : 0;
    p.RootStartSec = boot.FirstClusterOfRootDirectory;
    // The cluster heap begins with cluster 2, hence two clusters back. Example: start 2048, heap
    // offset 1024, unit 1, SPC 64 give 2048 + 1024 - 128 = 2944.
    p.Cluster0Start = startSector + std::uint64_t{boot.ClusterHeapOffset} * unit - 2 * p.SPC;
    return p;
}

bool ReadBootRecord(SectorSource& device, const PartitionSelection& selection,
                    PartitionParams& params, const NoBootRecordHook& onNoBootRecord) {
    if (selection.fileSystem == FileSystemKind::Exfat) {
        ExfatBootSector boot;
        if (ReadExfatBootRegion(device, selection.startSector, boot) == ExfatRegionUsed::None)
            return false;
        params = ExfatPartitionParams(boot, selection.startSector);
        return params.SPC != 0;
    }
    if (selection.fileSystem == FileSystemKind::Fat16)
        return ReadFat16(device, selection.startSector, params);
    if (selection.fileSystem == FileSystemKind::Fat12)
        return ReadFat16(device, selection.startSector, params, /*fat12=*/true);
    if (selection.fileSystem == FileSystemKind::Fat32)
        return ReadFat32(device, selection.startSector, params);
    if (selection.fileSystem == FileSystemKind::Ntfs)
        return ReadNtfs(device, selection, params, onNoBootRecord);
    return false;
}

bool EstimateFatParams(SectorSource& device, const PartitionSelection& sel, PartitionParams& p,
                       ScanObserver& observer, std::stop_token stop) {
    const bool fat16 = sel.fileSystem == FileSystemKind::Fat16;
    if (!fat16 && sel.fileSystem != FileSystemKind::Fat32) return false;
    const std::uint64_t start = sel.startSector;
    const std::uint64_t end = sel.endSector;
    {
        // The device must answer at all before a long walk starts.
        Sector probe{};
        if (!device.Read(start, probe).Ok()) return false;
    }

    // Reserved sectors: the last sector in the window that starts like a FAT (0xF8 0xFF).
    std::uint32_t r = fat16 ? 1 : 32;
    const std::uint32_t from = fat16 ? 0 : 30;
    const std::uint32_t to = fat16 ? 9 : 59;
    // Every sector of the window is read and a later match replaces an earlier one, so r is the
    // last sector starting 0xF8 0xFF; with none it keeps 1 or 32.
    for (std::uint32_t i = from; i <= to; ++i) {
        const Sector s = ReadSector(device, start + i);
        if (s[0] == 0xF8 && s[1] == 0xFF) r = i;
    }
    p.ReserveSecStart = r;
    p.RootSec = fat16 ? 32 : 0;
    if (!fat16) p.RootStartSec = 2;

    observer.OnStatus(StatusCalculatingParams);
    ProgressBar bar;
    bar.SetProgressRange(start, end, 1);
    observer.OnProgress(0, bar);

    bool haveAnchor = false;
    std::uint64_t x1 = 0;
    std::uint32_t c1 = 0;
    constexpr std::uint32_t kChunkSectors = 1024;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kChunkSectors) * SectorSize);
    for (std::uint64_t base = start; base < end; base += kChunkSectors) {
        if (stop.stop_requested()) return false;
        const std::uint64_t n = std::min<std::uint64_t>(kChunkSectors, end - base);
        device.Read(base, MutableByteSpan(chunk.data(), n * SectorSize));
        observer.OnSector(base, end);
        if (bar.StepProgress(start, end, base)) observer.OnProgress(0, bar);
        for (std::uint64_t i = 0; i < n; ++i) {
            ByteSpan s(chunk.data() + i * SectorSize, SectorSize);
            // A directory's first sector holds the "." entry at byte 0 and the ".." entry at byte
            // 32, their names padded with spaces.
            if (!(s[0] == '.' && s[1] == ' ' && s[32] == '.' && s[33] == '.' && s[34] == ' '))
                continue;
            const std::uint64_t x = base + i;
            // The "." entry's own cluster: low 16 bits at 26, high 16 bits at 20.
            const std::uint32_t own =
                ReadU16(s, 26) | (static_cast<std::uint32_t>(ReadU16(s, 20)) << 16);
            if (!haveAnchor) {
                // The first directory sector with a plausible cluster becomes the anchor (x1, c1);
                // every later one is measured against it.
                if (own != 0 && own != 1 && own != 0xFFFFFFFFu) {
                    haveAnchor = true;
                    x1 = x;
                    c1 = own;
                }
                continue;
            }
            // For FAT16 only the word at 26 is used as the cluster.
            const std::uint32_t c2 = fat16 ? ReadU16(s, 26) : own;
            const std::uint64_t x2 = x;
            if (c1 < 2 || c2 == c1 || (!fat16 && c2 == 0xFFFFFFFFu)) continue;
            if (!(c2 < x1 && c2 < x2)) continue;
            // A c2 below c1 wraps to near 2^32, and the remainder test then fails for any shorter
            // sector distance.
            const std::uint32_t clusterDiff = c2 - c1; // unsigned 32-bit difference
            const std::uint64_t sectorDiff = x2 - x1;
            if (clusterDiff == 0 || sectorDiff % clusterDiff != 0) continue;
            // Example: x1 10000, c1 100, x2 10400, c2 150 give 400 sectors over 50 clusters, so c
            // is 8, and both sides of the next test are 9200.
            const std::uint64_t c = sectorDiff / clusterDiff;
            if (!IsPowerOfTwoUpTo128(c)) continue;
            if (x1 - c1 * c != x2 - c2 * c) continue;
            // A cluster 0 before the partition, or a data area before the FATs, is no layout.
            if (static_cast<std::uint64_t>(c1) * c > x1) continue;
            // Continuing: dataStart is 10000 - 98 * 8 = 9216; with start 2048 and r 32, SPF is
            // (9216 - 2080) / 2 = 3568.
            const std::uint64_t dataStart = x1 - (static_cast<std::uint64_t>(c1) - 2) * c;
            if (dataStart < start + r + p.RootSec) continue;
            p.SPC = static_cast<std::uint32_t>(c);
            p.Cluster0Start = x1 - c1 * c;
            // The gap from the reserved sectors to the data, less FAT16's root, is split between
            // two equal FATs; an odd gap loses a sector.
            p.SPF = static_cast<std::uint32_t>((dataStart - start - r - p.RootSec) / 2);
            p.firstFAT = start + r;
            p.secondFAT = start + r + p.SPF;
            if (fat16) p.RootStartSec = start + r + 2ULL * p.SPF;
            bar.StepProgress(start, end, end);
            observer.OnProgress(0, bar);
            return true;
        }
    }
    return false;
}

} // namespace vos
