// Deep NTFS scan on hand-built records scattered over a medium without a boot sector: folders
// placed under their parents whatever the order met, duplicates dropped, deleted folders
// marked, nameless file records kept, records of another size passed over, and the cluster size
// taken from the $MFT record when no boot record says it.
#include <gtest/gtest.h>

#include "basic/ntfs_builder.h"
#include "engine/deep/deep_search.h"

namespace vos {
namespace {

using test::RecordBuilder;

void Put(MemoryImage& image, std::uint64_t sector, std::uint32_t number,
         std::vector<std::uint8_t> rec) {
    test::PutU32(rec, 44, number);
    if (ReadU16(rec, 28) == 0) test::PutU16(rec, 28, 1024); // bytes allocated for the record
    auto s = image.SectorBytes(sector, 2);
    std::copy(rec.begin(), rec.end(), s.begin());
}

TEST(DeepNtfsScan, RebuildsFoldersFromRecordsWhereverTheyLie) {
    MemoryImage image(8192);
    // A child met before its parent, the parent, a duplicate of the parent (an old MFT copy),
    // a deleted folder under "Root", a file with and one without a name.
    Put(image, 100, 41, RecordBuilder(3).FileName(40, 1, u"Child").Build());
    Put(image, 300, 40, RecordBuilder(3).FileName(5, 1, u"Parent").Build());
    Put(image, 5000, 40, RecordBuilder(3).FileName(5, 1, u"Parent").Build());
    Put(image, 302, 42, RecordBuilder(2).FileName(5, 1, u"  Gone  ").Build());
    Put(image, 304, 43,
        RecordBuilder(1).FileName(41, 1, u"photo.jpg").ResidentData({1, 2, 3, 4}).Build());
    Put(image, 306, 44, RecordBuilder(1).ResidentData({9}).Build());
    // Same signature but 4096 bytes allocated: not a record of this kind.
    auto big = RecordBuilder(3).FileName(5, 1, u"Wrong").Build();
    test::PutU16(big, 28, 4096);
    Put(image, 400, 45, big);
    // A folder whose parent never turns up.
    Put(image, 2047, 46, RecordBuilder(3).FileName(999, 1, u"Lost").Build()); // spans two chunks

    DeepSearch deep(image, {FileSystemKind::Ntfs, 0, 8192, 0, 8192});
    ASSERT_EQ(deep.Run(NullObserver()), DeepScanResult::Completed);
    const ResultTree& tree = deep.ctx.tree;
    const TreeHandle parent = tree.FindNode(40);
    ASSERT_NE(parent, NoTreeNode);
    EXPECT_EQ(tree.GetNode(parent)->parent, tree.Root());
    EXPECT_EQ(tree.GetNode(tree.FindNode(41))->parent, parent) << "attached after the scan";
    EXPECT_EQ(tree.Folder(tree.FindNode(42))->Deleted, 1u);
    EXPECT_EQ(tree.Folder(tree.FindNode(42))->Name, "Gone") << "blanks trimmed";
    EXPECT_EQ(tree.FindNode(45), NoTreeNode);
    EXPECT_EQ(tree.GetNode(tree.FindNode(46))->parent, tree.FindNode(OrphanSelfId));
    int parents = 0;
    for (const FolderNode& f : tree.NodeList()) parents += f.self == 40;
    EXPECT_EQ(parents, 1) << "a record found twice is one folder";
    // "Root"'s children are sorted by name.
    std::vector<std::string> names;
    for (TreeHandle c : tree.GetNode(tree.Root())->children) names.push_back(tree.GetNode(c)->text);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    ASSERT_EQ(deep.ctx.ntfsFiles.size(), 2u);
    EXPECT_EQ(deep.ctx.ntfsFiles[0].SectorCell(), "41|304|");
    EXPECT_EQ(deep.ctx.ntfsFiles[1].parentNumber, 0u) << "no $FILE_NAME: parent 0";
    EXPECT_TRUE(deep.ctx.ntfsFiles[1].name.empty());
    FolderListing listing;
    deep.FillListing(tree.FindNode(41), listing);
    ASSERT_EQ(listing.Files(), 1u);
    EXPECT_EQ(listing.Rows()[0].Name, "photo.jpg");
    EXPECT_EQ(listing.Rows()[0].sizeBytes, 4u);
    EXPECT_EQ(deep.ctx.ScanParameters.SPC, 8u) << "no boot record, no $MFT: 8 sectors";
    EXPECT_EQ(deep.ctx.ScanParameters.Cluster0Start, 0u);
}

TEST(DeepNtfsScan, ClusterSizeComesFromTheBootRecordOrTheMftRecord) {
    // A volume at sector 64 with 2-sector clusters whose MFT begins at cluster 100.
    const std::uint64_t start = 64;
    MemoryImage image(4096);
    Put(image, start + 200, 0,
        RecordBuilder(1).FileName(5, 3, u"$MFT").NonResidentData({0x11, 16, 100}, 16384).Build());
    DeepSearch deep(image, {FileSystemKind::Ntfs, 0, 4096, start, 4096});
    deep.Run(NullObserver());
    EXPECT_EQ(deep.ctx.ScanParameters.SPC, 2u);
    EXPECT_EQ(deep.ctx.ScanParameters.MftStartSec, start + 200);
    // With a boot record at the drive start, its cluster size holds.
    test::BuildNtfs(
        image, start, 0,
        {.sectorsPerCluster = 4, .mftCluster = 50, .mirrorCluster = 500, .totalSectors = 4000});
    DeepSearch withBoot(image, {FileSystemKind::Ntfs, 0, 4096, start, 4096});
    withBoot.Run(NullObserver());
    EXPECT_EQ(withBoot.ctx.ScanParameters.SPC, 4u);
    EXPECT_EQ(withBoot.ctx.ScanParameters.Cluster0Start, start);
}

TEST(DeepNtfsScan, AnEmptyRangeGivesRootAlone) {
    MemoryImage image(2048);
    DeepSearch deep(image, {FileSystemKind::Ntfs, 0, 2048, 0, 2048});
    EXPECT_EQ(deep.Run(NullObserver()), DeepScanResult::NothingFound);
    EXPECT_EQ(deep.ctx.tree.TreeNodeCount(), 1u);
}

} // namespace
} // namespace vos
