/*
 * Scans a range of sectors in 512 KiB chunks for boot sectors and turns each new one into a text
 * row of a table shared between sources. RecogniseFileSystems reads each chunk and keeps sectors
 * ending 0x55 0xAA. It hands them to DescribeRecognised, which fills the row's layout fields from
 * the boot sector. A row matching one already listed under the same source key, or a backup copy
 * of one, is dropped. Rows of other sources are left alone and numbered separately.
 */
#include "engine/partitions/recognised_file_systems.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/text_parse.h"
#include "engine/partitions/boot_record.h"
#include "engine/partitions/exfat_boot.h"
#include "engine/partitions/lost_partition_search.h"
#include "engine/partitions/partition_params.h"

namespace vos {
namespace {

constexpr std::uint64_t kChunkSectors = 1024; // 512 KiB

std::string Num(std::uint64_t v) {
    return std::to_string(v);
}

} // namespace

// RecogniseFileSystems compares this key exactly, so one path always maps to one set of rows.
std::string VolumeSourceKey(const std::string& volumePath) {
    return "Log|" + volumePath + "|";
}

// Returns false when the sector is no candidate or an exFAT sector fails its full check; row may
// then be partly filled, and the caller discards it.
bool DescribeRecognised(ByteSpan s, std::uint64_t at, RecognisedFileSystem& row) {
    const auto candidate = RecognisePartitionCandidate(s, at);
    if (!candidate) return false;
    const std::uint64_t total = candidate->end - candidate->start;
    row = {};
    row.FileSystemName = FileSystemName(candidate->fileSystem);
    row.StartSector = Num(candidate->start);
    row.EndSector = Num(candidate->end);
    // Whole mebibytes, truncated: 2,097,152 sectors give "1024 MB".
    row.Size = Num(total * SectorSize / (1024 * 1024)) + " MB";
    row.TotalSectors = Num(total);
    // Sectors per cluster; only the FAT branches use it.
    const std::uint64_t c = ReadU8(s, 13);
    if (candidate->fileSystem == FileSystemKind::Exfat) {
        // exFAT states its layout in its own fields; the legacy block FAT reads is zeroed.
        ExfatBootSector boot;
        if (ParseExfatBootSector(s, boot) != ExfatBootCheck::Valid) return false;
        const PartitionParams p = ExfatPartitionParams(boot, at);
        row.RootSec = "0";
        row.RootStartSec = Num(p.RootStartSec);
        row.ReserveSecStart = Num(p.ReserveSecStart);
        row.Cluster0Start = Num(p.Cluster0Start);
        row.firstFAT = Num(p.firstFAT);
        row.secondFAT = Num(p.secondFAT);
        row.partType = "07";
        return true;
    }
    if (candidate->fileSystem == FileSystemKind::Ntfs) {
        row.RootSec = row.RootStartSec = row.ReserveSecStart = row.firstFAT = row.secondFAT = "0";
        // For NTFS, cluster 0 begins at the boot sector itself.
        row.Cluster0Start = Num(at);
        row.partType = "07";
        return true;
    }
    const std::uint64_t r = ReadU16(s, 14);
    if (candidate->fileSystem == FileSystemKind::Fat16) {
        const std::uint64_t f = ReadU16(s, 22);
        // Root entries (offset 17) are 32 bytes, 16 to a sector, so 512 entries give 32 sectors.
        const std::uint64_t rootSec = ReadU16(s, 17) / 16;
        row.RootSec = Num(rootSec);
        // The root follows the reserved sectors and two FATs; both FAT branches assume exactly two
        // FATs.
        row.RootStartSec = Num(at + r + 2 * f);
        const std::uint64_t dataStart = at + r + 2 * f + rootSec;
        // Data begins with cluster 2, so cluster 0 lies two clusters earlier. For example, at
        // 2048, r 4, f 200 and rootSec 32 put data at 2484; with c 4, Cluster0Start is 2476. The
        // result is clamped to 0 rather than wrapping.
        row.Cluster0Start = Num(dataStart >= 2 * c ? dataStart - 2 * c : 0);
        row.firstFAT = Num(at + r);
        row.secondFAT = Num(at + r + f);
        row.partType = "06";
    } else {
        const std::uint64_t f = ReadU32(s, 36);
        row.RootSec = "0";
        // For FAT32 this field holds the root's first cluster, not a sector.
        row.RootStartSec = Num(ReadU32(s, 44));
        const std::uint64_t dataStart = at + r + 2 * f;
        row.Cluster0Start = Num(dataStart >= 2 * c ? dataStart - 2 * c : 0);
        row.firstFAT = Num(at + r);
        row.secondFAT = Num(at + r + f);
        row.partType = "0C";
    }
    row.ReserveSecStart = Num(r);
    return true;
}

RecogniseResult RecogniseFileSystems(SectorSource& source, std::uint64_t start, std::uint64_t end,
                                     const std::string& sourceKey, const std::string& driveName,
                                     std::vector<RecognisedFileSystem>& table,
                                     ScanObserver& observer, std::stop_token stop) {
    RecogniseResult result;
    if (source.SectorCount() > 0) end = std::min(end, source.SectorCount());
    observer.OnStatus(StatusSearchingPartitions);
    ProgressBar bar;
    bar.SetProgressRange(start, end, static_cast<std::uint32_t>(kChunkSectors));
    std::vector<std::uint8_t> buffer(kChunkSectors * SectorSize);
    auto sameSource = [&](const RecognisedFileSystem& r) { return r.SourceKey == sourceKey; };
    // The last chunk is shortened to end - first sectors.
    for (std::uint64_t first = start; first < end; first += kChunkSectors) {
        if (stop.stop_requested()) {
            result.outcome = Outcome::Stopped;
            break;
        }
        observer.OnSector(first, end);
        if (bar.StepProgress(start, end, first + kChunkSectors)) observer.OnProgress(0, bar);
        const std::uint64_t count = std::min(kChunkSectors, end - first);
        MutableByteSpan span(buffer.data(), count * SectorSize);
        const ReadResult read = source.Read(first, span);
        // Only these errors, which mean the medium is gone, end the scan; other read errors do not
        // stop it.
        if (read.error == ENODEV || read.error == ENXIO || read.error == ENOMEDIUM) {
            result.outcome = Outcome::DeviceError;
            break;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* s = buffer.data() + i * SectorSize;
            if (s[510] != 0x55 || s[511] != 0xAA) continue;
            RecognisedFileSystem row;
            if (!DescribeRecognised(ByteSpan(s, SectorSize), first + i, row)) continue;
            const std::uint64_t at = first + i;
            const FileSystemKind kind =
                ParseFileSystemName(row.FileSystemName).value_or(FileSystemKind::None);
            const bool listed =
                std::any_of(table.begin(), table.end(), [&](const RecognisedFileSystem& r) {
                    // Only rows of this source with the same file system name can match.
                    if (!sameSource(r) || r.FileSystemName != row.FileSystemName) return false;
                    if (r.StartSector == row.StartSector && r.EndSector == row.EndSector)
                        return true;
                    // Backup copies: FAT32 six sectors after a listed one, exFAT twelve of its
                    // sectors (512 or 4096 bytes) after, NTFS on its last sector.
                    const std::uint64_t listedStart =
                        ParseUnsigned<std::uint64_t>(r.StartSector).value_or(0);
                    const std::uint64_t listedEnd =
                        ParseUnsigned<std::uint64_t>(r.EndSector).value_or(0);
                    if (kind == FileSystemKind::Fat32 && at == listedStart + 6 &&
                        row.TotalSectors == r.TotalSectors)
                        return true;
                    // Twelve sectors of 4096 bytes are 96 of 512, so both offsets are tested;
                    // exFAT does not compare sizes.
                    if (kind == FileSystemKind::Exfat &&
                        (at == listedStart + 12 || at == listedStart + 96))
                        return true;
                    // The NTFS backup boot sector sits at the end, so either listedEnd or the
                    // sector before it matches.
                    return kind == FileSystemKind::Ntfs && listedStart < at &&
                           (at == listedEnd || at + 1 == listedEnd);
                });
            if (listed) continue;
            // Numbering counts only this source's rows, so the third row found here becomes
            // "Recognised3" whatever other sources hold.
            const auto number = 1 + std::count_if(table.begin(), table.end(), sameSource);
            row.FoundFileSystem = "Recognised" + std::to_string(number);
            row.SourceKey = sourceKey;
            table.push_back(std::move(row));
            ++result.found;
        }
    }
    result.message = LostPartitionMessage(result.found, "Drive", driveName);
    return result;
}

} // namespace vos
