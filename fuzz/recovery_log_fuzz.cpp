// Feeds arbitrary bytes as a recovery log: the stepwise reader (head, drive block, body) and, for
// a log it accepts, the restore of its results over an empty medium and the listing of its root.
// Logs are files people exchange, so every count and length in them is untrusted.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/log/log_format.h"
#include "engine/log/recovery_log.h"
#include "engine/recovery/file_system_readers.h"
#include "engine/results/folder_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vos::RecoveryLogReader reader(std::vector<std::uint8_t>(data, data + size));
    vos::RecoveryLogDocument doc;
    if (reader.ReadHead(doc) != vos::RecoveryLogReader::HeadResult::Ok) return 0;
    if (!reader.ReadDriveBlock(doc)) return 0;
    if (!reader.ReadBody(doc)) return 0;
    if (doc.IsDeep()) return 0; // Deep logs are rebuilt by the Deep search
    vos::MemoryImage disk(std::vector<std::uint8_t>(64 * 512, 0));
    vos::SearchContext ctx(disk, {vos::LoggedFileSystem(doc.scanFileSystem), 0, disk.SectorCount()},
                           vos::MakeFileSystemReader);
    vos::RestoreSearchResults(doc, ctx);
    const vos::TreeHandle root = ctx.tree.Root();
    if (root == vos::NoTreeNode) return 0;
    vos::FolderListing listing;
    vos::FillFolderListing(ctx, root, listing);
    return 0;
}
