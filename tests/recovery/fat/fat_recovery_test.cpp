#include <gtest/gtest.h>

#include <set>

#include "basic/fixtures.h"
#include "basic/tiny_fat.h"
#include "engine/basic/basic_scan.h"
#include "engine/core/careful_read.h"
#include "engine/fs/fat/fat_entries.h"
#include "engine/recovery/fat/fat_recovery.h"
#include "engine/recovery/fat/lost_directories.h"
#include "engine/recovery/file_system_readers.h"
#include "engine/results/folder_listing.h"
#include "support/faulty_image.h"

namespace vos {
namespace {

using test::PutU16;
using test::TinyFat16;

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
    // Byte 12 holds the case flags Windows and Linux write for all-lower-case parts of a name
    // that fits 8.3: 0x08 the base name, 0x10 the extension.
    struct FlagCase {
        std::string_view raw;
        std::uint8_t flags;
        const char* name;
        bool deleted;
    };
    const FlagCase cases[] = {{"README  TXT", 0, "README.TXT", false},
                              {"\xE5"
                               "EADME  TXT",
                               0, "_EADME.TXT", true},
                              {"NOEXT      ", 0, "NOEXT", false},
                              {"A B     C  ", 0, "AB.C", false},
                              {"README  TXT", 0x18, "readme.txt", false},
                              {"README  TXT", 0x08, "readme.TXT", false},
                              {"IMG_0001JPG", 0x10, "IMG_0001.jpg", false},
                              {"NOEXT      ", 0x18, "noext", false},
                              {"A1_~$   B2 ", 0x18, "a1_~$.b2", false},
                              {"\xE5"
                               "EADME  TXT",
                               0x18, "_eadme.txt", true}};
    for (const FlagCase& c : cases) {
        std::vector<std::uint8_t> e = EntryBytes(c.raw);
        e[12] = c.flags;
        const ShortName n = BuildShortName(e);
        EXPECT_EQ(n.name, c.name) << c.raw << " flags " << int(c.flags);
        EXPECT_EQ(n.deleted, c.deleted);
    }
}

TEST(FatEntries, DirectoryBlocksTellEntriesFromData) {
    // Blocks of four entries (128 bytes), as a deleted folder's later clusters hold them.
    using Block = std::vector<std::uint8_t>;
    auto entries = [](std::initializer_list<std::string_view> names) {
        Block b(128, 0);
        std::size_t at = 0;
        for (std::string_view n : names) {
            TinyFat16::Entry(b, at, n, 0x20, 7, 100);
            at += 32;
        }
        return b;
    };
    Block withLongName = entries({"X", "IMG_0~1 JPG", "\xE5MG_0~2 JPG", "NOTES   TXT"});
    std::fill(withLongName.begin(), withLongName.begin() + 32, 0);
    TinyFat16::LongEntry(withLongName, 0, 0x41, u"img.jpeg");
    Block badSequence = withLongName;
    badSequence[0] = 0x80 | 0x41;
    Block longWithCluster = withLongName;
    PutU16(longWithCluster, 26, 5);
    Block badDate = entries({"A       TXT", "B       TXT"});
    PutU16(badDate, 32 + 24, (44 << 9) | (13 << 5) | 1); // month 13
    Block badTime = entries({"A       TXT"});
    PutU16(badTime, 22, 24 << 11); // 24 o'clock
    Block bigCluster = entries({"A       TXT"});
    PutU16(bigCluster, 26, 5000);
    Block unknownAttr = entries({"A       TXT"});
    unknownAttr[11] = 0x60;
    Block badChar = entries({"A*      TXT"});
    Block endThenData = entries({"A       TXT"});
    endThenData[100] = 1;
    Block text(128, 0);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = "Lorem ipsum dolor sit amet "[i % 27];
    Block random(128);
    std::uint32_t x = 12345;
    for (auto& b : random) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);

    struct Case {
        const char* what;
        Block block;
        DirectoryBlock kind;
    };
    const Case cases[] = {
        {"full of entries",
         entries({"A       TXT", "B       TXT", "\xE5       TXT", "D          "}),
         DirectoryBlock::Entries},
        {"entries then the end", entries({"A       TXT", "B       TXT"}),
         DirectoryBlock::EntriesThenEnd},
        {"long name, deleted and live entries", withLongName, DirectoryBlock::Entries},
        {"a folder's start", entries({".          ", "..         "}), DirectoryBlock::NotEntries},
        {"empty", Block(128, 0), DirectoryBlock::NotEntries},
        {"bad long-name sequence", badSequence, DirectoryBlock::NotEntries},
        {"long name with a cluster", longWithCluster, DirectoryBlock::NotEntries},
        {"month 13", badDate, DirectoryBlock::NotEntries},
        {"24 o'clock", badTime, DirectoryBlock::NotEntries},
        {"cluster past the volume", bigCluster, DirectoryBlock::NotEntries},
        {"unknown attribute bits", unknownAttr, DirectoryBlock::NotEntries},
        {"a character names never hold", badChar, DirectoryBlock::NotEntries},
        {"bytes after the end mark", endThenData, DirectoryBlock::NotEntries},
        {"text", text, DirectoryBlock::NotEntries},
        {"random data", random, DirectoryBlock::NotEntries},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyDirectoryBlock(c.block, false, 4000), c.kind) << c.what;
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
    // An offset past the sector (or past a shorter buffer) names no entry: nothing is read there.
    EXPECT_EQ(ReadLongFileName(sector, 2048, 100, {}), "");
    EXPECT_EQ(ReadLongFileName(ByteSpan(sector).first(64), 96, 100, {}), "");
    // The entries in front may lie in the previous directory sector.
    std::vector<std::uint8_t> prev(512, 0), cur(512, 0);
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
    SearchContext ctx(fat.image, {FileSystemKind::Fat16, 0, TinyFat16::Sectors},
                      MakeFileSystemReader);
    ctx.ScanParameters = fat.params;
    ctx.PrepareFat();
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
    SearchContext ctx(fat.image, {FileSystemKind::Fat16, 0, TinyFat16::Sectors},
                      MakeFileSystemReader);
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
    EXPECT_EQ(listing.Rows().back().Name, "FILE.TXT");
    EXPECT_EQ(listing.Rows().back().Type(), "Text file");
    EXPECT_EQ(listing.Rows().back().SelfCluster(), "30");
}

TEST(FatRecovery, RootEndEntryEndsOnlyThatSectorButEndsASubfolderListing) {
    SmallTree fat;
    // Root sector 1 holds a file after sector 0's end entry at slot 5.
    TinyFat16::Entry(fat.Root(1), 0, "LATER   TXT", 0x20, 40, 1);
    // In A's cluster: an end entry, then a file that must not be listed.
    TinyFat16::Entry(fat.Cluster(10), 128, "HIDDEN  TXT", 0x20, 41, 1);
    SearchContext ctx(fat.image, {FileSystemKind::Fat16, 0, TinyFat16::Sectors},
                      MakeFileSystemReader);
    RunBasicScan(ctx, NullObserver());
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
    SearchContext ctx(fat.image, {FileSystemKind::Fat16, 0, TinyFat16::Sectors},
                      MakeFileSystemReader);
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

// Fills cluster c with `count` file entries named F<c>_<i> (first cluster 100 + i).
void FileEntries(TinyFat16& fat, std::uint32_t c, std::size_t from, std::size_t count) {
    auto s = fat.Cluster(c);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = "F" + std::to_string(c) + "_" + std::to_string(i);
        name.resize(8, ' ');
        TinyFat16::Entry(s, (from + i) * 32, name + "BIN", 0x20,
                         static_cast<std::uint16_t>(100 + i), 10);
    }
}

TEST(FatVolumeWalk, TwelveBitTableEntriesAndChains) {
    // A FAT12 table at sector 1: entries pack two to three bytes; cluster 341's entry straddles
    // sectors 1 and 2. Chain 2 -> 3 -> 341 -> 342 -> end.
    std::vector<std::uint8_t> bytes(1000 * SectorSize, 0);
    auto put = [&](std::uint32_t c, std::uint16_t v) {
        const std::size_t at = SectorSize + c + c / 2;
        if (c & 1) {
            bytes[at] = static_cast<std::uint8_t>((bytes[at] & 0x0F) | ((v << 4) & 0xF0));
            bytes[at + 1] = static_cast<std::uint8_t>(v >> 4);
        } else {
            bytes[at] = static_cast<std::uint8_t>(v);
            bytes[at + 1] = static_cast<std::uint8_t>((bytes[at + 1] & 0xF0) | (v >> 8));
        }
    };
    put(2, 3);
    put(3, 341);
    put(341, 342);
    put(342, 0xFFF);
    put(500, 0xABC);
    MemoryImage image(std::move(bytes));
    PartitionParams p;
    p.firstFAT = 1;
    p.SPF = 3;
    p.SPC = 1;
    p.Cluster0Start = 8;
    FatVolume volume(image, FileSystemKind::Fat12, p, 1000);
    struct Case {
        std::uint32_t cluster;
        std::uint32_t value;
    };
    for (const Case c : {Case{2, 3}, Case{3, 341}, Case{341, 342}, Case{342, 0xFFF},
                         Case{500, 0xABC}, Case{501, 0}})
        EXPECT_EQ(volume.Entry(0, c.cluster), c.value) << c.cluster;
    EXPECT_EQ(volume.BuildClusterList(2), (std::vector<std::uint32_t>{2, 3, 341, 342}));
    EXPECT_TRUE(volume.HasFixedRoot());
}

TEST(FatVolumeWalk, DeletedFolderGoesOnThroughFreeClustersOfEntries) {
    TinyFat16 fat;
    // A deleted folder at 10 (no chain): its first cluster is full, 11 is free and full of
    // entries, 12 belongs to a live file, 13 is free and ends the folder, 14 would be next.
    fat.MakeDir(10, 0);
    FileEntries(fat, 10, 2, 14);
    FileEntries(fat, 11, 0, 16);
    fat.SetFat(12, 0xFFFF);
    FileEntries(fat, 13, 0, 3);
    FileEntries(fat, 14, 0, 16);
    // Another deleted folder whose first cluster holds the end: nothing follows it.
    fat.MakeDir(20, 0);
    FileEntries(fat, 20, 2, 3);
    FileEntries(fat, 21, 0, 16);
    // One whose next free cluster is data.
    fat.MakeDir(30, 0);
    FileEntries(fat, 30, 2, 14);
    for (std::size_t i = 0; i < SectorSize; ++i)
        fat.Cluster(31)[i] = static_cast<std::uint8_t>(i * 7 + 3);
    FileEntries(fat, 32, 0, 16);
    // A live folder whose chain loops back (40 -> 41 -> 40) is read once.
    fat.MakeDir(40, 0);
    fat.SetFat(40, 41);
    fat.SetFat(41, 40);
    // A live folder of one cluster never takes the free clusters after it.
    fat.MakeDir(50, 0);
    fat.SetFat(50, 0xFFFF);
    FileEntries(fat, 50, 2, 14);
    FileEntries(fat, 51, 0, 4);

    FatVolume volume(fat.image, FileSystemKind::Fat16, fat.params, TinyFat16::Sectors);
    using List = std::vector<std::uint32_t>;
    EXPECT_EQ(volume.DirectoryClusters(10), (List{10, 11, 13}));
    EXPECT_EQ(volume.DirectoryClusters(20), (List{20}));
    EXPECT_EQ(volume.DirectoryClusters(30), (List{30}));
    EXPECT_EQ(volume.DirectoryClusters(40), (List{40, 41}));
    EXPECT_EQ(volume.BuildClusterList(40), (List{40, 41}));
    EXPECT_EQ(volume.DirectoryClusters(50), (List{50}));
}

TEST(LostDirectories, DeletedFolderKeepsItsLaterClustersAndLooseOnesGoToTheOrphanFolder) {
    TinyFat16 fat;
    // Deleted folder OLD at 10, named from the root, spanning 10 and 11; a loose run of entries
    // at 20-21 that no folder reaches (its first cluster was overwritten) ends under the orphan
    // folder with its files; cluster 30 holds entries but is allocated (not a lost folder's).
    TinyFat16::Entry(fat.Root(), 0, "\xE5OLD       ", 0x10, 10, 0);
    fat.MakeDir(10, 0);
    FileEntries(fat, 10, 2, 14);
    FileEntries(fat, 11, 0, 5);
    FileEntries(fat, 20, 0, 16);
    FileEntries(fat, 21, 0, 2);
    FileEntries(fat, 30, 0, 4);
    fat.SetFat(30, 0xFFFF);
    SearchContext ctx(fat.image, {FileSystemKind::Fat16, 0, TinyFat16::Sectors},
                      MakeFileSystemReader);
    RunBasicScan(ctx, NullObserver());
    const TreeHandle old = ctx.tree.FindNode(10);
    ASSERT_NE(old, NoTreeNode);
    EXPECT_EQ(ctx.tree.Folder(old)->Name, "_OLD");
    FolderListing listing;
    FillFolderListing(ctx, old, listing);
    EXPECT_EQ(listing.Files(), 19u);
    const TreeHandle orphan = ctx.tree.FindNode(OrphanSelfId);
    const auto& lost = ctx.tree.GetNode(orphan)->children;
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(ctx.tree.Folder(lost[0])->self, 20u);
    FillFolderListing(ctx, lost[0], listing);
    EXPECT_EQ(listing.Files(), 18u);
}

TEST(LostDirectories, LoopedParentsKeepTheTreeTheEntriesGive) {
    TinyFat16 fat;
    // ROOT/TOP (10) holds LOOP (11), whose ".." points at its own subfolder SUB (12); SUB holds
    // DEEP (13) and an entry UP pointing back at LOOP.
    TinyFat16::Entry(fat.Root(), 0, "TOP        ", 0x10, 10, 0);
    fat.MakeDir(10, 0);
    TinyFat16::Entry(fat.Cluster(10), 64, "LOOP       ", 0x10, 11, 0);
    fat.MakeDir(11, 12);
    TinyFat16::Entry(fat.Cluster(11), 64, "SUB        ", 0x10, 12, 0);
    fat.MakeDir(12, 11);
    TinyFat16::Entry(fat.Cluster(12), 64, "DEEP       ", 0x10, 13, 0);
    TinyFat16::Entry(fat.Cluster(12), 96, "UP         ", 0x10, 11, 0);
    fat.MakeDir(13, 12);
    for (std::uint16_t c : {10, 11, 12, 13}) fat.SetFat(c, 0xFFFF);
    SearchContext ctx(fat.image, {FileSystemKind::Fat16, 0, TinyFat16::Sectors},
                      MakeFileSystemReader);
    RunBasicScan(ctx, NullObserver());
    auto parentOf = [&](std::uint64_t self) {
        return ctx.tree.Folder(ctx.tree.GetNode(ctx.tree.FindNode(self))->parent);
    };
    auto nameOf = [&](std::uint64_t self) {
        return ctx.tree.Folder(ctx.tree.FindNode(self))->Name;
    };
    EXPECT_EQ(nameOf(11), "LOOP");
    EXPECT_EQ(nameOf(12), "SUB");
    EXPECT_EQ(nameOf(13), "DEEP");
    ASSERT_NE(parentOf(11), nullptr);
    EXPECT_EQ(parentOf(11)->self, 10u);
    EXPECT_EQ(parentOf(12)->self, 11u);
    EXPECT_EQ(parentOf(13)->self, 12u);
    EXPECT_TRUE(ctx.tree.GetNode(ctx.tree.FindNode(OrphanSelfId))->children.empty());
}

TEST(LostDirectories, OnlyTheOrphanRowGivesRootWithTheOrphanFolder) {
    TinyFat16 fat;
    SearchContext ctx(fat.image, {FileSystemKind::Fat16, 0, TinyFat16::Sectors},
                      MakeFileSystemReader);
    RunBasicScan(ctx, NullObserver());
    const auto& top = ctx.tree.GetNode(ctx.tree.Root())->children;
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(ctx.tree.GetNode(top[0])->text, "KWX_Miscellaneous");
}

TEST(FatRecovery, UnreadableSectorCostsNoDirectoryOfItsChunk) {
    test::TempDir dir;
    const auto path = test::UnpackBasicFixture(dir, "fat16");
    auto file = FileSectorSource::Open(path.string());
    SearchContext clean(*file, {FileSystemKind::Fat16, 0, file->SectorCount()},
                        MakeFileSystemReader);
    RunBasicScan(clean, NullObserver());
    // Fail one sector of the directory of DCIM/Camera, inside a chunk of the dot scan that holds
    // other folders too: the read is narrowed to that sector, so every folder is still found.
    const TreeHandle camera = [&] {
        for (const FolderNode& f : clean.tree.NodeList())
            if (f.Name == "Camera") return f.TreeNode;
        return NoTreeNode;
    }();
    ASSERT_NE(camera, NoTreeNode);
    const std::uint64_t bad = clean.fat->ClusterSector(clean.tree.Folder(camera)->self) + 1;
    for (bool careful : {false, true}) {
        SCOPED_TRACE(careful ? "read carefully" : "a source that only says which read failed");
        test::FaultyImage faulty(*file);
        faulty.FailSector(bad);
        CarefulSource narrowed(faulty);
        SectorSource& device = careful ? static_cast<SectorSource&>(narrowed) : faulty;
        SearchContext damaged(device, {FileSystemKind::Fat16, 0, file->SectorCount()},
                              MakeFileSystemReader);
        EXPECT_EQ(RunBasicScan(damaged, NullObserver()).result, BasicScanResult::Completed);
        for (const FolderNode& f : clean.tree.NodeList())
            EXPECT_NE(damaged.tree.FindNode(f.self), NoTreeNode) << f.Name;
        EXPECT_EQ(damaged.tree.NodeCount(), clean.tree.NodeCount());
    }
}

// Every file row of every folder of the tree (from "Root" down), as "folder path/name".
std::multiset<std::string> ListEveryFile(SearchContext& ctx) {
    std::multiset<std::string> files;
    std::vector<std::pair<TreeHandle, std::string>> pending{{ctx.tree.Root(), ""}};
    while (!pending.empty()) {
        const auto [node, path] = pending.back();
        pending.pop_back();
        const ResultTree::Node* n = ctx.tree.GetNode(node);
        if (!n) continue;
        FolderListing listing;
        FillFolderListing(ctx, node, listing);
        for (const ListingRow& row : listing.Rows())
            if (!row.isFolder) files.insert(path + "/" + row.Name);
        for (TreeHandle child : n->children)
            if (const ResultTree::Node* c = ctx.tree.GetNode(child))
                pending.emplace_back(child, path + "/" + c->text);
    }
    return files;
}

TEST(FatRecovery, BadDirectorySectorCostsOnlyTheEntriesItHolds) {
    struct Case {
        const char* name;
        const char* folder;
        const char* fixture;
        // The sector to fail, from the clean result: a root sector, or sector `sector` of the
        // `cluster`-th cluster of the folder named `dir`.
        const char* dir;
        std::size_t cluster;
        std::uint32_t sector;
    };
    const Case cases[] = {
        {"first root sector", "basic", "fat16", nullptr, 0, 0},
        {"second root sector", "basic", "fat16", nullptr, 0, 1},
        // 1,000 photos: the folder's later clusters, which no chain links any more, are read as
        // one lost folder from the first of them on.
        {"second cluster of a lost run", "fatreal", "deleted-folder", "DIR_0", 1, 0},
        {"middle of a lost run", "fatreal", "deleted-folder", "DIR_0", 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto path = test::UnpackFixture(dir, c.folder, c.fixture);
        auto file = FileSectorSource::Open(path.string());
        SearchContext clean(*file, {FileSystemKind::Fat16, 0, file->SectorCount()},
                            MakeFileSystemReader);
        RunBasicScan(clean, NullObserver());
        const std::multiset<std::string> cleanFiles = ListEveryFile(clean);
        std::uint64_t bad = clean.ScanParameters.RootStartSec + c.sector;
        if (c.dir) {
            const FolderNode* folder = nullptr;
            for (const FolderNode& f : clean.tree.NodeList())
                if (f.Name == c.dir) folder = &f;
            ASSERT_NE(folder, nullptr);
            const auto clusters = clean.fat->DirectoryClusters(folder->self);
            ASSERT_GT(clusters.size(), c.cluster);
            bad = clean.fat->ClusterSector(clusters[c.cluster]) + c.sector;
        }
        for (bool careful : {false, true}) {
            SCOPED_TRACE(careful ? "read carefully" : "a source that only says which read failed");
            test::FaultyImage faulty(*file);
            faulty.FailSector(bad);
            CarefulSource narrowed(faulty);
            SectorSource& device = careful ? static_cast<SectorSource&>(narrowed) : faulty;
            SearchContext damaged(device, {FileSystemKind::Fat16, 0, file->SectorCount()},
                                  MakeFileSystemReader);
            RunBasicScan(damaged, NullObserver());
            EXPECT_EQ(damaged.tree.NodeCount(), clean.tree.NodeCount());
            // A sector holds 16 entries: at most that many files (fewer with long names) are lost,
            // and whatever is listed was listed before (no file is made up).
            const std::multiset<std::string> files = ListEveryFile(damaged);
            EXPECT_GE(files.size() + 16, cleanFiles.size());
            EXPECT_LT(files.size(), cleanFiles.size());
            std::size_t common = 0;
            for (const std::string& f : files) common += cleanFiles.count(f) ? 1 : 0;
            EXPECT_GE(common + 16, cleanFiles.size());
        }
    }
}

TEST(FatRecovery, RootAreaWalkStaysInsideWhatARootCanHoldAndThePartition) {
    // Parameters from a hostile log or boot record: a root area of 2^32 - 1 sectors.
    TinyFat16 fat;
    fat.Root(0)[0] = 'A'; // one file entry, so the walk has something to list
    std::copy_n("FILE    TXT", 11, fat.Root(0).begin());
    struct Case {
        std::uint32_t rootSec;
        std::uint64_t partitionEnd;
        std::uint64_t mostReads;
    };
    const Case cases[] = {
        {0xFFFFFFFF, TinyFat16::Sectors, 4096},               // what a root can hold
        {0xFFFFFFFF, fat.params.RootStartSec + 10, 10},       // the partition's end
        {4000, TinyFat16::Sectors * 100, TinyFat16::Sectors}, // the medium's end
    };
    for (const Case& c : cases) {
        test::FaultyImage counted(fat.image);
        SearchContext ctx(counted, {FileSystemKind::Fat16, 0, c.partitionEnd},
                          MakeFileSystemReader);
        ctx.ScanParameters = fat.params;
        ctx.ScanParameters.RootSec = c.rootSec;
        ctx.PrepareFat();
        const auto files = ReadFatFolderFiles(ctx, 0);
        ASSERT_EQ(files.size(), 1u) << c.rootSec;
        EXPECT_EQ(files[0].name, "FILE.TXT");
        // (a few reads besides the root's: the allocation table)
        EXPECT_LE(counted.Reads(), c.mostReads + 4) << c.rootSec << " " << c.partitionEnd;
    }
}

TEST(BasicScan, StopKeepsWhatWasFound) {
    test::TempDir dir;
    const auto path = test::UnpackBasicFixture(dir, "fat32");
    auto file = FileSectorSource::Open(path.string());
    // Stop after the first chunk of the dot scan: a tree still comes out, with "Root".
    struct StopAfter : ScanObserver {
        std::stop_source* src;
        int sectors = 0;
        void OnSector(std::uint64_t, std::uint64_t) override {
            if (++sectors == 2) src->request_stop();
        }
    } observer;
    std::stop_source stop;
    observer.src = &stop;
    SearchContext ctx(*file, {FileSystemKind::Fat32, 2048, 81920}, MakeFileSystemReader);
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
