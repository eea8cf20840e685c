// vosterine deep DEVICE --fs FAT12|FAT16|FAT32|NTFS|exFAT [--partition N | --start S --end E]
// [--list] [--save DEST] [--on-conflict rename|skip|overwrite] [--json]: searches a sector range
// for FAT boot sectors and directories, exFAT boot regions and entry sets, or NTFS file records,
// wherever they lie (a destroyed boot sector, a reformatted card), rebuilds their folder trees,
// lists and saves them.
#include <cstdio>
#include <iostream>

#include "cli/command.h"
#include "cli/common.h"
#include "cli/result_views.h"
#include "engine/carving/carving_engine.h"
#include "engine/deep/deep_search.h"

namespace vos::cli {
namespace {

struct DeepArgs {
    std::string device;
    SelectionOptions selection;
    bool list = false;
    std::string save;
    std::string saveLog;
    std::string onConflict = "rename";
    bool includeSystem = false;
    bool json = false;
};

const char* ResultText(DeepScanResult r) {
    switch (r) {
    case DeepScanResult::Completed:
        return "completed";
    case DeepScanResult::Stopped:
        return "stopped";
    case DeepScanResult::NothingFound:
        return "nothing found";
    case DeepScanResult::Unsupported:
        return "unsupported file system";
    case DeepScanResult::MediaRemoved:
        return "media removed";
    }
    return "";
}

Json FileSystemsJson(const DeepSearch& deep) {
    Json rows = Json::array();
    for (const FatFileSystemRow& row : deep.fat.fileSystems) {
        Json j;
        const auto cells = row.Cells();
        for (std::size_t i = 0; i < cells.size(); ++i)
            j[FatFileSystemRow::Headings()[i]] = cells[i];
        rows.push_back(j);
    }
    return rows;
}

int RunDeep(const DeepArgs& args) {
    const ConflictPolicy policy = ConflictPolicyNamed(args.onConflict);
    if (!args.save.empty()) CheckDestinationOrThrow(args.save, args.device);
    auto disk = OpenMedium(args.device);
    DeepScanRequest request;
    request.fileSystem = args.selection.fileSystem;
    int number = 0;
    if (args.selection.partition == 0 && !args.selection.start && !args.selection.end) {
        // The whole disk, from sector 0.
        request.startSector = 0;
        request.endSector = disk->SectorCount();
    } else {
        const ResolvedPartition part = ResolvePartition(*disk, args.selection, false);
        request.startSector = part.selection.startSector;
        request.endSector = part.selection.endSector;
        number = part.number;
    }
    // The partitions of the disk behind the scan, as the recovery log records them.
    DiskPartitionList list;
    WalkPartitionTable(*disk, disk->SectorCount(), list);
    // A partition is its own drive; a range or the whole disk is read as the disk, whose NTFS
    // cluster 0 is taken at its first partition.
    request.driveStartSector = number > 0                ? request.startSector
                               : list.PartitionCount > 0 ? list.Entries[0].StartSector
                                                         : 0;
    request.driveEndSector = number > 0 ? request.endSector : disk->SectorCount();

    DeepSearch deep(*disk, request);
    {
        std::vector<std::uint64_t> starts, ends;
        for (int i = 0; i < list.PartitionCount; ++i) {
            starts.push_back(list.Entries[static_cast<std::size_t>(i)].StartSector);
            ends.push_back(list.Entries[static_cast<std::size_t>(i)].EndSector);
        }
        deep.drives.AppendDiskPartitions(0, starts, ends, disk->SectorCount());
    }
    InterruptWatcher watcher;
    DeepScanResult result;
    {
        TerminalProgress progress;
        std::stop_source stop;
        watcher.OnInterrupt([&stop] { stop.request_stop(); });
        result = deep.Run(progress, stop.get_token());
        watcher.OnInterrupt({});
        progress.Finish();
    }

    Json out = {{"device", args.device},
                {"fileSystem", request.fileSystem},
                {"start", request.startSector},
                {"end", request.endSector}};
    if (number > 0) out["partition"] = number;
    out["result"] = ResultText(result);
    if (result == DeepScanResult::MediaRemoved) {
        out["message"] = std::string(MsgMediaRemovedHeading) + " " + MsgMediaRemovedText;
        std::cerr << MsgMediaRemovedHeading << "\n" << MsgMediaRemovedText << "\n";
    }
    if (deep.IsFat() || deep.IsExfat()) {
        out["foundFileSystems"] = deep.FoundFileSystemCount();
        out["fileSystems"] = FileSystemsJson(deep);
    } else {
        out["records"] = deep.ntfs.records;
        out["clusterSectors"] = deep.ctx.ScanParameters.SPC;
    }

    int code = result == DeepScanResult::Completed ? ExitOk : ExitNothing;
    if (!args.json) {
        std::printf("Deep search of %s as %s, sectors %llu to %llu (%s)\n", args.device.c_str(),
                    request.fileSystem.c_str(),
                    static_cast<unsigned long long>(request.startSector),
                    static_cast<unsigned long long>(request.endSector), ResultText(result));
        if (deep.IsFat() || deep.IsExfat())
            for (std::size_t i = 0; i < deep.fat.fileSystems.size(); ++i) {
                const FatFileSystemRow& row = deep.fat.fileSystems[i];
                std::printf("File system %zu: %s, %llu sectors per cluster, cluster 0 at sector "
                            "%llu, %s\n",
                            i + 1, row.PartType.c_str(),
                            static_cast<unsigned long long>(row.SPC.value_or(0)),
                            static_cast<unsigned long long>(row.Cluster0Start.value_or(0)),
                            row.ReserveSectors ? "from its boot sector"
                                               : "inferred from its folders");
            }
        PrintTree(deep.ctx);
        if (args.list) PrintListings(deep.ctx);
    } else {
        out["tree"] = FolderJson(deep.ctx, deep.ctx.tree.Root(), args.list, false);
    }
    // A stopped scan shows what it found; nothing is saved from it. A log that cannot be
    // written says so but does not cancel the save.
    const bool saveable = code == ExitOk;
    // The log of what was found, after a completed or a stopped scan.
    if (!args.saveLog.empty() && result != DeepScanResult::Unsupported) {
        const int logged = SaveLogOfResults(deep, args.device, args.saveLog, args.json, out);
        if (logged != ExitOk && code == ExitOk) code = logged;
    }
    if (!args.save.empty() && saveable) {
        deep.ctx.includeSystemFiles = args.includeSystem;
        const int saved = SaveResults(deep.ctx, args.save, policy, args.json, watcher, out);
        if (saved != ExitOk) code = saved;
    }
    if (args.json) PrintJson(out);
    return code;
}

const CommandRegistration registration(45, [](CLI::App& app, int& exitCode) {
    auto args = std::make_shared<DeepArgs>();
    auto* cmd = app.add_subcommand(
        "deep", "search a sector range for FAT folders, exFAT entry sets or NTFS file records "
                "wherever they lie "
                "and rebuild their folder trees (destroyed boot sectors, reformatted cards)");
    cmd->add_option("DEVICE", args->device, "device or disk image")->required();
    AddSelectionOptions(*cmd, args->selection);
    cmd->get_option("--fs")->required();
    cmd->add_flag("--list", args->list, "list the files of every folder");
    cmd->add_option("--save", args->save, "write every recovered folder and file below DEST");
    cmd->add_option("--on-conflict", args->onConflict,
                    "when a saved name exists: rename, skip or overwrite")
        ->check(CLI::IsMember({"rename", "skip", "overwrite"}));
    cmd->add_option("--save-log", args->saveLog,
                    "write the recovery log (index of recovered files and folders) to FILE.VKD");
    cmd->add_flag("--include-system", args->includeSystem,
                  "also save the NTFS system files ($MFT, $LogFile ...) with the folders");
    cmd->add_flag("--json", args->json, "print one JSON document");
    cmd->callback([args, &exitCode] { exitCode = RunDeep(*args); });
});

} // namespace
} // namespace vos::cli
