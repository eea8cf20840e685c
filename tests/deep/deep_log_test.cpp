// What a recovery log keeps of a Deep result is enough to rebuild it: the found file systems as
// their twelve text cells, the DeepDriveTable as six, and the tree whose folders carry the
// Cluster0Start of their file system. Restored on the same card, every folder lists the same
// files (the reformatted card: two file systems whose cluster numbers overlap).
#include <gtest/gtest.h>

#include "basic/fixtures.h"
#include "engine/deep/deep_search.h"
#include "engine/log/log_format.h"
#include "engine/log/recovery_log.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

std::vector<std::string> AllListings(DeepSearch& deep) {
    std::vector<std::string> out;
    std::vector<std::pair<TreeHandle, std::string>> stack{{deep.ctx.tree.Root(), "Root"}};
    while (!stack.empty()) {
        const auto [h, path] = stack.back();
        stack.pop_back();
        FolderListing listing;
        deep.FillListing(h, listing);
        for (const ListingRow& r : listing.Rows())
            out.push_back(path + "/" + r.Name + " " + r.Size() + (r.deleted ? " deleted" : ""));
        for (TreeHandle c : deep.ctx.tree.GetNode(h)->children)
            stack.emplace_back(c, path + "/" + deep.ctx.tree.GetNode(c)->text);
    }
    return out;
}

TEST(DeepLog, AReformattedCardsResultComesBackFromItsLog) {
    test::TempDir dir;
    auto device = FileSectorSource::Open(test::UnpackFixture(dir, "deep", "fat32-reformat"));
    ASSERT_TRUE(device);
    const std::uint64_t n = device->SectorCount();
    const DeepScanRequest request{FileSystemKind::Fat32, 0, n, 0, n};
    DeepSearch deep(*device, request);
    ASSERT_EQ(deep.Run(NullObserver()), DeepScanResult::Completed);
    deep.drives.Append("0", 2048, n, 2048, n);
    ASSERT_EQ(deep.FoundFileSystemCount(), 2u);
    const std::vector<std::string> before = AllListings(deep);

    RecoveryLogDocument doc = BuildRecoveryLogDocument(deep.ctx, LogDriveFacts{}, LogModeDeep);
    for (const FatFileSystemRow& row : deep.fat.fileSystems)
        doc.foundFileSystems.push_back(row.Cells());
    for (const DeepDriveTableRow& row : deep.drives.rows) doc.deepDriveRows.push_back(row.Cells());
    RecoveryLogReader reader(EncodeRecoveryLog(doc));
    RecoveryLogDocument loaded;
    ASSERT_EQ(reader.ReadHead(loaded), RecoveryLogReader::HeadResult::Ok);
    ASSERT_TRUE(reader.ReadDriveBlock(loaded));
    ASSERT_TRUE(reader.ReadBody(loaded));

    DeepSearch again(*device, request);
    RestoreSearchResults(loaded, again.ctx);
    for (const auto& cells : loaded.foundFileSystems)
        again.fat.fileSystems.push_back(FatFileSystemRow::FromCells(cells));
    again.AttachFoundFileSystems();
    EXPECT_EQ(again.fat.fileSystems, deep.fat.fileSystems);
    EXPECT_EQ(AllListings(again), before);
    for (const FolderNode& f : again.ctx.tree.NodeList())
        EXPECT_TRUE(f.Cluster0Start == *deep.fat.fileSystems[0].Cluster0Start ||
                    f.Cluster0Start == *deep.fat.fileSystems[1].Cluster0Start)
            << f.Name;
}

} // namespace
} // namespace vos
