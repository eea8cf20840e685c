#include "engine/partitions/lost_partition_search.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/progress.h"

namespace vos {
namespace {

using Sector = std::array<std::uint8_t, SectorSize>;

// Advanced mode tests the disk in chunks of 512 sectors (256 KiB); it reads several chunks at a
// time so that each read is large and sequential.
constexpr std::uint64_t kChunkSectors = 512;
constexpr std::uint64_t kChunksPerRead = 8;

// A read error that means the medium itself is gone, not just one bad area.
bool MediumGone(int error) {
    return error == ENODEV || error == ENXIO || error == ENOMEDIUM;
}

std::uint64_t EntryEnd(const DiskPartitionList& list, int i) {
    return list.Entries[static_cast<std::size_t>(i)].EndSector;
}
std::uint64_t EntryStart(const DiskPartitionList& list, int i) {
    return list.Entries[static_cast<std::size_t>(i)].StartSector;
}
const std::string& EntryFs(const DiskPartitionList& list, int i) {
    return list.FileSystemNames[static_cast<std::size_t>(std::min(i, MaxListedPartitions - 1))];
}

// Same start, end and file system. An NTFS boot sector counts every sector of its partition but
// the last one (which holds the backup copy), so an NTFS partition listed from its table entry
// (end = the first sector after it) ends one sector after its boot sector's end: it is the same
// partition, not a new one.
bool AlreadyListed(const DiskPartitionList& list, const PartitionCandidate& c) {
    for (int i = 0; i < list.PartitionCount; ++i) {
        if (EntryStart(list, i) != c.start || EntryFs(list, i) != c.fileSystem) continue;
        if (EntryEnd(list, i) == c.end) return true;
        if (c.fileSystem == FsNtfs && EntryEnd(list, i) == c.end + 1) return true;
    }
    return false;
}

// The backup copy of a boot sector is not a partition of its own: FAT32 keeps an identical copy
// six sectors after the primary, NTFS one on the last sector of the partition (the first sector
// after it as the boot sector counts, or the last one of a table entry). Listing those would show
// phantom partitions overlapping the real one.
// `recent` holds the last FAT32 boot sector probed (so the usual case needs no second read).
struct RecentBoot {
    bool valid = false;
    std::uint64_t number = 0;
    Sector bytes{};
};

bool IsBackupOfListed(SectorSource& disk, const DiskPartitionList& list,
                      const PartitionCandidate& c, ByteSpan sector, const RecentBoot& recent) {
    for (int i = 0; i < list.PartitionCount; ++i) {
        if (EntryFs(list, i) != c.fileSystem) continue;
        const std::uint64_t start = EntryStart(list, i);
        const std::uint64_t end = EntryEnd(list, i);
        if (c.fileSystem == FsFat32 && c.start >= 6 && start == c.start - 6) {
            if (recent.valid && recent.number == start)
                return std::equal(recent.bytes.begin(), recent.bytes.end(), sector.begin());
            Sector primary{};
            if (ReadOneSector(disk, start, primary) &&
                std::equal(primary.begin(), primary.end(), sector.begin()))
                return true;
        }
        if (c.fileSystem == FsNtfs && start < c.start && (c.start == end || c.start + 1 == end))
            return true;
    }
    return false;
}

// What one probe of the search does with a sector that may hold a boot sector.
class Prober {
public:
    Prober(SectorSource& disk, const LostPartitionRequest& request, DiskPartitionList& list,
           LostPartitionResult& result)
        : disk_(disk), request_(request), list_(list), result_(result) {}

    enum class Step { Next, EndChunk, EndSearch };
    bool ListFull() const { return list_.Full(); }

    Step Probe(ByteSpan sector, std::uint64_t number) {
        if (!request_.automatic && list_.Full())
            return request_.mode == PartitionSearchMode::Standard ? Step::EndSearch
                                                                  : Step::EndChunk;
        const auto candidate = RecognisePartitionCandidate(sector, number);
        if (!candidate) return Step::Next;
        const bool skip = AlreadyListed(list_, *candidate) ||
                          IsBackupOfListed(disk_, list_, *candidate, sector, recent_);
        if (candidate->fileSystem == FsFat32 && sector.size() >= SectorSize) {
            recent_.valid = true;
            recent_.number = number;
            std::copy_n(sector.begin(), SectorSize, recent_.bytes.begin());
        }
        if (skip) return Step::Next;
        if (request_.automatic) return TakeForSelection(*candidate);
        if (!ListPartition(list_, candidate->fileSystem, candidate->start, candidate->end))
            return Step::Next;
        ++result_.found;
        return Step::Next;
    }

private:
    // Automatic mode: the candidate becomes the selection and its boot record is read. Standard
    // mode ends with the first candidate; Advanced goes on while no candidate gave usable
    // parameters (a later one, such as a backup copy, never replaces a usable one).
    Step TakeForSelection(const PartitionCandidate& c) {
        PartitionSelection selection{c.fileSystem, c.start, c.end};
        PartitionParams params;
        const bool ok = ReadBootRecord(disk_, selection, params);
        result_.selection = selection;
        result_.params = params;
        result_.bootRecordOk = ok;
        if (request_.mode == PartitionSearchMode::Standard || ok) return Step::EndSearch;
        return Step::EndChunk;
    }

    SectorSource& disk_;
    const LostPartitionRequest& request_;
    DiskPartitionList& list_;
    LostPartitionResult& result_;
    RecentBoot recent_;
};

Outcome SearchStandard(SectorSource& disk, const LostPartitionRequest& request, Prober& prober,
                       ScanObserver& observer, std::stop_token stop) {
    const SearchGeometry g = NormaliseSearchGeometry(request.geometry);
    const std::uint64_t perCylinder = static_cast<std::uint64_t>(g.heads) * g.sectorsPerTrack;
    std::uint64_t cylinders = g.cylinders;
    // A hostile geometry must not make the search walk far beyond the medium.
    if (perCylinder == 0)
        cylinders = 0;
    else if (disk.SectorCount() > 0)
        cylinders = std::min(cylinders, disk.SectorCount() / perCylinder + 1);

    ProgressBar bar;
    bar.SetProgressRange(0, cylinders, 1);
    observer.OnProgress(0, bar);
    Sector sector{};
    for (std::uint64_t c = 0; c < cylinders; ++c) {
        if (stop.stop_requested()) return Outcome::Stopped;
        observer.OnSector(c, cylinders);
        if (bar.StepProgress(0, cylinders, c + 1)) observer.OnProgress(0, bar);
        const std::uint64_t headOne = (c * g.heads + 1) * g.sectorsPerTrack;
        ReadResult r = disk.Read(headOne, sector);
        if (MediumGone(r.error)) return Outcome::DeviceError;
        if (!HasBootSignature(sector)) {
            r = disk.Read(c * perCylinder, sector);
            if (MediumGone(r.error)) return Outcome::DeviceError;
            if (!HasBootSignature(sector)) continue;
            if (prober.Probe(sector, c * perCylinder) == Prober::Step::EndSearch) break;
            continue;
        }
        if (prober.Probe(sector, headOne) == Prober::Step::EndSearch) break;
    }
    return Outcome::Completed;
}

Outcome SearchAdvanced(SectorSource& disk, const LostPartitionRequest& request, Prober& prober,
                       ScanObserver& observer, std::stop_token stop) {
    std::uint64_t total = request.totalSectors;
    if (disk.SectorCount() > 0) total = std::min(total, disk.SectorCount());
    ProgressBar bar;
    bar.SetProgressRange(0, total, static_cast<std::uint32_t>(kChunkSectors));
    observer.OnProgress(0, bar);
    std::vector<std::uint8_t> buffer(kChunkSectors * kChunksPerRead * SectorSize);
    for (std::uint64_t first = 0; first < total;) {
        const std::uint64_t count =
            std::min<std::uint64_t>(kChunkSectors * kChunksPerRead, total - first);
        MutableByteSpan span(buffer.data(), count * SectorSize);
        const ReadResult r = disk.Read(first, span);
        if (MediumGone(r.error)) return Outcome::DeviceError;
        for (std::uint64_t chunk = 0; chunk < count; chunk += kChunkSectors) {
            if (stop.stop_requested()) return Outcome::Stopped;
            const std::uint64_t chunkStart = first + chunk;
            observer.OnSector(chunkStart, total);
            if (bar.StepProgress(0, total, chunkStart + kChunkSectors)) observer.OnProgress(0, bar);
            const std::uint64_t inChunk = std::min(kChunkSectors, count - chunk);
            for (std::uint64_t i = 0; i < inChunk; ++i) {
                const std::uint8_t* s = buffer.data() + (chunk + i) * SectorSize;
                // The signature test first: almost every sector fails it, so the sweep stays cheap.
                if (s[510] != 0x55 || s[511] != 0xAA) continue;
                const auto step = prober.Probe(ByteSpan(s, SectorSize), chunkStart + i);
                if (step == Prober::Step::EndSearch) return Outcome::Completed;
                if (step == Prober::Step::EndChunk) break;
            }
            // A full list takes nothing more: the rest of the disk need not be read.
            if (!request.automatic && prober.ListFull()) return Outcome::Completed;
        }
        first += count;
    }
    return Outcome::Completed;
}

} // namespace

SearchGeometry NormaliseSearchGeometry(SearchGeometry g) {
    if (g.sectorsPerTrack == 63) return g;
    const std::uint64_t sectors = g.cylinders * g.heads * g.sectorsPerTrack;
    return {sectors / (255 * 63), 255, 63};
}

std::optional<PartitionCandidate> RecognisePartitionCandidate(ByteSpan s, std::uint64_t number) {
    if (!HasBootSignature(s)) return std::nullopt;
    auto fatTotal = [&] {
        const std::uint32_t large = ReadU32(s, 32);
        return large != 0 ? large : ReadU16(s, 19);
    };
    if (ReadU8(s, 85) == '3' && ReadU8(s, 86) == '2')
        return PartitionCandidate{FsFat32, number, number + fatTotal()};
    if (ReadU8(s, 57) == '1' && ReadU8(s, 58) == '6')
        return PartitionCandidate{FsFat16, number, number + fatTotal()};
    if (BytesEqual(s, 3, "NTFS"))
        return PartitionCandidate{FsNtfs, number, number + (ReadU64(s, 40) & 0xFFFFFFFFULL)};
    return std::nullopt;
}

std::string GuessFileSystemFromSize(std::uint64_t sectors) {
    if (sectors < 2048) return FsUnknown;
    if (sectors < 35ULL * (1ULL << 21)) return FsFat32;
    return FsNtfs;
}

std::string LostPartitionMessage(int found, int diskNumber) {
    return LostPartitionMessage(found, "Disk", std::to_string(diskNumber));
}

std::string LostPartitionMessage(int found, const std::string& kind, const std::string& name) {
    if (found == 0)
        return "No more partitions found in selected " + kind + " ( " + kind + " - " + name + " )";
    return "Found " + std::to_string(found) + " more partitions in selected " + kind + " ( " +
           kind + " - " + name + " )";
}

LostPartitionResult SearchLostPartitions(SectorSource* disk, const LostPartitionRequest& request,
                                         DiskPartitionList& list, ScanObserver& observer,
                                         std::stop_token stop) {
    LostPartitionResult result;
    observer.OnStatus(StatusSearchingPartitions);
    if (disk) {
        Prober prober(*disk, request, list, result);
        if (request.mode == PartitionSearchMode::Standard)
            result.outcome = SearchStandard(*disk, request, prober, observer, stop);
        else if (request.mode == PartitionSearchMode::Advanced)
            result.outcome = SearchAdvanced(*disk, request, prober, observer, stop);
    }

    // Completion: select the first partition of the disk, or make the whole disk one partition.
    if (list.PartitionCount > 0) {
        result.selectedIndex = 0;
    } else {
        list.Clear();
        const std::string fs = GuessFileSystemFromSize(request.totalSectors);
        list.FileSystemNames[0] = fs;
        list.PartitionCount = 1;
        list.Entries[0].StartSector = 0;
        list.Entries[0].EndSector = request.totalSectors;
        result.wholeDisk = true;
        result.selectedIndex = 0;
    }
    result.message = LostPartitionMessage(result.found, request.diskNumber);
    return result;
}

} // namespace vos
