/*
 * Shows a search's result tree on the terminal and as JSON, saves it below a destination, and
 * writes a recovery log of it. FolderJson builds the whole tree in memory by recursion, while
 * JsonDocumentStream prints the same shape folder by folder, reusing FolderFields with the Dump
 * and Indented helpers. Key opens the document the first time it is needed and End closes it, so
 * Fields and TreeField calls belong between them. SaveResults attaches the InterruptWatcher to the
 * save's cancel flag only while the save runs. Both SaveLogOfResults overloads go through
 * WriteLogOfResults, which describes the drive and passes the facts to a document builder.
 */
#include "cli/result_views.h"

#include <cstdio>
#include <iostream>

#include "cli/cli_texts.h"
#include "cli/drive_list.h"
#include "engine/basic/basic_scan.h"
#include "engine/carving/carving_engine.h"
#include "engine/deep/deep_log.h"
#include "engine/output/save_destination.h"
#include "engine/text/basic_messages.h"
#include "engine/text/log_messages.h"

#include <fmt/format.h>
#include <sys/stat.h>

namespace vos::cli {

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
    case ExtractStatus::Unreadable:
        return "unreadable parts";
    case ExtractStatus::MediumGone:
        return "medium gone";
    }
    // A value outside the listed enumerators falls through the switch and gets the empty string.
    return "";
}

// The size is the raw byte count, unlike the text listing, which prints r.Size(). The folder flag
// is not included, so callers drop folder rows before calling this.
Json RowJson(const ListingRow& r) {
    return {{"name", r.Name},   {"type", r.Type()},     {"size", r.sizeBytes}, {"date", r.Date()},
            {"time", r.Time()}, {"deleted", r.deleted}, {"locator", r.locator}};
}

// The tree as nested JSON (folders depth first), with the listing of each folder when asked.
Json FolderJson(SearchContext& ctx, TreeHandle h, bool withFiles, bool parentDeleted) {
    const ResultTree::Node* node = ctx.tree.GetNode(h);
    const FolderNode* f = ctx.tree.Folder(h);
    Json j;
    // A handle without a node still yields an object named RootNodeText with an empty "folders"
    // array. The identity fields are added only when the handle maps to a FolderNode.
    j["name"] = node ? node->text : std::string(RootNodeText);
    // Deletion is inherited: below a folder with Deleted == 1, every descendant is reported
    // deleted through parentDeleted, even when its own flag is 0.
    const bool deleted = parentDeleted || (f && f->Deleted == 1);
    if (f) {
        j["self"] = f->self;
        j["parent"] = f->parent;
        j["deleted"] = deleted;
        j["orphan"] = f->self == OrphanSelfId;
    }
    if (withFiles) {
        FolderListing listing;
        // Each listing is filled and then dropped, but the recursion keeps every folder's JSON
        // until the root call returns, so the whole tree sits in memory at once.
        FillFolderListing(ctx, h, listing);
        Json files = Json::array();
        for (const ListingRow& r : listing.Rows())
            if (!r.isFolder) files.push_back(RowJson(r));
        // The counts come from the full listing, folder rows included, while "files" holds only
        // the non-folder rows.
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

namespace {

std::string Dump(const Json& value) {
    // The dump is indented by two spaces and keeps non-ASCII characters unescaped. Invalid UTF-8
    // is replaced with U+FFFD instead of making the dump throw.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// `text` (a dump at level 0) moved to `level`: every line after the first indented further.
std::string Indented(const std::string& text, int level) {
    // The first line gets no pad because the caller has already written the key in front of it.
    // Example at level 1: "{\n  \"a\": 1\n}" becomes "{\n    \"a\": 1\n  }".
    const std::string pad(static_cast<std::size_t>(level) * 2, ' ');
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '\n') out += pad;
    }
    return out;
}

// The fields of one folder without its subfolders, as FolderJson gives them.
Json FolderFields(SearchContext& ctx, TreeHandle h, bool withFiles, bool deleted) {
    const ResultTree::Node* node = ctx.tree.GetNode(h);
    const FolderNode* f = ctx.tree.Folder(h);
    Json j;
    // These are the same fields FolderJson writes, without "folders". `deleted` arrives already
    // combined with the parent's flag.
    j["name"] = node ? node->text : std::string(RootNodeText);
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
    return j;
}

} // namespace

void JsonDocumentStream::Key(const std::string& key) {
    // The first key of a document prints the opening brace and marks JSON as printed. Later keys
    // are preceded by ",\n".
    if (!open_) {
        MarkJsonPrinted();
        std::fputs("{\n", stdout);
        open_ = true;
    }
    if (!first_) std::fputs(",\n", stdout);
    first_ = false;
    // The key goes through Dump so that quotes and control characters in it are escaped as in any
    // JSON string.
    std::fputs(("  " + Dump(Json(key)) + ": ").c_str(), stdout);
}

void JsonDocumentStream::Fields(Json& fields) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        Key(it.key());
        // Each value is dumped at level 0 and shifted one level, so its inner lines sit under the
        // two-space key indent.
        std::fputs(Indented(Dump(it.value()), 1).c_str(), stdout);
    }
    // Emptying `fields` lets the caller reuse the same object for the next batch without printing
    // anything twice.
    fields = Json::object();
    std::fflush(stdout);
}

void JsonDocumentStream::Folder(SearchContext& ctx, TreeHandle h, bool withFiles,
                                bool parentDeleted, int level) {
    const FolderNode* f = ctx.tree.Folder(h);
    const bool deleted = parentDeleted || (f && f->Deleted == 1);
    // The folder's own fields, without the closing brace; its subfolders follow.
    std::string text = Indented(Dump(FolderFields(ctx, h, withFiles, deleted)), level);
    // This cuts at the last newline, removing the padded closing brace so "folders" can be
    // appended inside the same object. The "name" field is always present, so the indented dump
    // always has a newline to find.
    text.resize(text.rfind('\n'));
    // Levels count two-space steps. For the root at level 1: its brace is at 2 spaces, its fields
    // at 4, array items at 6, and each child is printed at level 3, whose fields then land at 8
    // spaces.
    const std::string inner(static_cast<std::size_t>(level + 1) * 2, ' ');
    text += ",\n" + inner + "\"folders\": ";
    std::fputs(text.c_str(), stdout);
    const ResultTree::Node* node = ctx.tree.GetNode(h);
    if (!node || node->children.empty()) {
        // A folder with no subfolders gets an inline "[]", the way a dump writes an empty array.
        std::fputs("[]", stdout);
    } else {
        const std::string item(static_cast<std::size_t>(level + 2) * 2, ' ');
        std::fputs("[\n", stdout);
        bool first = true;
        for (TreeHandle c : node->children) {
            if (!first) std::fputs(",\n", stdout);
            first = false;
            std::fputs(item.c_str(), stdout);
            // The combined deleted flag is passed down, so the stream marks descendants exactly as
            // FolderJson does.
            Folder(ctx, c, withFiles, deleted, level + 2);
        }
        std::fputs(("\n" + inner + "]").c_str(), stdout);
    }
    std::fputs(("\n" + std::string(static_cast<std::size_t>(level) * 2, ' ') + "}").c_str(),
               stdout);
}

void JsonDocumentStream::TreeField(const std::string& key, SearchContext& ctx, bool withFiles) {
    Key(key);
    // The tree is the value of a top-level key, so its root starts at level 1 and with no
    // inherited deletion.
    Folder(ctx, ctx.tree.Root(), withFiles, false, 1);
    std::fflush(stdout);
}

void JsonDocumentStream::End() {
    // If no field was written, the whole document is "{}\n". Resetting open_ and first_ makes a
    // later Key start a new document.
    if (!open_) {
        MarkJsonPrinted();
        std::fputs("{", stdout);
    }
    std::fputs(open_ ? "\n}\n" : "}\n", stdout);
    std::fflush(stdout);
    open_ = false;
    first_ = true;
}

void PrintTree(SearchContext& ctx) {
    struct Item {
        TreeHandle h;
        int depth;
        bool deleted;
    };
    // An explicit stack replaces recursion. Children are pushed in reverse, so popping visits them
    // in their stored order and yields a depth-first preorder.
    std::vector<Item> stack{{ctx.tree.Root(), 0, false}};
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        const ResultTree::Node* node = ctx.tree.GetNode(it.h);
        // A handle without a node is skipped together with everything below it.
        if (!node) continue;
        const FolderNode* f = ctx.tree.Folder(it.h);
        const bool deleted = it.deleted || (f && f->Deleted == 1);
        // "%*s" with an empty string prints depth*2 spaces, e.g. 6 spaces at depth 3. The mark
        // follows only a folder's own Deleted flag.
        std::printf("%*s%s%s\n", it.depth * 2, "", node->text.c_str(),
                    f && f->Deleted == 1 ? CliDeletedMark : "");
        for (auto c = node->children.rbegin(); c != node->children.rend(); ++c)
            stack.push_back({*c, it.depth + 1, deleted});
    }
}

void PrintListings(SearchContext& ctx) {
    struct Item {
        TreeHandle h;
        std::string path;
    };
    // Each item carries its display path, e.g. "Root/Docs/Old", built by joining node texts with
    // "/".
    std::vector<Item> stack{{ctx.tree.Root(), RootNodeText}};
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        const ResultTree::Node* node = ctx.tree.GetNode(it.h);
        if (!node) continue;
        FolderListing listing;
        FillFolderListing(ctx, it.h, listing);
        std::printf("\n%s  (%s)\n", it.path.c_str(), listing.CountsText().c_str());
        // The fixed column widths pad short values. printf does not truncate, so longer names
        // widen their row.
        std::printf("  %-40s %-28s %12s %-12s %-8s\n", "Name", "Type", "Size", "Date", "Time");
        for (const ListingRow& r : listing.Rows())
            std::printf("  %-40s %-28s %12s %-12s %-8s%s\n", r.Name.c_str(), r.Type().c_str(),
                        r.Size().c_str(), r.Date().c_str(), r.Time().c_str(),
                        r.deleted ? CliDeletedMark : "");
        for (auto c = node->children.rbegin(); c != node->children.rend(); ++c)
            stack.push_back({*c, it.path + "/" + ctx.tree.GetNode(*c)->text});
    }
}

int SaveResults(SearchContext& ctx, const std::string& destination, ConflictPolicy policy,
                bool json, InterruptWatcher& watcher, Json& out) {
    ExtractionControl control;
    // The action captures the local `control` by reference. It is cleared right after the save so
    // that a later interrupt never touches the ended frame.
    watcher.OnInterrupt([&control] { control.SaveCancelled = true; });
    TerminalProgress progress;
    Json saved = Json::array();
    const SaveSummary s = SaveRecoveredTree(
        ctx, destination, policy, control, progress, nullptr, [&](const SavedItem& item) {
            // In text mode the per-item callback records nothing. Only the summary and the items
            // not saved whole are printed.
            if (!json) return;
            saved.push_back({{"path", item.treePath},
                             {"written", item.written.string()},
                             {"folder", item.isFolder},
                             {"deleted", item.deleted},
                             {"size", item.size},
                             {"status", item.skipped ? "skipped" : StatusText(item.status)}});
            // The optional keys are added only when they carry something: a non-zero count or a
            // non-empty problem text.
            if (item.unreadableBytes) saved.back()["unreadableBytes"] = item.unreadableBytes;
            if (!item.problem.empty()) saved.back()["problem"] = item.problem;
        });
    watcher.OnInterrupt({});
    progress.Finish();
    // A gone medium takes precedence. A cancel that the watcher did not cause is reported as the
    // out-of-space message.
    if (s.mediumGone)
        std::cerr << MsgMediaRemovedHeading << "\n" << MsgMediaRemovedText << "\n";
    else if (s.cancelled && !watcher.Interrupted())
        std::cerr << MsgOutOfSpace << "\n";
    const std::string line =
        fmt::format(CliSaveTotalsFormat, SaveTotalsAfter(s.filesSaved, s.foldersSaved),
                    s.filesToSave, s.foldersToSave, s.filesSkipped, s.filesFailed);
    if (json) {
        out["save"] = {{"destination", destination},     {"filesToSave", s.filesToSave},
                       {"filesSaved", s.filesSaved},     {"foldersToSave", s.foldersToSave},
                       {"foldersSaved", s.foldersSaved}, {"filesSkipped", s.filesSkipped},
                       {"filesFailed", s.filesFailed},   {"cancelled", s.cancelled},
                       {"mediumGone", s.mediumGone},     {"items", saved}};
        Json notWhole = Json::array();
        for (const SavedItem& item : s.notSavedWhole)
            notWhole.push_back({{"path", item.treePath},
                                {"written", item.written.string()},
                                {"status", StatusText(item.status)},
                                {"problem", item.problem}});
        out["save"]["notSavedWhole"] = notWhole;
    } else {
        std::printf("\n");
        PrintLine(CliSavedBelowFormat, destination);
        std::printf("%s\n", line.c_str());
        if (!s.notSavedWhole.empty()) std::printf("%s\n", CliNotSavedWhole);
        for (const SavedItem& item : s.notSavedWhole)
            std::printf("  %s: %s\n", item.treePath.c_str(), item.problem.c_str());
    }
    // Example: 10 files saved, none failed, not cancelled → ExitOk. A tree with nothing to save
    // gives ExitNothing even though nothing failed.
    return (s.filesFailed > 0 || s.cancelled || (s.filesToSave == 0 && s.foldersToSave == 0))
               ? ExitNothing
               : ExitOk;
}

namespace {

using LogDocumentMaker = std::function<RecoveryLogDocument(const LogDriveFacts&)>;

int WriteLogOfResults(const PartitionSelection& selection, const std::string& device,
                      const std::string& logPath, std::uint32_t mode, bool json, Json& out,
                      const LogDocumentMaker& make) {
    // The drive is described as the drive list shows it, so that loading the log later finds it.
    struct stat st {};
    // A regular file (a disk image) is added as an extra drive source, so it appears in the drive
    // tree the way the drive list would show it.
    const bool image = ::stat(device.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    DriveContext drives;
    BuildDriveTree(
        drives, mode == LogModeDeep ? SearchKind::Deep : SearchKind::Basic,
        CliDriveSources(image ? std::vector<std::string>{device} : std::vector<std::string>{}));
    const auto facts = DescribeLogDrive(drives, device, selection);
    std::string error;
    // Empty facts mean the device was not found in the built drive tree, so no log is written.
    if (!facts) {
        error = fmt::format(CliNoLogForDeviceFormat, device);
    } else if (!WriteRecoveryLogFile(logPath, make(*facts), &error)) {
        error = fmt::format(CliLogNotWrittenFormat, logPath, error);
    }
    if (json) {
        out["log"] = {{"path", logPath}, {"saved", error.empty()}};
        if (!error.empty()) out["log"]["error"] = error;
    }
    // On failure the reason goes to stderr in both modes. On success the confirmation is printed
    // only in text mode.
    if (!error.empty()) {
        std::cerr << CliErrorPrefix << error << "\n";
        return ExitNothing;
    }
    if (!json) std::printf("%s\n(%s)\n", MsgLogSaved, logPath.c_str());
    return ExitOk;
}

} // namespace

int SaveLogOfResults(const SearchContext& ctx, const std::string& device,
                     const std::string& logPath, std::uint32_t mode, bool json, Json& out) {
    // The builder borrows ctx by reference. It is called only inside WriteLogOfResults, while ctx
    // is alive.
    return WriteLogOfResults(
        ctx.selection, device, logPath, mode, json, out,
        [&](const LogDriveFacts& facts) { return BuildRecoveryLogDocument(ctx, facts, mode); });
}

int SaveLogOfResults(const DeepSearch& deep, const std::string& device, const std::string& logPath,
                     bool json, Json& out) {
    // The partition range is taken from the deep request: its file system and its start and end
    // sectors.
    const PartitionSelection range{deep.Request().fileSystem, deep.Request().startSector,
                                   deep.Request().endSector};
    return WriteLogOfResults(range, device, logPath, LogModeDeep, json, out,
                             [&](const LogDriveFacts& given) {
                                 // A copy of the facts is changed: the drive property sectors are
                                 // replaced with the request's drive start and end.
                                 LogDriveFacts facts = given;
                                 facts.propertiesStartSector = deep.Request().driveStartSector;
                                 facts.propertiesEndSector = deep.Request().driveEndSector;
                                 return BuildDeepRecoveryLogDocument(deep, facts);
                             });
}

void CheckDestinationOrThrow(const std::string& destination, const std::string& device) {
    const DestinationCheck check = CheckSaveDestination(destination, device);
    // The message is prefixed with the destination, and the exit code is ExitUsage.
    if (check != DestinationCheck::Ok)
        throw CliError(ExitUsage, destination + ": " + DestinationCheckMessage(check));
}

ConflictPolicy ConflictPolicyNamed(const std::string& name) {
    // The comparison is case-sensitive. Any other name, including "rename", an empty string or
    // "Skip", gives Rename.
    if (name == "skip") return ConflictPolicy::Skip;
    if (name == "overwrite") return ConflictPolicy::Overwrite;
    return ConflictPolicy::Rename;
}

} // namespace vos::cli
