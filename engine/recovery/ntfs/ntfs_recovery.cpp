#include "engine/recovery/ntfs/ntfs_recovery.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "engine/core/careful_read.h"
#include "engine/fs/ntfs/ntfs_index.h"
#include "engine/fs/ntfs/ntfs_records.h"
#include "engine/text/basic_messages.h"

namespace vos {
namespace {

void PlaceOrphanFolder(SearchContext& ctx) {
    const TreeHandle root = ctx.tree.EnsureRoot();
    ctx.tree.AddFolderNode(root, OrphanFolderName, OrphanSelfId, 0, PackCurrentTime(),
                           static_cast<std::uint32_t>(NtfsRootId), 0, 0);
    ctx.tree.Expand(root);
}

// Reads record `number` of the MFT (for the candidates an attribute list names).
bool ReadRecord(SearchContext& ctx, std::uint64_t number,
                std::array<std::uint8_t, MftRecordSize>& rec) {
    const std::uint64_t sector = RecordSector(ctx.mftRuns, number);
    if (sector == 0) return false;
    rec.fill(0);
    const ReadResult r = ctx.device.Read(sector, rec);
    if (!r.Ok() || !HasFileSignature(rec)) return false;
    ApplyUpdateSequence(rec);
    return true;
}

// What the walk remembers for the folder indexes read after it: which records gave an item,
// and where the live folders' records lie.
struct WalkNotes {
    std::vector<bool> named;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> folders; // record number, sector
    std::uint64_t records = 0;                                    // records walked
    void Named(std::uint64_t record) {
        if (record >= named.size()) named.resize(record + 1, false);
        named[record] = true;
    }
    bool IsNamed(std::uint64_t record) const { return record < named.size() && named[record]; }
};

void HandleRecord(SearchContext& ctx, MutableByteSpan rec, std::uint64_t recordNumber,
                  std::uint64_t recordSector, WalkNotes& notes) {
    if (!HasFileSignature(rec)) return;
    ApplyUpdateSequence(rec);
    const std::uint16_t flags = RecordFlags(rec);
    const bool isDir = flags == NtfsFlagDeletedDirectory || flags == NtfsFlagDirectory;
    const bool isFile = flags == NtfsFlagDeletedFile || flags == NtfsFlagFile;
    if (!isDir && !isFile) return;
    // An extension record holds attributes of another file (more names, more data runs); that
    // file's base record gathers them, so it is never an item of its own.
    if (BaseRecordNumber(rec) != 0) return;

    // The name: the record itself, then the records its attribute list names.
    std::optional<FileNameInfo> info = FindAnyFileName(rec, isDir);
    if (!info) {
        std::array<std::uint8_t, MftRecordSize> other{};
        std::vector<std::uint32_t> tried;
        for (const AttributeListEntry& entry :
             ReadAttributeList(ctx.device, ctx.ScanParameters, rec)) {
            const std::uint32_t ref = entry.record;
            if (ref == static_cast<std::uint32_t>(recordNumber) ||
                std::find(tried.begin(), tried.end(), ref) != tried.end())
                continue;
            tried.push_back(ref);
            if (!ReadRecord(ctx, ref, other)) continue;
            other[22] = rec[22]; // the name rule depends on the base record's flags
            other[23] = rec[23];
            info = FindAnyFileName(other, isDir);
            if (info) break;
        }
    }
    if (!info) return;
    notes.Named(recordNumber);
    if (flags == NtfsFlagDirectory) notes.folders.emplace_back(recordNumber, recordSector);

    if (isDir) {
        if (ctx.tree.NodeCount() == 0) PlaceOrphanFolder(ctx);
        if (info->name == ".") return; // the root directory itself
        TreeHandle parentNode = NoTreeNode;
        if (info->parent == NtfsRootId)
            parentNode = ctx.tree.Root();
        else if (ctx.tree.LastPlaced().first == info->parent)
            parentNode = ctx.tree.LastPlaced().second;
        else
            parentNode = ctx.tree.FindNode(info->parent);
        const bool deleted = flags == NtfsFlagDeletedDirectory;
        if (parentNode != NoTreeNode) {
            ctx.tree.AddFolderNode(parentNode, info->name, recordNumber, info->created, 0,
                                   info->parent, deleted ? 1 : 0, 0);
        } else {
            DirectoryRow row;
            row.Name = info->name;
            row.self = recordNumber;
            row.parent = info->parent;
            row.date = info->created;
            row.Deleted = deleted;
            ctx.directories.rows.push_back(std::move(row));
        }
        return;
    }
    // A file has one name per hard link; the names of a file with many links continue in the
    // extension records its attribute list names. The first name is the row the listing reads
    // again from the record; every other link is a row that carries its name and size.
    std::vector<FileNameInfo> links =
        FileLinks(ctx.device, ctx.ScanParameters, ctx.mftRuns, rec, recordNumber);
    std::optional<FileNameInfo> primary = FindAnyFileName(rec, true);
    if (!primary && !links.empty()) primary = links.front();
    // The primary row keeps what was read here; the log leaves its name and size empty, and a
    // loaded log reads them again from the record.
    NtfsFileRow walked;
    walked.parentNumber = (primary ? *primary : *info).parent;
    walked.recordSector = recordSector;
    walked.date = (primary ? *primary : *info).created;
    if (primary) walked.name = CleanNtfsName(primary->name);
    walked.size = RecordFileSize(rec);
    if (FindDataAttribute(rec).kind == DataKind::None) {
        const SpreadData spread = ReadSpreadData(ctx.device, ctx.ScanParameters, ctx.mftRuns, rec);
        if (spread.runs.accepted) walked.size = spread.size;
    }
    walked.deleted = flags == NtfsFlagDeletedFile;
    walked.walked = true;
    const std::uint64_t size = walked.size;
    const bool deleted = walked.deleted;
    ctx.ntfsFiles.Add(std::move(walked));
    for (const FileNameInfo& link : links) {
        if (primary && link.parent == primary->parent && link.name == primary->name) continue;
        NtfsFileRow row;
        row.name = CleanNtfsName(link.name);
        if (row.name.empty()) continue;
        row.parentNumber = link.parent;
        row.recordSector = recordSector;
        row.date = link.created;
        row.size = size;
        row.nameCell = row.sizeCell = true;
        row.deleted = deleted;
        ctx.ntfsFiles.Add(std::move(row));
    }
}

// Every live folder's $I30 index names its children. A child whose record gave no item (it is
// unreadable, or was overwritten) is added from its index entry: a folder (placed, or left for
// the lost-folder phase), or a file row carrying the name and size the index records.
void AddIndexedChildren(SearchContext& ctx, WalkNotes& notes, std::stop_token stop) {
    constexpr std::uint64_t FirstUserRecord = 24; // 0..23 are the file system's own
    std::array<std::uint8_t, MftRecordSize> rec{};
    for (const auto& [folder, sector] : notes.folders) {
        if (stop.stop_requested()) return;
        rec.fill(0);
        if (!ctx.device.Read(sector, rec).Ok() || !HasFileSignature(rec)) continue;
        ApplyUpdateSequence(rec);
        for (const IndexedName& entry : ReadFolderIndex(ctx.device, ctx.ScanParameters, rec)) {
            // Only records the walk met (a corrupt entry may name any number).
            if (entry.record < FirstUserRecord || entry.record >= notes.records ||
                notes.IsNamed(entry.record))
                continue;
            if (entry.name.nameSpace == 2 || entry.name.parent != folder) continue;
            const std::string name = CleanNtfsName(entry.name.name);
            if (name.empty() || name == ".") continue;
            notes.Named(entry.record);
            if (entry.directory) {
                const TreeHandle parentNode =
                    folder == NtfsRootId ? ctx.tree.Root() : ctx.tree.FindNode(folder);
                if (parentNode != NoTreeNode) {
                    ctx.tree.AddFolderNode(parentNode, name, entry.record, entry.name.created, 0,
                                           static_cast<std::uint32_t>(folder), 0, 0);
                } else {
                    DirectoryRow row;
                    row.Name = name;
                    row.self = entry.record;
                    row.parent = folder;
                    row.date = entry.name.created;
                    ctx.directories.rows.push_back(std::move(row));
                }
                continue;
            }
            NtfsFileRow row;
            row.parentNumber = static_cast<std::uint32_t>(folder);
            row.recordSector = RecordSector(ctx.mftRuns, entry.record);
            row.name = name;
            row.size = entry.size;
            row.nameCell = row.sizeCell = true;
            row.date = entry.name.created;
            ctx.ntfsFiles.Add(std::move(row));
        }
    }
}

} // namespace

Outcome NtfsWalk(SearchContext& ctx, ScanObserver& observer, std::stop_token stop) {
    ctx.mftRuns = BuildMftRunList(ctx.device, ctx.ScanParameters);
    // Runs from a corrupt record may claim any length: the walk never reads past the partition,
    // nor beyond 2^32 records (record numbers are 32-bit). Records of a run that lies beyond the
    // end still count, so the numbers of later runs stay right.
    std::uint64_t end = ctx.selection.endSector;
    if (ctx.device.SectorCount() != 0) end = std::min(end, ctx.device.SectorCount());
    const auto readable = [end](const MftRun& run) {
        return run.startSector >= end ? 0 : std::min(run.lengthSectors, end - run.startSector);
    };
    constexpr std::uint64_t MaxRecords = 1ULL << 32;
    std::uint64_t total = 0;
    for (const MftRun& run : ctx.mftRuns) total += readable(run);
    ProgressBar bar;
    bar.SetProgressRange(0, total, static_cast<std::uint32_t>(MftWalkChunkSectors));
    std::vector<std::uint8_t> chunk(MftWalkChunkSectors * SectorSize);
    std::uint64_t recordNumber = 0;
    std::uint64_t done = 0;
    WalkNotes notes;
    Outcome outcome = Outcome::Completed;
    for (const MftRun& run : ctx.mftRuns) {
        if (stop.stop_requested()) {
            outcome = Outcome::Stopped;
            break;
        }
        const std::uint64_t length = readable(run);
        for (std::uint64_t j = 0; j < length && recordNumber < MaxRecords;
             j += MftWalkChunkSectors) {
            if (stop.stop_requested()) {
                outcome = Outcome::Stopped;
                break;
            }
            const std::uint64_t n = std::min(MftWalkChunkSectors, length - j) & ~1ULL;
            if (n == 0) break;
            MutableByteSpan buf(chunk.data(), n * SectorSize);
            const ReadResult r = ctx.device.Read(run.startSector + j, buf);
            // A medium that stopped answering ends the walk; what was found is kept.
            if (IsMediumGoneError(r.error)) {
                outcome = Outcome::DeviceError;
                break;
            }
            if (!r.Ok()) {
                // Find the records that can still be read one by one.
                for (std::uint64_t k = 0; k < n; k += 2) {
                    MutableByteSpan one(chunk.data() + k * SectorSize, MftRecordSize);
                    const ReadResult r1 = ctx.device.Read(run.startSector + j + k, one);
                    if (!r1.Ok()) std::fill(one.begin(), one.end(), 0);
                }
            }
            for (std::uint64_t k = 0; k < n; k += 2) {
                if (stop.stop_requested()) {
                    outcome = Outcome::Stopped;
                    break;
                }
                HandleRecord(ctx, MutableByteSpan(chunk.data() + k * SectorSize, MftRecordSize),
                             recordNumber, run.startSector + j + k, notes);
                ++recordNumber;
            }
            done += n;
            observer.OnSector(done, total);
            if (bar.StepProgress(0, total, done)) observer.OnProgress(0, bar);
            if (outcome == Outcome::Stopped) break;
        }
        if (outcome != Outcome::Completed) break;
        recordNumber += (run.lengthSectors - length) / 2;
        if (recordNumber >= MaxRecords) break;
    }
    notes.records = recordNumber;
    if (outcome == Outcome::Completed) AddIndexedChildren(ctx, notes, stop);
    const ResultTree::Node* root = ctx.tree.GetNode(ctx.tree.Root());
    if (ctx.tree.TreeNodeCount() > 0 && root && root->children.empty()) PlaceOrphanFolder(ctx);
    return outcome;
}

std::vector<NtfsListedFile> ReadNtfsFolderFiles(SearchContext& ctx, std::uint64_t self) {
    std::vector<NtfsListedFile> out;
    std::vector<std::size_t> indexes;
    const NtfsFileTable& table = ctx.ntfsFiles;
    if (self == OrphanSelfId) {
        // Files whose parent folder was never found (its record reused or wiped) would be
        // reachable from no folder: the orphan folder lists them.
        for (std::uint32_t parent : table.Parents())
            if (parent != NtfsRootId && parent != OrphanSelfId &&
                ctx.tree.FindNode(parent) == NoTreeNode) {
                const auto rows = table.RowsOf(parent);
                indexes.insert(indexes.end(), rows.begin(), rows.end());
            }
        std::sort(indexes.begin(), indexes.end());
    } else if (self <= 0xFFFFFFFFu) {
        indexes = table.RowsOf(static_cast<std::uint32_t>(self));
    }
    std::array<std::uint8_t, MftRecordSize> rec{};
    for (std::size_t index : indexes) {
        if (ctx.CancelRequested.load()) break;
        const NtfsFileRow& row = table[index];
        NtfsListedFile f;
        f.recordSector = row.recordSector;
        f.parent = row.parentNumber;
        if (row.HasNameAndSizeCells()) {
            f.name = row.name;
            f.size = row.size;
            f.created = row.date;
            f.deleted = row.deleted;
        } else if (row.walked) {
            f.name = CleanNtfsName(row.name);
            f.size = row.size;
            f.created = row.date;
            f.deleted = row.deleted;
        } else {
            rec.fill(0);
            const ReadResult r = ctx.device.Read(row.recordSector, rec);
            if (!r.Ok()) continue;
            ApplyUpdateSequence(rec);
            if (auto named = FindAnyFileName(rec, true)) {
                f.name = CleanNtfsName(named->name);
                f.created = named->created;
            }
            f.size = RecordFileSize(rec);
            f.deleted = RecordFlags(rec) == NtfsFlagDeletedFile;
        }
        if (f.name.empty()) continue;
        out.push_back(std::move(f));
    }
    return out;
}

ListingRow NtfsListingRow(const NtfsListedFile& f) {
    ListingRow r;
    r.Name = f.name;
    r.SetNtfsStamp(f.created);
    r.selfCluster = f.recordSector;
    r.parentCluster = static_cast<std::uint32_t>(f.parent);
    r.hasParentCluster = true;
    r.hasTreeItem = true; // "0": a file has no tree item
    r.deleted = f.deleted;
    r.sizeBytes = f.size;
    r.locator = f.recordSector;
    return r;
}

void ListNtfsFolder(SearchContext& ctx, std::uint64_t self, FolderListing& listing) {
    for (const NtfsListedFile& f : ReadNtfsFolderFiles(ctx, self))
        listing.AddFileRow(NtfsListingRow(f));
}

} // namespace vos
