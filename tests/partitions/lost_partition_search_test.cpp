#include <gtest/gtest.h>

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
    std::string fs;
    std::uint64_t start, end;
    bool operator==(const Listed&) const = default;
};

std::vector<Listed> Entries(const DiskPartitionList& list) {
    std::vector<Listed> out;
    for (int i = 0; i < list.PartitionCount; ++i)
        out.push_back(
            {list.FileSystemNames[i], list.Entries[i].StartSector, list.Entries[i].EndSector});
    return out;
}

// A small disk described as 255 x 63 (16065 sectors per cylinder).
constexpr std::uint64_t kCyl = 255 * 63;
constexpr std::uint64_t kDisk = 12 * kCyl;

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
    void OnSector(std::uint64_t, std::uint64_t) override {
        if (++calls_ == n_) source.request_stop();
    }
    std::stop_source source;

private:
    int n_;
    int calls_ = 0;
};

TEST(LostPartitionSearch, GeometryNormalisation) {
    EXPECT_EQ(NormaliseSearchGeometry({100, 16, 63}), (SearchGeometry{100, 16, 63}));
    // 32 sectors per track: same sector count regrouped as 255 x 63.
    EXPECT_EQ(NormaliseSearchGeometry({1000, 64, 32}),
              (SearchGeometry{1000ULL * 64 * 32 / kCyl, 255, 63}));
    EXPECT_EQ(NormaliseSearchGeometry({0, 0, 0}), (SearchGeometry{0, 255, 63}));
    // A disk above 2 TiB keeps its size (the product does not wrap at 32 bits).
    const std::uint64_t bigCylinders = 600000;
    EXPECT_EQ(NormaliseSearchGeometry({bigCylinders, 255, 32}).cylinders,
              bigCylinders * 255 * 32 / kCyl);
}

TEST(LostPartitionSearch, RecognisesCandidates) {
    std::array<std::uint8_t, 512> s{};
    EXPECT_FALSE(RecognisePartitionCandidate(s, 5));
    s[510] = 0x55;
    s[511] = 0xAA;
    EXPECT_FALSE(RecognisePartitionCandidate(s, 5)); // signature alone is not a boot sector
    test::PutText(s, 3, "NTFS");
    test::PutU64(s, 40, 0x1'0000'0100ULL); // only the low 32 bits count
    EXPECT_EQ(RecognisePartitionCandidate(s, 5), (PartitionCandidate{"NTFS", 5, 5 + 0x100}));
    test::PutText(s, 54, "FAT16");
    test::PutU32(s, 32, 5000);
    EXPECT_EQ(RecognisePartitionCandidate(s, 5), (PartitionCandidate{"FAT16", 5, 5005}));
    // A small FAT16 volume keeps its size in the 16-bit count at 19.
    test::PutU32(s, 32, 0);
    test::PutU16(s, 19, 4000);
    EXPECT_EQ(RecognisePartitionCandidate(s, 5), (PartitionCandidate{"FAT16", 5, 4005}));
    test::PutText(s, 82, "FAT32");
    test::PutU32(s, 32, 70000);
    EXPECT_EQ(RecognisePartitionCandidate(s, 5), (PartitionCandidate{"FAT32", 5, 70005}));
}

TEST(LostPartitionSearch, GuessFromSizeAndMessages) {
    EXPECT_EQ(GuessFileSystemFromSize(1000), "Unknown");
    EXPECT_EQ(GuessFileSystemFromSize(2047), "Unknown");
    EXPECT_EQ(GuessFileSystemFromSize(2048), "FAT32");
    EXPECT_EQ(GuessFileSystemFromSize(35ULL << 21), "NTFS");
    EXPECT_EQ(GuessFileSystemFromSize((35ULL << 21) - 1), "FAT32");
    EXPECT_EQ(LostPartitionMessage(0, 1), "No more partitions found in selected Disk ( Disk - 1 )");
    EXPECT_EQ(LostPartitionMessage(2, 1), "Found 2 more partitions in selected Disk ( Disk - 1 )");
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
        {"1 MiB aligned", 2048, false},
        {"4 MiB aligned", 8192, false},
    };
    for (const auto& c : cases) {
        for (auto mode : {PartitionSearchMode::Standard, PartitionSearchMode::Advanced}) {
            SCOPED_TRACE(std::string(c.name) +
                         (mode == PartitionSearchMode::Standard ? " standard" : " advanced"));
            MemoryImage disk(kDisk);
            BuildFat32(disk, c.start, {.totalSectors = 50000});
            DiskPartitionList list;
            DriveTree tree;
            const auto item =
                tree.Insert(NoDriveItem, "Removable Media (Disk1 - 94.12 MB)", ImageDisk);
            const auto r = SearchLostPartitionsToTree(&disk, Request(mode), list, tree, item);
            const bool expectFound = mode == PartitionSearchMode::Advanced || c.standard;
            if (expectFound) {
                EXPECT_EQ(Entries(list),
                          (std::vector<Listed>{{"FAT32", c.start, c.start + 50000}}));
                EXPECT_EQ(r.found, 1);
                EXPECT_FALSE(r.wholeDisk);
                ASSERT_EQ(tree.Children(item).size(), 1u);
                EXPECT_EQ(tree.Text(tree.Children(item)[0]), "Partition - 1 ( FAT32 )");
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

TEST(LostPartitionSearch, NoPartitionGivesWholeDisk) {
    struct Case {
        std::uint64_t sectors;
        const char* text;
        const char* fs;
    };
    // A 3.7 GiB card, a disk too small to guess, and a 40 GiB one (searched without reading).
    const Case cases[] = {{7744512, "Partition - 1 ( FAT32 )", "FAT32"},
                          {1000, "Unknown Partition", "Unknown"},
                          {40ULL << 21, "Partition - 1 ( NTFS )", "NTFS"}};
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
        // another end (so it is listed again).
        ListPartition(list, "FAT32", 63, 30063);
        ListPartition(list, "FAT16", 5 * kCyl, 5 * kCyl + 100);
        const auto r = SearchLostPartitions(&disk, Request(mode), list);
        EXPECT_EQ(Entries(list), (std::vector<Listed>{{"FAT32", 63, 30063},
                                                      {"FAT16", 5 * kCyl, 5 * kCyl + 100},
                                                      {"NTFS", 2 * kCyl, 2 * kCyl + 40000},
                                                      {"FAT16", 5 * kCyl, 5 * kCyl + 20000}}));
        EXPECT_EQ(r.found, 2);
    }
    // A FAT32 boot sector six sectors after a listed one is only a backup when it is identical.
    MemoryImage disk(kDisk);
    BuildFat32(disk, 2048, {.totalSectors = 30000});
    disk.SectorBytes(2054)[40] = 0x7F; // differs: a partition of its own
    DiskPartitionList list;
    SearchLostPartitions(&disk, Request(PartitionSearchMode::Advanced), list);
    EXPECT_EQ(Entries(list), (std::vector<Listed>{{"FAT32", 2048, 32048}, {"FAT32", 2054, 32054}}));
    // An NTFS partition listed by its table (end = first sector after it) hides the backup on
    // its last sector too.
    MemoryImage ntfs(kDisk);
    BuildNtfs(ntfs, 2048, 2048 + 39999, {.totalSectors = 39999});
    DiskPartitionList tableList;
    ListPartition(tableList, "NTFS", 2048, 2048 + 40000);
    const auto r = SearchLostPartitions(&ntfs, Request(PartitionSearchMode::Advanced), tableList);
    EXPECT_EQ(r.found, 0); // its boot sector counts one sector less than the table entry
    EXPECT_EQ(tableList.PartitionCount, 1);
}

TEST(LostPartitionSearch, RoomForTwentySixPartitions) {
    for (auto mode : {PartitionSearchMode::Standard, PartitionSearchMode::Advanced}) {
        SCOPED_TRACE(mode == PartitionSearchMode::Standard ? "standard" : "advanced");
        const std::uint64_t total = 40 * kCyl;
        MemoryImage disk(total);
        for (std::uint64_t c = 0; c < 30; ++c)
            BuildFat16(disk, c * kCyl + 63, {.totalSectors = 1000});
        DiskPartitionList list;
        for (int i = 0; i < 3; ++i) ListPartition(list, "NTFS", 1000000 + i, 2000000);
        const auto r = SearchLostPartitions(&disk, Request(mode, total), list);
        EXPECT_EQ(list.PartitionCount, MaxListedPartitions);
        EXPECT_EQ(r.found, MaxListedPartitions - 3);
        EXPECT_EQ(list.Entries[25].StartSector, 22 * kCyl + 63);
    }
}

TEST(LostPartitionSearch, StopKeepsWhatWasListed) {
    MemoryImage disk(kDisk);
    BuildFat32(disk, 63, {.totalSectors = 1000});
    BuildFat32(disk, 8 * kCyl + 63, {.totalSectors = 1000});
    for (auto mode : {PartitionSearchMode::Standard, PartitionSearchMode::Advanced}) {
        StopAfter observer(3);
        DiskPartitionList list;
        const auto r =
            SearchLostPartitions(&disk, Request(mode), list, observer, observer.source.get_token());
        EXPECT_EQ(r.outcome, Outcome::Stopped);
        EXPECT_EQ(Entries(list), (std::vector<Listed>{{"FAT32", 63, 1063}}));
        EXPECT_EQ(r.found, 1);
        EXPECT_EQ(r.message, "Found 1 more partitions in selected Disk ( Disk - 1 )");
    }
}

TEST(LostPartitionSearch, UnreadableAndVanishingMedia) {
    MemoryImage base(kDisk);
    BuildFat32(base, 63, {.totalSectors = 1000});
    BuildFat32(base, 4 * kCyl + 63, {.totalSectors = 1000});
    // An unreadable head-1 sector is passed over; the rest is still found.
    {
        test::FaultyImage disk(base);
        disk.FailSector(63);
        DiskPartitionList list;
        const auto r = SearchLostPartitions(&disk, Request(PartitionSearchMode::Standard), list);
        EXPECT_EQ(r.outcome, Outcome::Completed);
        EXPECT_EQ(Entries(list), (std::vector<Listed>{{"FAT32", 4 * kCyl + 63, 4 * kCyl + 1063}}));
    }
    // A card pulled out mid-search ends it with what it found and the usual completion.
    for (auto mode : {PartitionSearchMode::Standard, PartitionSearchMode::Advanced}) {
        test::FaultyImage disk(base);
        disk.DisappearAfter(mode == PartitionSearchMode::Standard ? 4 : 1);
        DiskPartitionList list;
        const auto r = SearchLostPartitions(&disk, Request(mode), list);
        EXPECT_EQ(r.outcome, Outcome::DeviceError);
        EXPECT_EQ(Entries(list), (std::vector<Listed>{{"FAT32", 63, 1063}}));
        EXPECT_LT(disk.Reads(), 10u);
    }
}

TEST(LostPartitionSearch, HostileGeometryAndSizesStayBounded) {
    MemoryImage disk(kDisk);
    BuildFat32(disk, 63, {.totalSectors = 0xFFFFFFFF});
    LostPartitionRequest req = Request(PartitionSearchMode::Standard);
    req.geometry = {~0ULL >> 8, 255, 63}; // absurd cylinder count
    test::FaultyImage counted(disk);
    DiskPartitionList list;
    SearchLostPartitions(&counted, req, list);
    EXPECT_LE(counted.Reads(), 2 * (kDisk / kCyl + 2));
    EXPECT_EQ(Entries(list), (std::vector<Listed>{{"FAT32", 63, 63 + 0xFFFFFFFFULL}}));
    // Advanced with a total far beyond the medium reads only the medium.
    req.mode = PartitionSearchMode::Advanced;
    req.totalSectors = ~0ULL;
    test::FaultyImage counted2(disk);
    DiskPartitionList list2;
    SearchLostPartitions(&counted2, req, list2);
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
    EXPECT_GE(list3.PartitionCount, 1);
}

TEST(LostPartitionSearch, AutomaticModeSelectsWithoutListing) {
    MemoryImage disk(kDisk);
    BuildNtfs(disk, 63, 63 + 50000, {.totalSectors = 50000});
    for (auto mode : {PartitionSearchMode::Standard, PartitionSearchMode::Advanced}) {
        LostPartitionRequest req = Request(mode);
        req.automatic = true;
        DiskPartitionList list;
        DriveTree tree;
        const auto item = tree.Insert(NoDriveItem, "Removable Media (Disk1 - 94.12 MB)", ImageDisk);
        ListPartition(list, "FAT16", 9 * kCyl, 9 * kCyl + 10);
        AddPartitionItems(tree, item, list);
        const auto r = SearchLostPartitionsToTree(&disk, req, list, tree, item);
        ASSERT_TRUE(r.selection);
        EXPECT_EQ(r.selection->fileSystem, "NTFS");
        EXPECT_EQ(r.selection->startSector, 63u);
        EXPECT_EQ(r.selection->endSector, 50063u);
        EXPECT_TRUE(r.bootRecordOk);
        EXPECT_EQ(r.params.MftStartSec, 63u + 4 * 8);
        EXPECT_EQ(list.PartitionCount, 1);
        EXPECT_EQ(tree.Children(item).size(), 1u);
        EXPECT_EQ(r.found, 0);
    }
}

} // namespace
} // namespace vos
