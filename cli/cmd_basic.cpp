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

#include "cli/cli_texts.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/result_views.h"
#include "engine/basic/basic_scan.h"
#include "engine/carving/carving_engine.h"
#include "engine/core/format_size.h"
#include "engine/flows/basic_search_flow.h"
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

// The flow's messages, for stderr after the scan. Advice that names a dialog's button is worded
// for the command line: the fact stays, the action becomes the command that carries it out.
class BasicConsolePrompts final : public UserPrompts {
public:
    BasicConsolePrompts(const BasicArgs& args, const PartitionSelection& range)
        : args_(args), range_(range) {}
    std::vector<std::string> messages;
    void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
    void ShowAdvice(SuggestedAction action, std::string_view text) override {
        if (action != SuggestedAction::SearchMorePartitions) return ShowMessage(text);
        const std::string fact(text.substr(0, text.find("\n\n")));
        const std::string fs = range_.fileSystem == FileSystemKind::None
                                   ? CliAnyFileSystem
                                   : std::string(FileSystemName(range_.fileSystem));
        messages.push_back(fmt::format(CliSearchMorePartitionsFormat, fact, args_.device, fs,
                                       range_.startSector, range_.endSector));
    }
    bool AskYesNo(std::string_view, bool) override { return false; }

private:
    const BasicArgs& args_;
    PartitionSelection range_;
};

// Forwards the scan's progress to the terminal bar.
class BasicConsoleView final : public BasicFlowView {
public:
    void OnStatus(std::string_view text) override { progress.OnStatus(text); }
    void OnProgress(int bar, const ProgressBar& state) override { progress.OnProgress(bar, state); }
    TerminalProgress progress;
};

int RunBasic(const BasicArgs& args) {
    const ConflictPolicy policy = ConflictPolicyNamed(args.onConflict);

    if (!args.save.empty()) CheckDestinationOrThrow(args.save, args.device);
    auto disk = OpenMedium(args.device);
    const ResolvedPartition part = ResolvePartition(*disk, args.selection, true);
    disk.reset(); // the flow opens the medium for its scan

    // A batch session over the Basic Search dialog's flow: its Next on the named range, its Stop
    // on Ctrl-C.
    BasicConsolePrompts prompts(args, part.selection);
    BasicConsoleView view;
    BasicFlowOptions options;
    options.workers = WorkerMode::Inline;
    options.view = &view;
    options.automaticPartitionSearch = false;
    BasicSearchFlow flow(prompts, options);
    InterruptWatcher watcher;
    watcher.OnInterrupt([&flow] { flow.Press(BasicButton::Stop); });
    const ButtonEffect started = flow.Next(args.device, part.selection);
    watcher.OnInterrupt({});
    view.progress.Finish();
    for (const std::string& m : prompts.messages) std::cerr << m << "\n";
    if (started != ButtonEffect::Started || !flow.Results())
        throw CliError(ExitUsage, prompts.messages.empty()
                                      ? fmt::format(CliScanCouldNotStartFormat, args.device)
                                      : prompts.messages.back());
    SearchContext& ctx = *flow.Results();
    const BasicScanReport& report = flow.LastScan();

    Json out = {{"device", args.device},
                {"fileSystem", part.selection.fileSystem},
                {"start", part.selection.startSector},
                {"end", part.selection.endSector}};
    if (part.number > 0) out["partition"] = part.number;
    if (!part.wholeDiskGuess.empty()) {
        // Nothing better was found: say that the partition is a guess.
        out["partitionGuess"] = fmt::format(CliWholeDiskGuessFormat, part.wholeDiskGuess);
        std::cerr << CliErrorPrefix
                  << fmt::format(CliNoPartitionGuessingFormat, args.device,
                                 FileSystemName(part.selection.fileSystem), part.wholeDiskGuess)
                  << "\n";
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

    JsonDocumentStream json;
    if (!args.json) {
        PrintLine(CliBasicHeadingFormat, args.device, FileSystemName(part.selection.fileSystem),
                  part.selection.startSector, part.selection.endSector, ResultText(report.result));
        if (report.estimated) std::printf("%s\n", CliLayoutEstimated);
        PrintTree(ctx);
        if (args.list) PrintListings(ctx);
    } else {
        // Written folder by folder: the document never has to hold the whole tree.
        json.Fields(out);
        json.TreeField("tree", ctx, args.list);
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
    if (args.json) {
        json.Fields(out);
        json.End();
    }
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
