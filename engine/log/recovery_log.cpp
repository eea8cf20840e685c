/*
 * Turns a finished search into a log document, puts a loaded document's results back into a
 * search, and opens a log file against the drives now attached. DescribeLogDrive matches a device
 * path to a listed disk or volume, and BuildRecoveryLogDocument combines those facts with the
 * search context. OpenRecoveryLog uses the reader in its required order: head, then drive block,
 * then body. Between those steps it checks the mode against the calling dialog and finds the
 * logged drive by its texts, asking the user when a drive letter or disk number has changed. Only
 * after the body is read does it open the device, check the logged parameters against its size and
 * rebuild a Basic log's results.
 */
#include "engine/log/recovery_log.h"

#include <filesystem>

#include "engine/core/text_parse.h"
#include "engine/log/log_checks.h"
#include "engine/recovery/exfat/exfat_recovery.h"
#include "engine/recovery/file_system_readers.h"
#include "engine/text/basic_messages.h"
#include "engine/text/log_messages.h"

namespace vos {
namespace {

// Both sides of a comparison go through this, so different spellings of one path match; when
// canonicalising fails, the path is compared as given.
std::string Canonical(const std::string& path) {
    std::error_code ec;
    const auto p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

// Disk identities are compared without the blanks that pad a line, and nothing else.
std::string TrimLine(std::string_view s) {
    return std::string(Trim(s, LineBlanks));
}

// The part before (or after) the last "|" of a list text.
std::string BeforeLastBar(const std::string& s) {
    // For "vol|2048", BeforeLastBar gives "vol" and AfterLastBar gives "2048"; a text with no bar
    // is returned whole by both.
    const auto bar = s.rfind('|');
    return bar == std::string::npos ? s : s.substr(0, bar);
}
std::string AfterLastBar(const std::string& s) {
    const auto bar = s.rfind('|');
    return bar == std::string::npos ? s : s.substr(bar + 1);
}

} // namespace

// Disks are searched before volumes, and the first whose canonical path matches wins.
std::optional<LogDriveFacts> DescribeLogDrive(const DriveContext& drives, const std::string& device,
                                              const PartitionSelection& selection) {
    const std::string wanted = Canonical(device);
    for (const DiskRecord& d : drives.disks) {
        if (Canonical(d.info.Path) != wanted) continue;
        LogDriveFacts f;
        f.selectionKind = "Hard Disk";
        // The PHY form always logs 0 as its volume end sector.
        f.drive = {LogTagPhysical, DiskSignatureText(d.info),
                   static_cast<std::uint16_t>(d.info.Number), 0};
        f.propertiesStartSector = selection.startSector;
        f.propertiesEndSector = selection.endSector;
        // A partition of the disk is logged with its own range; the whole disk with 0 and its size.
        for (int i = 0; i < d.partitions.PartitionCount; ++i) {
            const auto& e = d.partitions.Entries[static_cast<std::size_t>(i)];
            // The loop does not stop at a match; any partition entry starting at the selection's
            // first sector makes the kind "part".
            if (e.StartSector == selection.startSector) f.selectionKind = "part";
        }
        return f;
    }
    for (const VolumeRecord& v : drives.volumes) {
        if (Canonical(v.info.VolumePath) != wanted) continue;
        LogDriveFacts f;
        f.selectionKind = "Logical";
        // A size text that does not parse logs the volume as ending at sector 0.
        const std::uint64_t total =
            ParseUnsigned<std::uint64_t>(v.info.TotalSectorsText).value_or(0);
        f.drive = {LogTagLogical, v.info.VolumePath, 0, total};
        f.propertiesStartSector = 0;
        f.propertiesEndSector = total;
        return f;
    }
    return std::nullopt;
}

RecoveryLogDocument BuildRecoveryLogDocument(const SearchContext& ctx, const LogDriveFacts& facts,
                                             std::uint32_t mode) {
    RecoveryLogDocument d;
    d.selectionKind = facts.selectionKind;
    d.selectionIdentity = facts.drive.identity;
    d.mode = mode;
    d.drive = facts.drive;
    d.diskIndexCopy = facts.drive.diskIndex;
    d.selectionFlag = 0;
    d.fileSystem = FileSystemName(ctx.FileSystem());
    d.searchMode = mode == LogModeDeep ? "Deep Search" : "Basic Search";
    d.startSector = ctx.selection.startSector;
    d.endSector = ctx.selection.endSector;
    d.propertiesStartSector = facts.propertiesStartSector;
    d.propertiesEndSector = facts.propertiesEndSector;
    d.params = ctx.ScanParameters;
    d.scanParams = ctx.ScanParameters;
    d.scanFileSystem = FileSystemName(ctx.FileSystem());
    d.nodeCount = ctx.tree.NodeCount();

    // The tree in pre-order: a node, its subtree, then its next sibling.
    d.outline.push_back({0, RootNodeText, std::nullopt});
    struct Item {
        TreeHandle h;
        int depth;
    };
    std::vector<Item> stack;
    // Children are pushed in reverse so the first child is popped first; for children A, B, C, A's
    // whole subtree is emitted before B.
    if (const auto* root = ctx.tree.GetNode(ctx.tree.Root()))
        for (auto it = root->children.rbegin(); it != root->children.rend(); ++it)
            stack.push_back({*it, 1});
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const ResultTree::Node* node = ctx.tree.GetNode(item.h);
        // A handle that no longer resolves is dropped together with its subtree, since its
        // children are never pushed.
        if (!node) continue;
        LogOutlineNode n{item.depth, node->text, std::nullopt};
        // Only folder nodes carry a record; the others are written with the all-zero record.
        if (const FolderNode* f = ctx.tree.Folder(item.h))
            n.record = LogNodeRecord{f->Name, f->self,    f->parent,       f->date,
                                     f->time, f->Deleted, f->Cluster0Start};
        d.outline.push_back(std::move(n));
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back({*it, item.depth + 1});
    }
    // Only the first six cells of each NTFS file row are logged.
    if (ctx.IsNtfs())
        for (std::size_t i = 0; i < ctx.ntfsFiles.size(); ++i) {
            const auto cells = ctx.ntfsFiles.Cells(i);
            d.ntfsRows.push_back(
                LogNtfsRow{cells[0], cells[1], cells[2], cells[3], cells[4], cells[5]});
        }
    return d;
}

void RestoreSearchResults(const RecoveryLogDocument& doc, SearchContext& ctx) {
    // The reset comes first so nothing of an earlier search mixes with the logged results.
    ctx.Reset();
    ctx.ScanParameters = doc.scanParams;
    for (const auto& cells : doc.ntfsRows) {
        NtfsFileRow r;
        std::uint64_t parent = 0, sector = 0;
        ParseNtfsSectorCell(cells[0], parent, sector);
        // The logged parent number keeps only its low 32 bits.
        r.parentNumber = static_cast<std::uint32_t>(parent);
        r.recordSector = sector;
        r.name = cells[1];
        r.nameCell = !r.name.empty();
        r.sizeCell = !cells[2].empty();
        r.size = ParseLeadingUnsigned(cells[2]);
        r.date = ParseLeadingUnsigned(cells[3]);
        // A size text that reads back exactly, as with "1024", and an empty fifth cell need no
        // copy. Any other text is kept as logged so it can be shown unchanged.
        const bool plainCells =
            cells[4].empty() && (!r.sizeCell || std::to_string(r.size) == cells[2]);
        const std::size_t index = ctx.ntfsFiles.Add(std::move(r));
        // NoRow means the table did not take the row, so there is nothing to attach the texts to.
        if (index != NtfsFileTable::NoRow && !plainCells)
            ctx.ntfsFiles.SetLoggedCells(index, cells[2], cells[4]);
    }
    // File-system preparation runs before the folder tree is rebuilt.
    if (ctx.IsFat()) ctx.PrepareFat();
    // An exFAT log keeps the tree; the files are read again from the medium's own directories.
    if (ctx.IsExfat()) PrepareExfat(ctx);

    // Depth d hangs under the node last placed at depth d - 1; a line deeper than one more than
    // the last is taken as one deeper (a malformed outline never leaves the tree).
    const TreeHandle root = ctx.tree.EnsureRoot();
    std::vector<TreeHandle> path{root};
    bool expanded = false;
    for (std::size_t i = 1; i < doc.outline.size(); ++i) {
        const LogOutlineNode& n = doc.outline[i];
        // A depth of 0 or less is placed under "Root". With path [root, A], a node of depth 5 is
        // capped to 2 and hangs under A.
        std::size_t depth = static_cast<std::size_t>(std::max(n.depth, 1));
        if (depth > path.size()) depth = path.size();
        // A node without a record becomes a folder with an empty name and zero fields.
        const LogNodeRecord rec = n.record.value_or(LogNodeRecord{});
        const TreeHandle h =
            ctx.tree.AddFolderNode(path[depth - 1], rec.name, rec.self, rec.date, rec.time,
                                   rec.parent, rec.deleted, rec.cluster0Start, true);
        // Entries deeper than this node are dropped, and the new node becomes the parent for depth
        // + 1. For depths 1, 2, 1 the path goes from [root, X] to [root, X, Y] and then to [root,
        // Z].
        path.resize(depth);
        path.push_back(h);
        // The root is expanded once, and only when at least one node was placed.
        if (!expanded) {
            ctx.tree.Expand(root);
            expanded = true;
        }
    }
    // The index is rebuilt once, after every node has been added.
    ctx.tree.RebuildIndex();
}

LogLoadResult OpenRecoveryLog(const std::filesystem::path& path, std::optional<SearchKind> dialog,
                              const DriveContext& drives, UserPrompts& prompts,
                              const SourceOpener& open, OpenedRecoveryLog& out) {
    // An unreadable file gives CannotOpen and shows no message.
    auto reader = RecoveryLogReader::Open(path);
    if (!reader) return LogLoadResult::CannotOpen;
    RecoveryLogDocument& doc = out.doc;
    // The document is cleared so fields of an earlier load cannot remain.
    doc = {};
    const auto head = reader->ReadHead(doc);
    if (head == RecoveryLogReader::HeadResult::BadMagic) {
        prompts.ShowMessage(MsgLogInvalidSelectDrive);
        return LogLoadResult::Invalid;
    }
    if (head == RecoveryLogReader::HeadResult::Truncated) {
        prompts.ShowMessage(MsgLogCorrupted);
        return LogLoadResult::Corrupt;
    }
    // A mode other than Basic or Deep is reported with the media-moved message.
    if (doc.mode != LogModeBasic && doc.mode != LogModeDeep) {
        prompts.ShowMessage(MsgLogMediaMoved);
        return LogLoadResult::MediaMoved;
    }
    // With no dialog, both questions are skipped. A Yes returns at once, before the drive block is
    // read, leaving the load to the other dialog.
    if (dialog == SearchKind::Basic && doc.mode == LogModeDeep)
        return prompts.AskYesNo(MsgLogSwitchToDeep) ? LogLoadResult::OtherMode
                                                    : LogLoadResult::Declined;
    if (dialog == SearchKind::Deep && doc.mode == LogModeBasic)
        return prompts.AskYesNo(MsgLogSwitchToBasic) ? LogLoadResult::OtherMode
                                                     : LogLoadResult::Declined;

    if (!reader->ReadDriveBlock(doc)) {
        prompts.ShowMessage(MsgLogCorrupted);
        return LogLoadResult::Corrupt;
    }
    // The drive: compared by its texts only, never by reading it.
    const bool volumeKind = doc.selectionKind == "Logical" || doc.selectionKind == "Recognised";
    if (volumeKind && doc.drive.tag == LogTagLogical) {
        // A volume entry reads "path|endSector", so an exact match keeps the logged path.
        const std::string logged =
            doc.drive.identity + "|" + std::to_string(doc.drive.volumeEndSector);
        std::string chosen;
        for (const auto& v : drives.LogicalVolumeList)
            if (v == logged) chosen = doc.drive.identity;
        if (chosen.empty()) {
            // Failing an exact match, only the first volume with the same end sector is offered.
            // No ends the load as Declined, and Yes takes that volume's path.
            for (const auto& v : drives.LogicalVolumeList) {
                if (AfterLastBar(v) != std::to_string(doc.drive.volumeEndSector)) continue;
                const std::string now = BeforeLastBar(v);
                if (!prompts.AskYesNo(std::string(MsgLogLetterChangedStart) + doc.drive.identity +
                                      MsgLogLetterChangedMiddle + now + MsgLogChangedEnd))
                    return LogLoadResult::Declined;
                chosen = now;
                break;
            }
        }
        if (chosen.empty()) {
            prompts.ShowMessage(MsgLogMediaMoved);
            return LogLoadResult::MediaMoved;
        }
        out.devicePath = chosen;
    } else {
        // An exact match of the trimmed signature keeps the logged disk index.
        const std::string logged = TrimLine(doc.drive.identity);
        int number = -1;
        for (const auto& s : drives.DiskSignatures)
            if (TrimLine(s) == logged) number = doc.drive.diskIndex;
        if (number < 0) {
            for (const auto& s : drives.DiskSignatures) {
                // Failing that, the first signature agreeing before its last bar is offered, with
                // the logged number after the bar shown against the current one.
                if (BeforeLastBar(TrimLine(s)) != BeforeLastBar(logged)) continue;
                // A signature ends in its disk's number; one that does not names no disk.
                const std::optional<int> parsed = ParseUnsigned<int>(AfterLastBar(TrimLine(s)));
                if (!parsed) continue;
                const int now = *parsed;
                if (!prompts.AskYesNo(std::string(MsgLogDiskChangedStart) + AfterLastBar(logged) +
                                      MsgLogDiskChangedMiddle + std::to_string(now) +
                                      MsgLogChangedEnd))
                    return LogLoadResult::Declined;
                number = now;
                break;
            }
        }
        // The number must index a non-empty entry of PhysicalDrivePaths, or the drive counts as
        // not attached.
        if (number < 0 || number >= static_cast<int>(drives.PhysicalDrivePaths.size()) ||
            drives.PhysicalDrivePaths[static_cast<std::size_t>(number)].empty()) {
            prompts.ShowMessage(MsgLogMediaMoved);
            return LogLoadResult::MediaMoved;
        }
        out.diskNumber = number;
        out.devicePath = drives.PhysicalDrivePaths[static_cast<std::size_t>(number)];
    }

    // A failed body read is only remembered here. A Basic log's folders read before the error are
    // still restored below.
    const bool complete = reader->ReadBody(doc);
    int error = 0;
    // When the open fails, the device is null, so both the parameter check and the restore are
    // skipped.
    out.device = open(out.devicePath, error);
    // Nothing the log says is walked before it has been checked against the medium.
    if (out.device) {
        // A non-empty text names what the log gets wrong for this medium; the load then stops
        // before anything is restored.
        const std::string problem = CheckLoggedParameters(doc, out.device->SectorCount());
        if (!problem.empty()) {
            out.problem = problem;
            prompts.ShowMessage(MsgLogCorrupted);
            return LogLoadResult::Corrupt;
        }
    }
    // Only a Basic log is rebuilt here, using the logged file system and sector range; a Deep log
    // leaves `context` empty.
    if (out.device && !doc.IsDeep()) {
        // Folders read before a damaged part of the file stay in the tree.
        out.context =
            std::make_unique<SearchContext>(*out.device,
                                            PartitionSelection{LoggedFileSystem(doc.scanFileSystem),
                                                               doc.startSector, doc.endSector},
                                            MakeFileSystemReader);
        RestoreSearchResults(doc, *out.context);
    }
    // An incomplete body is reported Corrupt even though the partial Basic results stay in
    // out.context.
    if (!complete) {
        prompts.ShowMessage(MsgLogCorrupted);
        return LogLoadResult::Corrupt;
    }
    // A complete log whose drive could not be opened ends here.
    if (!out.device) return LogLoadResult::DeviceUnreadable;
    prompts.ShowMessage(MsgLogLoaded);
    return LogLoadResult::Loaded;
}

} // namespace vos
