// Which clusters hold a FAT file's content: its allocation chain when the chain has exactly the
// file's length, else (a deleted file) the clusters that follow its first one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/fs/fat/fat_volume.h"
#include "engine/fs/file_extents.h"

namespace vos {

// FAT: the clusters of a file of `clusterCount` clusters along table `copy`. The chain is accepted
// only when it leads through exactly clusterCount clusters and then ends (0 or >= 0xFFFF /
// 0x0FFFFFFF); an unreadable table, a short or long chain gives an empty result.
std::vector<std::uint32_t> BuildClusterChain(FatVolume& fat, int copy, std::uint32_t firstCluster,
                                             std::uint64_t clusterCount);

// FAT: the clusters a file without a usable chain is copied from. When its first cluster is free
// in the table (a deleted file), the free clusters from it on, skipping allocated ones (they
// belong to live files); otherwise (or with no readable table) the clusters as they follow.
std::vector<std::uint32_t> FollowingClusters(FatVolume& fat, std::uint32_t firstCluster,
                                             std::uint64_t clusterCount);

// The stretches of a file's clusters in file order, consecutive clusters as one stretch (read in
// large requests). Yields them one at a time, so a long list of clusters is not copied.
class FatExtents {
public:
    FatExtents(const FatVolume& fat, std::vector<std::uint32_t> clusters)
        : fat_(fat), clusters_(std::move(clusters)) {}
    // The next stretch; false when there is none left.
    bool Next(SectorExtent& e);

private:
    const FatVolume& fat_;
    std::vector<std::uint32_t> clusters_;
    std::size_t next_ = 0;
};

// The content of the file of `size` bytes whose first cluster is `firstCluster`: its chain in the
// first table, else in the second, else the clusters that follow (FollowingClusters). Nothing
// when the file has clusters but none can be named (a first cluster outside the data area). The
// volume must be Usable().
std::optional<FatExtents> FatFileExtents(FatVolume& fat, std::uint32_t firstCluster,
                                         std::uint64_t size);

} // namespace vos
