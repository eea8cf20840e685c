/*
 * Turns search results into output: status words, JSON rows and a nested folder tree, indented
 * text tree and listings, and the save step with its summary. FolderJson recurses, while PrintTree
 * and PrintListings walk with an explicit stack and push children in reverse so they print in tree
 * order. FolderJson reports a folder as deleted when it or any folder above it is.
 * SaveTreeAndReport ties the InterruptWatcher to the save's cancel flag only while the save runs.
 * It returns ExitNothing when files failed, the save was cancelled or there was nothing to save.
 */
#include "cli/recovery_output.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "engine/basic/basic_scan.h"
#include "engine/basic/messages.h"

namespace vos::cli {

// These words fill each saved item's "status" in JSON. Skipped items are named "skipped" by the
// caller instead.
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
    // A handle with no node takes the root's name and gets no children.
    const ResultTree::Node* node = ctx.tree.GetNode(h);
    const FolderNode* f = ctx.tree.Folder(h);
    Json j;
    j["name"] = node ? node->text : std::string(RootNodeText);
    // The deleted state passes down, so every folder under a deleted one also reports deleted.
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
        // Children are pushed in reverse so the first child pops first, giving depth-first order
        // with each folder before its contents.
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

// Any value other than "skip" or "overwrite" means rename, including an empty one.
ConflictPolicy ConflictPolicyFrom(const std::string& option) {
    if (option == "skip") return ConflictPolicy::Skip;
    if (option == "overwrite") return ConflictPolicy::Overwrite;
    return ConflictPolicy::Rename;
}

// An empty destination and a path that does not exist yet both pass. Only an existing non-folder
// is refused. The error_code overload reports problems instead of throwing.
void CheckSaveDestination(const std::string& dest) {
    if (dest.empty()) return;
    std::error_code ec;
    const auto st = std::filesystem::status(dest, ec);
    if (std::filesystem::exists(st) && !std::filesystem::is_directory(st))
        throw CliError(ExitUsage,
                       dest + ": is not a folder \xE2\x80\x94 give a folder to save into");
}

int SaveTreeAndReport(SearchContext& ctx, const std::string& dest, ConflictPolicy policy,
                      InterruptWatcher& watcher, bool json, Json& out) {
    int code = ExitOk;
    {
        ExtractionControl control;
        // An interrupt sets the save's cancel flag, which the save reads through control.
        watcher.OnInterrupt([&control] { control.SaveCancelled = true; });
        TerminalProgress progress;
        Json saved = Json::array();
        const SaveSummary s = SaveRecoveredTree(
            ctx, dest, policy, control, progress, nullptr, [&](const SavedItem& item) {
                // Items are gathered only for JSON output.
                if (!json) return;
                saved.push_back({{"path", item.treePath},
                                 {"written", item.written.string()},
                                 {"folder", item.isFolder},
                                 {"deleted", item.deleted},
                                 {"size", item.size},
                                 {"status", item.skipped ? "skipped" : StatusText(item.status)}});
            });
        watcher.OnInterrupt({});
        progress.Finish();
        // A cancel that did not come from a signal is reported with the out-of-space message.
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
        if (json) {
            out["save"] = {{"destination", dest},
                           {"filesToSave", s.filesToSave},
                           {"filesSaved", s.filesSaved},
                           {"foldersToSave", s.foldersToSave},
                           {"foldersSaved", s.foldersSaved},
                           {"filesSkipped", s.filesSkipped},
                           {"filesFailed", s.filesFailed},
                           {"cancelled", s.cancelled},
                           {"items", saved}};
        } else {
            std::printf("\nSaved below %s\n%s\n", dest.c_str(), line);
        }
        // Any failed file, a cancel, or an empty tree with no files and no folders to save gives
        // ExitNothing.
        if (s.filesFailed > 0 || s.cancelled || (s.filesToSave == 0 && s.foldersToSave == 0))
            code = ExitNothing;
    }
    return code;
}

} // namespace vos::cli
