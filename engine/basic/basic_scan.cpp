#include "engine/basic/basic_scan.h"

#include <cstdio>

#include "engine/fs/fat/fat_recovery.h"
#include "engine/fs/fat/lost_directories.h"
#include "engine/fs/ntfs/ntfs_recovery.h"
#include "engine/partitions/boot_record.h"
#include "engine/text/basic_messages.h"

namespace vos {

BasicScanReport RunBasicScan(SearchContext& ctx, ScanObserver& observer, std::stop_token stop) {
    BasicScanReport report;
    ctx.Reset();
    ctx.ScanParameters = PartitionParams{};
    observer.OnStatus(StatusValidatingPartition);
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
    if (ctx.directories.rows.empty() && ctx.tree.TreeNodeCount() > 0) return;
    AssembleFolderTree(ctx, observer);
    ctx.tree.EnsureRoot();
}

} // namespace vos
