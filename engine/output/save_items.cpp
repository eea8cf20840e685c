#include "engine/output/save_items.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "engine/core/careful_read.h"
#include "engine/output/save_prefetch.h"
#include "engine/results/folder_listing.h"
#include "engine/text/basic_messages.h"

namespace vos {
namespace fs = std::filesystem;

std::string SafeName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        out += (c == '/' || b < 0x20 || b == 0x7F) ? '_' : c;
    }
    if (out.size() > MaxSafeNameBytes) {
        std::size_t cut = MaxSafeNameBytes;
        // Never split a UTF-8 sequence: step back over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

bool IsNtfsSystemName(std::string_view name, std::uint64_t parentNumber) {
    if (parentNumber != NtfsRootId) return false;
    static constexpr std::string_view Names[] = {
        "$MFT",  "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", "$Bitmap",
        "$Boot", "$BadClus", "$Secure",  "$UpCase", "$Quota",   "$Extend",
    };
    for (std::string_view n : Names)
        if (name == n) return true;
    return false;
}

namespace {

std::string Join(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "/" + name;
}

// Why `dir` cannot take a new file (errno), or 0 when it can as far as the system says.
int WhyNotWritable(const fs::path& dir) {
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return errno;
    return 0;
}

// Files are written unseen and take their real name only when complete, so a save ended by
// Ctrl-C, a full disk or the medium gone never leaves a cut-off file under the real name: in an
// unnamed file where the destination has them, elsewhere under a temporary name next to their
// target, renamed when complete (a file replacing another is linked under one, then renamed).
// The names hold the process and a count kept per save; one that is taken (an earlier run's
// leftover, or a saved file that happens to bear such a name) is passed over, never removed.
class PartialNames {
public:
    PartialNames() : prefix_(".vosterine-partial-" + std::to_string(::getpid()) + "-") {}
    fs::path Next(const fs::path& dir) { return dir / (prefix_ + std::to_string(++counter_)); }

private:
    std::string prefix_;
    std::uint64_t counter_ = 0;
};

// How many taken temporary names (or names taken while a file was copied) a save passes over for
// one file before it gives the file up.
constexpr int MaxNameAttempts = 16;

// The folder files are being saved into. A folder the save made itself holds only what the save
// put there, so the names it created are enough to see a conflict without asking the disk; in a
// folder that was there before, each name is looked up. Either way the final rename refuses a
// name taken meanwhile (another program, or a destination that ignores case).
struct CurrentFolder {
    bool madeBySave = false;
    std::unordered_set<std::string> created;

    EntryKind At(const fs::path& dir, const std::string& name) const {
        if (madeBySave) return created.count(name) ? EntryKind::File : EntryKind::None;
        return EntryAt(dir / name);
    }
};

} // namespace

std::string ProblemText(ExtractStatus status, std::uint64_t unreadableBytes, int error) {
    const std::string reason = error ? std::string(": ") + std::strerror(error) : std::string();
    switch (status) {
    case ExtractStatus::Written:
        return "";
    case ExtractStatus::Unreadable:
        return std::to_string(unreadableBytes) +
               " bytes could not be read from the medium and are zeros in the saved file";
    case ExtractStatus::MediumGone:
        return "the medium stopped answering while the file was copied; nothing was kept";
    case ExtractStatus::Incomplete:
        return "its clusters or runs end before its size; the saved file is shorter";
    case ExtractStatus::Stopped:
        return "the save was stopped while the file was copied; nothing was kept";
    case ExtractStatus::NoFile:
        return "no content could be found for it on the medium";
    case ExtractStatus::CreateFailed:
        return "it could not be created in the destination" + reason;
    case ExtractStatus::NoSpace:
        return "the destination ran out of space; nothing was kept";
    case ExtractStatus::WriteFailed:
        return "it could not be written to the destination" + reason + "; nothing was kept";
    case ExtractStatus::NoParameters:
        return "the partition parameters are unknown, so its content cannot be located";
    }
    return "";
}

SaveConflictState ConflictStateFor(ConflictPolicy policy) {
    SaveConflictState state;
    switch (policy) {
    case ConflictPolicy::Rename:
        state.answer = ReplaceAnswer::RenameAll;
        break;
    case ConflictPolicy::Skip:
        state.answer = ReplaceAnswer::SkipAll;
        break;
    case ConflictPolicy::Overwrite:
        state.answer = ReplaceAnswer::OverwriteAll;
        break;
    }
    return state;
}

SaveSummary SaveRecoveredTree(SearchContext& ctx, const fs::path& destination,
                              ConflictPolicy policy, ExtractionControl& control,
                              ScanObserver& observer, ExtractionObserver* fileObserver,
                              const std::function<void(const SavedItem&)>& onItem) {
    SaveConflictState conflicts = ConflictStateFor(policy);
    return SaveRecoveredTree(ctx, destination, conflicts, nullptr, control, observer, fileObserver,
                             onItem);
}

SaveSummary SaveRecoveredTree(SearchContext& ctx, const fs::path& destination,
                              SaveConflictState& conflicts, ReplacePrompt* prompt,
                              ExtractionControl& control, ScanObserver& observer,
                              ExtractionObserver* fileObserver,
                              const std::function<void(const SavedItem&)>& onItem) {
    SaveSelection everything;
    everything.folders.push_back(ctx.tree.EnsureRoot());
    return SaveRecoveredItems(ctx, destination, everything, conflicts, prompt, control, observer,
                              fileObserver, onItem);
}

SaveSelection SelectionOfRows(const ResultTree& tree, const std::vector<ListingRow>& rows) {
    SaveSelection selection;
    for (const ListingRow& row : rows) {
        if (!row.isFolder) {
            selection.files.push_back(row);
            continue;
        }
        const TreeHandle node = tree.FindNode(row.locator);
        if (node != NoTreeNode) selection.folders.push_back(node);
    }
    return selection;
}

SaveSummary SaveRecoveredItems(SearchContext& ctx, const fs::path& destination,
                               const SaveSelection& selection, SaveConflictState& conflicts,
                               ReplacePrompt* prompt, ExtractionControl& control,
                               ScanObserver& observer, ExtractionObserver* fileObserver,
                               const std::function<void(const SavedItem&)>& onItem,
                               SaveProgress* progress, const SaveOptions& options) {
    SaveSummary summary;
    if (!fileObserver) fileObserver = progress;
    auto done = [&](const SavedItem& item) {
        if (onItem) onItem(item);
        if (progress) progress->ItemDone(item, summary);
    };
    struct Pending {
        TreeHandle node;
        fs::path dir;
        std::string treePath;
        bool deleted;
        bool dirOk;
    };
    // Gather every folder with its files first, so the totals are known before copying. A file
    // keeps only what copying it takes: a save of many thousands of files stays small.
    struct FileToSave {
        std::string name;
        std::uint64_t size = 0;
        std::uint64_t locator = 0;
        std::optional<std::uint64_t> cluster0Start;
        bool deleted = false;
    };
    struct Gathered {
        Pending where;
        std::size_t firstFile = 0, endFile = 0; // the folder's files in `files`
    };
    std::vector<Gathered> folders;
    std::deque<FileToSave> files; // grows in blocks, never copied whole
    auto addFile = [&files](const ListingRow& row) {
        files.push_back({row.Name, row.sizeBytes, row.locator, row.cluster0Start, row.deleted});
    };
    std::vector<Pending> stack;
    const TreeHandle root = ctx.tree.EnsureRoot();
    std::error_code ec;
    // A destination the save makes holds nothing but what the save writes.
    bool destinationMade = fs::create_directories(destination, ec);
    const int destinationError = ec.value();
    const bool destinationOk = fs::is_directory(destination, ec);
    // Files chosen on their own go straight into the destination.
    if (!selection.files.empty()) {
        Gathered loose{{NoTreeNode, destination, "", false, destinationOk}, files.size(), 0};
        for (const ListingRow& row : selection.files)
            if (!row.isFolder) {
                addFile(row);
                ++summary.filesToSave;
            }
        loose.endFile = files.size();
        folders.push_back(std::move(loose));
    }
    // Chosen folders are written with everything below them; "Root" is the destination itself.
    // A folder chosen together with one of the folders above it (a ticked branch) is written once,
    // inside that folder.
    const std::set<TreeHandle> chosen(selection.folders.begin(), selection.folders.end());
    auto insideChosen = [&](TreeHandle node) {
        const ResultTree::Node* n = ctx.tree.GetNode(node);
        for (std::size_t guard = 0;
             n && n->parent != NoTreeNode && guard < ctx.tree.TreeNodeCount(); ++guard) {
            if (chosen.count(n->parent)) return true;
            n = ctx.tree.GetNode(n->parent);
        }
        return false;
    };
    for (auto it = selection.folders.rbegin(); it != selection.folders.rend(); ++it) {
        if (insideChosen(*it)) continue;
        if (*it == root) {
            stack.push_back({root, destination, "", false, destinationOk});
            continue;
        }
        const FolderNode* f = ctx.tree.Folder(*it);
        if (!f) continue;
        stack.push_back(
            {*it, destination / SafeName(f->Name), f->Name, f->Deleted == 1, destinationOk});
        ++summary.foldersToSave;
    }
    std::uint64_t countedFolders = 0;
    while (!stack.empty()) {
        if (control.SaveCancelled.load()) break; // "Stop" while counting
        if (progress && (++countedFolders & 15) == 1)
            progress->Counted(summary.filesToSave, summary.foldersToSave, false);
        Pending p = stack.back();
        stack.pop_back();
        Gathered g{p, files.size(), 0};
        FolderListing listing;
        FillFolderListing(ctx, p.node, listing);
        // The file system's own files stay in the tree but are no user data: a save of whole
        // folders leaves them out unless asked for.
        const bool skipSystem = ctx.IsNtfs() && !ctx.includeSystemFiles;
        for (const ListingRow& row : listing.Rows())
            if (!row.isFolder && !(skipSystem && IsNtfsSystemName(row.Name, row.parentCluster)))
                addFile(row);
        g.endFile = files.size();
        summary.filesToSave += g.endFile - g.firstFile;
        const ResultTree::Node* node = ctx.tree.GetNode(p.node);
        // Children in reverse so the walk visits them in tree order.
        if (node)
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
                const FolderNode* f = ctx.tree.Folder(*it);
                if (!f) continue;
                if (skipSystem && IsNtfsSystemName(f->Name, f->parent)) continue;
                stack.push_back({*it, p.dir / SafeName(f->Name), Join(p.treePath, f->Name),
                                 p.deleted || f->Deleted == 1, p.dirOk});
                ++summary.foldersToSave;
            }
        folders.push_back(std::move(g));
    }
    conflicts.filesToSave = summary.filesToSave;
    if (progress) progress->Counted(summary.filesToSave, summary.foldersToSave, true);
    ProgressBar bar;
    bar.SetProgressRange(0, summary.filesToSave + summary.foldersToSave, 1);
    std::uint64_t steps = 0;
    auto step = [&] {
        if (bar.StepProgress(0, summary.filesToSave + summary.foldersToSave, ++steps))
            observer.OnProgress(0, bar);
    };
    // Folder paths are made in tree order; a folder that cannot be made takes its files with it.
    std::vector<std::pair<fs::path, fs::path>> renamedDirs; // planned -> actual
    auto actualDir = [&](const fs::path& planned) {
        for (auto it = renamedDirs.rbegin(); it != renamedDirs.rend(); ++it) {
            const std::string base = it->first.string();
            const std::string s = planned.string();
            if (s == base) return it->second;
            if (s.size() > base.size() && s.compare(0, base.size(), base) == 0 &&
                s[base.size()] == '/')
                return fs::path(it->second.string() + s.substr(base.size()));
        }
        return planned;
    };
    PartialNames partialNames;
    // Unnamed files are named through /proc; without it (or once the destination has refused
    // one) every file goes the temporary-name way.
    bool unnamedFiles = options.unnamedFiles && ::access("/proc/self/fd", X_OK) == 0;
    // Small files are copied ahead on a second thread into unnamed files made in the destination
    // (or `options.prefetchFolder`) and linked into their folder here in their turn. Only where
    // unnamed files can be named: a copy under a temporary name would show in its folder.
    std::optional<SavePrefetcher> prefetch;
    if (unnamedFiles && options.copyAhead && destinationOk && !files.empty() &&
        !control.SaveCancelled.load()) {
        auto copyAhead = [&ctx, &files](std::size_t index, OutputFile& output,
                                        ExtractionControl& copyControl,
                                        std::uint64_t& unreadableBytes) {
            const FileToSave& row = files[index];
            ExtractionRequest req;
            req.displayName = row.name;
            req.size = row.size;
            req.locator = row.locator;
            req.save = true;
            req.output = &output;
            ExtractStatus status = ExtractStatus::NoParameters;
            if (FileSystemReader* reader = ctx.ReaderFor(row.cluster0Start))
                status = reader->Extract(req, copyControl, nullptr);
            unreadableBytes = req.unreadableBytes;
            return status;
        };
        prefetch.emplace(
            options.prefetchFolder.empty() ? destination : options.prefetchFolder, files.size(),
            [&files](std::size_t index) { return files[index].size; }, copyAhead, control);
    }
    CurrentFolder current;
    for (Gathered& g : folders) {
        if (control.SaveCancelled.load()) {
            summary.cancelled = true;
            break;
        }
        fs::path dir = actualDir(g.where.dir);
        bool dirOk = true;
        int dirError = 0;
        current.created.clear();
        // Set once a copy made ahead cannot be linked into this folder (another file system):
        // the folder's files are then copied in their turn.
        bool copiesAheadRefused = false;
        if (g.where.node != root && g.where.node != NoTreeNode) {
            // The folder is made exclusively: one that is there already is saved into, anything
            // else in the way (a file, a link) leaves the name to it and takes a rename name.
            auto makeDir = [](const fs::path& path) {
                return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
            };
            int made = makeDir(dir);
            if (made == EEXIST && EntryAt(dir) != EntryKind::Folder) {
                const fs::path renamed = FirstFreeRename(dir, 0);
                renamedDirs.emplace_back(g.where.dir, renamed);
                dir = renamed;
                made = makeDir(dir);
            }
            current.madeBySave = made == 0;
            if (made != 0 && !(made == EEXIST && EntryAt(dir) == EntryKind::Folder)) {
                dirOk = false;
                dirError = made;
            }
            SavedItem item;
            item.treePath = g.where.treePath;
            item.written = dir;
            item.isFolder = true;
            item.deleted = g.where.deleted;
            item.status = dirOk ? ExtractStatus::Written : ExtractStatus::CreateFailed;
            if (dirOk) {
                ++summary.foldersSaved;
            } else {
                item.problem = ProblemText(item.status, 0, dirError);
                summary.notSavedWhole.push_back(item);
            }
            done(item);
            step();
        } else {
            dirOk = fs::is_directory(dir, ec);
            if (!dirOk) dirError = destinationError ? destinationError : ENOENT;
            // Loose files and the whole tree may both go into the destination: only the first
            // of them finds it as the save made it.
            current.madeBySave = destinationMade;
            destinationMade = false;
        }
        for (std::size_t i = g.firstFile; i < g.endFile; ++i) {
            const FileToSave& row = files[i];
            if (control.SaveCancelled.load()) {
                summary.cancelled = true;
                break;
            }
            // Asked for every file in turn; a copy not used (a skipped file) vanishes.
            std::optional<PrefetchedCopy> ahead;
            if (prefetch) ahead = prefetch->Take(i);
            if (copiesAheadRefused) ahead.reset();
            SavedItem item;
            item.treePath = Join(g.where.treePath, row.name);
            item.deleted = row.deleted;
            item.size = row.size;
            step();
            if (!dirOk) {
                item.status = ExtractStatus::CreateFailed;
                item.problem =
                    ProblemText(item.status, 0, dirError ? dirError : WhyNotWritable(dir));
                ++summary.filesFailed;
                summary.notSavedWhole.push_back(item);
                done(item);
                continue;
            }
            const std::string name = SafeName(row.name);
            const fs::path destinationPath = dir / name;
            auto target =
                PrepareSaveTarget(destinationPath, current.At(dir, name), conflicts, prompt);
            if (conflicts.cancelled) control.SaveCancelled = true;
            if (!target) {
                item.skipped = true;
                ++summary.filesSkipped;
                done(item);
                continue;
            }
            observer.OnStatus(row.name);
            if (progress)
                progress->FileStarted(row.name, target->path, conflicts.filesSaved,
                                      conflicts.filesToSave);
            ExtractionRequest req;
            req.displayName = row.name;
            req.size = row.size;
            req.locator = row.locator;
            req.save = true;
            ExtractStatus status = ExtractStatus::NoParameters;
            fs::path partial;
            // The copy goes into an unnamed file in the folder where it can hold them. Where it
            // cannot, and where one could not be made (a full or unwritable folder: the copy
            // then meets the same failure at the moment it always has), the copy is created
            // exclusively under a fresh temporary name; a name in the way is passed over, never
            // removed or written through.
            std::unique_ptr<OutputFile> unnamed;
            auto copyInTurn = [&] {
                std::unique_lock<std::mutex> readers;
                if (prefetch) readers = prefetch->LockReaders();
                if (unnamedFiles) {
                    int unnamedError = 0;
                    const int fd = CreateUnnamedFile(dir, unnamedError);
                    if (fd >= 0)
                        unnamed = std::make_unique<OutputFile>(fd, 0);
                    else if (UnnamedFilesUnsupported(unnamedError))
                        unnamedFiles = false;
                }
                for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
                    if (!unnamed) partial = partialNames.Next(dir);
                    req.destination = partial;
                    req.output = unnamed.get();
                    req.unreadableBytes = 0;
                    req.outputCreated = false;
                    // A Deep FAT result holds several file systems: each file is read through
                    // the one it was listed from.
                    if (FileSystemReader* reader = ctx.ReaderFor(row.cluster0Start))
                        status = reader->Extract(req, control, fileObserver);
                    if (unnamed || status != ExtractStatus::CreateFailed ||
                        EntryAt(partial) == EntryKind::None)
                        break;
                }
            };
            bool copiedAhead = false;
            if (ahead && ahead->file) {
                copiedAhead = true;
                unnamed = std::move(ahead->file);
                status = ahead->status;
                req.unreadableBytes = ahead->unreadableBytes;
                // The file's byte bar shows the copy made ahead at once.
                if (fileObserver && row.size) {
                    fileObserver->ShowBytes(0, row.size);
                    if (status != ExtractStatus::NoFile && status != ExtractStatus::NoParameters &&
                        status != ExtractStatus::Stopped) {
                        fileObserver->Begin(row.size, 4096);
                        fileObserver->Complete(row.size);
                    }
                }
            } else {
                copyInTurn();
            }
            int error = 0;
            // What was copied whole, or to its full size with zeros where the medium failed, or
            // as far as its clusters go, is kept under its name; a copy cut off half-way is not.
            auto kept = [&status] {
                return status == ExtractStatus::Written || status == ExtractStatus::Unreadable ||
                       status == ExtractStatus::Incomplete;
            };
            bool keep = kept();
            bool skippedLate = false;
            // Gives the finished copy its name: a replaced file is swapped for it in one step,
            // anything else is never replaced (EEXIST).
            auto place = [&](const SaveTarget& t) -> int {
                if (!unnamed)
                    return t.replaces ? (::rename(partial.c_str(), t.path.c_str()) ? errno : 0)
                                      : RenameNoReplace(partial, t.path);
                if (!t.replaces) return LinkNoReplace(unnamed->Fd(), t.path);
                // A link cannot replace: the file is linked under a temporary name first.
                int linked = EEXIST;
                for (int k = 0; k < MaxNameAttempts && linked == EEXIST; ++k) {
                    partial = partialNames.Next(dir);
                    linked = LinkNoReplace(unnamed->Fd(), partial);
                }
                if (linked) return linked;
                if (::rename(partial.c_str(), t.path.c_str()) == 0) return 0;
                const int renameError = errno;
                ::unlink(partial.c_str());
                return renameError;
            };
            if (keep) {
                for (int attempt = 0;; ++attempt) {
                    error = place(*target);
                    if (error == EXDEV && copiedAhead) {
                        // The folder lies on another file system than the copy made ahead: the
                        // file, and the folder's next ones, are copied here in their turn.
                        copiesAheadRefused = true;
                        copiedAhead = false;
                        unnamed.reset();
                        copyInTurn();
                        keep = kept();
                        error = 0;
                        if (!keep) break;
                        --attempt;
                        continue;
                    }
                    if (error != EEXIST || target->replaces) break;
                    if (attempt + 1 == MaxNameAttempts) break;
                    // The name was taken while the file was copied (or it is the same name in
                    // another case): the conflict is settled now, as it would have been before.
                    --conflicts.filesSaved;
                    target = PrepareSaveTarget(destinationPath, EntryAt(destinationPath), conflicts,
                                               prompt);
                    if (conflicts.cancelled) control.SaveCancelled = true;
                    if (!target) {
                        skippedLate = true;
                        error = 0;
                        break;
                    }
                }
                if (error) status = ExtractStatus::WriteFailed;
            }
            if (!unnamed && (!keep || error || skippedLate) && req.outputCreated)
                ::unlink(partial.c_str());
            // An unnamed file is closed once named: a delayed write failure that shows only now
            // takes the name away again.
            if (unnamed && !unnamed->Close() && keep && !error && !skippedLate) {
                ::unlink(target->path.c_str());
                error = unnamed->Error();
                status = ExtractStatus::WriteFailed;
            }
            item.unreadableBytes = req.unreadableBytes;
            if (skippedLate) {
                item.skipped = true;
                ++summary.filesSkipped;
                done(item);
                continue;
            }
            item.written = target->path;
            if (keep && !error && target->path.parent_path() == dir)
                current.created.insert(target->path.filename().string());
            if (status == ExtractStatus::CreateFailed || status == ExtractStatus::WriteFailed)
                error = error ? error : WhyNotWritable(dir);
            item.status = status;
            if (status == ExtractStatus::Written) {
                ++summary.filesSaved;
            } else {
                ++summary.filesFailed;
                if (status == ExtractStatus::NoSpace) observer.OnMessage(MsgOutOfSpace);
                if (status == ExtractStatus::MediumGone) summary.mediumGone = true;
                item.problem = ProblemText(status, item.unreadableBytes, error);
                summary.notSavedWhole.push_back(item);
            }
            done(item);
        }
    }
    prefetch.reset(); // copies made ahead and not used vanish
    if (MediumGone(ctx.device)) summary.mediumGone = true;
    if (control.SaveCancelled.load() || summary.mediumGone) summary.cancelled = true;
    return summary;
}

} // namespace vos
