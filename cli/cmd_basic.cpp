// vosterine basic DEVICE [--partition N | --start S --end E --fs FS] [--list] [--save DEST]
// [--on-conflict rename|skip|overwrite] [--json]: rebuilds the folder tree of a FAT16, FAT32,
// NTFS or exFAT partition with its deleted folders and files, lists it, and saves it below DEST.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "cli/command.h"
#include "cli/common.h"
#include "cli/result_views.h"
#include "engine/basic/basic_scan.h"
#include "engine/carving/carving_engine.h"
#include "engine/core/format_size.h"
#include "engine/output/save_items.h"
#include "engine/text/basic_messages.h"

namespace vos::cli {
namespace {

struct BasicArgs {
    std::string device;
    SelectionOptions selection;
    bool list = false;
    std::string save;
    std::string onConflict = "rename";
    std::string saveLog;
    bool includeSystem = false;
    bool json = false;
};

const char* ResultText(BasicScanResult r) {
    switch (r) {
    case BasicScanResult::Completed:
        return "completed";
    case BasicScanResult::Stopped:
        return "stopped";
    case BasicScanResult::NoParameters:
        return "no parameters";
    case BasicScanResult::Unsupported:
        return "unsupported file system";
    case BasicScanResult::MediaRemoved:
        return "media removed";
    }
    return "";
}

int RunBasic(const BasicArgs& args) {
    const ConflictPolicy policy = ConflictPolicyNamed(args.onConflict);

    if (!args.save.empty()) CheckDestinationOrThrow(args.save, args.device);
    auto disk = OpenMedium(args.device);
    const ResolvedPartition part = ResolvePartition(*disk, args.selection, true);
    SearchContext ctx(*disk, part.selection);
    InterruptWatcher watcher;
    BasicScanReport report;
    std::vector<std::string> messages;
    {
        struct Observer : TerminalProgress {
            std::vector<std::string>* messages = nullptr;
            void OnMessage(std::string_view text) override { messages->emplace_back(text); }
        } progress;
        progress.messages = &messages;
        std::stop_source stop;
        watcher.OnInterrupt([&stop] { stop.request_stop(); });
        report = RunBasicScan(ctx, progress, stop.get_token());
        watcher.OnInterrupt({});
        progress.Finish();
    }
    for (const std::string& m : messages) std::cerr << m << "\n";

    Json out = {{"device", args.device},
                {"fileSystem", part.selection.fileSystem},
                {"start", part.selection.startSector},
                {"end", part.selection.endSector}};
    if (part.number > 0) out["partition"] = part.number;
    if (!part.wholeDiskGuess.empty()) {
        // Nothing better was found: say that the partition is a guess.
        out["partitionGuess"] = "whole disk, file system guessed from the " + part.wholeDiskGuess;
        std::cerr << "vosterine: no partition found on " << args.device
                  << "; searching the whole disk as " << part.selection.fileSystem
                  << " (guessed from the " << part.wholeDiskGuess << ")\n";
    }
    out["result"] = ResultText(report.result);
    out["parameters"] = report.estimated ? "estimate" : "boot record";

    int code = ExitOk;
    // A stopped scan shows what it found; nothing is saved from it.
    if (report.result == BasicScanResult::NoParameters ||
        report.result == BasicScanResult::Unsupported ||
        report.result == BasicScanResult::Stopped || report.result == BasicScanResult::MediaRemoved)
        code = ExitNothing;
    if (report.result == BasicScanResult::MediaRemoved)
        out["message"] = std::string(MsgMediaRemovedHeading) + " " + MsgMediaRemovedText;

    if (!args.json) {
        std::printf("Basic search of %s: %s, sectors %llu to %llu (%s)\n", args.device.c_str(),
                    part.selection.fileSystem.c_str(),
                    static_cast<unsigned long long>(part.selection.startSector),
                    static_cast<unsigned long long>(part.selection.endSector),
                    ResultText(report.result));
        if (report.estimated)
            std::printf("The boot record gave no layout: the layout is an estimate from the "
                        "folders found\n");
        PrintTree(ctx);
        if (args.list) PrintListings(ctx);
    } else {
        out["tree"] = FolderJson(ctx, ctx.tree.Root(), args.list, false);
    }

    // The log of what was found: after a completed or a stopped scan, as the dialog allows.
    // A scan that ran to its end is saved from; a log that cannot be written says so but does
    // not cancel the save.
    const bool saveable = code == ExitOk;
    if (!args.saveLog.empty() && (report.result == BasicScanResult::Completed ||
                                  report.result == BasicScanResult::Stopped)) {
        const int logged =
            SaveLogOfResults(ctx, args.device, args.saveLog, LogModeBasic, args.json, out);
        if (logged != ExitOk) code = logged;
    }

    if (!args.save.empty() && saveable) {
        ctx.includeSystemFiles = args.includeSystem;
        const int saved = SaveResults(ctx, args.save, policy, args.json, watcher, out);
        if (saved != ExitOk) code = saved;
    }
    if (args.json) PrintJson(out);
    return code;
}

const CommandRegistration registration(40, [](CLI::App& app, int& exitCode) {
    auto args = std::make_shared<BasicArgs>();
    auto* cmd = app.add_subcommand("basic", "recover the folder tree of a FAT16, FAT32, NTFS or "
                                            "exFAT partition, deleted items included");
    cmd->add_option("DEVICE", args->device, "device or disk image")->required();
    AddSelectionOptions(*cmd, args->selection);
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
    cmd->callback([args, &exitCode] { exitCode = RunBasic(*args); });
});

} // namespace
} // namespace vos::cli
