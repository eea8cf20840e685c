// Deep FAT scan: boot-sector rows, the assignment of directories to confirmed and inferred file
// systems (cluster-size arithmetic, the FAT16-to-FAT32 rule, directories that fit nothing), the
// allocation-table search and the boot-sector fallback, on hand-built sectors.
#include <gtest/gtest.h>

#include "basic/tiny_fat.h"
#include "engine/deep/deep_fat_scan.h"
#include "engine/deep/deep_log.h"
#include "engine/deep/deep_search.h"
#include "engine/output/open_item.h"
#include "engine/output/save_items.h"
#include "support/image_builders.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

using test::PutText;
using test::PutU16;
using test::PutU32;
using test::PutU8;

// A directory cluster's first sector at `sector` whose "." names `self` and ".." `parent`.
void PutDirectory(MemoryImage& image, std::uint64_t sector, std::uint32_t self,
                  std::uint32_t parent) {
    auto s = image.SectorBytes(sector);
    PutText(s, 0, ".          ");
    PutU8(s, 11, 0x10);
    PutU16(s, 20, static_cast<std::uint16_t>(self >> 16));
    PutU16(s, 26, static_cast<std::uint16_t>(self));
    PutText(s, 32, "..         ");
    PutU8(s, 43, 0x10);
    PutU16(s, 52, static_cast<std::uint16_t>(parent >> 16));
    PutU16(s, 58, static_cast<std::uint16_t>(parent));
}

FoundDirectoryRow Dir(std::uint64_t sector, std::uint32_t self) {
    FoundDirectoryRow d;
    d.Sector = sector;
    d.SelfCluster = self;
    return d;
}

TEST(DeepFatBootSector, RowsOfFat16AndFat32AndWhatIsNotRecorded) {
    std::vector<std::uint8_t> b(512, 0);
    b[510] = 0x55;
    b[511] = 0xAA;
    // FAT16: 512 root entries, 4 reserved, 245 sectors per FAT, 32 per cluster, at sector 63.
    PutText(b, 54, "FAT16   ");
    PutU8(b, 13, 32);
    PutU16(b, 14, 4);
    PutU16(b, 17, 512);
    PutU16(b, 22, 245);
    PutU16(b, 19, 20000); // small volume: the 16-bit total
    auto r = FatBootSectorRow(b, 63);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->PartType, FileSystemKind::Fat16);
    EXPECT_EQ(r->Cells(), (std::array<std::string, 12>{"63", "245", "32", "32", "557", "4", "525",
                                                       "67", "312", "20063", "FAT16", ""}));
    // FAT32 text wins; the root start is the root's cluster.
    std::vector<std::uint8_t> f32(512, 0);
    f32[510] = 0x55;
    f32[511] = 0xAA;
    PutText(f32, 82, "FAT32   ");
    PutU8(f32, 13, 8);
    PutU16(f32, 14, 32);
    PutU32(f32, 36, 70000);
    PutU32(f32, 44, 2);
    PutU32(f32, 32, 1000000);
    r = FatBootSectorRow(f32, 2048);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Cells(), (std::array<std::string, 12>{"2048", "70000", "8", "0", "2", "32",
                                                       std::to_string(2048 + 32 + 140000 - 16),
                                                       "2080", "72080", "1002048", "FAT32", ""}));
    // An unknown type text, no signature, zero cluster size: not recorded.
    std::vector<std::uint8_t> f12 = b;
    PutText(f12, 54, "FAT99   ");
    EXPECT_FALSE(FatBootSectorRow(f12, 0));
    std::vector<std::uint8_t> nosig = b;
    nosig[511] = 0;
    EXPECT_FALSE(FatBootSectorRow(nosig, 0));
    std::vector<std::uint8_t> zero = b;
    zero[13] = 0;
    EXPECT_FALSE(FatBootSectorRow(zero, 0));
}

TEST(DeepFatCells, FoundFileSystemRowsGiveAndTakeTheirTextCells) {
    FatFileSystemRow inferred;
    inferred.Sector = 0;
    inferred.SPC = 32;
    inferred.Cluster0Start = 9904;
    inferred.PartType = FileSystemKind::Fat16;
    const auto cells = inferred.Cells();
    EXPECT_EQ(cells, (std::array<std::string, 12>{"0", "", "32", "", "", "", "9904", "", "", "",
                                                  "FAT16", ""}));
    EXPECT_EQ(FatFileSystemRow::FromCells(cells), inferred);
    // Cells that are not numbers (a damaged log) read as empty, never as garbage values.
    auto bad = cells;
    bad[1] = "12x";
    bad[2] = "99999999999999999999999";
    const auto back = FatFileSystemRow::FromCells(bad);
    EXPECT_FALSE(back.SPF);
    EXPECT_FALSE(back.SPC);
    DeepDriveTable drives;
    drives.Append("0", 2048, 83968, 2048, 83968);
    drives.Append("0", 83968, 100000, 83968, 100000);
    EXPECT_EQ(drives.rows[1].Cells(),
              (std::array<std::string, 6>{"0", "2", "83968", "100000", "83968", "100000"}));
    EXPECT_EQ(DeepDriveTableRow::FromCells(drives.rows[1].Cells()), drives.rows[1]);
}

TEST(DeepFatAssign, PairsOfDirectoriesInferTheClusterSizeAndClusterZero) {
    DeepFatTables t;
    t.directories = {Dir(10000, 3), Dir(10064, 5), Dir(10128, 7), Dir(10100, 6)};
    AssignFileSystems(t, FileSystemKind::Fat32, NullObserver());
    ASSERT_EQ(t.fileSystems.size(), 1u);
    EXPECT_EQ(t.fileSystems[0].SPC, 32u);
    EXPECT_EQ(t.fileSystems[0].Cluster0Start, 9904u);
    EXPECT_EQ(t.fileSystems[0].Sector, 0u);
    EXPECT_FALSE(t.fileSystems[0].SPF);
    EXPECT_EQ(t.directories[2].FileSystem, 1u) << "the sweep takes every directory that fits";
    EXPECT_EQ(t.directories[2].Cluster0Start, 9904u);
    EXPECT_EQ(t.directories[3].FileSystem, NoFileSystem) << "it fits no cluster arithmetic";
}

TEST(DeepFatAssign, DistancesThatAreNoClusterSizeNeverFormAFileSystem) {
    struct Case {
        const char* what;
        std::vector<FoundDirectoryRow> dirs;
    } cases[] = {
        {"not divisible", {Dir(10000, 3), Dir(10065, 5)}},
        {"quotient 3", {Dir(10000, 3), Dir(10006, 5)}},
        {"quotient 256", {Dir(10000, 3), Dir(10512, 5)}},
        {"a lone sector starting with \". \"", {Dir(5000, 77)}},
    };
    for (auto& c : cases) {
        DeepFatTables t;
        t.directories = c.dirs;
        AssignFileSystems(t, FileSystemKind::Fat16, NullObserver());
        EXPECT_TRUE(t.fileSystems.empty()) << c.what;
        for (const auto& d : t.directories) EXPECT_EQ(d.FileSystem, NoFileSystem) << c.what;
    }
}

TEST(DeepFatAssign, ClustersAbove16BitsMakeAFat16ChoiceFat32) {
    DeepFatTables t;
    t.directories = {Dir(200000, 3), Dir(200002, 4), Dir(200000 + 2 * (70000 - 3), 70000)};
    AssignFileSystems(t, FileSystemKind::Fat16, NullObserver());
    ASSERT_EQ(t.fileSystems.size(), 1u);
    EXPECT_EQ(t.fileSystems[0].PartType, FileSystemKind::Fat32);
    DeepFatTables small;
    small.directories = {Dir(200000, 3), Dir(200002, 4)};
    AssignFileSystems(small, FileSystemKind::Fat16, NullObserver());
    EXPECT_EQ(small.fileSystems.at(0).PartType, FileSystemKind::Fat16);
}

TEST(DeepFatAssign, BootSectorsConfirmTheirDirectoriesFirstAndTwoFileSystemsStayApart) {
    DeepFatTables t;
    FatFileSystemRow boot;
    boot.Sector = 0;
    boot.SPC = 4;
    boot.Cluster0Start = 100;
    boot.TotalSectors = 5000;
    boot.PartType = FileSystemKind::Fat16;
    FatFileSystemRow unused = boot;
    unused.Cluster0Start = 101; // matches nothing: gives no file system
    t.bootSectors = {boot, unused};
    // Two of the first file system, then an older one with 1-sector clusters beyond it.
    t.directories = {Dir(112, 3), Dir(120, 5), Dir(6000, 10), Dir(6007, 17)};
    AssignFileSystems(t, FileSystemKind::Fat16, NullObserver());
    ASSERT_EQ(t.fileSystems.size(), 2u);
    EXPECT_EQ(t.fileSystems[0].Cluster0Start, 100u);
    EXPECT_EQ(t.fileSystems[1].SPC, 1u);
    EXPECT_EQ(t.fileSystems[1].Cluster0Start, 5990u);
    EXPECT_EQ(t.directories[0].FileSystem, 1u);
    EXPECT_EQ(t.directories[3].FileSystem, 2u);
}

TEST(DeepFatScan, FindsBootSectorsAndDirectoriesAnywhereAndStopsBetweenChunks) {
    MemoryImage image(3000);
    PutDirectory(image, 7, 3, 0);
    PutDirectory(image, 2047, 9, 3); // last sector of a chunk
    PutDirectory(image, 2999, 12, 0);
    DeepFatTables t;
    EXPECT_EQ(FatRangeScan(image, 0, 3000, t, NullObserver()), Outcome::Completed);
    ASSERT_EQ(t.directories.size(), 3u);
    EXPECT_EQ(t.directories[1].Sector, 2047u);
    EXPECT_EQ(t.directories[1].SelfCluster, 9u);
    EXPECT_EQ(t.directories[1].ParentCluster, 3u);
    // The range is the user's: nothing past its end is taken.
    DeepFatTables part;
    FatRangeScan(image, 0, 2999, part, NullObserver());
    EXPECT_EQ(part.directories.size(), 2u);
    std::stop_source stop;
    stop.request_stop();
    DeepFatTables none;
    EXPECT_EQ(FatRangeScan(image, 0, 3000, none, NullObserver(), stop.get_token()),
              Outcome::Stopped);
    EXPECT_TRUE(none.directories.empty());
}

TEST(DeepFatTables, LocateFatCopiesFindsTheTablesOfACardWithoutPartitionTable) {
    test::TinyFat16 fat;
    FatFileSystemRow row;
    row.Sector = 0;
    row.SPC = 1;
    row.Cluster0Start = fat.params.Cluster0Start;
    row.PartType = FileSystemKind::Fat16;
    ASSERT_TRUE(LocateFatCopies(fat.image, row));
    EXPECT_EQ(row.firstFAT, fat.params.firstFAT);
    EXPECT_EQ(row.secondFAT, fat.params.secondFAT);
    EXPECT_EQ(row.SPF, fat.params.SPF);
    EXPECT_EQ(row.RootStart, fat.params.RootStartSec);
    // Without tables nothing changes.
    MemoryImage blank(4000);
    FatFileSystemRow other = row;
    other.firstFAT.reset();
    other.SPF.reset();
    EXPECT_FALSE(LocateFatCopies(blank, other));
    EXPECT_FALSE(other.firstFAT);
}

// A card whose only structure in the range is its boot sector: the root directory decides.
TEST(DeepFatFallback, ABootSectorAloneNeedsTwoFilesInItsRoot) {
    for (int files : {2, 1}) {
        test::TinyFat16 fat;
        auto root = fat.Root();
        test::TinyFat16::Entry(root, 0, "A       TXT", 0x20, 5, 10);
        if (files == 2) test::TinyFat16::Entry(root, 32, "B       TXT", 0x20, 6, 10);
        DeepSearch deep(fat.image, {FileSystemKind::Fat16, 0, test::TinyFat16::Sectors, 0,
                                    test::TinyFat16::Sectors});
        const DeepScanResult r = deep.Run(NullObserver());
        if (files == 2) {
            EXPECT_EQ(r, DeepScanResult::Completed);
            ASSERT_EQ(deep.FoundFileSystemCount(), 1u);
            EXPECT_EQ(deep.fat.fileSystems[0].Cluster0Start, fat.params.Cluster0Start);
            FolderListing listing;
            deep.FillListing(deep.ctx.tree.Root(), listing);
            EXPECT_EQ(listing.Files(), 2u);
        } else {
            EXPECT_EQ(r, DeepScanResult::NothingFound);
            EXPECT_EQ(deep.FoundFileSystemCount(), 0u);
            EXPECT_EQ(deep.ctx.tree.TreeNodeCount(), 1u) << "\"Root\" alone";
        }
    }
}

// Two small file systems side by side whose folder ids overlap: each keeps its own folders and
// its own orphan folder, and each folder lists the files of its own file system.
TEST(DeepFatTree, TwoFileSystemsWithTheSameClusterNumbersStaySeparate) {
    test::TinyFat16 fat; // boot sector zeroed below: both file systems are inferred
    std::fill(fat.image.Bytes().begin(), fat.image.Bytes().begin() + 512, 0);
    const std::uint64_t c0a = fat.params.Cluster0Start;
    // File system A: folders at clusters 3 (root child) and 4 (child of 3), a file in 4.
    fat.MakeDir(3, 0);
    fat.MakeDir(4, 3);
    test::TinyFat16::Entry(fat.Cluster(4), 64, "INA     TXT", 0x20, 0, 0);
    // File system B far beyond A, 2-sector clusters, the same cluster numbers.
    const std::uint64_t c0b = 6000;
    PutDirectory(fat.image, c0b + 3 * 2, 3, 0);
    PutDirectory(fat.image, c0b + 4 * 2, 4, 3);
    test::TinyFat16::Entry(fat.image.SectorBytes(c0b + 8), 64, "INB     TXT", 0x20, 0, 0);
    DeepSearch deep(fat.image, {FileSystemKind::Fat16, 0, test::TinyFat16::Sectors, 0,
                                test::TinyFat16::Sectors});
    ASSERT_EQ(deep.Run(NullObserver()), DeepScanResult::Completed);
    ASSERT_EQ(deep.FoundFileSystemCount(), 2u);
    EXPECT_EQ(deep.fat.fileSystems[0].Cluster0Start, c0a);
    EXPECT_EQ(deep.fat.fileSystems[1].Cluster0Start, c0b);
    EXPECT_EQ(deep.fat.fileSystems[1].SPC, 2u);
    const ResultTree& tree = deep.ctx.tree;
    int orphans = 0;
    for (const FolderNode& f : tree.NodeList()) {
        if (f.self == OrphanSelfId) ++orphans;
        EXPECT_TRUE(f.Cluster0Start == c0a || f.Cluster0Start == c0b) << f.Name;
    }
    EXPECT_EQ(orphans, 2);
    EXPECT_EQ(tree.NodeCount(), 6u) << "3 and 4 of each file system, and two orphan folders";
    for (auto [c0, name] : {std::pair{c0a, "INA.TXT"}, std::pair{c0b, "INB.TXT"}}) {
        const TreeHandle four = tree.FindNode(4, c0);
        ASSERT_NE(four, NoTreeNode);
        EXPECT_EQ(tree.GetNode(four)->parent, tree.FindNode(3, c0));
        FolderListing listing;
        deep.FillListing(four, listing);
        ASSERT_EQ(listing.Files(), 1u);
        EXPECT_EQ(listing.Rows().back().Name, name);
        EXPECT_EQ(listing.Rows().back().cluster0Start, c0);
    }
    // Each file system is read through a reader of its own, with its own layout.
    ASSERT_NE(deep.ctx.ReaderFor(c0b), nullptr);
    EXPECT_EQ(deep.ctx.ReaderFor(c0b)->Parameters().SPC, 2u);
    ASSERT_NE(deep.FoundFileSystemReader(0), nullptr);
    EXPECT_EQ(deep.FoundFileSystemReader(0)->Parameters().Cluster0Start, c0a);
    EXPECT_EQ(deep.FoundFileSystemReader(2), nullptr);
    EXPECT_EQ(deep.ctx.ReaderFor(c0b + 1), nullptr) << "no file system starts there";
}

// Two file systems of different cluster sizes, each with a two-sector file at its cluster 20:
// whatever was listed last, opening or saving a row reads its own file system's clusters (with
// the other's layout the first file would come out as the second's bytes).
TEST(DeepFatTree, RowsOfTwoFileSystemsReadTheirOwnClusters) {
    test::TinyFat16 fat;
    std::fill(fat.image.Bytes().begin(), fat.image.Bytes().begin() + 512, 0);
    const std::uint64_t c0a = fat.params.Cluster0Start;
    fat.MakeDir(3, 0);
    fat.MakeDir(4, 3);
    test::TinyFat16::Entry(fat.Cluster(4), 64, "INA     TXT", 0x20, 20, 700);
    const std::uint64_t c0b = 6000; // 2-sector clusters
    PutDirectory(fat.image, c0b + 3 * 2, 3, 0);
    PutDirectory(fat.image, c0b + 4 * 2, 4, 3);
    test::TinyFat16::Entry(fat.image.SectorBytes(c0b + 8), 64, "INB     TXT", 0x20, 20, 700);
    for (std::uint64_t s : {c0a + 20, c0a + 21}) {
        auto bytes = fat.image.SectorBytes(s);
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{'a'});
    }
    for (std::uint64_t s : {c0b + 40, c0b + 41}) {
        auto bytes = fat.image.SectorBytes(s);
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{'b'});
    }
    DeepSearch deep(fat.image, {FileSystemKind::Fat16, 0, test::TinyFat16::Sectors, 0,
                                test::TinyFat16::Sectors});
    ASSERT_EQ(deep.Run(NullObserver()), DeepScanResult::Completed);
    ASSERT_EQ(deep.FoundFileSystemCount(), 2u);

    std::vector<ListingRow> rows;
    for (std::uint64_t c0 : {c0a, c0b}) {
        FolderListing listing;
        deep.FillListing(deep.ctx.tree.FindNode(4, c0), listing);
        ASSERT_EQ(listing.Files(), 1u);
        rows.push_back(listing.Rows().back());
    }
    const std::vector<std::uint8_t> a(700, 'a'), b(700, 'b');
    // The log states the first file system, though the second was listed last.
    const RecoveryLogDocument log = BuildDeepRecoveryLogDocument(deep, LogDriveFacts{});
    EXPECT_EQ(log.scanParams.Cluster0Start, c0a);
    EXPECT_EQ(log.scanParams.SPC, 1u);

    test::TempDir dir;
    TemporaryCopies copies(dir / "tmp");
    ScriptedPrompts prompts;
    const auto opened = OpenRecoveredItem(deep.ctx, rows[0], copies, prompts,
                                          [](const std::string&, const std::string&) { return 0; });
    EXPECT_EQ(opened.result, OpenItemResult::Opened);
    EXPECT_EQ(test::ReadFile(opened.copy), a) << "opened with the first file system's layout";

    SaveConflictState conflicts;
    ExtractionControl control;
    const SaveSummary saved = SaveRecoveredItems(deep.ctx, dir / "out", {{}, {rows[1], rows[0]}},
                                                 conflicts, nullptr, control, NullObserver());
    EXPECT_EQ(saved.filesSaved, 2u);
    EXPECT_EQ(test::ReadFile(dir / "out" / "INA.TXT"), a);
    EXPECT_EQ(test::ReadFile(dir / "out" / "INB.TXT"), b);

    // A whole-tree save lists every folder through its own file system too.
    const SaveSummary tree =
        SaveRecoveredTree(deep.ctx, dir / "tree", ConflictPolicy::Rename, control, NullObserver());
    EXPECT_EQ(tree.filesSaved, 2u);
}

} // namespace
} // namespace vos
