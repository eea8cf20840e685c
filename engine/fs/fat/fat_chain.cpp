/*
 * Turns a FAT file's first cluster and size into the clusters holding its content, then into runs
 * of adjacent sectors. The chain is followed in the first FAT, then the second; when neither gives
 * exactly the needed count, the clusters from the first onward are taken in order. FatExtents
 * hands out one run per call to Next.
 */
#include "engine/fs/fat/fat_chain.h"

namespace vos {

std::vector<std::uint32_t> BuildClusterChain(FatVolume& fat, int copy, std::uint32_t firstCluster,
                                             std::uint64_t clusterCount) {
    std::vector<std::uint32_t> chain{firstCluster};
    const std::uint64_t fatStart = copy == 0 ? fat.Params().firstFAT : fat.Params().secondFAT;
    // With a zero count or no start for this FAT copy, the lone first cluster is returned only
    // when exactly one cluster was asked for.
    if (clusterCount < 1 || fatStart == 0)
        return chain.size() == clusterCount ? chain : std::vector<std::uint32_t>{};
    const std::uint64_t end = fat.ChainEnd();
    std::uint64_t c = firstCluster;
    for (;;) {
        const auto entry = fat.Entry(copy, c);
        // Stops at an unreadable, free or end-of-chain entry. Passing clusterCount ends a looping
        // chain, and any length other than clusterCount gives an empty result.
        if (!entry || *entry == 0 || *entry >= end) break;
        chain.push_back(*entry);
        c = *entry;
        if (chain.size() > clusterCount) break;
    }
    if (chain.size() != clusterCount) chain.clear();
    return chain;
}

std::vector<std::uint32_t> FollowingClusters(FatVolume& fat, std::uint32_t firstCluster,
                                             std::uint64_t clusterCount) {
    std::vector<std::uint32_t> list;
    const std::uint64_t limit = fat.ClusterLimit();
    if (firstCluster < 2 || firstCluster >= limit) return list;
    const auto firstEntry = fat.Entry(0, firstCluster);
    // When the first cluster is free, later clusters that a live file holds are skipped;
    // unreadable entries are still taken.
    const bool skipAllocated = firstEntry && *firstEntry == 0;
    for (std::uint64_t c = firstCluster; c < limit && list.size() < clusterCount; ++c) {
        if (skipAllocated && c != firstCluster) {
            const auto e = fat.Entry(0, c);
            if (e && *e != 0) continue; // in use by a live file
        }
        list.push_back(static_cast<std::uint32_t>(c));
    }
    return list;
}

bool FatExtents::Next(SectorExtent& e) {
    if (next_ >= clusters_.size()) return false;
    std::size_t k = next_ + 1;
    while (k < clusters_.size() && clusters_[k] == clusters_[k - 1] + 1) ++k;
    e.sector = fat_.ClusterSector(clusters_[next_]);
    e.sectors = (k - next_) * static_cast<std::uint64_t>(fat_.Params().SPC);
    e.zero = false;
    next_ = k;
    return true;
}

std::optional<FatExtents> FatFileExtents(FatVolume& fat, std::uint32_t firstCluster,
                                         std::uint64_t size) {
    const std::uint64_t clusterBytes = static_cast<std::uint64_t>(fat.Params().SPC) * SectorSize;
    // Rounds up: one byte past a whole cluster needs two clusters, and size 0 gives no extents.
    const std::uint64_t count = (size + clusterBytes - 1) / clusterBytes;
    std::vector<std::uint32_t> clusters;
    if (count > 0) {
        clusters = BuildClusterChain(fat, 0, firstCluster, count);
        if (clusters.empty()) clusters = BuildClusterChain(fat, 1, firstCluster, count);
        if (clusters.empty()) clusters = FollowingClusters(fat, firstCluster, count);
        if (clusters.empty()) return std::nullopt;
    }
    return FatExtents(fat, std::move(clusters));
}

} // namespace vos
