#include "engine/deep/deep_ntfs_scan.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <vector>

#include "engine/core/careful_read.h"
#include "engine/core/text_parse.h"
#include "engine/deep/deep_fat_scan.h"
#include "engine/fs/ntfs/ntfs_records.h"
#include "engine/partitions/boot_record.h"
#include "engine/recovery/fat/lost_directories.h"
#include "engine/text/basic_messages.h"

namespace vos {
namespace {

inline constexpr std::uint32_t DeepNtfsDefaultSpc = 8;

bool IsRecordStart(const std::uint8_t* p) {
    return p[0] == 'F' && p[1] == 'I' && p[2] == 'L' && p[3] == 'E' &&
           (p[28] | (p[29] << 8)) == MftRecordSize;
}

void PlaceOrphanFolder(SearchContext& ctx) {
    const TreeHandle root = ctx.tree.EnsureRoot();
    ctx.tree.AddFolderNode(root, OrphanFolderName, OrphanSelfId, 0, PackCurrentTime(),
                           static_cast<std::uint32_t>(NtfsRootId), 0, 0);
    ctx.tree.Expand(root);
}

std::string Trimmed(const std::string& s) {
    return std::string(Trim(s, LineBlanks));
}

} // namespace

PartitionParams DeepNtfsParameters(SectorSource& device, std::uint64_t driveStart,
                                   std::uint64_t driveEnd, bool* bootRecordFound) {
    PartitionParams p;
    const bool found =
        ReadBootRecord(device, {FileSystemKind::Ntfs, driveStart, driveEnd}, p) && p.SPC != 0;
    if (!found) {
        p = PartitionParams{};
        p.SPC = DeepNtfsDefaultSpc;
    }
    p.Cluster0Start = driveStart;
    if (bootRecordFound) *bootRecordFound = found;
    return p;
}

void HandleFoundRecord(SearchContext& ctx, MutableByteSpan rec, std::uint64_t sector,
                       DeepNtfsState& state) {
    if (rec.size() < MftRecordSize || !HasFileSignature(rec)) return;
    ApplyUpdateSequence(rec);
    ++state.records;
    const std::uint16_t flags = RecordFlags(rec);
    const std::uint32_t number = ReadU32(rec, 44);
    // Extension records carry more names or runs of the file their base record describes.
    if (BaseRecordNumber(rec) != 0) return;
    std::optional<FileNameInfo> info = FindAnyFileName(rec, true);
    std::string name = info ? Trimmed(info->name) : std::string();
    const std::uint32_t parent = info ? info->parent : 0;
    const std::uint64_t created = info ? info->created : 0;

    if (number == 0 && name == "$MFT" && !state.mftRecordSector) {
        const DataAttribute data = FindDataAttribute(rec);
        if (data.kind == DataKind::NonResident) {
            const RunListResult runs = DecodeDataRuns(rec, data.offset);
            if (runs.accepted && !runs.runs.empty() && !runs.runs[0].sparse) {
                state.mftRecordSector = sector;
                state.mftFirstCluster = runs.runs[0].startCluster;
            }
        }
    }

    if (flags == NtfsFlagDeletedDirectory || flags == NtfsFlagDirectory) {
        if (name.empty() || name == ".") return;
        if (ctx.tree.NodeCount() == 0) PlaceOrphanFolder(ctx);
        TreeHandle parentNode = NoTreeNode;
        if (parent == NtfsRootId) {
            parentNode = ctx.tree.Root();
        } else {
            // A record found twice (the MFT and an old copy of it) is one folder.
            if (const FolderNode* same = ctx.tree.Folder(ctx.tree.FindNode(number)))
                if (same->parent == parent && same->Name == name) return;
            parentNode = ctx.tree.FindNode(parent);
        }
        const std::uint32_t deleted = flags == NtfsFlagDeletedDirectory ? 1 : 0;
        if (parentNode != NoTreeNode) {
            ctx.tree.AddFolderNode(parentNode, name, number, created, 0, parent, deleted, 0);
        } else {
            DirectoryRow row;
            row.Name = name;
            row.self = number;
            row.parent = parent;
            row.date = created;
            row.Deleted = deleted == 1;
            ctx.directories.rows.push_back(std::move(row));
            ++state.directoryRows;
        }
        return;
    }
    // The mirror holds an exact copy of the first records of the MFT: a record whose number,
    // sequence and log sequence numbers, parent and name were listed already is that copy.
    std::string key = std::to_string(number) + '|' + std::to_string(ReadU16(rec, 16)) + '|' +
                      std::to_string(ReadU64(rec, 8)) + '|' + std::to_string(parent) + '|' + name;
    if (!state.seenRecords.insert(std::move(key)).second) return;
    // The row keeps what listing the folder would read again from the record.
    NtfsFileRow row;
    row.parentNumber = parent;
    row.recordSector = sector;
    row.name = name;
    row.nameCell = !name.empty();
    row.date = created;
    row.size = RecordFileSize(rec);
    row.deleted = flags == NtfsFlagDeletedFile;
    row.walked = true;
    const std::size_t index = ctx.ntfsFiles.Add(std::move(row));
    if (index == NtfsFileTable::NoRow) return;
    if (HasAttributeList(rec)) state.listedFileRows.push_back(index);
    ++state.fileRows;
}

Outcome NtfsRangeScan(SearchContext& ctx, std::uint64_t start, std::uint64_t end,
                      DeepNtfsState& state, ScanObserver& observer, std::stop_token stop) {
    observer.OnStatus(fmt::format(StatusSectorsScannedFormat, end));
    observer.OnCount("Records", 0);
    if (ctx.device.SectorCount() != 0) end = std::min(end, ctx.device.SectorCount());
    ProgressBar bar;
    bar.SetProgressRange(start, end, static_cast<std::uint32_t>(DeepChunkSectors));
    // One spare sector after the chunk, so a record starting on its last sector is whole.
    std::vector<std::uint8_t> chunk((DeepChunkSectors + 1) * SectorSize);
    std::array<std::uint8_t, MftRecordSize> record{};
    for (std::uint64_t s = start; s < end; s += DeepChunkSectors) {
        if (stop.stop_requested()) return Outcome::Stopped;
        observer.OnSector(s, end);
        const std::uint64_t n = std::min(DeepChunkSectors, end - s);
        MutableByteSpan buf(chunk.data(), (n + 1) * SectorSize);
        const ReadResult r = ctx.device.Read(s, buf);
        // A medium that stopped answering ends the scan; what was found is kept.
        if (IsMediumGoneError(r.error)) return Outcome::DeviceError;
        // One unreadable sector costs the record it lies in, not the chunk around it.
        const std::uint64_t got = std::min(UsableSectors(r, n + 1), n);
        if (got > 0) {
            const std::uint64_t before = state.records;
            for (std::uint64_t i = 0; i < got; ++i) {
                const std::uint8_t* p = chunk.data() + i * SectorSize;
                if (p[0] != 'F' || !IsRecordStart(p)) continue;
                // Bytes past the medium's end read as zeros (the buffer is zero there).
                std::copy(p, p + MftRecordSize, record.begin());
                HandleFoundRecord(ctx, record, s + i, state);
            }
            if (state.records != before) observer.OnCount("Records", state.records);
        }
        if (bar.StepProgress(start, end, s + n)) observer.OnProgress(0, bar);
    }
    return Outcome::Completed;
}

void FinishNtfsScan(SearchContext& ctx, DeepNtfsState& state, bool bootRecordFound,
                    ScanObserver& observer) {
    PartitionParams& p = ctx.ScanParameters;
    if (state.mftRecordSector) {
        const std::uint64_t s = *state.mftRecordSector;
        if (!bootRecordFound) {
            // The $MFT record lies on its own first cluster: the cluster size that puts that
            // cluster on the sector where the record was found is the file system's.
            for (std::uint32_t spc :
                 {8u, 1u, 2u, 4u, 16u, 32u, 64u, 128u, 256u, 512u, 1024u, 2048u, 4096u})
                if (p.Cluster0Start + state.mftFirstCluster * spc == s) {
                    p.SPC = spc;
                    break;
                }
        }
        if (p.MftStartSec == 0 && p.Cluster0Start + state.mftFirstCluster * p.SPC == s)
            p.MftStartSec = s;
    }
    if (ctx.mftRuns.empty() && p.MftStartSec != 0) ctx.mftRuns = BuildMftRunList(ctx.device, p);
    // Files whose data lives in extension records get their size once the MFT's runs are known.
    if (!ctx.mftRuns.empty()) {
        std::array<std::uint8_t, MftRecordSize> rec{};
        for (std::size_t i = 0; i < ctx.ntfsFiles.size(); ++i) {
            NtfsFileRow& info = ctx.ntfsFiles.Row(i);
            if (!info.walked || info.size != 0) continue;
            rec.fill(0);
            if (!ctx.device.Read(info.recordSector, rec).Ok() || !HasFileSignature(rec)) continue;
            ApplyUpdateSequence(rec);
            if (FindDataAttribute(rec).kind != DataKind::None) continue;
            const SpreadData spread = ReadSpreadData(ctx.device, p, ctx.mftRuns, rec);
            if (spread.runs.accepted) info.size = spread.size;
        }
        // The other names of files with many hard links.
        for (const std::size_t index : state.listedFileRows) {
            const NtfsFileRow found = ctx.ntfsFiles[index];
            const std::uint64_t sector = found.recordSector;
            rec.fill(0);
            if (!ctx.device.Read(sector, rec).Ok() || !HasFileSignature(rec)) continue;
            ApplyUpdateSequence(rec);
            const std::optional<FileNameInfo> primary = FindAnyFileName(rec, true);
            for (const FileNameInfo& link :
                 FileLinks(ctx.device, p, ctx.mftRuns, rec, ReadU32(rec, 44))) {
                const std::string name = CleanNtfsName(Trimmed(link.name));
                if (name.empty() || (primary && link.parent == primary->parent &&
                                     name == CleanNtfsName(Trimmed(primary->name))))
                    continue;
                NtfsFileRow row;
                row.parentNumber = link.parent;
                row.recordSector = sector;
                row.name = name;
                row.nameCell = row.sizeCell = true;
                row.size = found.size;
                row.date = link.created;
                row.deleted = found.deleted;
                if (ctx.ntfsFiles.Add(std::move(row)) != NtfsFileTable::NoRow) ++state.fileRows;
            }
        }
    }
    AssembleFolderTree(ctx, observer);
    const TreeHandle root = ctx.tree.EnsureRoot();
    ctx.tree.Expand(root);
    ctx.tree.SortChildrenByName(root);
}

} // namespace vos
