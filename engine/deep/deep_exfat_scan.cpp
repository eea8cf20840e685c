/*
 * Finds the traces an exFAT volume leaves in a sector range and turns them into a volume layout.
 * ExfatRangeScan fills a DeepExfatFinds with lists of absolute sectors pushed in scan order.
 * ExfatLayoutFromBootRegion then reads boot regions back from the device, while InferExfatLayout
 * works from the finds alone by testing every cluster size against candidate heap starts. Either
 * layout is a FatFileSystemRow in 512-byte sectors whose TotalSectors is an end sector, not a
 * count. ExfatLayoutOfRow turns such a row back into boot-sector fields, and
 * ExfatLostDirectoryCandidates maps the found directory starts onto the row's heap.
 */
#include "engine/deep/deep_exfat_scan.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>

#include "engine/core/careful_read.h"
#include "engine/deep/deep_fat_scan.h"
#include "engine/fs/exfat/exfat_directory.h"
#include "engine/partitions/partition_params.h"
#include "engine/text/basic_messages.h"

namespace vos {
namespace {

// Sectors read past a chunk so that an entry set that begins in its last sector is whole: a set
// holds at most 256 entries (8 KiB) once a writer adds vendor entries to it.
constexpr std::uint64_t SetTailSectors = 16;
// Largest cluster exFAT allows: 32 MiB.
constexpr unsigned MaxClusterShift = 16;
// Folder entries and anchors weighed when the layout is worked out from the finds.
constexpr std::size_t LayoutSamples = 32;
constexpr std::size_t LayoutAnchors = 4;
// Directory starts weighed as anchor targets (the first ones of the range).
constexpr std::size_t LayoutTargets = 1u << 15;

// Appends only while the list is below `limit`, so later finds are dropped and the first ones in
// scan order are kept.
template <typename T> void PushBounded(std::vector<T>& list, T value, std::size_t limit) {
    if (list.size() < limit) list.push_back(value);
}

// Code unit i of the table is stored little-endian, so byte 2i must hold i and byte 2i+1 must hold
// 0; 64 bytes are read.
bool BeginsUpcaseTable(const std::uint8_t* s) {
    // Every up-case table maps the first characters to themselves: 0, 1, 2, ...
    for (unsigned i = 0; i < 32; ++i)
        if (s[2 * i] != i || s[2 * i + 1] != 0) return false;
    return true;
}

bool BeginsFat(const std::uint8_t* s) {
    // Entry 0 holds the media type 0xF8 padded with ones, entry 1 all ones.
    return s[0] == 0xF8 && std::all_of(s + 1, s + 8, [](std::uint8_t b) { return b == 0xFF; });
}

// `sorted` must be ascending for the binary search; repeated values do no harm.
bool Contains(const std::vector<std::uint64_t>& sorted, std::uint64_t v) {
    return std::binary_search(sorted.begin(), sorted.end(), v);
}

// Rounds up: CeilDiv(5000, 4096) is 2, the clusters a 5000-byte table takes at 4 KiB clusters.
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

// The sector the root directory of a boot region would begin at, or nothing.
std::optional<std::uint64_t> RootSector(const ExfatBootSector& b, std::uint64_t volumeStart) {
    // Clusters 0 and 1 are not in the heap. Example: a heap at byte 1,048,576, root cluster 5 and
    // 32 KiB clusters give (1,048,576 + 3 × 32,768) / 512 = 2240 sectors past volumeStart.
    if (b.FirstClusterOfRootDirectory < 2) return std::nullopt;
    return volumeStart +
           (b.HeapByteOffset() + (b.FirstClusterOfRootDirectory - 2ull) * b.BytesPerCluster()) /
               SectorSize;
}

// Reads only the one sector where the region puts the root. An unreadable sector, or one with no
// allocation-bitmap entry, counts as not whole.
bool RootLooksWhole(SectorSource& device, const ExfatBootSector& b, std::uint64_t volumeStart) {
    const auto at = RootSector(b, volumeStart);
    if (!at) return false;
    std::vector<std::uint8_t> sector(SectorSize);
    if (!device.Read(*at, sector).Ok()) return false;
    return ParseExfatDirectory(sector).Bitmap.has_value();
}

FatFileSystemRow RowOfBootSector(const ExfatBootSector& b, std::uint64_t v) {
    // `unit` turns the region's own sectors into 512-byte sectors: 8 for 4096-byte sectors, 1 for
    // 512-byte ones.
    const std::uint64_t unit = b.BytesPerSector() / SectorSize;
    FatFileSystemRow row;
    row.Sector = v;
    row.SPC = b.SectorsPerCluster512();
    row.SPF = std::uint64_t{b.FatLength} * unit;
    row.RootSectors = 0;
    // Here RootStart is a cluster number and RootSectors is 0, because exFAT's root lives in the
    // heap.
    row.RootStart = b.FirstClusterOfRootDirectory;
    row.ReserveSectors = std::uint64_t{b.FatOffset} * unit;
    // Cluster 0 lies two clusters before the heap, so cluster c begins at Cluster0Start + c × SPC.
    row.Cluster0Start = v + std::uint64_t{b.ClusterHeapOffset} * unit - 2 * *row.SPC;
    row.firstFAT = v + *row.ReserveSectors;
    // A second FAT is recorded only for two-FAT volumes, and it directly follows the first.
    if (b.NumberOfFats == 2) row.secondFAT = *row.firstFAT + *row.SPF;
    row.TotalSectors = v + b.VolumeLength * unit;
    row.PartType = FileSystemKind::Exfat;
    return row;
}

} // namespace

Outcome ExfatRangeScan(SectorSource& device, std::uint64_t start, std::uint64_t end,
                       DeepExfatFinds& finds, ScanObserver& observer, std::stop_token stop) {
    observer.OnStatus(fmt::format(StatusSectorsScannedFormat, end));
    // A device reporting size 0 is taken to end at the requested end, and the tail read is bounded
    // by that too.
    const std::uint64_t deviceEnd = device.SectorCount() != 0 ? device.SectorCount() : end;
    end = std::min(end, deviceEnd);
    ProgressBar bar;
    bar.SetProgressRange(start, end, static_cast<std::uint32_t>(DeepChunkSectors));
    // The buffer holds a chunk plus SetTailSectors, so a set that starts near the chunk's end can
    // be parsed whole from it.
    std::vector<std::uint8_t> chunk((DeepChunkSectors + SetTailSectors) * SectorSize);
    for (std::uint64_t s = start; s < end; s += DeepChunkSectors) {
        if (stop.stop_requested()) return Outcome::Stopped;
        observer.OnSector(s, end);
        // Only `n` sectors are examined here. The tail is read just for sets that run over, and it
        // is examined as the head of the next chunk.
        const std::uint64_t n = std::min(DeepChunkSectors, end - s);
        const std::uint64_t withTail = std::min(n + SetTailSectors, deviceEnd - s);
        // Zeroing stops bytes of the previous chunk from being parsed where this read delivered
        // fewer sectors.
        std::fill(chunk.begin(), chunk.end(), 0);
        const ReadResult r = device.Read(s, MutableByteSpan(chunk.data(), withTail * SectorSize));
        if (IsMediumGoneError(r.error)) return Outcome::DeviceError;
        const std::uint64_t readSectors = UsableSectors(r, withTail);
        const ByteSpan data(chunk.data(), readSectors * SectorSize);
        for (std::uint64_t i = 0; i < std::min(readSectors, n); ++i) {
            const std::uint8_t* sec = chunk.data() + i * SectorSize;
            const std::uint64_t abs = s + i;
            // Cheap byte checks come before each full parse: the 0x55AA signature and the 'E' that
            // opens the exFAT name at byte 3, 0xF8 for a FAT, and 0 then 1 at bytes 0 and 2 for an
            // up-case table.
            if (sec[510] == 0x55 && sec[511] == 0xAA && sec[3] == 'E') {
                ExfatBootSector boot;
                if (ParseExfatBootSector(ByteSpan(sec, SectorSize), boot) == ExfatBootCheck::Valid)
                    PushBounded(finds.bootSectors, abs, MaxExfatSightings);
            }
            if (sec[0] == 0xF8 && BeginsFat(sec))
                PushBounded(finds.fatStarts, abs, MaxExfatSightings);
            if (sec[0] == 0 && sec[2] == 1 && BeginsUpcaseTable(sec))
                PushBounded(finds.upcaseStarts, abs, MaxExfatSightings);
            // A root begins with an entry formatters place there: bitmap, up-case, volume label
            // (in use, or with bit 7 cleared), or GUID. It counts only when both the bitmap and
            // the up-case entries parse.
            const std::uint8_t first = sec[0];
            if (first == ExfatTypeBitmap || first == ExfatTypeUpcase || first == ExfatTypeLabel ||
                first == (ExfatTypeLabel & 0x7F) || first == ExfatTypeGuid) {
                const ExfatDirectoryContent root = ParseExfatDirectory(ByteSpan(sec, SectorSize));
                if (root.Bitmap && root.Upcase) {
                    PushBounded(
                        finds.roots,
                        ExfatRootSighting{abs, root.Bitmap->FirstCluster, root.Bitmap->DataLength,
                                          root.Upcase->FirstCluster, root.Upcase->DataLength},
                        MaxExfatSightings);
                    PushBounded(finds.directoryStarts, abs, MaxExfatDirectoryStarts);
                }
            }
            bool sets = false;
            // Each slot whose type is File, with the in-use bit ignored, is tried, so deleted
            // files count too. The set is parsed from the whole buffer, which lets it run into
            // later sectors and the tail.
            for (std::size_t k = 0; k < SectorSize; k += ExfatEntrySize) {
                if ((sec[k] & 0x7F) != (ExfatTypeFile & 0x7F)) continue;
                const auto set = ParseExfatEntrySet(data, i * SectorSize + k);
                if (!set) continue;
                sets = true;
                if (set->IsDirectory() && set->FirstCluster >= 2)
                    PushBounded(finds.folderClusters, set->FirstCluster, MaxExfatFolderClusters);
            }
            // A directory's cluster may begin inside a set that started in the cluster before.
            if (sets && IsExfatEntryType(first))
                PushBounded(finds.directoryStarts, abs, MaxExfatDirectoryStarts);
        }
        // Progress is measured at s + n, the end of the examined sectors, not of the tail.
        if (bar.StepProgress(start, end, s + n)) observer.OnProgress(0, bar);
    }
    return Outcome::Completed;
}

std::optional<FatFileSystemRow> ExfatLayoutFromBootRegion(SectorSource& device,
                                                          const DeepExfatFinds& finds) {
    std::optional<FatFileSystemRow> fallback;
    std::vector<std::uint64_t> taken;
    for (const std::uint64_t s : finds.bootSectors) {
        // A backup region lies 12 sectors (of 512 or 4096 bytes) after its volume's start: the
        // start is the one whose root directory is where the layout says.
        for (const std::uint64_t back : {0ull, 12ull, 96ull}) {
            // `back` is in 512-byte sectors: 12 for a backup region with 512-byte sectors, and 96
            // (12 × 8) for one with 4096-byte sectors.
            if (s < back) continue;
            const std::uint64_t v = s - back;
            // Skips starts already read and found not whole, for example when both the main and
            // the backup sector of one volume were found.
            if (std::find(taken.begin(), taken.end(), v) != taken.end()) continue;
            ExfatBootSector boot;
            const ExfatRegionUsed used = ReadExfatBootRegion(device, v, boot);
            // A start below the found sector counts only when its region was read from its backup
            // copy.
            if (used == ExfatRegionUsed::None || (back != 0 && used != ExfatRegionUsed::Backup))
                continue;
            // The region's own sector size must explain the distance: 4096 × 12 = 96 × 512. Any
            // other pairing is rejected.
            if (back != 0 && boot.BytesPerSector() * 12 != back * SectorSize) continue;
            // The first region whose root holds a bitmap entry is returned at once. Otherwise the
            // first region read is returned at the end, even though its root check failed.
            if (RootLooksWhole(device, boot, v)) return RowOfBootSector(boot, v);
            taken.push_back(v);
            if (!fallback) fallback = RowOfBootSector(boot, v);
        }
    }
    return fallback;
}

std::optional<FatFileSystemRow> InferExfatLayout(const DeepExfatFinds& finds,
                                                 std::uint64_t scanEnd) {
    const std::vector<std::uint64_t>& starts = finds.directoryStarts; // ascending
    std::vector<std::uint32_t> clusters = finds.folderClusters;
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    std::vector<std::uint32_t> sample;
    // Up to 32 clusters are spread evenly over the sorted list: with 100 clusters, i × 100 / 32
    // picks indices 0, 3, 6, and so on up to 96.
    for (std::size_t i = 0; i < LayoutSamples && i < clusters.size(); ++i)
        sample.push_back(clusters[i * clusters.size() / std::min(LayoutSamples, clusters.size())]);

    // Only a higher score replaces the best candidate, or an equal score with a root match the
    // held one lacks. Smaller cluster sizes and earlier candidates therefore win other ties.
    struct Best {
        unsigned score = 0;
        unsigned shift = 0;
        std::uint64_t heap = 0;
        bool rootMatch = false;
    } best;
    for (unsigned shift = 0; shift <= MaxClusterShift; ++shift) {
        const std::uint64_t spc = 1ull << shift;
        const std::uint64_t clusterBytes = spc * SectorSize;
        // The root directory formatters place after the bitmap and the up-case table: with this
        // cluster size, the clusters they take say where the root is.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> roots; // (cluster, sector)
        for (const ExfatRootSighting& r : finds.roots) {
            if (r.BitmapCluster < 2 || r.UpcaseCluster < 2) continue;
            // The up-case table must start right after the bitmap's clusters, and the root is
            // predicted right after the table. At 4 KiB: a 3000-byte bitmap at cluster 2 puts the
            // up-case table at 3, and 5836 bytes of it put the root at 5.
            if (r.UpcaseCluster != r.BitmapCluster + CeilDiv(r.BitmapLength, clusterBytes))
                continue;
            roots.emplace_back(r.UpcaseCluster + CeilDiv(r.UpcaseLength, clusterBytes), r.Sector);
        }
        // A score is one per sampled folder cluster landing on a found directory start, plus one
        // when any predicted root lands on its sighting, plus at most one when a root's up-case
        // cluster lands on a found up-case table start.
        auto score = [&](std::uint64_t heap, bool& rootMatch) {
            unsigned n = 0;
            for (std::uint32_t c : sample) n += Contains(starts, heap + (c - 2ull) * spc) ? 1 : 0;
            rootMatch = false;
            for (const auto& [cluster, sector] : roots)
                if (heap + (cluster - 2) * spc == sector) rootMatch = true;
            for (const ExfatRootSighting& r : finds.roots)
                if (r.UpcaseCluster >= 2 &&
                    Contains(finds.upcaseStarts, heap + (r.UpcaseCluster - 2ull) * spc)) {
                    ++n;
                    break;
                }
            return n + (rootMatch ? 1 : 0);
        };
        auto consider = [&](std::uint64_t heap) {
            bool rootMatch = false;
            const unsigned s = score(heap, rootMatch);
            if (s > best.score || (s == best.score && rootMatch && !best.rootMatch))
                best = {s, shift, heap, rootMatch};
        };
        // Candidate heaps come from each predicted root with its sector, and from each of the
        // first LayoutAnchors samples paired with the first LayoutTargets directory starts. Heaps
        // that would lie below sector 0 are skipped.
        for (const auto& [cluster, sector] : roots)
            if (sector >= (cluster - 2) * spc) consider(sector - (cluster - 2) * spc);
        for (std::size_t a = 0; a < LayoutAnchors && a < sample.size(); ++a) {
            const std::uint64_t offset = (sample[a] - 2ull) * spc;
            for (std::size_t i = 0; i < starts.size() && i < LayoutTargets; ++i)
                if (starts[i] >= offset) consider(starts[i] - offset);
        }
    }
    // At least two agreeing pieces of evidence are needed, and a heap at or past the scan end
    // cannot hold a cluster.
    if (best.score < 2) return std::nullopt;
    const std::uint64_t spc = 1ull << best.shift;
    const std::uint64_t heap = best.heap;
    if (heap >= scanEnd) return std::nullopt;
    FatFileSystemRow row;
    row.SPC = spc;
    row.Cluster0Start = heap - 2 * spc;
    row.RootSectors = 0;
    row.RootStart = 0;
    // The root is the first sighting that lies on a cluster start of the heap; with none,
    // RootStart stays 0.
    for (const ExfatRootSighting& r : finds.roots)
        if (r.Sector >= heap && (r.Sector - heap) % spc == 0) {
            row.RootStart = (r.Sector - heap) / spc + 2;
            break;
        }
    // The FAT lies below the heap: the nearest FAT start within reach of a FAT of this size.
    const std::uint64_t fatSectors = CeilDiv(((scanEnd - heap) / spc + 2) * 4, SectorSize);
    // The FAT size takes 4 bytes per cluster up to scanEnd plus two: 131,072 clusters need 131,074
    // × 4 = 524,296 bytes, which is 1025 sectors. The reach allows two such FATs plus 65,536
    // sectors.
    const std::uint64_t reach = 2 * fatSectors + 65536;
    std::uint64_t volumeStart = heap;
    // fatStarts ascend, so walking backwards finds the nearest start below the heap. The volume is
    // taken to begin at that FAT; without one it begins at the heap and the FAT fields stay empty.
    for (auto it = finds.fatStarts.rbegin(); it != finds.fatStarts.rend(); ++it)
        if (*it < heap && heap - *it <= reach) {
            row.firstFAT = *it;
            row.SPF = std::min(heap - *it, fatSectors);
            volumeStart = *it;
            break;
        }
    row.Sector = volumeStart;
    row.TotalSectors = scanEnd;
    row.PartType = FileSystemKind::Exfat;
    return row;
}

std::optional<ExfatBootSector> ExfatLayoutOfRow(const FatFileSystemRow& row) {
    if (row.PartType != FileSystemKind::Exfat) return std::nullopt;
    const std::uint64_t spc = row.SPC.value_or(0);
    // spc must be a power of two from 1 to 65,536 sectors so that a shift can express it.
    if (spc == 0 || (spc & (spc - 1)) != 0 || spc > (1ull << MaxClusterShift)) return std::nullopt;
    const std::uint64_t v = row.Sector.value_or(0);
    const std::uint64_t c0 = row.Cluster0Start.value_or(0);
    const std::uint64_t end = row.TotalSectors.value_or(0);
    // Cluster 0 lies before the volume when the heap starts less than two clusters in; the sum
    // wraps back to the heap.
    const std::uint64_t heap = c0 + 2 * spc;
    // The heap offset must fit the 32-bit ClusterHeapOffset, and at least one sector must follow
    // the heap.
    if (heap < v || heap - v > 0xFFFFFFFFull || end <= heap) return std::nullopt;
    ExfatBootSector b;
    // Shift 9 declares 512-byte sectors, the row's unit. The loop below raises the cluster shift
    // until it reaches spc, for example 6 for 64.
    b.BytesPerSectorShift = 9;
    while ((1ull << b.SectorsPerClusterShift) < spc) ++b.SectorsPerClusterShift;
    b.NumberOfFats = 1;
    b.ClusterHeapOffset = static_cast<std::uint32_t>(heap - v);
    b.ClusterCount =
        static_cast<std::uint32_t>(std::min<std::uint64_t>((end - heap) / spc, 0xFFFFFFF5u));
    b.VolumeLength = end - v;
    const std::uint64_t fat = row.firstFAT.value_or(0);
    // The FAT fields are set only when the row's FAT lies between the volume start and the heap,
    // and the length is capped at the room up to the heap.
    if (fat != 0 && fat >= v && fat < heap) {
        b.FatOffset = static_cast<std::uint32_t>(fat - v);
        b.FatLength = static_cast<std::uint32_t>(std::min(row.SPF.value_or(0), heap - fat));
    }
    const std::uint64_t root = row.RootStart.value_or(0);
    // A root cluster that does not fit 32 bits becomes 0.
    b.FirstClusterOfRootDirectory = root <= 0xFFFFFFFFull ? static_cast<std::uint32_t>(root) : 0;
    return b;
}

std::vector<std::uint32_t> ExfatLostDirectoryCandidates(const DeepExfatFinds& finds,
                                                        const FatFileSystemRow& row) {
    std::vector<std::uint32_t> tops, named;
    const std::uint64_t spc = row.SPC.value_or(0);
    // Without a cluster size no cluster can be derived, so the list is empty.
    if (spc == 0) return tops;
    const std::uint64_t heap = row.Cluster0Start.value_or(0) + 2 * spc;
    std::vector<std::uint32_t> referenced = finds.folderClusters;
    std::sort(referenced.begin(), referenced.end());
    for (const std::uint64_t s : finds.directoryStarts) {
        // Only starts on a cluster boundary count: with heap 10,000 and spc 8, sector 10,040 is
        // cluster 7.
        if (s < heap || (s - heap) % spc != 0) continue;
        const std::uint64_t c = (s - heap) / spc + 2;
        // Starts ascend, so once one maps past the largest cluster number, every later one does
        // too.
        if (c > 0xFFFFFFF6ull) break;
        const auto cluster = static_cast<std::uint32_t>(c);
        const bool isNamed = std::binary_search(referenced.begin(), referenced.end(), cluster);
        std::vector<std::uint32_t>& to = isNamed ? named : tops;
        // A sector listed twice yields the same cluster twice in a row, and only the first is
        // kept.
        if (to.empty() || to.back() != cluster) to.push_back(cluster);
    }
    tops.insert(tops.end(), named.begin(), named.end());
    return tops;
}

} // namespace vos
