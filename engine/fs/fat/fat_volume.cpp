#include "engine/fs/fat/fat_volume.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "engine/fs/fat/fat_entries.h"

namespace vos {

FatVolume::FatVolume(SectorSource& device, FileSystemKind fileSystem, const PartitionParams& params,
                     std::uint64_t endSector)
    : device_(device), fileSystem_(fileSystem), params_(params), endSector_(endSector) {}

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
    // 12-bit entries take one and a half bytes (an entry may straddle two sectors).
    const std::uint64_t entryBits = IsFat12() ? 12 : IsFat16() ? 16 : 32;
    const std::uint64_t needed = ((ClusterLimit() + 1) * entryBits / 8 + 1) / SectorSize + 1;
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
    const ByteSpan bytes(t.bytes);
    if (IsFat12()) {
        const std::uint64_t at = c + c / 2;
        const std::uint64_t first = at / SectorSize, last = (at + 1) / SectorSize;
        if (last >= t.sectorOk.size() || !t.sectorOk[first] || !t.sectorOk[last])
            return std::nullopt;
        const std::uint16_t v = ReadU16(bytes, at);
        return (c & 1) ? v >> 4 : v & 0x0FFF;
    }
    const std::uint64_t perSector = IsFat16() ? 256 : 128;
    const std::uint64_t sector = c / perSector;
    if (sector >= t.sectorOk.size() || !t.sectorOk[sector]) return std::nullopt;
    if (IsFat16()) return ReadU16(bytes, c * 2);
    return ReadU32(bytes, c * 4);
}

std::vector<std::uint32_t> FatVolume::BuildClusterList(std::uint32_t first,
                                                       const std::atomic<bool>* cancel) {
    std::vector<std::uint32_t> list;
    const std::uint64_t limit = std::max<std::uint64_t>(ClusterLimit(), 1);
    std::uint64_t c = first;
    const std::uint64_t end = ChainEnd();
    // A chain that comes back to a cluster it holds is a loop: it ends there.
    std::unordered_set<std::uint64_t> seen;
    for (;;) {
        if (!seen.insert(c).second) break;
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

std::vector<std::uint32_t> FatVolume::DirectoryClusters(std::uint32_t first,
                                                        const std::atomic<bool>* cancel) {
    std::vector<std::uint32_t> list = BuildClusterList(first, cancel);
    if (list.size() != 1 || first < 2) return list;
    const auto firstEntry = Entry(0, first);
    if (!firstEntry || *firstEntry != 0) return list; // a live folder of one cluster
    std::vector<std::uint8_t> data;
    ReadableSectorsOfCluster(first, data);
    if (data.empty() || HoldsEndOfDirectory(data)) return list;
    const std::uint64_t clusterBytes = static_cast<std::uint64_t>(params_.SPC) * SectorSize;
    const std::uint64_t most = std::max<std::uint64_t>(1, (65536 * DirEntrySize) / clusterBytes);
    const std::uint64_t limit = ClusterLimit();
    // A cluster none of whose sectors reads cannot tell whether the folder goes on: it is taken
    // when the free cluster after it holds entries (one bad cluster then costs only its own
    // entries, not the rest of the folder).
    std::uint32_t unreadable = 0; // 0: none pending (clusters begin at 2)
    for (std::uint64_t c = first + 1; c < limit && list.size() < most; ++c) {
        if (cancel && cancel->load()) break;
        const auto e = Entry(0, c);
        if (!e) break;
        if (*e != 0) continue; // allocated: another file's
        ReadableSectorsOfCluster(c, data);
        if (data.empty()) {
            if (unreadable != 0) break;
            unreadable = static_cast<std::uint32_t>(c);
            continue;
        }
        const DirectoryBlock kind = ClassifyDirectoryBlock(data, IsFat32(), limit);
        if (kind == DirectoryBlock::NotEntries) break;
        if (unreadable != 0) list.push_back(unreadable);
        unreadable = 0;
        list.push_back(static_cast<std::uint32_t>(c));
        if (kind == DirectoryBlock::EntriesThenEnd) break;
    }
    return list;
}

void FatVolume::ReadableSectorsOfCluster(std::uint64_t c, std::vector<std::uint8_t>& buffer) {
    if (ReadCluster(c, buffer)) return;
    buffer.clear();
    std::array<std::uint8_t, SectorSize> sector{};
    for (std::uint32_t s = 0; s < params_.SPC; ++s)
        if (ReadSector(ClusterSector(c) + s, sector))
            buffer.insert(buffer.end(), sector.begin(), sector.end());
}

bool FatVolume::ReadCluster(std::uint64_t c, std::vector<std::uint8_t>& buffer) {
    buffer.assign(static_cast<std::size_t>(params_.SPC) * SectorSize, 0);
    if (buffer.empty()) return false;
    const ReadResult r = device_.Read(ClusterSector(c), buffer);
    return r.Ok() && r.bytesRead == buffer.size();
}

bool FatVolume::ReadSector(std::uint64_t sector, MutableByteSpan buffer) {
    const ReadResult r = device_.Read(sector, buffer);
    return r.Ok() && r.bytesRead == buffer.size();
}

} // namespace vos
