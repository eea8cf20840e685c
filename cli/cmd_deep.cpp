// vosterine deep DEVICE --fs FAT12|FAT16|FAT32|NTFS|exFAT [--partition N | --start S --end E]
// [--list] [--save DEST] [--on-conflict rename|skip|overwrite] [--json]: searches a sector range
// for FAT boot sectors and directories, exFAT boot regions and entry sets, or NTFS file records,
// wherever they lie (a destroyed boot sector, a reformatted card), rebuilds their folder trees,
// lists and saves them.
#include <cstdio>
#include <iostream>

#include "cli/cli_texts.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/result_views.h"
#include "engine/carving/carving_engine.h"
#include "engine/deep/deep_search.h"
#include "engine/flows/deep_search_flow.h"
#include "engine/flows/search_target.h"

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

// The flow's messages; a refusal ends the command with the last one.
class DeepConsolePrompts final : public UserPrompts {
public:
    std::vector<std::string> messages;
    void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
    bool AskYesNo(std::string_view, bool) override { return false; }
    std::string Said(const std::string& device) const {
        return messages.empty() ? fmt::format(CliScanCouldNotStartFormat, device) : messages.back();
    }
};

// The command line names the range itself: the drive tree's questions are never asked.
class NoSelectionPrompts final : public SelectionPrompts {
public:
    bool SearchEntireDrive() override { return true; }
    int ChooseScan(const std::string&) override { return 2; }
    void ShowNotPossibleInBasic() override {}
};

// Forwards the scan's progress to the terminal bar.
class DeepConsoleView final : public DeepFlowView {
public:
    void OnStatus(std::string_view text) override { progress.OnStatus(text); }
    void OnProgress(int bar, const ProgressBar& state) override { progress.OnProgress(bar, state); }
    TerminalProgress progress;
};

int RunDeep(const DeepArgs& args) {
    const ConflictPolicy policy = ConflictPolicyNamed(args.onConflict);
    if (!args.save.empty()) CheckDestinationOrThrow(args.save, args.device);
    SearchTarget target;
    std::uint64_t diskSectors = 0;
    {
        auto disk = OpenMedium(args.device);
        diskSectors = disk->SectorCount();
        if (args.selection.partition == 0 && !args.selection.start && !args.selection.end) {
            // The whole disk, from sector 0.
            TargetRequest whole;
            whole.fileSystem = args.selection.FileSystem();
            target = ResolveSearchTarget(*disk, whole, TargetDefault::WholeDisk);
        } else {
            const ResolvedPartition part = ResolvePartition(*disk, args.selection, false);
            target.selection = part.selection;
            target.number = part.number;
            target.partitions = part.partitions;
        }
    } // the flow opens the medium for its scan

    // A batch session over the Deep Search dialog's flow: its Next on the named range, its Stop
    // on Ctrl-C.
    DeepConsolePrompts prompts;
    DeepConsoleView view;
    DeepFlowOptions options;
    options.workers = WorkerMode::Inline;
    options.view = &view;
    DriveContext noDrives;
    CurrentSelection noSelection;
    NoSelectionPrompts noQuestions;
    DeepSearchFlow flow(noDrives, noSelection, noQuestions, prompts, options);
    if (flow.OnNext(args.device, target, diskSectors) != DeepSearchFlow::NextResult::Ready)
        throw CliError(ExitUsage, prompts.Said(args.device));
    InterruptWatcher watcher;
    watcher.OnInterrupt([&flow] { flow.Press(DeepButton::Stop); });
    const ButtonEffect started = flow.StartScan();
    flow.Wait();
    watcher.OnInterrupt({});
    view.progress.Finish();
    if (started != ButtonEffect::Started || !flow.Search())
        throw CliError(ExitUsage, prompts.Said(args.device));
    DeepSearch& deep = *flow.Search();
    const DeepScanRequest& request = flow.Request();
    const int number = target.number;
    const DeepScanResult result = flow.LastResult();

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
    JsonDocumentStream json;
    if (!args.json) {
        PrintLine(CliDeepHeadingFormat, args.device, FileSystemName(request.fileSystem),
                  request.startSector, request.endSector, ResultText(result));
        if (deep.IsFat() || deep.IsExfat())
            for (std::size_t i = 0; i < deep.fat.fileSystems.size(); ++i) {
                const FatFileSystemRow& row = deep.fat.fileSystems[i];
                PrintLine(CliDeepFileSystemFormat, i + 1, FileSystemName(row.PartType),
                          static_cast<unsigned long long>(row.SPC.value_or(0)),
                          static_cast<unsigned long long>(row.Cluster0Start.value_or(0)),
                          row.ReserveSectors ? CliParametersFromBootSector
                                             : CliParametersFromFolders);
            }
        PrintTree(deep.ctx);
        if (args.list) PrintListings(deep.ctx);
    } else {
        // Written folder by folder: the document never has to hold the whole tree.
        json.Fields(out);
        json.TreeField("tree", deep.ctx, args.list);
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
    if (args.json) {
        json.Fields(out);
        json.End();
    }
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
