#include "engine/recovery/fat/lost_directories.h"

#include <algorithm>
#include <unordered_set>

#include "engine/fs/fat/fat_entries.h"
#include "engine/recovery/fat/fat_recovery.h"
#include "engine/text/basic_messages.h"

namespace vos {
namespace {

std::string RowName(SearchContext& ctx, const DirectoryRow& row) {
    return row.Name.empty() ? ctx.tree.NextNamelessFolderName() : row.Name;
}

std::int32_t AsI32(std::uint64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

TreeHandle PlaceRow(SearchContext& ctx, TreeHandle parentNode, const DirectoryRow& row,
                    std::uint64_t parentId, bool fatWords) {
    const std::uint64_t date = fatWords ? (row.date & 0xFFFF) : row.date;
    const std::uint64_t time = fatWords ? (row.time & 0xFFFF) : row.time;
    return ctx.tree.AddFolderNode(parentNode, RowName(ctx, row), row.self, date, time,
                                  static_cast<std::uint32_t>(parentId), row.Deleted ? 1 : 0,
                                  row.Cluster0Start.value_or(0));
}

} // namespace

void MarkOrphanDirectories(DirectoryTable& table, std::uint64_t rootId, const ResultTree* placed) {
    for (auto& row : table.rows) {
        if (AsI32(row.parent) == AsI32(rootId)) continue;
        if (placed && placed->FindNode(row.parent) != NoTreeNode) continue;
        if (table.BinarySearchSelf(row.parent) < 0) row.parent = OrphanSelfId;
    }
}

void AttachChildFolders(SearchContext& ctx, TreeHandle folderHandle) {
    const FolderNode* folder = ctx.tree.Folder(folderHandle);
    if (!folder) return;
    const std::uint32_t self = folder->self;
    auto& rows = ctx.directories.rows;
    std::ptrdiff_t found = ctx.directories.BinarySearchParent(self);
    if (found < 0) return;
    while (found > 0 && AsI32(rows[static_cast<std::size_t>(found - 1)].parent) == AsI32(self))
        --found;
    std::size_t i = static_cast<std::size_t>(found);
    // Matching rows form one run after the sort; they are collected, then erased at once.
    std::vector<DirectoryRow> placed;
    std::size_t runEnd = i;
    while (runEnd < rows.size() && AsI32(rows[runEnd].parent) <= AsI32(self)) ++runEnd;
    std::vector<DirectoryRow> kept;
    for (std::size_t k = i; k < runEnd; ++k) {
        const DirectoryRow& row = rows[k];
        if (row.Type != FolderTypeText || AsI32(row.parent) < AsI32(self)) {
            kept.push_back(row);
            continue;
        }
        PlaceRow(ctx, folderHandle, row, row.parent, ctx.IsFat());
    }
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i),
               rows.begin() + static_cast<std::ptrdiff_t>(runEnd));
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(i), kept.begin(), kept.end());
}

void PlaceLeftoverFolders(SearchContext& ctx) {
    auto& rows = ctx.directories.rows;
    if (rows.empty() || ctx.tree.NodeCount() == 0) return;
    // Each file system of a Deep result has its own orphan folder: a row goes to the one of its
    // file system (Basic rows and nodes all carry 0).
    auto orphanOf = [&ctx](std::uint64_t cluster0Start) {
        for (const FolderNode& n : ctx.tree.NodeList())
            if (n.Name == OrphanFolderName && n.Cluster0Start == cluster0Start) return n.TreeNode;
        return NoTreeNode;
    };
    for (const DirectoryRow& row : rows)
        PlaceRow(ctx, orphanOf(row.Cluster0Start.value_or(0)), row, OrphanSelfId, ctx.IsFat());
}

namespace {

// Rows still in the table whose ".." names a folder of the table: after the walk from the root
// these are folders whose parents lead round in a circle (a ".." pointing at the folder itself
// or at one of its own subfolders), and everything below them.
bool HasLoopedRows(const SearchContext& ctx) {
    for (const DirectoryRow& row : ctx.directories.rows)
        if (row.parent != OrphanSelfId && row.self != OrphanSelfId) return true;
    return false;
}

// Places the looped rows where the directory entries put them: the root and every placed folder
// (from `firstNew` on, and those placed here) are read for folder entries naming a waiting row,
// which goes under that folder with the entry's name, followed by the rows whose ".." is its.
// Each row is placed once, so a loop ends where it comes back to a placed folder.
void PlaceLoopedFolders(SearchContext& ctx, TreeHandle root, std::size_t firstNew) {
    auto& rows = ctx.directories.rows;
    auto claim = [&](TreeHandle parentNode, std::uint64_t parentSelf) {
        for (const FatFolderEntry& e : ReadFatSubfolderEntries(ctx, parentSelf)) {
            if (!HasLoopedRows(ctx)) return;
            const auto it = std::find_if(rows.begin(), rows.end(), [&](const DirectoryRow& r) {
                return r.self == e.firstCluster && r.parent != OrphanSelfId &&
                       r.self != OrphanSelfId && r.Type == FolderTypeText;
            });
            if (it == rows.end()) continue;
            DirectoryRow row = *it;
            rows.erase(it);
            row.Name = e.name;
            row.Deleted = e.deleted;
            PlaceRow(ctx, parentNode, row, parentSelf, true);
        }
    };
    claim(root, FatRootId);
    const std::size_t attachedUpTo = ctx.tree.NodeList().size();
    for (std::size_t i = firstNew; i < ctx.tree.NodeList().size(); ++i) {
        const FolderNode f = ctx.tree.NodeList()[i];
        if (i >= attachedUpTo) AttachChildFolders(ctx, f.TreeNode);
        if (f.self == OrphanSelfId || !HasLoopedRows(ctx)) continue;
        claim(f.TreeNode, f.self);
    }
}

// Gives every loose directory cluster that no placed folder reaches a folder of its own under
// the orphan folder: its entries are a deleted folder's, whose first cluster (and name) is gone
// or was never joined to it. A run of such clusters is one folder.
void PlaceLooseDirectoryClusters(SearchContext& ctx, std::size_t firstNew) {
    if (ctx.looseDirectorySectors.empty() || !ctx.fat || !ctx.fat->Usable()) return;
    FatVolume& fat = *ctx.fat;
    const std::uint64_t c0 = fat.Params().Cluster0Start;
    const std::uint64_t spc = fat.Params().SPC;
    const std::uint64_t limit = fat.ClusterLimit();
    std::vector<std::uint32_t> loose;
    for (std::uint64_t s : ctx.looseDirectorySectors) {
        if (s < c0 || (s - c0) % spc != 0) continue;
        const std::uint64_t c = (s - c0) / spc;
        if (c >= 2 && c < limit) loose.push_back(static_cast<std::uint32_t>(c));
    }
    if (loose.empty()) return;
    std::sort(loose.begin(), loose.end());
    loose.erase(std::unique(loose.begin(), loose.end()), loose.end());

    // Every cluster a placed folder reads is claimed.
    std::unordered_set<std::uint32_t> claimed;
    auto claimFolder = [&](std::uint32_t first) {
        for (std::uint32_t c : fat.DirectoryClusters(first, &ctx.CancelRequested))
            claimed.insert(c);
    };
    if (fat.IsFat32()) claimFolder(static_cast<std::uint32_t>(fat.Params().RootStartSec));
    TreeHandle orphanNode = NoTreeNode;
    std::uint64_t cluster0Start = 0;
    for (std::size_t i = firstNew; i < ctx.tree.NodeList().size(); ++i) {
        const FolderNode& f = ctx.tree.NodeList()[i];
        if (f.self == OrphanSelfId) {
            if (orphanNode == NoTreeNode) {
                orphanNode = f.TreeNode;
                cluster0Start = f.Cluster0Start;
            }
            continue;
        }
        if (f.self >= 2) claimFolder(f.self);
    }
    if (orphanNode == NoTreeNode) return;
    std::vector<std::uint8_t> data;
    for (std::uint32_t c : loose) {
        if (ctx.CancelRequested.load()) return;
        if (claimed.count(c)) continue;
        const auto entry = fat.Entry(0, c);
        if (entry && *entry != 0) continue; // in use: a live folder's, not a lost one
        if (!fat.ReadCluster(c, data) ||
            ClassifyDirectoryBlock(data, fat.IsFat32(), limit) == DirectoryBlock::NotEntries)
            continue;
        for (std::uint32_t run : fat.DirectoryClusters(c, &ctx.CancelRequested))
            claimed.insert(run);
        DirectoryRow row;
        row.self = c;
        row.parent = OrphanSelfId;
        row.Deleted = true;
        row.sector = static_cast<std::uint32_t>(fat.ClusterSector(c));
        row.Cluster0Start = cluster0Start;
        PlaceRow(ctx, orphanNode, row, OrphanSelfId, true);
    }
}

void AssembleFat(SearchContext& ctx, ScanObserver& observer, bool keepTree) {
    observer.OnStatus(StatusSearchingLostDirectories);
    ctx.directories.SortBySelf();
    MarkOrphanDirectories(ctx.directories, FatRootId);
    ctx.directories.SortByParent();
    if (!keepTree) ctx.tree.Clear();
    const TreeHandle root = ctx.tree.EnsureRoot();
    // Folders already in the tree belong to other file systems: only the new ones take children
    // from this table and are named from its directories.
    const std::size_t firstNew = ctx.tree.NodeList().size();
    observer.OnStatus(StatusStoringDirectoryInfo);
    if (!NameRootFolders(ctx)) {
        ctx.directories.rows.clear();
        return;
    }
    for (const DirectoryRow& row : ctx.directories.rows) {
        if (row.parent != 0) break;
        PlaceRow(ctx, root, row, 0, true);
    }
    ctx.tree.Expand(root);
    ProgressBar bar;
    bar.SetProgressRange(0, ctx.tree.NodeCount() + ctx.directories.rows.size(), 1);
    for (std::size_t i = firstNew; i < ctx.tree.NodeList().size() && !ctx.directories.rows.empty();
         ++i) {
        AttachChildFolders(ctx, ctx.tree.NodeList()[i].TreeNode);
        if (bar.StepProgress(0, bar.Maximum(), i + 1 - firstNew)) observer.OnProgress(0, bar);
    }
    if (HasLoopedRows(ctx)) PlaceLoopedFolders(ctx, root, firstNew);
    PlaceLeftoverFolders(ctx);
    ctx.directories.rows.clear();
    PlaceLooseDirectoryClusters(ctx, firstNew);
    // Naming pass: every folder with child folders, or still carrying a generated name.
    for (std::size_t i = firstNew; i < ctx.tree.NodeList().size(); ++i) {
        const FolderNode& f = ctx.tree.NodeList()[i];
        const ResultTree::Node* node = ctx.tree.GetNode(f.TreeNode);
        if ((node && !node->children.empty()) || f.Name.find("DIR") != std::string::npos)
            NameChildFolders(ctx, f.TreeNode);
    }
}

void AssembleNtfs(SearchContext& ctx, ScanObserver& observer) {
    observer.OnStatus(StatusSearchingLostDirectories);
    ctx.directories.SortBySelf();
    // A folder met before its parent waits in the table; a parent placed in the tree since then
    // still takes it.
    MarkOrphanDirectories(ctx.directories, NtfsRootId, &ctx.tree);
    observer.OnStatus(StatusStoringDirectoryInfo);
    ctx.directories.SortByParent();
    const TreeHandle root = ctx.tree.EnsureRoot();
    for (DirectoryRow& row : ctx.directories.rows) {
        if (row.parent == OrphanSelfId && row.self == OrphanSelfId) row.parent = NtfsRootId;
        if (row.parent != NtfsRootId || row.Type != FolderTypeText || row.self == NtfsRootId)
            continue;
        PlaceRow(ctx, root, row, NtfsRootId, false);
    }
    ctx.tree.Expand(root);
    // Rows placed under "Root" stay in the table; AttachChildFolders never takes them again
    // because no node has self 5.
    auto& list = ctx.tree.NodeList();
    ProgressBar bar;
    bar.SetProgressRange(0, list.size(), 1);
    for (std::size_t i = 0; i < list.size() && !ctx.directories.rows.empty(); ++i) {
        AttachChildFolders(ctx, list[i].TreeNode);
        while (i + 1 < list.size() && list[i + 1].self == list[i].self) ++i;
        if (bar.StepProgress(0, bar.Maximum(), i + 1)) observer.OnProgress(0, bar);
    }
    PlaceLeftoverFolders(ctx);
    ctx.directories.rows.clear();
}

} // namespace

void AssembleFolderTree(SearchContext& ctx, ScanObserver& observer, bool keepTree) {
    if (ctx.IsFat())
        AssembleFat(ctx, observer, keepTree);
    else if (ctx.IsNtfs())
        AssembleNtfs(ctx, observer);
}

} // namespace vos
