#include "engine/partitions/lost_partition_search.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/progress.h"
#include "engine/partitions/boot_backup.h"
#include "engine/partitions/exfat_boot.h"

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
FileSystemKind EntryFs(const DiskPartitionList& list, int i) {
    return list.FileSystems[static_cast<std::size_t>(std::min(i, MaxListedPartitions - 1))];
}

// True when the candidate is a partition the list holds already.
bool AlreadyListed(const DiskPartitionList& list, const PartitionCandidate& c) {
    // A boot record's size often differs from its table entry by a few sectors (alignment, the
    // NTFS backup sector): the same start and file system is the same partition.
    for (int i = 0; i < list.PartitionCount; ++i)
        if (EntryStart(list, i) == c.start && EntryFs(list, i) == c.fileSystem) return true;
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
        if (c.fileSystem == FileSystemKind::Fat32 && c.start >= 6 && start == c.start - 6) {
            if (recent.valid && recent.number == start)
                return std::equal(recent.bytes.begin(), recent.bytes.end(), sector.begin());
            Sector primary{};
            if (ReadOneSector(disk, start, primary) &&
                std::equal(primary.begin(), primary.end(), sector.begin()))
                return true;
        }
        if (c.fileSystem == FileSystemKind::Ntfs && start < c.start &&
            (c.start == end || c.start + 1 == end))
            return true;
        // exFAT keeps its backup boot region twelve of its sectors (512 or 4096 bytes) on.
        if (c.fileSystem == FileSystemKind::Exfat &&
            (c.start == start + 12 || c.start == start + 96))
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
        auto candidate = RecognisePartitionCandidate(sector, number);
        if (!candidate) return Step::Next;
        // A FAT32 boot sector may be the backup copy: never a start of its own. When the real
        // boot sector is gone the copy tells where the partition starts.
        if (candidate->fileSystem == FileSystemKind::Fat32) {
            const BootCopy copy = ClassifyFat32BootCopy(disk_, sector, number);
            if (copy.kind == BootCopyKind::CopyOfPresent) return Step::Next;
            if (copy.kind == BootCopyKind::CopyOfLost) {
                candidate = RecognisePartitionCandidate(sector, copy.partitionStart);
                if (!candidate) return Step::Next;
            }
        }
        const bool skip = AlreadyListed(list_, *candidate) ||
                          IsBackupOfListed(disk_, list_, *candidate, sector, recent_);
        if (candidate->fileSystem == FileSystemKind::Fat32 && sector.size() >= SectorSize) {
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

    // The 1 MiB probes reach the end of the disk, also past the last whole cylinder.
    const std::uint64_t classicCylinders = cylinders;
    if (perCylinder != 0 && disk.SectorCount() > 0)
        cylinders = std::max(cylinders, (disk.SectorCount() + perCylinder - 1) / perCylinder);
    ProgressBar bar;
    bar.SetProgressRange(0, cylinders, 1);
    observer.OnProgress(0, bar);
    // Besides the classic places (a cylinder's start and its head-one sector), every 2048-sector
    // (1 MiB) boundary is probed: every partitioning tool of the last fifteen years aligns
    // partitions there. That is one sector per MiB, so the search stays quick.
    constexpr std::uint64_t Alignment = 2048;
    const std::uint64_t diskSectors = disk.SectorCount();
    // Each place is read with the six sectors after it in one request (no more requests than one
    // sector each): when the boot sector there was wiped, FAT32's backup copy six sectors on
    // still tells that a partition starts there.
    constexpr std::uint64_t BackupDistance = 6;
    std::array<std::uint8_t, (BackupDistance + 1) * SectorSize> place{};
    std::vector<std::pair<std::uint64_t, Sector>> found;
    // Reads the place at `n`; false when the medium is gone.
    const auto probePlace = [&](std::uint64_t n) {
        std::uint64_t count = BackupDistance + 1;
        if (diskSectors != 0) count = std::min(count, diskSectors > n ? diskSectors - n : 0);
        if (count == 0) return true;
        std::fill(place.begin(), place.end(), 0);
        const ReadResult r = disk.Read(n, MutableByteSpan(place.data(), count * SectorSize));
        if (MediumGone(r.error)) return false;
        Sector s{};
        std::copy_n(place.begin(), SectorSize, s.begin());
        if (HasBootSignature(s)) {
            found.emplace_back(n, s);
            return true;
        }
        std::copy_n(place.begin() + BackupDistance * SectorSize, SectorSize, s.begin());
        if (HasBootSignature(s) && BytesEqual(s, 82, "FAT32"))
            found.emplace_back(n + BackupDistance, s);
        return true;
    };
    for (std::uint64_t c = 0; c < cylinders; ++c) {
        if (stop.stop_requested()) return Outcome::Stopped;
        observer.OnSector(c, cylinders);
        if (bar.StepProgress(0, cylinders, c + 1)) observer.OnProgress(0, bar);
        found.clear();
        const std::uint64_t cylinderStart = c * perCylinder;
        const std::uint64_t headOne = (c * g.heads + 1) * g.sectorsPerTrack;
        if (c < classicCylinders) {
            if (!probePlace(headOne)) return Outcome::DeviceError;
            if (found.empty() && !probePlace(cylinderStart)) return Outcome::DeviceError;
        }
        std::uint64_t m = (cylinderStart + Alignment - 1) / Alignment * Alignment;
        bool gone = false;
        for (; m < cylinderStart + perCylinder && (diskSectors == 0 || m < diskSectors);
             m += Alignment) {
            if (c < classicCylinders && (m == cylinderStart || m == headOne)) continue;
            if (!probePlace(m)) {
                gone = true;
                break;
            }
        }
        // What was read before the medium went is still listed.
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [number, bytes] : found)
            if (prober.Probe(bytes, number) == Prober::Step::EndSearch) return Outcome::Completed;
        if (gone) return Outcome::DeviceError;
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
        return PartitionCandidate{FileSystemKind::Fat32, number, number + fatTotal()};
    if (ReadU8(s, 57) == '1' && ReadU8(s, 58) == '6')
        return PartitionCandidate{FileSystemKind::Fat16, number, number + fatTotal()};
    if (BytesEqual(s, 3, "NTFS"))
        return PartitionCandidate{FileSystemKind::Ntfs, number,
                                  number + (ReadU64(s, 40) & 0xFFFFFFFFULL)};
    ExfatBootSector exfat;
    if (ParseExfatBootSector(s, exfat) == ExfatBootCheck::Valid &&
        exfat.VolumeLength <= (~0ULL >> 4))
        return PartitionCandidate{FileSystemKind::Exfat, number,
                                  number + exfat.VolumeLength * (exfat.BytesPerSector() / 512)};
    return std::nullopt;
}

FileSystemKind GuessFileSystemFromSize(std::uint64_t sectors) {
    if (sectors < 2048) return FileSystemKind::Unknown;
    if (sectors < 35ULL * (1ULL << 21)) return FileSystemKind::Fat32;
    return FileSystemKind::Ntfs;
}

FileSystemKind GuessFileSystemFromTables(SectorSource& disk) {
    constexpr std::uint64_t Window = 8192;
    std::uint64_t sectors = Window;
    if (disk.SectorCount() > 0) sectors = std::min(sectors, disk.SectorCount());
    std::vector<std::uint8_t> buffer(sectors * SectorSize);
    disk.Read(0, buffer);
    for (std::uint64_t i = 0; i < sectors; ++i) {
        const std::uint8_t* s = buffer.data() + i * SectorSize;
        if (s[0] != 0xF8 || s[1] != 0xFF || s[2] != 0xFF) continue;
        if (s[3] == 0x0F && s[4] == 0xFF && s[5] == 0xFF && s[6] == 0xFF)
            return FileSystemKind::Fat32;
        if (s[3] == 0xFF) return FileSystemKind::Fat16;
    }
    return FileSystemKind::None;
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
        // A volume whose boot sector is gone still has its allocation tables: they tell FAT16
        // from FAT32 where the size alone cannot.
        FileSystemKind fs =
            disk && !request.automatic ? GuessFileSystemFromTables(*disk) : FileSystemKind::None;
        result.wholeDiskGuess = fs == FileSystemKind::None ? "disk size" : "allocation table";
        if (fs == FileSystemKind::None) fs = GuessFileSystemFromSize(request.totalSectors);
        list.FileSystems[0] = fs;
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
