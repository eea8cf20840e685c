#include "engine/fs/fat/lost_directories.h"

#include "engine/fs/fat/fat_recovery.h"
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
    PlaceLeftoverFolders(ctx);
    ctx.directories.rows.clear();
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
