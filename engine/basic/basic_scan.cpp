#include "engine/basic/basic_scan.h"

#include <cstdio>

#include "engine/basic/exfat_recovery.h"
#include "engine/basic/fat_recovery.h"
#include "engine/basic/lost_directories.h"
#include "engine/basic/messages.h"
#include "engine/basic/ntfs_recovery.h"
#include "engine/partitions/boot_record.h"

namespace vos {

namespace {

// exFAT needs no directory table: the walk reads the tree from the root, deleted folders
// included, and places it whole.
BasicScanReport RunExfatScan(SearchContext& ctx, ScanObserver& observer, std::stop_token stop) {
    BasicScanReport report;
    if (!PrepareExfat(ctx, stop)) {
        observer.OnMessage(MsgUnableToCalculateParams);
        report.result = BasicScanResult::NoParameters;
        ctx.tree.EnsureRoot();
        return report;
    }
    ctx.ScanParameters = ExfatPartitionParams(ctx.exfat->Boot(), ctx.selection.startSector);
    const Outcome outcome = ExfatWalk(ctx, observer, stop);
    ctx.tree.EnsureRoot();
    ctx.tree.Expand(ctx.tree.Root());
    report.result =
        outcome == Outcome::Stopped ? BasicScanResult::Stopped : BasicScanResult::Completed;
    return report;
}

} // namespace

BasicScanReport RunBasicScan(SearchContext& ctx, ScanObserver& observer, std::stop_token stop) {
    BasicScanReport report;
    ctx.Reset();
    ctx.ScanParameters = PartitionParams{};
    observer.OnStatus(StatusValidatingPartition);
    if (ctx.IsExfat()) return RunExfatScan(ctx, observer, stop);
    if (!ctx.IsFat() && !ctx.IsNtfs()) {
        report.result = BasicScanResult::Unsupported;
        ctx.tree.EnsureRoot();
        return report;
    }
    PartitionParams params;
    bool ok = ReadBootRecord(ctx.device, ctx.selection, params);
    if (!ok && ctx.IsFat()) {
        params = PartitionParams{};
        observer.OnStatus(StatusCalculatingParams);
        ok = EstimateFatParams(ctx.device, ctx.selection, params, observer, stop);
        report.estimated = ok;
    }
    if (!ok || params.SPC == 0) {
        observer.OnMessage(MsgUnableToCalculateParams);
        report.result = BasicScanResult::NoParameters;
        ctx.tree.EnsureRoot();
        return report;
    }
    ctx.ScanParameters = params;
    Outcome outcome;
    if (ctx.IsFat()) {
        ctx.PrepareFat();
        char text[64];
        std::snprintf(text, sizeof text, StatusSectorsScannedFormat,
                      static_cast<unsigned long long>(ctx.selection.endSector));
        observer.OnStatus(text);
        outcome = DotEntryScan(ctx, observer, stop);
    } else {
        ctx.tree.Clear();
        ctx.tree.EnsureRoot();
        outcome = NtfsWalk(ctx, observer, stop);
    }
    AssembleFolderTree(ctx, observer);
    ctx.tree.EnsureRoot();
    ctx.tree.Expand(ctx.tree.Root());
    report.result =
        outcome == Outcome::Stopped ? BasicScanResult::Stopped : BasicScanResult::Completed;
    return report;
}

void StopBasicScan(SearchContext& ctx, ScanObserver& observer) {
    if (ctx.IsExfat()) {
        ctx.tree.EnsureRoot();
        return;
    }
    if (ctx.directories.rows.empty() && ctx.tree.TreeNodeCount() > 0) return;
    AssembleFolderTree(ctx, observer);
    ctx.tree.EnsureRoot();
}

void FillFolderListing(SearchContext& ctx, TreeHandle node, FolderListing& listing) {
    listing.Clear();
    const ResultTree::Node* n = ctx.tree.GetNode(node);
    if (!n) return;
    const FolderNode* folder = ctx.tree.Folder(node);
    const bool folderDeleted = folder && folder->Deleted == 1;
    const bool severalFileSystems = ctx.SelectFileSystem && ctx.IsFat();
    if (severalFileSystems && folder) ctx.SelectFileSystem(folder->Cluster0Start);
    if (folder && ctx.IsFat() && !n->children.empty()) NameChildFolders(ctx, node, true);
    for (TreeHandle child : n->children)
        if (const FolderNode* f = ctx.tree.Folder(child))
            listing.AddFolderRow(*f, folderDeleted, ctx.IsNtfs());
    // The FAT orphan folder has no directory to read.
    if (folder && folder->self == OrphanSelfId && ctx.IsFat()) return;
    if (severalFileSystems && !folder) {
        // "Root" of a Deep FAT result lists the root directory of every file system found; each
        // row remembers its file system so that opening or saving it reads the right one.
        for (std::uint64_t start : ctx.fileSystemStarts) {
            ctx.SelectFileSystem(start);
            for (const FatFileEntry& e : ReadFatFolderFiles(ctx, FatRootId)) {
                ListingRow row = FatListingRow(e);
                row.cluster0Start = start;
                listing.AddFileRow(std::move(row));
            }
        }
    } else if (ctx.IsFat()) {
        const std::uint64_t self = folder ? folder->self : FatRootId;
        std::vector<FatFileEntry> files = ReadFatFolderFiles(ctx, self);
        for (const FatFileEntry& e : files) {
            ListingRow row = FatListingRow(e);
            row.deleted = row.deleted || folderDeleted;
            if (severalFileSystems) row.cluster0Start = folder->Cluster0Start;
            listing.AddFileRow(std::move(row));
        }
    } else if (ctx.IsExfat()) {
        for (ListingRow row : ExfatFolderFiles(ctx, folder ? folder->self : 0)) {
            row.deleted = row.deleted || folderDeleted;
            listing.AddFileRow(std::move(row));
        }
    } else if (ctx.IsNtfs()) {
        const std::uint64_t self = folder ? folder->self : NtfsRootId;
        for (const NtfsListedFile& f : ReadNtfsFolderFiles(ctx, self)) {
            ListingRow row = NtfsListingRow(f);
            row.deleted = row.deleted || folderDeleted;
            listing.AddFileRow(std::move(row));
        }
    }
}

} // namespace vos
