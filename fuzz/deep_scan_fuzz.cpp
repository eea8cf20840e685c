// Feeds arbitrary bytes as a drive to the Deep scans: FAT directories and boot sectors found
// anywhere, their assignment to file systems and the trees built from them, exFAT boot regions
// and entry sets with the layout worked out from them and the lost folders walked, and NTFS
// records found anywhere; then lists the root of what was found.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/deep/deep_search.h"
#include "engine/partitions/partition_params.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vos::MemoryImage disk(std::vector<std::uint8_t>(data, data + size));
    const std::uint64_t sectors = disk.SectorCount();
    for (vos::FileSystemKind fs : {vos::FileSystemKind::Fat16, vos::FileSystemKind::Fat32,
                                   vos::FileSystemKind::Ntfs, vos::FileSystemKind::Exfat}) {
        vos::DeepSearch deep(disk, {fs, 0, sectors, 0, sectors});
        deep.Run(vos::NullObserver());
        const vos::TreeHandle root = deep.ctx.tree.Root();
        if (root == vos::NoTreeNode) continue;
        vos::FolderListing listing;
        deep.FillListing(root, listing);
    }
    return 0;
}
