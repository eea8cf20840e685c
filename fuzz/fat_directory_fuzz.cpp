// Feeds arbitrary bytes as a small FAT12, FAT16 or FAT32 volume of fixed layout (the first byte
// picks the file system and the cluster size; tables at sector 1, then the root area or the data
// area) to the directory readers: the dot-entry scan, the folder tree with its names, every
// folder's files and subfolders, the clusters of folders (deleted ones read on through the free
// clusters), and the chains and following clusters of files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/fs/fat/fat_chain.h"
#include "engine/fs/fat/fat_entries.h"
#include "engine/output/extraction.h"
#include "engine/partitions/partition_params.h"
#include "engine/recovery/fat/fat_recovery.h"
#include "engine/recovery/fat/lost_directories.h"
#include "engine/recovery/file_system_readers.h"
#include "engine/results/folder_listing.h"

namespace {

vos::PartitionParams Layout(vos::FileSystemKind fs, std::uint32_t spc) {
    vos::PartitionParams p;
    p.SPC = spc;
    p.SPF = 4;
    p.ReserveSecStart = 1;
    p.firstFAT = 1;
    p.secondFAT = 5;
    if (fs == vos::FileSystemKind::Fat32) {
        p.RootSec = 0;
        p.RootStartSec = 2;
        p.Cluster0Start = 9 - 2ULL * spc;
    } else {
        p.RootSec = 4;
        p.RootStartSec = 9;
        p.Cluster0Start = 13 - 2ULL * spc;
    }
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t pick = data[0];
    const vos::FileSystemKind fs = pick % 3 == 0   ? vos::FileSystemKind::Fat12
                                   : pick % 3 == 1 ? vos::FileSystemKind::Fat16
                                                   : vos::FileSystemKind::Fat32;
    const std::uint32_t spc = 1u << (pick >> 2 & 3);
    const vos::ByteSpan rest(data + 1, size - 1);

    // The rest as one block of entries, and each of its entries' names.
    vos::ClassifyDirectoryBlock(rest, fs == vos::FileSystemKind::Fat32, 1 << 16);
    for (std::size_t at = 0; at + vos::DirEntrySize <= rest.size() && at < 64 * 32; at += 32) {
        const vos::ByteSpan entry = rest.subspan(at, vos::DirEntrySize);
        if (vos::ClassifyEntry(entry) != vos::EntryKind::Short) continue;
        const std::size_t sector = at / 512 * 512;
        vos::ChooseEntryName(vos::BuildShortName(entry),
                             vos::ReadLongFileName(rest.subspan(sector), at - sector, 0, {}));
    }

    vos::MemoryImage disk(std::vector<std::uint8_t>(rest.begin(), rest.end()));
    vos::SearchContext ctx(disk, {fs, 0, disk.SectorCount()}, vos::MakeFileSystemReader);
    ctx.ScanParameters = Layout(fs, spc);
    ctx.PrepareFat();
    vos::DotEntryScan(ctx, vos::NullObserver(), {});
    vos::AssembleFolderTree(ctx, vos::NullObserver());
    std::vector<vos::TreeHandle> pending{ctx.tree.Root()};
    for (std::size_t visited = 0; !pending.empty() && visited < 256; ++visited) {
        const vos::TreeHandle node = pending.back();
        pending.pop_back();
        if (node == vos::NoTreeNode) continue;
        vos::FolderListing listing;
        vos::FillFolderListing(ctx, node, listing);
        if (const auto* n = ctx.tree.GetNode(node))
            pending.insert(pending.end(), n->children.begin(), n->children.end());
    }
    vos::ReadFatSubfolderEntries(ctx, 0);
    for (const vos::FatFileEntry& file : vos::ReadFatFolderFiles(ctx, 0)) {
        const std::uint64_t clusters =
            std::min<std::uint64_t>((file.size + 511ull * spc) / (512ull * spc), 4096);
        vos::BuildClusterChain(*ctx.fat, 0, file.firstCluster, clusters);
        vos::FollowingClusters(*ctx.fat, file.firstCluster, clusters);
        ctx.fat->DirectoryClusters(file.firstCluster);
    }
    for (std::uint32_t c = 2; c < 12; ++c) {
        ctx.fat->BuildClusterList(c);
        ctx.fat->DirectoryClusters(c);
    }
    return 0;
}
