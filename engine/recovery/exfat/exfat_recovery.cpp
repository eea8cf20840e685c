#include "engine/recovery/exfat/exfat_recovery.h"

#include "engine/text/basic_messages.h"

namespace vos {

bool PrepareExfat(SearchContext& ctx, std::stop_token stop) {
    const std::uint64_t sectors = ctx.selection.endSector > ctx.selection.startSector
                                      ? ctx.selection.endSector - ctx.selection.startSector
                                      : 0;
    ctx.exfat = std::make_unique<ExfatVolume>(ctx.device, ctx.selection.startSector, sectors);
    ctx.exfatTree = ExfatTree{};
    ctx.exfatChildren.clear();
    if (!ctx.exfat->Open()) {
        ctx.exfat.reset();
        return false;
    }
    ctx.exfatTree = ctx.exfat->WalkTree(stop);
    // Folders no walk reaches (a damaged parent entry, a deleted folder's entry overwritten)
    // still begin with their entry sets: a second walk takes them in as lost folders.
    if (!ctx.exfatTree.Stopped) {
        const std::vector<std::uint32_t> lost = ctx.exfat->FindLostDirectories(ctx.exfatTree, stop);
        if (!lost.empty()) ctx.exfatTree = ctx.exfat->WalkTree(stop, lost);
    }
    IndexExfatTree(ctx);
    return true;
}

std::uint64_t ExfatParentSelf(std::int64_t parent) {
    if (parent == ExfatOrphanParent) return OrphanSelfId;
    return parent < 0 ? 0 : static_cast<std::uint64_t>(parent) + 1;
}

void IndexExfatTree(SearchContext& ctx) {
    ctx.exfatChildren.clear();
    for (std::size_t i = 0; i < ctx.exfatTree.Nodes.size(); ++i)
        ctx.exfatChildren[ExfatParentSelf(ctx.exfatTree.Nodes[i].Parent)].push_back(i);
}

Outcome ExfatWalk(SearchContext& ctx, ScanObserver& observer, std::stop_token stop) {
    ctx.tree.Clear();
    const TreeHandle root = ctx.tree.EnsureRoot();
    if (!ctx.exfat) PrepareExfat(ctx, stop);
    const std::vector<ExfatNode>& nodes = ctx.exfatTree.Nodes;
    // Nodes come parents first (the walk goes folder by folder), so a folder's parent node is
    // always placed before it.
    std::vector<TreeHandle> placed(nodes.size(), NoTreeNode);
    // Lost folders hang under the orphan folder, made when the first one comes.
    TreeHandle orphans = NoTreeNode;
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const ExfatNode& n = nodes[i];
        if (!n.Entry.IsDirectory()) {
            ++files;
            continue;
        }
        const bool lost = n.Parent == ExfatOrphanParent;
        if (lost && orphans == NoTreeNode)
            orphans = ctx.tree.AddFolderNode(root, OrphanFolderName, OrphanSelfId, 0,
                                             PackCurrentTime(), 0, 0, 0);
        const TreeHandle parentNode = lost           ? orphans
                                      : n.Parent < 0 ? root
                                                     : placed[static_cast<std::size_t>(n.Parent)];
        if (parentNode == NoTreeNode) continue;
        // A lost folder keeps its first cluster where other folders keep their parent's id: a
        // recovery log then holds what it takes to read the same lost folders again.
        const std::uint64_t parentSelf = lost ? n.Entry.FirstCluster : ExfatParentSelf(n.Parent);
        placed[i] = ctx.tree.AddFolderNode(
            parentNode, n.Entry.Name, i + 1, n.Entry.Modified.DosDate(), n.Entry.Modified.DosTime(),
            static_cast<std::uint32_t>(parentSelf), n.Entry.Deleted ? 1 : 0, 0);
        ++folders;
    }
    observer.OnCount("Folders", folders);
    observer.OnCount("Files", files);
    return ctx.exfatTree.Stopped ? Outcome::Stopped : Outcome::Completed;
}

ListingRow ExfatListingRow(const ExfatFileEntry& e, std::uint64_t locator) {
    ListingRow row;
    row.Name = e.Name;
    row.SetFatStamp(e.Modified.DosDate(), e.Modified.DosTime());
    row.selfCluster = e.FirstCluster;
    row.deleted = e.Deleted;
    row.sizeBytes = e.DataLength;
    row.locator = locator;
    return row;
}

std::vector<ListingRow> ExfatFolderFiles(const SearchContext& ctx, std::uint64_t self) {
    std::vector<ListingRow> rows;
    auto it = ctx.exfatChildren.find(self);
    if (it == ctx.exfatChildren.end()) return rows;
    for (std::size_t i : it->second) {
        const ExfatFileEntry& e = ctx.exfatTree.Nodes[i].Entry;
        if (!e.IsDirectory()) rows.push_back(ExfatListingRow(e, i));
    }
    return rows;
}

} // namespace vos
