/*
 * Unit tests for the lost partition search on in-memory disks built by the test image helpers.
 * They cover geometry normalisation, boot sector recognition, the size guess and messages, where
 * each mode probes, deduplication against listed rows and backup copies, list capacity, stopping,
 * failing reads, hostile sizes, automatic selection, and recovery from wiped boot sectors. Each
 * test optionally pre-fills a DiskPartitionList, runs SearchLostPartitions or
 * SearchLostPartitionsToTree with a Request, and compares the list through Entries plus the result
 * fields. Request always describes disk number 1 with 255 heads and 63 sectors per track.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "engine/discovery/partition_items.h"
#include "engine/partitions/lost_partition_search.h"
#include "support/faulty_image.h"
#include "support/image_builders.h"

namespace vos {
namespace {

using test::BuildFat16;
using test::BuildFat32;
using test::BuildNtfs;
using test::PutMbrEntry;

struct Listed {
    FileSystemKind fs;
    std::uint64_t start, end;
    bool operator==(const Listed&) const = default;
};

// Copies the first PartitionCount rows in list order, so the tests also check the order in which
// the search appends rows.
std::vector<Listed> Entries(const DiskPartitionList& list) {
    std::vector<Listed> out;
    for (int i = 0; i < list.PartitionCount; ++i)
        out.push_back(
            {list.FileSystems[i], list.Entries[i].StartSector, list.Entries[i].EndSector});
    return out;
}

// A small disk described as 255 x 63 (16065 sectors per cylinder).
constexpr std::uint64_t kCyl = 255 * 63;
// Twelve cylinders: 12 * 16065 = 192780 sectors.
constexpr std::uint64_t kDisk = 12 * kCyl;

// Cylinders come from integer division, so a total that is not a whole number of cylinders drops
// its tail from the geometry while totalSectors keeps it. For example, 100000 / 16065 = 6
// cylinders.
LostPartitionRequest Request(PartitionSearchMode mode, std::uint64_t total = kDisk) {
    LostPartitionRequest r;
    r.mode = mode;
    r.diskNumber = 1;
    r.geometry = {total / kCyl, 255, 63};
    r.totalSectors = total;
    return r;
}

// Counts observer calls and asks for a stop after a number of sector reports.
class StopAfter : public ScanObserver {
public:
    explicit StopAfter(int n) : n_(n) {}
    // Every sector report is counted. The stop is requested once, on exactly the n-th call,
    // because the counter then moves past n and the arguments are ignored.
    void OnSector(std::uint64_t, std::uint64_t) override {
        if (++calls_ == n_) source.request_stop();
    }
    // Its token is what the tests pass to the search, so the search sees the stop requested here.
    std::stop_source source;

private:
    int n_;
    int calls_ = 0;
};

TEST(LostPartitionSearch, GeometryNormalisation) {
    // 63 sectors per track is kept as given, including its 16 heads.
    EXPECT_EQ(NormaliseSearchGeometry({100, 16, 63}), (SearchGeometry{100, 16, 63}));
    // 32 sectors per track: same sector count regrouped as 255 x 63.
    EXPECT_EQ(NormaliseSearchGeometry({1000, 64, 32}),
              (SearchGeometry{1000ULL * 64 * 32 / kCyl, 255, 63}));
    // An all-zero geometry yields 0 cylinders with 255 heads and 63 sectors filled in.
    EXPECT_EQ(NormaliseSearchGeometry({0, 0, 0}), (SearchGeometry{0, 255, 63}));
    // A disk above 2 TiB keeps its size (the product does not wrap at 32 bits).
    const std::uint64_t bigCylinders = 600000;
    // 600000 * 255 * 32 = 4896000000, above 2^32, so a 32-bit product would wrap. Divided by
    // 16065, the result is 304761 cylinders.
    EXPECT_EQ(NormaliseSearchGeometry({bigCylinders, 255, 32}).cylinders,
              bigCylinders * 255 * 32 / kCyl);
}

TEST(LostPartitionSearch, RecognisesCandidates) {
    std::array<std::uint8_t, 512> s{};
    EXPECT_FALSE(RecognisePartitionCandidate(s, 5));
    s[510] = 0x55;
    s[511] = 0xAA;
    // A sector holding only the 0x55 0xAA signature, with no file system text, is still rejected.
    EXPECT_FALSE(RecognisePartitionCandidate(s, 5)); // signature alone is not a boot sector
    test::PutText(s, 3, "NTFS");
    test::PutU64(s, 40, 0x1'0000'0100ULL); // only the low 32 bits count
    // The low 32 bits of 0x1'0000'0100 are 0x100 = 256, so the NTFS candidate ends at 5 + 256 =
    // 261.
    EXPECT_EQ(RecognisePartitionCandidate(s, 5),
              (PartitionCandidate{FileSystemKind::Ntfs, 5, 5 + 0x100}));
    // The NTFS text at 3 is still present, yet the FAT16 label at 54 decides the kind, and the
    // 32-bit count at 32 gives the end 5 + 5000.
    test::PutText(s, 54, "FAT16");
    test::PutU32(s, 32, 5000);
    EXPECT_EQ(RecognisePartitionCandidate(s, 5),
              (PartitionCandidate{FileSystemKind::Fat16, 5, 5005}));
    // A small FAT16 volume keeps its size in the 16-bit count at 19.
    test::PutU32(s, 32, 0);
    test::PutU16(s, 19, 4000);
    EXPECT_EQ(RecognisePartitionCandidate(s, 5),
              (PartitionCandidate{FileSystemKind::Fat16, 5, 4005}));
    // With both FAT labels present, the FAT32 label at 82 wins over FAT16 at 54.
    test::PutText(s, 82, "FAT32");
    test::PutU32(s, 32, 70000);
    EXPECT_EQ(RecognisePartitionCandidate(s, 5),
              (PartitionCandidate{FileSystemKind::Fat32, 5, 70005}));
}

TEST(LostPartitionSearch, GuessFromSizeAndMessages) {
    EXPECT_EQ(GuessFileSystemFromSize(1000), FileSystemKind::Unknown);
    EXPECT_EQ(GuessFileSystemFromSize(2047), FileSystemKind::Unknown);
    // 2048 sectors (1 MiB) is the smallest size guessed as FAT32; anything below it is Unknown.
    EXPECT_EQ(GuessFileSystemFromSize(2048), FileSystemKind::Fat32);
    // 35 << 21 sectors is 35 GiB of 512-byte sectors. From there up the guess is NTFS; one sector
    // less is still FAT32.
    EXPECT_EQ(GuessFileSystemFromSize(35ULL << 21), FileSystemKind::Ntfs);
    EXPECT_EQ(GuessFileSystemFromSize((35ULL << 21) - 1), FileSystemKind::Fat32);
    EXPECT_EQ(LostPartitionMessage(0, 1), "No more partitions found in selected Disk ( Disk - 1 )");
    EXPECT_EQ(LostPartitionMessage(2, 1), "Found 2 more partitions in selected Disk ( Disk - 1 )");
    // This overload takes the selection's kind word and name in place of a disk number.
    EXPECT_EQ(LostPartitionMessage(1, "Drive", "/media/card"),
              "Found 1 more partitions in selected Drive ( Drive - /media/card )");
}

// Where each mode finds a partition: Standard only at head 1 or head 0 of a cylinder.
TEST(LostPartitionSearch, StandardAndAdvancedFindWhatTheyShould) {
    struct Case {
        const char* name;
        std::uint64_t start;
        bool standard;
    };
    const Case cases[] = {
        {"track 1 of cylinder 0", 63, true},
        {"head 1 of cylinder 3", 3 * kCyl + 63, true},
        {"cylinder boundary (head 0)", 2 * kCyl, true},
        // Every partitioning tool of the last fifteen years aligns to 1 MiB: found by both.
        {"1 MiB aligned", 2048, true},
        {"4 MiB aligned", 8192, true},
    };
    for (const auto& c : cases) {
        for (auto mode : {PartitionSearchMode::Standard, PartitionSearchMode::Advanced}) {
            SCOPED_TRACE(std::string(c.name) +
                         (mode == PartitionSearchMode::Standard ? " standard" : " advanced"));
            // A fresh image, list and tree for each mode, so nothing found in one run carries into
            // the next.
            MemoryImage disk(kDisk);
            BuildFat32(disk, c.start, {.totalSectors = 50000});
            DiskPartitionList list;
            DriveTree tree;
            const auto item =
                tree.Insert(NoDriveItem, "Removable Media (Disk1 - 94.12 MB)", ImageDisk);
            const auto r = SearchLostPartitionsToTree(&disk, Request(mode), list, tree, item);
            // Advanced must find every case; Standard only the cases marked standard.
            const bool expectFound = mode == PartitionSearchMode::Advanced || c.standard;
            if (expectFound) {
                EXPECT_EQ(Entries(list),
                          (std::vector<Listed>{{FileSystemKind::Fat32, c.start, c.start + 50000}}));
                EXPECT_EQ(r.found, 1);
                EXPECT_FALSE(r.wholeDisk);
                ASSERT_EQ(tree.Children(item).size(), 1u);
                EXPECT_EQ(tree.Text(tree.Children(item)[0]), "Partition - 1 ( FAT32 )");
                // Rows found by the search get FoundPartitionColour, while the whole-disk fallback
                // row has no colour.
                EXPECT_EQ(tree.Item(tree.Children(item)[0]).colour, FoundPartitionColour);
                EXPECT_EQ(r.message, "Found 1 more partitions in selected Disk ( Disk - 1 )");
            } else {
                EXPECT_EQ(r.found, 0);
                EXPECT_TRUE(r.wholeDisk);
            }
            EXPECT_EQ(r.selectedIndex, 0);
            EXPECT_EQ(r.outcome, Outcome::Completed);
        }
    }
}

// Without a readable disk, one whole-disk row is listed with its kind guessed from size. 7744512
// sectors lies between 2048 sectors and 35 GiB, so FAT32; 1000 is below 2048, so Unknown; 40 << 21
// is 40 GiB, so NTFS.
TEST(LostPartitionSearch, NoPartitionGivesWholeDisk) {
    struct Case {
        std::uint64_t sectors;
        const char* text;
        FileSystemKind fs;
    };
    // A 3.7 GiB card, a disk too small to guess, and a 40 GiB one (searched without reading).
    const Case cases[] = {{7744512, "Partition - 1 ( FAT32 )", FileSystemKind::Fat32},
                          {1000, "Unknown Partition", FileSystemKind::Unknown},
                          {40ULL << 21, "Partition - 1 ( NTFS )", FileSystemKind::Ntfs}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DiskPartitionList list;
        DriveTree tree;
        const auto item = tree.Insert(NoDriveItem, "Removable Media (Disk1 - 3.69 GB)", ImageDisk);
        LostPartitionRequest req = Request(PartitionSearchMode::Standard, c.sectors);
        // nullptr: the disk could not be opened; the search still completes.
        const auto r = SearchLostPartitionsToTree(nullptr, req, list, tree, item);
        EXPECT_TRUE(r.wholeDisk);
        EXPECT_EQ(Entries(list), (std::vector<Listed>{{c.fs, 0, c.sectors}}));
        ASSERT_EQ(tree.Children(item).size(), 1u);
        EXPECT_EQ(tree.Text(tree.Children(item)[0]), c.text);
        EXPECT_FALSE(tree.Item(tree.Children(item)[0]).colour.has_value());
        // The whole-disk row is not counted as found, so the message is the "No more" form even
        // though a row was added.
        EXPECT_EQ(r.message, "No more partitions found in selected Disk ( Disk - 1 )");
    }
}

TEST(LostPartitionSearch, DeduplicationAndBackupCopies) {
    for (auto mode : {PartitionSearchMode::Standard, PartitionSearchMode::Advanced}) {
        SCOPED_TRACE(mode == PartitionSearchMode::Standard ? "standard" : "advanced");
        MemoryImage disk(kDisk);
        BuildFat32(disk, 63, {.totalSectors = 30000}); // with its backup at 69
        BuildNtfs(disk, 2 * kCyl, 2 * kCyl + 40000,
                  {.totalSectors = 40000}); // backup on its last sector
        BuildFat16(disk, 5 * kCyl, {.totalSectors = 20000});
        DiskPartitionList list;
        // Already listed: the FAT32 one with the same start, end and name; the FAT16 one with
        // the same start and name but another end (a table entry and a boot record often differ
        // by a few sectors): the same partition, not listed again.
        ListPartition(list, FileSystemKind::Fat32, 63, 30063);
        ListPartition(list, FileSystemKind::Fat16, 5 * kCyl, 5 * kCyl + 100);
        // The NTFS volume is the only new row, so found is 1. It is appended after the two listed
        // rows rather than sorted by start.
        const auto r = SearchLostPartitions(&disk, Request(mode), list);
        EXPECT_EQ(Entries(list),
                  (std::vector<Listed>{{FileSystemKind::Fat32, 63, 30063},
                                       {FileSystemKind::Fat16, 5 * kCyl, 5 * kCyl + 100},
                                       {FileSystemKind::Ntfs, 2 * kCyl, 2 * kCyl + 40000}}));
        EXPECT_EQ(r.found, 1);
    }
    // A FAT32 boot sector six sectors after a listed one is only a backup when it is identical.
    MemoryImage disk(kDisk);
    BuildFat32(disk, 2048, {.totalSectors = 30000});
    // Changing one byte in the copy at 2054 makes it differ from the sector at 2048. It is then
    // listed as its own partition with the same count: 2054 + 30000.
    disk.SectorBytes(2054)[40] = 0x7F; // differs: a partition of its own
    DiskPartitionList list;
    SearchLostPartitions(&disk, Request(PartitionSearchMode::Advanced), list);
    EXPECT_EQ(Entries(list), (std::vector<Listed>{{FileSystemKind::Fat32, 2048, 32048},
                                                  {FileSystemKind::Fat32, 2054, 32054}}));
    // An NTFS partition listed by its table (end = first sector after it) hides the backup on
    // its last sector too.
    MemoryImage ntfs(kDisk);
    // The boot sector counts 39999 sectors and ends at 42047, while the table entry ends at 42048.
    // They still match as one partition.
    BuildNtfs(ntfs, 2048, 2048 + 39999, {.totalSectors = 39999});
    DiskPartitionList tableList;
    ListPartition(tableList, FileSystemKind::Ntfs, 2048, 2048 + 40000);
    const auto r = SearchLostPartitions(&ntfs, Request(PartitionSearchMode::Advanced), tableList);
    EXPECT_EQ(r.found, 0); // its boot sector counts one sector less than the table entry
    EXPECT_EQ(tableList.PartitionCount, 1);
}

TEST(LostPartitionSearch, RoomForTwentySixPartitions) {
    for (auto mode : {PartitionSearchMode::Standard, PartitionSearchMode::Advanced}) {
        SCOPED_TRACE(mode == PartitionSearchMode::Standard ? "standard" : "advanced");
        // Forty cylinders with thirty FAT16 volumes at head 1 of cylinders 0 to 29. That is more
        // volumes than the list can hold after the three pre-listed rows.
        const std::uint64_t total = 40 * kCyl;
        MemoryImage disk(total);
        for (std::uint64_t c = 0; c < 30; ++c)
            BuildFat16(disk, c * kCyl + 63, {.totalSectors = 1000});
        DiskPartitionList list;
        // Three NTFS rows with distinct starts, far above the FAT16 volumes, so none of them
        // matches a found volume.
        for (int i = 0; i < 3; ++i) ListPartition(list, FileSystemKind::Ntfs, 1000000 + i, 2000000);
        const auto r = SearchLostPartitions(&disk, Request(mode, total), list);
        EXPECT_EQ(list.PartitionCount, MaxListedPartitions);
        EXPECT_EQ(r.found, MaxListedPartitions - 3);
        // Rows 0 to 2 are pre-listed and rows 3 to 25 are cylinders 0 to 22 in ascending order. So
        // the 26th row starts at 22 * 16065 + 63, and the volumes beyond it are dropped.
        EXPECT_EQ(list.Entries[25].StartSector, 22 * kCyl + 63);
    }
}

TEST(LostPartitionSearch, StopKeepsWhatWasListed) {
    MemoryImage disk(kDisk);
    BuildFat32(disk, 63, {.totalSectors = 1000});
    BuildFat32(disk, 8 * kCyl + 63, {.totalSectors = 1000});
    for (auto mode : {PartitionSearchMode::Standard, PartitionSearchMode::Advanced}) {
        // The stop comes on the third sector report. By then the volume at 63 is listed but the
        // one at cylinder 8 is not reached, in either mode.
        StopAfter observer(3);
        DiskPartitionList list;
        const auto r =
            SearchLostPartitions(&disk, Request(mode), list, observer, observer.source.get_token());
        EXPECT_EQ(r.outcome, Outcome::Stopped);
        EXPECT_EQ(Entries(list), (std::vector<Listed>{{FileSystemKind::Fat32, 63, 1063}}));
        EXPECT_EQ(r.found, 1);
        // A stopped search still builds the normal message from the rows it listed.
        EXPECT_EQ(r.message, "Found 1 more partitions in selected Disk ( Disk - 1 )");
    }
}

TEST(LostPartitionSearch, UnreadableAndVanishingMedia) {
    MemoryImage base(kDisk);
    BuildFat32(base, 63, {.totalSectors = 1000});
    BuildFat32(base, 4 * kCyl + 63, {.totalSectors = 1000});
    // An unreadable boot sector is passed over: its backup six sectors on still gives the
    // partition; with both unreadable, the rest is still found.
    const std::vector<Listed> both = {{FileSystemKind::Fat32, 63, 1063},
                                      {FileSystemKind::Fat32, 4 * kCyl + 63, 4 * kCyl + 1063}};
    const std::vector<Listed> second = {{FileSystemKind::Fat32, 4 * kCyl + 63, 4 * kCyl + 1063}};
    // Failing only sector 63 still lists both volumes through the backup at 69. Failing 63 and 69
    // loses only the first volume.
    for (const auto& [bad, want] : {std::pair{std::vector<std::uint64_t>{63}, both},
                                    std::pair{std::vector<std::uint64_t>{63, 69}, second}}) {
        test::FaultyImage disk(base);
        for (std::uint64_t s : bad) disk.FailSector(s);
        DiskPartitionList list;
        const auto r = SearchLostPartitions(&disk, Request(PartitionSearchMode::Standard), list);
        EXPECT_EQ(r.outcome, Outcome::Completed);
        EXPECT_EQ(Entries(list), want) << bad.size() << " bad sectors";
    }
    // A card pulled out mid-search ends it with what it found and the usual completion.
    for (auto mode : {PartitionSearchMode::Standard, PartitionSearchMode::Advanced}) {
        test::FaultyImage disk(base);
        // The failure point differs per mode so that the volume at 63 is already listed when the
        // medium disappears. The outcome becomes DeviceError and fewer than ten reads happen in
        // all.
        disk.DisappearAfter(mode == PartitionSearchMode::Standard ? 4 : 1);
        DiskPartitionList list;
        const auto r = SearchLostPartitions(&disk, Request(mode), list);
        EXPECT_EQ(r.outcome, Outcome::DeviceError);
        EXPECT_EQ(Entries(list), (std::vector<Listed>{{FileSystemKind::Fat32, 63, 1063}}));
        EXPECT_LT(disk.Reads(), 10u);
    }
}

TEST(LostPartitionSearch, HostileGeometryAndSizesStayBounded) {
    MemoryImage disk(kDisk);
    // A 32-bit total of 0xFFFFFFFF is listed as found without clamping to the 192780-sector
    // medium. The end, 63 + 4294967295, needs the 64-bit sum.
    BuildFat32(disk, 63, {.totalSectors = 0xFFFFFFFF});
    LostPartitionRequest req = Request(PartitionSearchMode::Standard);
    // 2^56 - 1 cylinders, so probing by geometry alone would never end.
    req.geometry = {~0ULL >> 8, 255, 63}; // absurd cylinder count
    test::FaultyImage counted(disk);
    DiskPartitionList list;
    SearchLostPartitions(&counted, req, list);
    // Two probes per cylinder and one per MiB, bounded by the medium.
    EXPECT_LE(counted.Reads(), 2 * (kDisk / kCyl + 2) + kDisk / 2048 + 1);
    EXPECT_EQ(Entries(list),
              (std::vector<Listed>{{FileSystemKind::Fat32, 63, 63 + 0xFFFFFFFFULL}}));
    // Advanced with a total far beyond the medium reads only the medium.
    req.mode = PartitionSearchMode::Advanced;
    req.totalSectors = ~0ULL;
    test::FaultyImage counted2(disk);
    DiskPartitionList list2;
    SearchLostPartitions(&counted2, req, list2);
    // At most 192780 / 512 + 4 = 380 reads for a total claimed to be 2^64 - 1 sectors.
    EXPECT_LE(counted2.Reads(), kDisk / 512 + 4);
    // Random sectors with the signature bytes never crash the search.
    std::mt19937 rng(7);
    MemoryImage noise(2048);
    for (auto& b : noise.Bytes()) b = static_cast<std::uint8_t>(rng());
    for (std::uint64_t s = 0; s < 2048; s += 3) {
        noise.SectorBytes(s)[510] = 0x55;
        noise.SectorBytes(s)[511] = 0xAA;
    }
    DiskPartitionList list3;
    req.totalSectors = 2048;
    SearchLostPartitions(&noise, req, list3);
    // At least one row results, whether found in the noise or the whole-disk fallback.
    EXPECT_GE(list3.PartitionCount, 1);
}

// With automatic set, the search picks a partition into r.selection and reads its boot record, but
// adds no row and no tree item. The list keeps its one pre-listed FAT16 row and found stays 0.
TEST(LostPartitionSearch, AutomaticModeSelectsWithoutListing) {
    MemoryImage disk(kDisk);
    BuildNtfs(disk, 63, 63 + 50000, {.totalSectors = 50000});
    for (auto mode : {PartitionSearchMode::Standard, PartitionSearchMode::Advanced}) {
        LostPartitionRequest req = Request(mode);
        req.automatic = true;
        DiskPartitionList list;
        DriveTree tree;
        const auto item = tree.Insert(NoDriveItem, "Removable Media (Disk1 - 94.12 MB)", ImageDisk);
        ListPartition(list, FileSystemKind::Fat16, 9 * kCyl, 9 * kCyl + 10);
        // Puts the pre-listed row into the tree, so the child count can show that the search added
        // none.
        AddPartitionItems(tree, item, list);
        const auto r = SearchLostPartitionsToTree(&disk, req, list, tree, item);
        ASSERT_TRUE(r.selection);
        EXPECT_EQ(r.selection->fileSystem, FileSystemKind::Ntfs);
        EXPECT_EQ(r.selection->startSector, 63u);
        EXPECT_EQ(r.selection->endSector, 50063u);
        EXPECT_TRUE(r.bootRecordOk);
        // The MFT start is read from the built boot record and placed relative to the partition:
        // 63 + 4 * 8 = 95.
        EXPECT_EQ(r.params.MftStartSec, 63u + 4 * 8);
        EXPECT_EQ(list.PartitionCount, 1);
        EXPECT_EQ(tree.Children(item).size(), 1u);
        EXPECT_EQ(r.found, 0);
    }
}

} // namespace
} // namespace vos

namespace vos {
namespace {

// Narrows the count to 32 bits. The callers pass 100000 or 192780, both of which fit.
test::Fat32Layout Fat32Total(std::uint64_t sectors) {
    test::Fat32Layout l;
    l.totalSectors = static_cast<std::uint32_t>(sectors);
    return l;
}

// Partitions as tools of the last fifteen years leave them: aligned to 1 MiB, with a FAT32 boot
// sector that may be wiped while its backup six sectors on survives, or with no boot sector at
// all and only the allocation tables left.
TEST(LostPartitionSearch, AlignedPartitionsBackupBootSectorsAndTables) {
    constexpr std::uint64_t total = 100000;
    struct Case {
        const char* what;
        PartitionSearchMode mode;
        std::function<void(MemoryImage&, DiskPartitionList&)> make;
        std::vector<Listed> want;
        std::string wholeDiskGuess; // "" when partitions were found
    };
    // Wipes one sector to zeros, the way a lost boot sector is simulated in these cases.
    auto zero = [](MemoryImage& d, std::uint64_t s) {
        auto b = d.SectorBytes(s);
        std::fill(b.begin(), b.end(), 0);
    };
    const std::vector<Case> cases = {
        {"FAT32 at 1 MiB x 4, standard mode",
         PartitionSearchMode::Standard,
         [](MemoryImage& d, DiskPartitionList&) { BuildFat32(d, 8192, Fat32Total(total)); },
         {{FileSystemKind::Fat32, 8192, 8192 + total}},
         ""},
        {"NTFS at 1 MiB, standard mode",
         PartitionSearchMode::Standard,
         [](MemoryImage& d, DiskPartitionList&) {
             test::NtfsLayout l;
             l.totalSectors = total;
             BuildNtfs(d, 2048, 2048 + total, l);
         },
         {{FileSystemKind::Ntfs, 2048, 2048 + total}},
         ""},
        {"FAT32 whose boot sector is zeroed: the backup gives the start",
         PartitionSearchMode::Advanced,
         [&](MemoryImage& d, DiskPartitionList&) {
             BuildFat32(d, 8192, Fat32Total(total));
             // Only the primary copy at 8192 is wiped; the backup at 8198 survives.
             zero(d, 8192);
         },
         {{FileSystemKind::Fat32, 8192, 8192 + total}},
         ""},
        {"FAT32 at 1 MiB whose boot sector is zeroed, standard mode: the backup gives the start",
         PartitionSearchMode::Standard,
         [&](MemoryImage& d, DiskPartitionList&) {
             BuildFat32(d, 2048, Fat32Total(total));
             zero(d, 2048);
         },
         {{FileSystemKind::Fat32, 2048, 2048 + total}},
         ""},
        {"FAT32 at a cylinder's head one whose boot sector is zeroed, standard mode",
         PartitionSearchMode::Standard,
         [&](MemoryImage& d, DiskPartitionList&) {
             BuildFat32(d, 63, Fat32Total(total));
             zero(d, 63);
         },
         {{FileSystemKind::Fat32, 63, 63 + total}},
         ""},
        {"superfloppy FAT32 whose boot sector is zeroed",
         PartitionSearchMode::Advanced,
         [&](MemoryImage& d, DiskPartitionList&) {
             // A superfloppy: the FAT32 volume spans the whole disk from sector 0, and its boot
             // sector is wiped.
             BuildFat32(d, 0, Fat32Total(kDisk));
             zero(d, 0);
         },
         {{FileSystemKind::Fat32, 0, kDisk}},
         ""},
        {"FAT32 with both copies: listed once",
         PartitionSearchMode::Advanced,
         [](MemoryImage& d, DiskPartitionList&) { BuildFat32(d, 8192, Fat32Total(total)); },
         {{FileSystemKind::Fat32, 8192, 8192 + total}},
         ""},
        {"listed from its table with an end a few sectors off: not found again",
         PartitionSearchMode::Advanced,
         [](MemoryImage& d, DiskPartitionList& list) {
             BuildFat32(d, 8192, Fat32Total(total));
             // Fills slot 0 directly, the way a table walk would. Its end is 7 sectors past the
             // boot record's 108192, and the search must still treat it as the same partition.
             list.FileSystems[0] = FileSystemKind::Fat32;
             list.Entries[0].StartSector = 8192;
             list.Entries[0].EndSector = 8192 + total + 7;
             list.PartitionCount = 1;
         },
         {{FileSystemKind::Fat32, 8192, 8192 + total + 7}},
         ""},
        {"no boot sector, FAT16 tables: FAT16, not FAT32 by size",
         PartitionSearchMode::Standard,
         [](MemoryImage& d, DiskPartitionList&) {
             // Two FAT16 table heads and no boot sector anywhere. The whole disk is listed as
             // FAT16, where 192780 sectors alone would be guessed as FAT32. wholeDiskGuess reports
             // that the allocation table decided the kind.
             for (std::uint64_t at : {4u, 249u}) {
                 auto f = d.SectorBytes(at);
                 f[0] = 0xF8;
                 f[1] = f[2] = f[3] = 0xFF;
             }
         },
         {{FileSystemKind::Fat16, 0, kDisk}},
         "allocation table"},
        {"no boot sector, FAT32 tables",
         PartitionSearchMode::Standard,
         [](MemoryImage& d, DiskPartitionList&) {
             // A FAT32 table head at sector 32 with no boot sector anywhere makes the whole-disk
             // row FAT32.
             auto f = d.SectorBytes(32);
             const std::uint8_t head[] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
             std::copy(std::begin(head), std::end(head), f.begin());
         },
         {{FileSystemKind::Fat32, 0, kDisk}},
         "allocation table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryImage disk(kDisk);
        // Each case gets a fresh disk and list, since make writes into both.
        DiskPartitionList list;
        c.make(disk, list);
        const auto r = SearchLostPartitions(&disk, Request(c.mode), list);
        EXPECT_EQ(Entries(list), c.want);
        EXPECT_EQ(r.wholeDiskGuess, c.wholeDiskGuess);
    }
}

} // namespace
} // namespace vos
