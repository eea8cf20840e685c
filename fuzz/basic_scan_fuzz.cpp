// Feeds arbitrary bytes as a partition to the Basic scan of each file system (boot record or the
// FAT estimate, directory walks, FAT chains, MFT records, attributes and data runs, the lost
// directory search) and lists every folder of the tree it builds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/basic/basic_scan.h"
#include "engine/partitions/partition_params.h"
#include "engine/recovery/file_system_readers.h"

namespace {

void ListEveryFolder(vos::SearchContext& ctx) {
    const vos::TreeHandle root = ctx.tree.Root();
    if (root == vos::NoTreeNode) return;
    std::vector<vos::TreeHandle> pending{root};
    std::size_t visited = 0;
    while (!pending.empty() && visited < 4096) {
        const vos::TreeHandle node = pending.back();
        pending.pop_back();
        ++visited;
        vos::FolderListing listing;
        vos::FillFolderListing(ctx, node, listing);
        if (const auto* n = ctx.tree.GetNode(node))
            pending.insert(pending.end(), n->children.begin(), n->children.end());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vos::MemoryImage disk(std::vector<std::uint8_t>(data, data + size));
    for (vos::FileSystemKind fs :
         {vos::FileSystemKind::Fat16, vos::FileSystemKind::Fat32, vos::FileSystemKind::Ntfs}) {
        vos::SearchContext ctx(disk, {fs, 0, disk.SectorCount()}, vos::MakeFileSystemReader);
        vos::RunBasicScan(ctx, vos::NullObserver());
        ListEveryFolder(ctx);
    }
    return 0;
}
