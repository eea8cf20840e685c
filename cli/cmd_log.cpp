// vosterine log FILE.VKD [--image PATH]... [--list] [--save DEST] [--on-conflict ...] [--json]:
// loads a recovery log instead of scanning again, checks that the drive it was made from is
// attached (images given with --image count as removable disks), and shows or saves its results.
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "cli/cli_texts.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/drive_list.h"
#include "cli/result_views.h"
#include "engine/deep/deep_log.h"
#include "engine/flows/log_load_flow.h"
#include "engine/text/log_messages.h"

namespace vos::cli {
namespace {

struct LogArgs {
    std::string file;
    std::vector<std::string> images;
    bool list = false;
    std::string save;
    std::string onConflict = "rename";
    bool includeSystem = false;
    bool json = false;
};

// Messages go to stderr. A question is asked on the terminal when there is one; without one
// (scripts) it is answered Yes and the answer is said, so a log still loads when only the disk's
// number or the volume's path changed.
class ConsolePrompts final : public UserPrompts {
public:
    std::vector<std::string> messages;
    void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
    bool AskYesNo(std::string_view text, bool /*defaultNo*/) override {
        std::cerr << text << "\n";
        if (::isatty(STDIN_FILENO) != 1) {
            std::cerr << CliAnsweredYes << "\n";
            return true;
        }
        std::cerr << CliYesNoPrompt << std::flush;
        std::string answer;
        std::getline(std::cin, answer);
        return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
    }
};

std::string OneLine(std::string text) {
    for (auto& c : text)
        if (c == '\n') c = ' ';
    std::string out;
    for (char c : text)
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) out.push_back(c);
    return out;
}

int RunLog(const LogArgs& args) {
    // A batch session over the dialogs' log loading; its questions are asked on the terminal.
    ConsolePrompts prompts;
    LogLoadFlow flow(prompts, CliDriveSources(args.images));
    const LogLoadResult r = flow.Load(args.file, std::nullopt).result;
    LoadedRecoveryLog& loaded = flow.Loaded();
    const std::string said = prompts.messages.empty() ? "" : OneLine(prompts.messages.back());
    switch (r) {
    case LogLoadResult::Loaded:
        break;
    case LogLoadResult::CannotOpen:
        throw CliError(ExitUsage, fmt::format(CliLogUnreadableFormat, args.file));
    case LogLoadResult::MediaMoved:
        throw CliError(ExitUsage, args.file + ": " + said + CliLogNeedsImage);
    case LogLoadResult::DeviceUnreadable:
        throw CliError(ExitUsage, DescribeOpenError(loaded.devicePath, EACCES));
    case LogLoadResult::Declined:
    case LogLoadResult::OtherMode:
        return ExitNothing;
    case LogLoadResult::Invalid:
    case LogLoadResult::Corrupt:
        throw CliError(ExitUsage, args.file + ": " + said +
                                      (loaded.problem.empty() ? "" : " (" + loaded.problem + ")"));
    }
    SearchContext& ctx = *loaded.Results();
    // Before any output: a refused destination leaves no half-written document.
    if (!args.save.empty()) CheckDestinationOrThrow(args.save, loaded.devicePath);
    const RecoveryLogDocument& doc = loaded.doc;
    Json out = {{"log", args.file},
                {"searchMode", doc.searchMode},
                {"device", loaded.devicePath},
                {"fileSystem", doc.scanFileSystem},
                {"start", doc.startSector},
                {"end", doc.endSector}};
    JsonDocumentStream json;
    if (!args.json) {
        std::printf("%s\n", MsgLogLoaded);
        PrintLine(CliLogHeadingFormat, doc.searchMode, loaded.devicePath, doc.scanFileSystem,
                  doc.startSector, doc.endSector);
        PrintTree(ctx);
        if (args.list) PrintListings(ctx);
    } else {
        // Written folder by folder: the document never has to hold the whole tree.
        json.Fields(out);
        json.TreeField("tree", ctx, args.list);
    }
    int code = ExitOk;
    if (!args.save.empty()) {
        InterruptWatcher watcher;
        ctx.includeSystemFiles = args.includeSystem;
        code = SaveResults(ctx, args.save, ConflictPolicyNamed(args.onConflict), args.json, watcher,
                           out);
    }
    if (args.json) {
        json.Fields(out);
        json.End();
    }
    return code;
}

const CommandRegistration registration(45, [](CLI::App& app, int& exitCode) {
    auto args = std::make_shared<LogArgs>();
    auto* cmd = app.add_subcommand(
        "log",
        "load a recovery log (.VKD) of an earlier Basic or Deep search, list or save its results");
    cmd->add_option("FILE", args->file, "recovery log file")->required();
    cmd->add_option("--image", args->images,
                    "a disk image to count as a removable disk (repeatable)");
    cmd->add_flag("--list", args->list, "list the files of every folder");
    cmd->add_option("--save", args->save, "write every recovered folder and file below DEST");
    cmd->add_option("--on-conflict", args->onConflict,
                    "when a saved name exists: rename, skip or overwrite")
        ->check(CLI::IsMember({"rename", "skip", "overwrite"}));
    cmd->add_flag("--include-system", args->includeSystem,
                  "also save the NTFS system files ($MFT, $LogFile ...) with the folders");
    cmd->add_flag("--json", args->json, "print one JSON document");
    cmd->callback([args, &exitCode] { exitCode = RunLog(*args); });
});

} // namespace
} // namespace vos::cli
