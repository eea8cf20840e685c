// vosterine basic DEVICE [--partition N | --start S --end E --fs FS] [--list] [--save DEST]
// [--on-conflict rename|skip|overwrite] [--json]: rebuilds the folder tree of a FAT16, FAT32 or
// NTFS partition with its deleted folders and files, lists it, and saves it below DEST.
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
#include "engine/basic/basic_scan.h"
#include "engine/basic/messages.h"
#include "engine/core/format_size.h"
#include "engine/output/save_items.h"

namespace vos::cli {
namespace {

struct BasicArgs {
    std::string device;
    SelectionOptions selection;
    bool list = false;
    std::string save;
    std::string onConflict = "rename";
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
    }
    return "";
}

const char* StatusText(ExtractStatus s) {
    switch (s) {
    case ExtractStatus::Written:
        return "written";
    case ExtractStatus::Incomplete:
        return "incomplete";
    case ExtractStatus::Stopped:
        return "stopped";
    case ExtractStatus::NoFile:
        return "no content";
    case ExtractStatus::CreateFailed:
        return "cannot create";
    case ExtractStatus::NoSpace:
        return "out of space";
    case ExtractStatus::WriteFailed:
        return "write error";
    case ExtractStatus::NoParameters:
        return "no parameters";
    }
    return "";
}

Json RowJson(const ListingRow& r) {
    return {{"name", r.Name}, {"type", r.Type},       {"size", r.sizeBytes}, {"date", r.Date},
            {"time", r.Time}, {"deleted", r.deleted}, {"locator", r.locator}};
}

// The tree as nested JSON (folders depth first), with the listing of each folder when asked.
Json FolderJson(SearchContext& ctx, TreeHandle h, bool withFiles, bool parentDeleted) {
    const ResultTree::Node* node = ctx.tree.GetNode(h);
    const FolderNode* f = ctx.tree.Folder(h);
    Json j;
    j["name"] = node ? node->text : std::string(RootNodeText);
    const bool deleted = parentDeleted || (f && f->Deleted == 1);
    if (f) {
        j["self"] = f->self;
        j["parent"] = f->parent;
        j["deleted"] = deleted;
        j["orphan"] = f->self == OrphanSelfId;
    }
    if (withFiles) {
        FolderListing listing;
        FillFolderListing(ctx, h, listing);
        Json files = Json::array();
        for (const ListingRow& r : listing.Rows())
            if (!r.isFolder) files.push_back(RowJson(r));
        j["counts"] = listing.CountsText();
        j["files"] = files;
    }
    Json children = Json::array();
    if (node)
        for (TreeHandle c : node->children)
            children.push_back(FolderJson(ctx, c, withFiles, deleted));
    j["folders"] = children;
    return j;
}

void PrintTree(SearchContext& ctx) {
    struct Item {
        TreeHandle h;
        int depth;
        bool deleted;
    };
    std::vector<Item> stack{{ctx.tree.Root(), 0, false}};
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        const ResultTree::Node* node = ctx.tree.GetNode(it.h);
        if (!node) continue;
        const FolderNode* f = ctx.tree.Folder(it.h);
        const bool deleted = it.deleted || (f && f->Deleted == 1);
        std::printf("%*s%s%s\n", it.depth * 2, "", node->text.c_str(),
                    f && f->Deleted == 1 ? "  [deleted]" : "");
        for (auto c = node->children.rbegin(); c != node->children.rend(); ++c)
            stack.push_back({*c, it.depth + 1, deleted});
    }
}

void PrintListings(SearchContext& ctx) {
    struct Item {
        TreeHandle h;
        std::string path;
    };
    std::vector<Item> stack{{ctx.tree.Root(), RootNodeText}};
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        const ResultTree::Node* node = ctx.tree.GetNode(it.h);
        if (!node) continue;
        FolderListing listing;
        FillFolderListing(ctx, it.h, listing);
        std::printf("\n%s  (%s)\n", it.path.c_str(), listing.CountsText().c_str());
        std::printf("  %-40s %-28s %12s %-12s %-8s\n", "Name", "Type", "Size", "Date", "Time");
        for (const ListingRow& r : listing.Rows())
            std::printf("  %-40s %-28s %12s %-12s %-8s%s\n", r.Name.c_str(), r.Type.c_str(),
                        r.Size.c_str(), r.Date.c_str(), r.Time.c_str(),
                        r.deleted ? "  [deleted]" : "");
        for (auto c = node->children.rbegin(); c != node->children.rend(); ++c)
            stack.push_back({*c, it.path + "/" + ctx.tree.GetNode(*c)->text});
    }
}

int RunBasic(const BasicArgs& args) {
    ConflictPolicy policy = ConflictPolicy::Rename;
    if (args.onConflict == "skip")
        policy = ConflictPolicy::Skip;
    else if (args.onConflict == "overwrite")
        policy = ConflictPolicy::Overwrite;

    if (!args.save.empty()) {
        std::error_code ec;
        const auto st = std::filesystem::status(args.save, ec);
        if (std::filesystem::exists(st) && !std::filesystem::is_directory(st))
            throw CliError(ExitUsage,
                           args.save + ": is not a folder \xE2\x80\x94 give a folder to save into");
    }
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
    out["result"] = ResultText(report.result);
    out["parameters"] = report.estimated ? "estimate" : "boot record";

    int code = ExitOk;
    // A stopped scan shows what it found; nothing is saved from it.
    if (report.result == BasicScanResult::NoParameters ||
        report.result == BasicScanResult::Unsupported || report.result == BasicScanResult::Stopped)
        code = ExitNothing;

    if (!args.json) {
        std::printf("Basic search of %s: %s, sectors %llu to %llu (%s)\n", args.device.c_str(),
                    part.selection.fileSystem.c_str(),
                    static_cast<unsigned long long>(part.selection.startSector),
                    static_cast<unsigned long long>(part.selection.endSector),
                    ResultText(report.result));
        PrintTree(ctx);
        if (args.list) PrintListings(ctx);
    } else {
        out["tree"] = FolderJson(ctx, ctx.tree.Root(), args.list, false);
    }

    if (!args.save.empty() && code == ExitOk) {
        ExtractionControl control;
        watcher.OnInterrupt([&control] { control.SaveCancelled = true; });
        TerminalProgress progress;
        Json saved = Json::array();
        const SaveSummary s = SaveRecoveredTree(
            ctx, args.save, policy, control, progress, nullptr, [&](const SavedItem& item) {
                if (!args.json) return;
                saved.push_back({{"path", item.treePath},
                                 {"written", item.written.string()},
                                 {"folder", item.isFolder},
                                 {"deleted", item.deleted},
                                 {"size", item.size},
                                 {"status", item.skipped ? "skipped" : StatusText(item.status)}});
            });
        watcher.OnInterrupt({});
        progress.Finish();
        if (s.cancelled && !watcher.Interrupted()) std::cerr << MsgOutOfSpace << "\n";
        char line[256];
        std::snprintf(line, sizeof line,
                      "( recovered saved data : %llu Files, %llu Folders ) of %llu Files, %llu "
                      "Folders; %llu skipped, %llu not saved whole",
                      static_cast<unsigned long long>(s.filesSaved),
                      static_cast<unsigned long long>(s.foldersSaved),
                      static_cast<unsigned long long>(s.filesToSave),
                      static_cast<unsigned long long>(s.foldersToSave),
                      static_cast<unsigned long long>(s.filesSkipped),
                      static_cast<unsigned long long>(s.filesFailed));
        if (args.json) {
            out["save"] = {{"destination", args.save},
                           {"filesToSave", s.filesToSave},
                           {"filesSaved", s.filesSaved},
                           {"foldersToSave", s.foldersToSave},
                           {"foldersSaved", s.foldersSaved},
                           {"filesSkipped", s.filesSkipped},
                           {"filesFailed", s.filesFailed},
                           {"cancelled", s.cancelled},
                           {"items", saved}};
        } else {
            std::printf("\nSaved below %s\n%s\n", args.save.c_str(), line);
        }
        if (s.filesFailed > 0 || s.cancelled || (s.filesToSave == 0 && s.foldersToSave == 0))
            code = ExitNothing;
    }
    if (args.json) PrintJson(out);
    return code;
}

const CommandRegistration registration(40, [](CLI::App& app, int& exitCode) {
    auto args = std::make_shared<BasicArgs>();
    auto* cmd = app.add_subcommand(
        "basic",
        "recover the folder tree of a FAT16, FAT32 or NTFS partition, deleted items included");
    cmd->add_option("DEVICE", args->device, "device or disk image")->required();
    AddSelectionOptions(*cmd, args->selection);
    cmd->add_flag("--list", args->list, "list the files of every folder");
    cmd->add_option("--save", args->save, "write every recovered folder and file below DEST");
    cmd->add_option("--on-conflict", args->onConflict,
                    "when a saved name exists: rename, skip or overwrite")
        ->check(CLI::IsMember({"rename", "skip", "overwrite"}));
    cmd->add_flag("--json", args->json, "print one JSON document");
    cmd->callback([args, &exitCode] { exitCode = RunBasic(*args); });
});

} // namespace
} // namespace vos::cli
