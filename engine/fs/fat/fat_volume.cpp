#include "engine/fs/fat/fat_volume.h"

#include <algorithm>

namespace vos {

FatVolume::FatVolume(SectorSource& device, std::string fileSystem, const PartitionParams& params,
                     std::uint64_t endSector)
    : device_(device), fileSystem_(std::move(fileSystem)), params_(params), endSector_(endSector) {}

std::uint64_t FatVolume::ClusterLimit() const {
    if (params_.SPC == 0 || endSector_ <= params_.Cluster0Start) return 0;
    return (endSector_ - params_.Cluster0Start) / params_.SPC;
}

void FatVolume::Load(int copy) {
    Table& t = tables_[copy];
    if (t.loaded) return;
    t.loaded = true;
    const std::uint64_t start = copy == 0 ? params_.firstFAT : params_.secondFAT;
    if (start == 0 || !Usable()) return;
    // Only the part of the table that can describe clusters of this partition is read.
    const std::uint64_t perSector = IsFat16() ? 256 : 128;
    const std::uint64_t needed = ClusterLimit() / perSector + 1;
    // A corrupt SPF cannot make the table larger than the room before the data area, nor than
    // the largest FAT32 table (2^28 entries).
    std::uint64_t sectors = std::min<std::uint64_t>(params_.SPF, needed);
    const std::uint64_t dataStart = params_.Cluster0Start + 2ULL * params_.SPC;
    if (dataStart > start) sectors = std::min(sectors, dataStart - start);
    sectors = std::min<std::uint64_t>(sectors, (1ULL << 28) * 4 / SectorSize);
    // Nor larger than what the medium holds after its start (a forged boot sector found by a
    // deep scan may claim any size).
    const std::uint64_t mediumSectors = device_.SectorCount();
    if (mediumSectors != 0)
        sectors = std::min(sectors, mediumSectors > start ? mediumSectors - start : 0);
    if (sectors == 0) return;
    t.bytes.assign(sectors * SectorSize, 0);
    t.sectorOk.assign(sectors, true);
    constexpr std::uint64_t ChunkSectors = 2048; // 1 MiB reads
    for (std::uint64_t s = 0; s < sectors; s += ChunkSectors) {
        const std::uint64_t n = std::min(ChunkSectors, sectors - s);
        MutableByteSpan chunk(t.bytes.data() + s * SectorSize, n * SectorSize);
        const ReadResult r = device_.Read(start + s, chunk);
        if (r.Ok() && r.bytesRead == chunk.size()) continue;
        // Find out which sectors failed, one by one.
        for (std::uint64_t i = 0; i < n; ++i) {
            MutableByteSpan one(t.bytes.data() + (s + i) * SectorSize, SectorSize);
            const ReadResult r1 = device_.Read(start + s + i, one);
            t.sectorOk[s + i] = r1.Ok() && r1.bytesRead == SectorSize;
        }
    }
}

bool FatVolume::HasTable(int copy) {
    Load(copy);
    const Table& t = tables_[copy];
    return !t.sectorOk.empty();
}

std::optional<std::uint32_t> FatVolume::Entry(int copy, std::uint64_t c) {
    if (copy < 0 || copy > 1) return std::nullopt;
    Load(copy);
    const Table& t = tables_[copy];
    const std::uint64_t perSector = IsFat16() ? 256 : 128;
    const std::uint64_t sector = c / perSector;
    if (sector >= t.sectorOk.size() || !t.sectorOk[sector]) return std::nullopt;
    const ByteSpan bytes(t.bytes);
    if (IsFat16()) return ReadU16(bytes, c * 2);
    return ReadU32(bytes, c * 4);
}

std::vector<std::uint32_t> FatVolume::BuildClusterList(std::uint32_t first,
                                                       const std::atomic<bool>* cancel) {
    std::vector<std::uint32_t> list;
    const std::uint64_t limit = std::max<std::uint64_t>(ClusterLimit(), 1);
    std::uint64_t c = first;
    const std::uint64_t end = IsFat16() ? 0xFFFF : 0x0FFFFFFF;
    for (;;) {
        list.push_back(static_cast<std::uint32_t>(c));
        if (cancel && cancel->load()) break;
        if (params_.firstFAT == 0 || list.size() >= limit) break;
        const auto next = Entry(0, c);
        if (!next) break;
        c = *next;
        if (c < 2 || c >= end) break;
    }
    return list;
}

bool FatVolume::ReadSector(std::uint64_t sector, MutableByteSpan buffer) {
    const ReadResult r = device_.Read(sector, buffer);
    return r.Ok() && r.bytesRead == buffer.size();
}

} // namespace vos
