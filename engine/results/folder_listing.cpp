#include "engine/results/folder_listing.h"

namespace vos {

void FillFolderListing(SearchContext& ctx, TreeHandle node, FolderListing& listing) {
    listing.Clear();
    const ResultTree::Node* n = ctx.tree.GetNode(node);
    if (!n) return;
    const FolderNode* folder = ctx.tree.Folder(node);
    const bool folderDeleted = folder && folder->Deleted == 1;
    // "Root" lists the root directory of every file system the result holds (a Deep FAT result
    // may hold several); each row remembers its file system so that opening or saving it reads
    // the right one.
    std::vector<SearchContext::ReaderSlot> slots;
    if (folder) {
        slots.push_back(ctx.ReaderFor(*folder));
    } else {
        slots = ctx.RootReaders();
    }
    FileSystemReader* first = slots.empty() ? nullptr : slots.front().reader;
    if (folder && first && !n->children.empty()) first->NameChildFolders(node);
    const bool ntfsTimes = first && first->FolderStamps() == StampKind::Ntfs;
    for (TreeHandle child : n->children)
        if (const FolderNode* f = ctx.tree.Folder(child))
            listing.AddFolderRow(*f, folderDeleted, ntfsTimes);
    for (const SearchContext::ReaderSlot& slot : slots) {
        if (!slot.reader) continue;
        const std::uint64_t self = folder ? folder->self : slot.reader->RootFolderId();
        for (ListingRow& row : slot.reader->ListFiles(self)) {
            row.deleted = row.deleted || folderDeleted;
            row.cluster0Start = slot.cluster0Start;
            listing.AddFileRow(std::move(row));
        }
    }
}

} // namespace vos
