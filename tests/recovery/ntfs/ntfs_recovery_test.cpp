#include <gtest/gtest.h>

#include "basic/ntfs_builder.h"
#include "engine/basic/basic_scan.h"
#include "engine/recovery/file_system_readers.h"
#include "engine/recovery/ntfs/ntfs_recovery.h"

namespace vos {
namespace {

using test::RecordBuilder;
using test::TinyNtfs;

TEST(NtfsRecords, UpdateSequenceRestoresSectorEndsAndIgnoresBadArrays) {
    auto rec = RecordBuilder(1).FileName(5, 1, u"a").Build();
    rec[510] = 0xAA; // what the fixup must restore is in the array, not here
    auto raw = RecordBuilder(1).FileName(5, 1, u"a").Raw();
    ApplyUpdateSequence(rec);
    EXPECT_EQ(rec[510], raw[510]);
    EXPECT_EQ(rec[1023], raw[1023]);
    // An array offset beyond the buffer or a count of 0: nothing changes.
    for (std::uint16_t offset : {std::uint16_t{1023}, std::uint16_t{0xFFFF}}) {
        auto r = RecordBuilder(1).Build();
        test::PutU16(r, 4, offset);
        const auto before = r;
        ApplyUpdateSequence(r);
        EXPECT_EQ(r, before);
    }
    auto r = RecordBuilder(1).Build();
    test::PutU16(r, 6, 0);
    const auto before = r;
    ApplyUpdateSequence(r);
    EXPECT_EQ(r, before);
}

TEST(NtfsRecords, MappingPairs) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> pairs;
        std::vector<DataRun> runs;
    };
    const Case cases[] = {
        {"two runs, negative second offset",
         {0x21, 0x10, 0x00, 0x01, 0x11, 0x08, 0xF0, 0x00},
         {{256, 16, false}, {240, 8, false}}},
        {"0x80 0x7F is positive",
         {0x11, 1, 10, 0x21, 1, 0x80, 0x7F},
         {{10, 1, false}, {10 + 0x7F80, 1, false}}},
        {"0x80 0xFF is -128",
         {0x21, 1, 0x00, 0x02, 0x21, 1, 0x80, 0xFF},
         {{512, 1, false}, {384, 1, false}}},
        {"0x00 0x80 is -32768",
         {0x31, 1, 0, 0, 1, 0x21, 1, 0x00, 0x80},
         {{65536, 1, false}, {32768, 1, false}}},
        {"4-byte +65536",
         {0x11, 1, 5, 0x41, 1, 0x00, 0x00, 0x01, 0x00},
         {{5, 1, false}, {65541, 1, false}}},
        {"first offset unsigned", {0x11, 2, 0xF0}, {{240, 2, false}}},
        {"sparse run in the middle",
         {0x11, 1, 7, 0x01, 4, 0x11, 1, 1},
         {{7, 1, false}, {0, 4, true}, {8, 1, false}}},
        {"no runs", {0x00}, {}},
        {"length field of 9 bytes ends the list", {0x11, 1, 7, 0x19, 1}, {{7, 1, false}}},
    };
    for (const Case& c : cases) {
        auto rec = RecordBuilder(1).NonResidentData(c.pairs, 100).Build();
        ApplyUpdateSequence(rec);
        const DataAttribute d = FindDataAttribute(rec);
        ASSERT_EQ(d.kind, DataKind::NonResident) << c.name;
        const RunListResult r = DecodeDataRuns(rec, d.offset);
        EXPECT_TRUE(r.accepted) << c.name;
        ASSERT_EQ(r.runs.size(), c.runs.size()) << c.name;
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(r.runs[i].startCluster, c.runs[i].startCluster) << c.name << " run " << i;
            EXPECT_EQ(r.runs[i].length, c.runs[i].length) << c.name << " run " << i;
            EXPECT_EQ(r.runs[i].sparse, c.runs[i].sparse) << c.name << " run " << i;
        }
    }
    // Pairs that start outside the record are rejected.
    auto rec = RecordBuilder(1).NonResidentData({0x11, 1, 1}, 100).Build();
    ApplyUpdateSequence(rec);
    const DataAttribute d = FindDataAttribute(rec);
    test::PutU16(rec, d.offset + 0x20, 2000);
    EXPECT_FALSE(DecodeDataRuns(rec, d.offset).accepted);
}

TEST(NtfsRecords, DataAttributeAndNames) {
    // A named stream first, then the unnamed data: the unnamed one is the content.
    auto rec = RecordBuilder(1)
                   .FileName(5, 2, u"LONGNA~1.TXT")
                   .ResidentData({1, 2, 3}, u"ADS")
                   .ResidentData({9, 8, 7, 6})
                   .Build();
    ApplyUpdateSequence(rec);
    const DataAttribute d = FindDataAttribute(rec);
    ASSERT_EQ(d.kind, DataKind::Resident);
    EXPECT_EQ(rec[d.offset + 24], 9);
    EXPECT_EQ(RecordFileSize(rec), 4u);
    // Only a DOS name: found when every namespace is tried, not as Win32.
    EXPECT_FALSE(FindFileName(rec, 1, true));
    auto any = FindAnyFileName(rec, true);
    ASSERT_TRUE(any);
    EXPECT_EQ(any->name, "LONGNA~1.TXT");
    EXPECT_EQ(any->parent, 5u);
    // Garbage attribute lengths end every walk without reading outside the record.
    for (std::uint32_t len : {0u, 1025u, 0xFFFFFFF0u}) {
        auto bad = RecordBuilder(1).FileName(5, 1, u"x").ResidentData({1}).Build();
        ApplyUpdateSequence(bad);
        test::PutU32(bad, 60, len);
        EXPECT_FALSE(FindAnyFileName(bad, true)) << len;
        EXPECT_EQ(FindDataAttribute(bad).kind, DataKind::None) << len;
        EXPECT_EQ(RecordFileSize(bad), 0u);
    }
    EXPECT_EQ(CleanNtfsName("  a:b*c?.txt "), "abc.txt");
}

// The volume: root 5 ("."), folders 50 and 55 under the root, a deleted folder 56 under 50, a
// folder 57 whose parent 99 was never found, files in 5, 50 and 55, a file whose name lives in an
// extension record (20) reached through its attribute list, and records with garbage attributes.
struct SmallNtfs : TinyNtfs {
    SmallNtfs() {
        Put(5, RecordBuilder(3).FileName(5, 3, u".").Build());
        Put(50, RecordBuilder(3).FileName(5, 1, u"Fifty").Build());
        Put(55, RecordBuilder(3).FileName(5, 1, u"FiftyFive").Build());
        Put(56, RecordBuilder(2).FileName(50, 1, u"Gone").Build());
        Put(57, RecordBuilder(3).FileName(99, 1, u"Lost").Build());
        Put(30, RecordBuilder(1).FileName(5, 1, u"in-root.txt").ResidentData({'r'}).Build());
        Put(31, RecordBuilder(1).FileName(50, 1, u"in-50.txt").ResidentData({'a'}).Build());
        Put(32, RecordBuilder(0).FileName(55, 1, u"deleted-in-55.txt").ResidentData({'b'}).Build());
        Put(33, RecordBuilder(1).FileName(99, 1, u"parent-gone.txt").ResidentData({'c'}).Build());
        Put(34, RecordBuilder(3).AttributeList({34, 20}).Build());
        // An extension record (flags 4): skipped by the walk, read for record 34's name.
        Put(20, RecordBuilder(4).FileName(5, 1, u"NamedElsewhere").Build());
        auto garbage = RecordBuilder(1).FileName(5, 1, u"g").Build();
        test::PutU32(garbage, 60, 0xFFFFFFF0u);
        Put(40, garbage);
    }
};

TEST(NtfsRecovery, WalkPlacesFoldersAndListsFilesByParentNumber) {
    SmallNtfs ntfs;
    SearchContext ctx(ntfs.image, {FileSystemKind::Ntfs, 0, TinyNtfs::Sectors},
                      MakeFileSystemReader);
    ASSERT_EQ(RunBasicScan(ctx, NullObserver()).result, BasicScanResult::Completed);
    EXPECT_EQ(ctx.mftRuns.size(), 1u);
    EXPECT_EQ(RecordSector(ctx.mftRuns, 3), TinyNtfs::MftSector + 6);
    EXPECT_EQ(RecordSector(ctx.mftRuns, 64), 0u);
    const TreeHandle root = ctx.tree.Root();
    EXPECT_EQ(ctx.tree.FindNode(5), NoTreeNode) << "the root record never becomes a folder";
    EXPECT_EQ(ctx.tree.GetNode(ctx.tree.FindNode(50))->parent, root);
    EXPECT_EQ(ctx.tree.GetNode(ctx.tree.FindNode(56))->parent, ctx.tree.FindNode(50));
    EXPECT_EQ(ctx.tree.Folder(ctx.tree.FindNode(56))->Deleted, 1u);
    EXPECT_EQ(ctx.tree.GetNode(ctx.tree.FindNode(57))->parent, ctx.tree.FindNode(OrphanSelfId));
    EXPECT_EQ(ctx.tree.Folder(ctx.tree.FindNode(34))->Name, "NamedElsewhere");

    // The root lists the files of parent 5 only: not those of 50 or 55.
    const auto rootFiles = ReadNtfsFolderFiles(ctx, NtfsRootId);
    ASSERT_EQ(rootFiles.size(), 2u);
    EXPECT_EQ(rootFiles[0].name, "$MFT");
    EXPECT_EQ(rootFiles[1].name, "in-root.txt");
    EXPECT_EQ(rootFiles[1].recordSector, TinyNtfs::MftSector + 60);
    ASSERT_EQ(ReadNtfsFolderFiles(ctx, 55).size(), 1u);
    EXPECT_TRUE(ReadNtfsFolderFiles(ctx, 55)[0].deleted);
    // A file whose parent folder is gone is listed under the orphan folder.
    FolderListing listing;
    FillFolderListing(ctx, ctx.tree.FindNode(OrphanSelfId), listing);
    EXPECT_EQ(listing.CountsText(), "1 Folders, 1 Files");
    EXPECT_EQ(listing.Rows()[1].Name, "parent-gone.txt");
    // Rows keep their text forms.
    EXPECT_EQ(ctx.ntfsFiles[1].SectorCell(), "5|" + std::to_string(TinyNtfs::MftSector + 60) + "|");
}

TEST(NtfsRecovery, EveryHardLinkIsListedAndExtensionRecordsAreNoFiles) {
    // File 42 has five names: a long name with its DOS short form in the base record, and in
    // extension records 43 and 44 (in use, as NTFS leaves them) two more names in folder 5 and
    // one in folder 50. Record 45 claims to extend 42 but names 41 as its base: not followed.
    TinyNtfs ntfs;
    ntfs.Put(5, RecordBuilder(3).FileName(5, 3, u".").Build());
    ntfs.Put(50, RecordBuilder(3).FileName(5, 1, u"Fifty").Build());
    ntfs.Put(42, RecordBuilder(1)
                     .FileName(5, 1, u"Long name.txt")
                     .FileName(5, 2, u"LONGNA~1.TXT")
                     .ResidentData({'h', 'i'})
                     .AttributeList({42, 43, 44, 45})
                     .Build());
    const auto extension = [](std::uint64_t base,
                              std::vector<std::pair<std::uint32_t, std::u16string>> names) {
        RecordBuilder b(1);
        for (const auto& [parent, name] : names) b.FileName(parent, 0, name);
        test::PutU64(b.Raw(), 0x20, base);
        return b.Build();
    };
    ntfs.Put(43, extension(42, {{5, u"second.txt"}, {5, u"third.txt"}}));
    ntfs.Put(44, extension(42, {{50, u"in-fifty.txt"}}));
    ntfs.Put(45, extension(41, {{5, u"stranger.txt"}}));
    SearchContext ctx(ntfs.image, {FileSystemKind::Ntfs, 0, TinyNtfs::Sectors},
                      MakeFileSystemReader);
    ASSERT_EQ(RunBasicScan(ctx, NullObserver()).result, BasicScanResult::Completed);
    std::vector<std::string> names;
    for (const auto& f : ReadNtfsFolderFiles(ctx, NtfsRootId)) {
        names.push_back(f.name);
        if (f.name != "$MFT") {
            EXPECT_EQ(f.size, 2u) << f.name;
            EXPECT_EQ(f.recordSector, TinyNtfs::MftSector + 84) << f.name;
        }
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"$MFT", "Long name.txt", "second.txt", "third.txt"}));
    const auto inFifty = ReadNtfsFolderFiles(ctx, 50);
    ASSERT_EQ(inFifty.size(), 1u);
    EXPECT_EQ(inFifty[0].name, "in-fifty.txt");
}

TEST(NtfsRecovery, AnMftWithoutDirectoriesStillShowsTheOrphanFolder) {
    TinyNtfs ntfs;
    SearchContext ctx(ntfs.image, {FileSystemKind::Ntfs, 0, TinyNtfs::Sectors},
                      MakeFileSystemReader);
    RunBasicScan(ctx, NullObserver());
    const auto& top = ctx.tree.GetNode(ctx.tree.Root())->children;
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(ctx.tree.GetNode(top[0])->text, "KWX_Miscellaneous");
}

TEST(NtfsRecovery, HugeMftRunsEndAtThePartition) {
    TinyNtfs ntfs;
    // Record 0 claims 2^32 clusters of MFT from cluster 4, then 2^32 more far beyond the end.
    ntfs.Put(0, RecordBuilder(1)
                    .FileName(5, 3, u"$MFT")
                    .NonResidentData({0x15, 0, 0, 0, 0, 1, 4, 0x55, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                                     1ULL << 40)
                    .Build());
    ntfs.Put(50, RecordBuilder(3).FileName(5, 1, u"Fifty").Build());
    SearchContext ctx(ntfs.image, {FileSystemKind::Ntfs, 0, TinyNtfs::Sectors},
                      MakeFileSystemReader);
    ASSERT_EQ(RunBasicScan(ctx, NullObserver()).result, BasicScanResult::Completed);
    EXPECT_NE(ctx.tree.FindNode(50), NoTreeNode);
}

TEST(NtfsRecovery, DamagedRecordZeroGivesAnEmptyRunList) {
    TinyNtfs ntfs;
    ntfs.image.SectorBytes(TinyNtfs::MftSector)[0] = 'X';
    PartitionParams p;
    p.MftStartSec = TinyNtfs::MftSector;
    p.SPC = 8;
    EXPECT_TRUE(BuildMftRunList(ntfs.image, p).empty());
}

} // namespace
} // namespace vos
