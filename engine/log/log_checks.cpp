#include "engine/log/log_checks.h"

#include "engine/core/text_parse.h"
#include "engine/results/item_model.h"

namespace vos {
namespace {

bool PowerOfTwo(std::uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// Largest cluster: 128 sectors (64 KiB) for FAT as formatters write it, 256 as some allow;
// NTFS clusters reach 2 MiB (4096 sectors).
constexpr std::uint64_t MaxFatClusterSectors = 256;
constexpr std::uint64_t MaxNtfsClusterSectors = 4096;
// exFAT clusters reach 32 MiB.
constexpr std::uint64_t MaxExfatClusterSectors = 65536;
// A FAT16 root directory holds at most 65535 entries of 32 bytes.
constexpr std::uint64_t MaxRootSectors = 65535ULL * 32 / 512 + 1;

struct Checker {
    std::uint64_t first = 0; // partition bounds on the medium
    std::uint64_t end = 0;
    std::string problem;

    bool Fail(std::string what) {
        if (problem.empty()) problem = std::move(what);
        return false;
    }
    // A sector the walk will read: inside the partition (0 means "not known").
    bool Sector(const char* what, std::uint64_t s) {
        if (s == 0 || (s >= first && s <= end)) return true;
        return Fail(std::string(what) + " " + std::to_string(s) + " lies outside the partition (" +
                    std::to_string(first) + " to " + std::to_string(end) + ")");
    }
    bool ClusterSize(FileSystemKind fs, std::uint64_t spc) {
        if (spc == 0) return true; // "no parameters": nothing is read with them
        const std::uint64_t max = fs == FileSystemKind::Ntfs    ? MaxNtfsClusterSectors
                                  : fs == FileSystemKind::Exfat ? MaxExfatClusterSectors
                                                                : MaxFatClusterSectors;
        if (PowerOfTwo(spc) && spc <= max) return true;
        return Fail("sectors per cluster " + std::to_string(spc) + " is not a power of two up to " +
                    std::to_string(max));
    }
    bool Fat(FileSystemKind fs, std::uint64_t spf, std::uint64_t rootSectors,
             std::uint64_t reserved) {
        const std::uint64_t size = end - first + 1;
        if (spf > size)
            return Fail("sectors per FAT " + std::to_string(spf) + " is larger than the partition");
        if (reserved > size)
            return Fail("reserved sectors " + std::to_string(reserved) +
                        " are more than the partition holds");
        if (fs == FileSystemKind::Fat16 && rootSectors > MaxRootSectors)
            return Fail("root directory sectors " + std::to_string(rootSectors) +
                        " are more than a FAT16 root can hold");
        if (fs == FileSystemKind::Fat32 && rootSectors > MaxRootSectors)
            return Fail("root directory sectors " + std::to_string(rootSectors) +
                        " make no sense for FAT32");
        return true;
    }
};

void CheckParams(Checker& c, FileSystemKind fs, const PartitionParams& p) {
    if (!c.ClusterSize(fs, p.SPC)) return;
    if (fs == FileSystemKind::Ntfs) {
        c.Sector("the MFT start", p.MftStartSec);
        c.Sector("the MFT mirror start", p.MftMirrStartSec);
        c.Sector("cluster 0", p.Cluster0Start);
        if (p.MftRecordSec > 8 || p.IndexRecordSec > 256)
            c.Fail("the file or index record size is beyond what NTFS uses");
        return;
    }
    if (fs == FileSystemKind::Exfat) {
        c.Fat(fs, p.SPF, 0, p.ReserveSecStart);
        c.Sector("the FAT", p.firstFAT);
        // Cluster 0 may lie before the volume (a heap less than two clusters in): the heap,
        // two clusters on, is what is read.
        c.Sector("the cluster heap", p.Cluster0Start + 2 * std::uint64_t{p.SPC});
        return;
    }
    if (fs != FileSystemKind::Fat16 && fs != FileSystemKind::Fat32) return;
    c.Fat(fs, p.SPF, p.RootSec, p.ReserveSecStart);
    c.Sector("the first FAT", p.firstFAT);
    c.Sector("the second FAT", p.secondFAT);
    // Cluster 0 lies two clusters before the data area, which may put it before the partition.
    if (p.Cluster0Start > c.end) c.Sector("cluster 0", p.Cluster0Start);
    if (fs == FileSystemKind::Fat16) c.Sector("the root directory", p.RootStartSec);
}

} // namespace

std::string CheckLoggedParameters(const RecoveryLogDocument& doc, std::uint64_t deviceSectors) {
    Checker c;
    const std::string& name = doc.scanFileSystem.empty() ? doc.fileSystem : doc.scanFileSystem;
    const FileSystemKind fs = LoggedFileSystem(name);
    if (!IsSearchable(fs))
        return "the file system \"" + name + "\" is none of FAT12, FAT16, FAT32, NTFS and exFAT";
    // A log that names no range at all (0 to 0) has nothing to bound; anything else must fit.
    if (doc.startSector == 0 && doc.endSector == 0) return "";
    if (doc.endSector <= doc.startSector) return "the partition ends before it starts";
    // The end is the first sector after the partition (the last one for a GUID partition).
    if (deviceSectors != 0 && (doc.startSector >= deviceSectors || doc.endSector > deviceSectors))
        return "the partition (sectors " + std::to_string(doc.startSector) + " to " +
               std::to_string(doc.endSector) + ") does not fit the medium of " +
               std::to_string(deviceSectors) + " sectors";
    c.first = doc.startSector;
    c.end = doc.endSector;
    // A Deep search reads the whole drive; its found file systems may lie anywhere on the medium.
    if (doc.IsDeep()) {
        c.first = 0;
        c.end = deviceSectors ? deviceSectors : doc.endSector;
        if (doc.propertiesEndSector > c.end) c.end = doc.propertiesEndSector;
    }
    CheckParams(c, fs, doc.scanParams);
    if (!c.problem.empty()) return c.problem;
    for (const LogFoundFileSystemRow& cells : doc.foundFileSystems) {
        // Columns: Sector, SPF, SPC, Root Sectors, Root Start, Reserve Sectors, Cluster0Start,
        // firstFAT, secondFAT, TotalSectors, PartType, End Sector.
        struct {
            FileSystemKind PartType;
            std::uint64_t v[10];
        } row{LoggedFileSystem(cells[10]), {}};
        for (int i = 0; i < 10; ++i)
            row.v[i] = ParseLeadingUnsigned(cells[static_cast<std::size_t>(i)]);
        if (!IsFat(row.PartType) && row.PartType != FileSystemKind::Exfat)
            return "a found file system is of kind \"" + cells[10] + "\"";
        const std::uint64_t spc = row.v[2];
        if (!c.ClusterSize(row.PartType, spc)) return c.problem;
        const std::uint64_t spf = row.v[1];
        const std::uint64_t root = row.v[3];
        const std::uint64_t reserved = row.v[5];
        if (!c.Fat(row.PartType, spf, root, reserved)) return c.problem;
        c.Sector("a found file system's first FAT", row.v[7]);
        c.Sector("a found file system's second FAT", row.v[8]);
        if (row.PartType == FileSystemKind::Exfat)
            c.Sector("a found file system's cluster heap", row.v[6] + 2 * spc);
        else if (row.v[6] > c.end)
            c.Sector("a found file system's cluster 0", row.v[6]);
        // The end is what the file system states of itself: a card image cut short (or a card
        // reader that reports fewer sectors) leaves it past the medium, as a fresh search finds
        // it, and reads there fail as unreadable sectors. It is not a place the walk starts at.
        if (row.PartType == FileSystemKind::Fat16)
            c.Sector("a found file system's root directory", row.v[4]);
        if (!c.problem.empty()) return c.problem;
    }
    if (deviceSectors != 0)
        for (const LogNtfsRow& cells : doc.ntfsRows) {
            // A record beyond the medium would be read as zeros at best.
            std::uint64_t parent = 0, sector = 0;
            ParseNtfsSectorCell(cells[0], parent, sector);
            if (sector >= deviceSectors)
                return "a file record at sector " + std::to_string(sector) +
                       " lies beyond the medium";
        }
    return "";
}

} // namespace vos
