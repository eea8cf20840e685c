/*
 * Exercises FAT recovery on TinyFat16 volumes built in memory and on unpacked fixture images. It
 * covers decoding of 8.3 and long names, the choice of the name shown, the dot-entry scan that
 * finds directory clusters, and the assembly of those rows into a folder tree with a
 * KWX_Miscellaneous folder for orphans. Each scan runs through a SearchContext built from an image
 * and a partition; RunBasicScan fills ctx.tree and leaves ctx.directories.rows empty. Later tests
 * check that end entries, lost parents, cycles, a failing sector and a stop request each still
 * leave a tree holding what was found.
 */
#include <gtest/gtest.h>

#include "basic/fixtures.h"
#include "basic/tiny_fat.h"
#include "engine/basic/basic_scan.h"
#include "engine/fs/fat/fat_entries.h"
#include "engine/fs/fat/fat_recovery.h"
#include "engine/fs/fat/lost_directories.h"
#include "support/faulty_image.h"

namespace vos {
namespace {

using test::TinyFat16;

// Builds one 32-byte short entry from eleven name bytes (eight for the name, three for the
// extension), with the archive attribute by default, first cluster 2 and size 0.
std::vector<std::uint8_t> EntryBytes(std::string_view name11, std::uint8_t attr = 0x20) {
    std::vector<std::uint8_t> e(32, 0);
    TinyFat16::Entry(e, 0, name11, attr, 2, 0);
    return e;
}

TEST(FatEntries, ShortNamesAndTheDeletedMark) {
    struct Case {
        std::string_view raw;
        const char* name;
        bool deleted;
    };
    // 0xE5 in the first byte marks a deleted entry and is shown as '_'. Spaces are dropped, inner
    // ones included, so "A B     C  " becomes "AB.C", and a blank extension adds no dot.
    const Case cases[] = {{"README  TXT", "README.TXT", false},
                          {"\xE5"
                           "EADME  TXT",
                           "_EADME.TXT", true},
                          {"NOEXT      ", "NOEXT", false},
                          {"A B     C  ", "AB.C", false}};
    for (const Case& c : cases) {
        const ShortName n = BuildShortName(EntryBytes(c.raw));
        EXPECT_EQ(n.name, c.name);
        EXPECT_EQ(n.deleted, c.deleted);
    }
}

TEST(FatEntries, AcceptableNames) {
    struct Case {
        std::string name;
        bool ok;
    };
    const Case cases[] = {{"FILE.TXT", true},
                          {"A B.C", true},
                          {"BAD:NAME", false},
                          {"A\x01", false},
                          {std::string("A\0B", 3), false},
                          {"X\x80Y", false},
                          {"Q?", false},
                          {"P|", false},
                          {"S/", false},
                          {"B\\", false},
                          {"_ONE.BIN", true}};
    for (const Case& c : cases) EXPECT_EQ(IsAcceptableName(c.name), c.ok) << c.name;
}

TEST(FatEntries, LongNames) {
    // Two long-name entries in front of the short entry, last part padded with 0 then 0xFFFF.
    std::vector<std::uint8_t> sector(512, 0);
    // 0x42 is the last part (0x40) with sequence 2 and comes first in the sector; 0x01 is part 1,
    // next to the short entry. The reader walks back from offset 64 and joins parts 1 then 2. "A
    // long name, " fills all 13 units of one entry.
    TinyFat16::LongEntry(sector, 0, 0x42, u"file.txt");
    TinyFat16::LongEntry(sector, 32, 0x01, u"A long name, ");
    TinyFat16::Entry(sector, 64, "ALONGN~1TXT", 0x20, 5, 10);
    EXPECT_EQ(ReadLongFileName(sector, 64, 100, {}), "A long name, file.txt");
    // A long name of exactly 13 units has no 0 terminator.
    std::fill(sector.begin(), sector.begin() + 32, 0);
    TinyFat16::LongEntry(sector, 32, 0x41, u"thirteen-char");
    EXPECT_EQ(ReadLongFileName(sector, 64, 100, {}), "thirteen-char");
    // A long-name entry that starts with a 0 unit gives no long name.
    TinyFat16::LongEntry(sector, 32, 0x41, u"");
    EXPECT_EQ(ReadLongFileName(sector, 64, 100, {}), "");
    // Non-ASCII units come out as UTF-8.
    TinyFat16::LongEntry(sector, 32, 0x41, u"Été.txt");
    EXPECT_EQ(ReadLongFileName(sector, 64, 100, {}), "\xC3\x89t\xC3\xA9.txt");
    // The entries in front may lie in the previous directory sector.
    std::vector<std::uint8_t> prev(512, 0), cur(512, 0);
    // 480 is the last 32-byte slot of the previous sector. With the short entry at offset 0 the
    // reader must fetch that sector, and the fetch receives the sector number passed in, 100.
    TinyFat16::LongEntry(prev, 480, 0x41, u"spanning.doc");
    TinyFat16::Entry(cur, 0, "SPANNI~1DOC", 0x20, 5, 10);
    std::uint64_t asked = 0;
    const PreviousSectorFetch fetch = [&](std::uint64_t s, std::uint64_t& p, MutableByteSpan b) {
        asked = s;
        p = 77;
        std::copy(prev.begin(), prev.end(), b.begin());
        return true;
    };
    EXPECT_EQ(ReadLongFileName(cur, 0, 100, fetch), "spanning.doc");
    EXPECT_EQ(asked, 100u);
    // No entry in front: no long name.
    EXPECT_EQ(ReadLongFileName(cur, 0, 100, {}), "");
}

TEST(FatEntries, ChooseEntryName) {
    struct Case {
        const char* shortName;
        const char* longName;
        const char* shown;
    };
    // A long name without a dot gains the short extension, so "notes" becomes "notes.TXT". "my.
    // photo" also gains ".JPG", so a dot alone does not count as an extension. When the short name
    // has no extension, nothing is added.
    const Case cases[] = {{"README.TXT", "", "README.TXT"},
                          {"NOTES~1.TXT", "notes", "notes.TXT"},
                          {"NOTES~1.TXT", "notes.md", "notes.md"},
                          {"PHOTO.JPG", "my. photo", "my. photo.JPG"},
                          {"NOEXT", "plain", "plain"}};
    for (const Case& c : cases)
        EXPECT_EQ(ChooseEntryName({c.shortName, false}, c.longName), c.shown);
}

// A tiny volume: root holds A (cluster 10), deleted _B (cluster 11); A holds C (cluster 12);
// cluster 20 is a copy of A's first cluster (its "." points at 10, so it is no directory).
struct SmallTree : TinyFat16 {
    // MakeDir's second argument is the parent cluster, as the orphan tests below show. Writing 10
    // at byte 26, the first-cluster field of the first entry, makes cluster 20's "." name cluster
    // 10, so 20 reads as a copy, not a directory.
    SmallTree() {
        auto root = Root();
        Entry(root, 0, "A          ", 0x10, 10, 0);
        Entry(root, 32,
              "\xE5"
              "B         ",
              0x10, 11, 0);
        Entry(root, 64, "FILE    TXT", 0x20, 30, 700);
        Entry(root, 96, "BAD:NAMETXT", 0x20, 31, 5);
        MakeDir(10, 0);
        // Only 10 and 12 get an end-of-chain mark; 11, the deleted folder, stays free in the FAT
        // and must still be found.
        SetFat(10, 0xFFFF);
        MakeDir(11, 0);
        MakeDir(12, 10);
        SetFat(12, 0xFFFF);
        Entry(Cluster(10), 64, "C          ", 0x10, 12, 0);
        MakeDir(20, 0);
        test::PutU16(Cluster(20), 26, 10);
    }
};

TEST(FatRecovery, DotEntryScanFindsDirectoriesDeletedOnesIncluded) {
    SmallTree fat;
    SearchContext ctx(fat.image, {FsFat16, 0, TinyFat16::Sectors});
    ctx.ScanParameters = fat.params;
    ctx.PrepareFat();
    // Directories are found by their dot entries, so deleted cluster 11 counts even with a free
    // FAT entry. Row 0 is the orphan row, with attribute 16 (0x10, directory). Found folders are
    // numbered in order, the first one DIR1 though it sits at cluster 10, and rows[3] is cluster
    // 12 with parent 10.
    ASSERT_EQ(DotEntryScan(ctx, NullObserver(), {}), Outcome::Completed);
    const auto& rows = ctx.directories.rows;
    ASSERT_EQ(rows.size(), 4u); // orphan row + clusters 10, 11, 12 (not the copy at 20)
    EXPECT_EQ(rows[0].Name, "KWX_Miscellaneous");
    EXPECT_EQ(rows[0].self, OrphanSelfId);
    EXPECT_EQ(rows[0].attr, 16u);
    EXPECT_EQ(rows[1].Name, "DIR1");
    EXPECT_EQ(rows[1].self, 10u);
    EXPECT_EQ(rows[3].parent, 10u);
    EXPECT_EQ(rows[3].sysID, "0");
    EXPECT_EQ(rows[1].sector, fat.ClusterSector(10));
}

TEST(FatRecovery, AssemblyNamesFoldersAndMarksDeletedOnes) {
    SmallTree fat;
    SearchContext ctx(fat.image, {FsFat16, 0, TinyFat16::Sectors});
    // A full scan moves the rows into ctx.tree, leaving them empty. Folder names now come from the
    // parent's entries, and the deleted mark turns B into _B.
    ASSERT_EQ(RunBasicScan(ctx, NullObserver()).result, BasicScanResult::Completed);
    EXPECT_TRUE(ctx.directories.rows.empty());
    const FolderNode* a = ctx.tree.Folder(ctx.tree.FindNode(10));
    const FolderNode* b = ctx.tree.Folder(ctx.tree.FindNode(11));
    const FolderNode* c = ctx.tree.Folder(ctx.tree.FindNode(12));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->Name, "A");
    EXPECT_EQ(b->Name, "_B");
    EXPECT_EQ(b->Deleted, 1u);
    EXPECT_EQ(c->Name, "C");
    EXPECT_EQ(ctx.tree.GetNode(c->TreeNode)->parent, a->TreeNode);
    FolderListing listing;
    FillFolderListing(ctx, ctx.tree.Root(), listing);
    // A, _B, KWX_Miscellaneous and FILE.TXT (BAD:NAME.TXT is garbage).
    EXPECT_EQ(listing.CountsText(), "3 Folders, 1 Files");
    // FILE.TXT comes last. Its type follows from its extension, and SelfCluster holds the cluster
    // as text.
    EXPECT_EQ(listing.Rows().back().Name, "FILE.TXT");
    EXPECT_EQ(listing.Rows().back().Type, "Text file");
    EXPECT_EQ(listing.Rows().back().SelfCluster, "30");
}

TEST(FatRecovery, RootEndEntryEndsOnlyThatSectorButEndsASubfolderListing) {
    SmallTree fat;
    // Root sector 1 holds a file after sector 0's end entry at slot 5.
    TinyFat16::Entry(fat.Root(1), 0, "LATER   TXT", 0x20, 40, 1);
    // In A's cluster: an end entry, then a file that must not be listed.
    TinyFat16::Entry(fat.Cluster(10), 128, "HIDDEN  TXT", 0x20, 41, 1);
    SearchContext ctx(fat.image, {FsFat16, 0, TinyFat16::Sectors});
    RunBasicScan(ctx, NullObserver());
    // The root gives two files: FILE.TXT from sector 0 and LATER.TXT from sector 1, so an end
    // entry in one root sector does not stop the next; BAD:NAME.TXT is refused and folders are not
    // files. In cluster 10 the zero slot at 96, after ".", ".." and C, ends the listing, so
    // HIDDEN.TXT at 128 is never read.
    const auto rootFiles = ReadFatFolderFiles(ctx, 0);
    ASSERT_EQ(rootFiles.size(), 2u);
    EXPECT_EQ(rootFiles[1].name, "LATER.TXT");
    EXPECT_TRUE(ReadFatFolderFiles(ctx, 10).empty());
    // The orphan folder never reads a directory.
    FolderListing listing;
    FillFolderListing(ctx, ctx.tree.FindNode(OrphanSelfId), listing);
    EXPECT_EQ(listing.Files(), 0u);
}

TEST(LostDirectories, OrphansCyclesAndSiblings) {
    TinyFat16 fat;
    // 10 -> root; 11, 12, 13, 14 -> 10 (four siblings); 15 -> 99 (gone); 16 <-> 17 (a cycle).
    fat.MakeDir(10, 0);
    for (std::uint32_t c : {11u, 12u, 13u, 14u}) fat.MakeDir(c, 10);
    fat.MakeDir(15, 99);
    fat.MakeDir(16, 17);
    fat.MakeDir(17, 16);
    // Cluster 15 names 99, which holds no directory, and 16 and 17 name each other, so none of the
    // three reaches the root. All three go under the orphan folder with DIR names, and the record
    // of 15 stores OrphanSelfId as its parent, not 99. The four siblings of 10 keep cluster order.
    SearchContext ctx(fat.image, {FsFat16, 0, TinyFat16::Sectors});
    RunBasicScan(ctx, NullObserver());
    const TreeHandle orphan = ctx.tree.FindNode(OrphanSelfId);
    ASSERT_NE(orphan, NoTreeNode);
    EXPECT_EQ(ctx.tree.GetNode(orphan)->parent, ctx.tree.Root());
    const auto& siblings = ctx.tree.GetNode(ctx.tree.FindNode(10))->children;
    ASSERT_EQ(siblings.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ctx.tree.Folder(siblings[i])->self, 11 + i);
    for (std::uint64_t id : {15u, 16u, 17u}) {
        EXPECT_EQ(ctx.tree.GetNode(ctx.tree.FindNode(id))->parent, orphan) << id;
        EXPECT_EQ(ctx.tree.Folder(ctx.tree.FindNode(id))->Name.rfind("DIR", 0), 0u);
    }
    EXPECT_EQ(ctx.tree.Folder(ctx.tree.FindNode(15))->parent, OrphanSelfId);
}

TEST(LostDirectories, OnlyTheOrphanRowGivesRootWithTheOrphanFolder) {
    TinyFat16 fat;
    SearchContext ctx(fat.image, {FsFat16, 0, TinyFat16::Sectors});
    // An image with no directories still gets the orphan folder, and it is the only child of the
    // root.
    RunBasicScan(ctx, NullObserver());
    const auto& top = ctx.tree.GetNode(ctx.tree.Root())->children;
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(ctx.tree.GetNode(top[0])->text, "KWX_Miscellaneous");
}

TEST(FatRecovery, UnreadableChunkLosesOnlyItsDirectories) {
    test::TempDir dir;
    const auto path = test::UnpackBasicFixture(dir, "fat16");
    auto file = FileSectorSource::Open(path.string());
    SearchContext clean(*file, {FsFat16, 0, file->SectorCount()});
    RunBasicScan(clean, NullObserver());
    const std::uint64_t all = clean.tree.NodeCount();
    // Fail one sector of the directory of DCIM/Camera: that chunk is skipped by the scan.
    const TreeHandle camera = [&] {
        for (const FolderNode& f : clean.tree.NodeList())
            if (f.Name == "Camera") return f.TreeNode;
        return NoTreeNode;
    }();
    ASSERT_NE(camera, NoTreeNode);
    test::FaultyImage faulty(*file);
    const std::uint64_t bad = clean.fat->ClusterSector(clean.tree.Folder(camera)->self) + 1;
    faulty.FailSector(bad);
    SearchContext damaged(faulty, {FsFat16, 0, file->SectorCount()});
    RunBasicScan(damaged, NullObserver());
    // Exactly the folders whose first sector lies in the failed 512-sector chunk are lost.
    const std::uint64_t dataStart = clean.fat->ClusterSector(2);
    // The scan reads the data area in 512-sector chunks counted from cluster 2's sector. With data
    // at 600 and the failed sector at 1500, (1500 - 600) / 512 = 1, so the chunk is 1112 to 1623.
    // Folders whose first sector falls there must vanish and all others remain, so the node counts
    // add up.
    const std::uint64_t chunk = dataStart + (bad - dataStart) / 512 * 512;
    std::uint64_t lost = 0;
    for (const FolderNode& f : clean.tree.NodeList()) {
        if (f.self == OrphanSelfId) continue;
        const std::uint64_t s = clean.fat->ClusterSector(f.self);
        const bool inChunk = s >= chunk && s < chunk + 512;
        lost += inChunk;
        EXPECT_EQ(damaged.tree.FindNode(f.self) != NoTreeNode, !inChunk) << f.Name;
    }
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(damaged.tree.NodeCount() + lost, all);
}

TEST(BasicScan, StopKeepsWhatWasFound) {
    test::TempDir dir;
    const auto path = test::UnpackBasicFixture(dir, "fat32");
    auto file = FileSectorSource::Open(path.string());
    // Stop after the first chunk of the dot scan: a tree still comes out, with "Root".
    struct StopAfter : ScanObserver {
        std::stop_source* src;
        int sectors = 0;
        // Stop is asked for on the second sector report. The scan must make no further report
        // after it, and assembly still runs on the rows found so far.
        void OnSector(std::uint64_t, std::uint64_t) override {
            if (++sectors == 2) src->request_stop();
        }
    } observer;
    std::stop_source stop;
    observer.src = &stop;
    SearchContext ctx(*file, {FsFat32, 2048, 81920});
    const BasicScanReport report = RunBasicScan(ctx, observer, stop.get_token());
    EXPECT_EQ(report.result, BasicScanResult::Stopped);
    EXPECT_EQ(observer.sectors, 2);
    EXPECT_TRUE(ctx.directories.rows.empty());
    EXPECT_NE(ctx.tree.FindNode(OrphanSelfId), NoTreeNode);
    StopBasicScan(ctx, NullObserver()); // a second assembly changes nothing
    EXPECT_NE(ctx.tree.Root(), NoTreeNode);
}

} // namespace
} // namespace vos
