/*
 * Runs a Basic search on one partition. exFAT goes straight to its own walk. FAT and NTFS first
 * need partition parameters from the boot record, which FAT may estimate instead. Then a FAT
 * dot-entry scan or an NTFS walk fills the context, and AssembleFolderTree builds the result tree
 * from it. Every exit ensures the root node exists, so the views always find a root. StopBasicScan
 * repeats the assembly after a stop, except for exFAT, whose walk places the tree itself.
 */
#include "engine/basic/basic_scan.h"

#include <fmt/format.h>
#include <string>

#include "engine/carving/carving_engine.h"
#include "engine/core/careful_read.h"
#include "engine/partitions/boot_record.h"
#include "engine/recovery/exfat/exfat_recovery.h"
#include "engine/recovery/fat/fat_recovery.h"
#include "engine/recovery/fat/lost_directories.h"
#include "engine/recovery/ntfs/ntfs_recovery.h"
#include "engine/text/basic_messages.h"

namespace vos {

namespace {

// exFAT needs no directory table: the walk reads the tree from the root, deleted folders
// included, and places it whole.
BasicScanReport RunExfatScan(SearchContext& ctx, ScanObserver& observer, std::stop_token stop) {
    BasicScanReport report;
    // If preparation fails, the result is NoParameters with only the root. ScanParameters keeps
    // the empty value RunBasicScan set.
    if (!PrepareExfat(ctx, stop)) {
        observer.OnMessage(MsgUnableToCalculateParams);
        report.result = BasicScanResult::NoParameters;
        ctx.tree.EnsureRoot();
        return report;
    }
    // The parameters come from the exFAT boot sector and the partition's start sector, and are set
    // before the walk.
    ctx.ScanParameters = ExfatPartitionParams(ctx.exfat->Boot(), ctx.selection.startSector);
    const Outcome outcome = ExfatWalk(ctx, observer, stop);
    ctx.tree.EnsureRoot();
    ctx.tree.Expand(ctx.tree.Root());
    report.result =
        outcome == Outcome::Stopped ? BasicScanResult::Stopped : BasicScanResult::Completed;
    return report;
}

} // namespace

void ReportMediaRemoved(ScanObserver& observer) {
    observer.OnMessage(std::string(MsgMediaRemovedHeading) + "\n" + MsgMediaRemovedText + "\n" +
                       MsgMediaRemovedAdvice);
}

BasicScanReport RunBasicScan(SearchContext& ctx, ScanObserver& observer, std::stop_token stop) {
    BasicScanReport report;
    // The context is emptied before any check, so a reused context carries nothing over from an
    // earlier scan.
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
        // The fields are reset so that a partial boot-record read leaves nothing stale for the
        // estimate.
        params = PartitionParams{};
        observer.OnStatus(StatusCalculatingParams);
        ok = EstimateFatParams(ctx.device, ctx.selection, params, observer, stop);
        report.estimated = ok;
    }
    // The medium is probed only when no layout was found. This tells a removed medium apart from
    // an unusable layout.
    if (!ok && !MediumStillAnswers(ctx.device, ctx.selection.startSector)) {
        ReportMediaRemoved(observer);
        report.result = BasicScanResult::MediaRemoved;
        ctx.tree.EnsureRoot();
        return report;
    }
    // A zero SPC from either source is treated as having no layout.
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
        observer.OnStatus(fmt::format(StatusSectorsScannedFormat, ctx.selection.endSector));
        outcome = DotEntryScan(ctx, observer, stop);
    } else {
        // The NTFS path clears the tree itself, while FAT gets it ready through PrepareFat.
        ctx.tree.Clear();
        ctx.tree.EnsureRoot();
        outcome = NtfsWalk(ctx, observer, stop);
    }
    // Assembly runs even after a stop, so a stopped scan still reports what it found.
    AssembleFolderTree(ctx, observer);
    ctx.tree.EnsureRoot();
    ctx.tree.Expand(ctx.tree.Root());
    // Reads failed since the last one that worked: make sure the medium still answers before
    // calling the scan complete.
    const bool failing = ctx.device.Faults() && ctx.device.Faults()->FailuresSinceGood() > 0;
    if (failing) MediumStillAnswers(ctx.device, ctx.selection.startSector);
    // A device error or a gone medium outranks a user stop.
    if (outcome == Outcome::DeviceError || MediumGone(ctx.device)) {
        ReportMediaRemoved(observer);
        report.result = BasicScanResult::MediaRemoved;
        return report;
    }
    report.result =
        outcome == Outcome::Stopped ? BasicScanResult::Stopped : BasicScanResult::Completed;
    return report;
}

void StopBasicScan(SearchContext& ctx, ScanObserver& observer) {
    if (ctx.IsExfat()) {
        ctx.tree.EnsureRoot();
        return;
    }
    // If the directory table is empty but the tree already has nodes, nothing is assembled again.
    if (ctx.directories.rows.empty() && ctx.tree.TreeNodeCount() > 0) return;
    AssembleFolderTree(ctx, observer);
    ctx.tree.EnsureRoot();
}

} // namespace vos
