#include "engine/results/folder_listing.h"

#include "engine/fs/exfat/exfat_recovery.h"
#include "engine/fs/fat/fat_recovery.h"
#include "engine/fs/ntfs/ntfs_recovery.h"

namespace vos {

void FillFolderListing(SearchContext& ctx, TreeHandle node, FolderListing& listing) {
    listing.Clear();
    const ResultTree::Node* n = ctx.tree.GetNode(node);
    if (!n) return;
    const FolderNode* folder = ctx.tree.Folder(node);
    const bool folderDeleted = folder && folder->Deleted == 1;
    const bool severalFileSystems = ctx.SelectFileSystem && ctx.IsFat();
    if (severalFileSystems && folder) ctx.SelectFileSystem(folder->Cluster0Start);
    if (folder && ctx.IsFat() && !n->children.empty()) NameChildFolders(ctx, node, true);
    for (TreeHandle child : n->children)
        if (const FolderNode* f = ctx.tree.Folder(child))
            listing.AddFolderRow(*f, folderDeleted, ctx.IsNtfs());
    // The FAT orphan folder has no directory to read.
    if (folder && folder->self == OrphanSelfId && ctx.IsFat()) return;
    if (severalFileSystems && !folder) {
        // "Root" of a Deep FAT result lists the root directory of every file system found; each
        // row remembers its file system so that opening or saving it reads the right one.
        for (std::uint64_t start : ctx.fileSystemStarts) {
            ctx.SelectFileSystem(start);
            for (const FatFileEntry& e : ReadFatFolderFiles(ctx, FatRootId)) {
                ListingRow row = FatListingRow(e);
                row.cluster0Start = start;
                listing.AddFileRow(std::move(row));
            }
        }
    } else if (ctx.IsFat()) {
        const std::uint64_t self = folder ? folder->self : FatRootId;
        std::vector<FatFileEntry> files = ReadFatFolderFiles(ctx, self);
        for (const FatFileEntry& e : files) {
            if (ctx.CancelRequested.load(std::memory_order_relaxed)) break;
            ListingRow row = FatListingRow(e);
            row.deleted = row.deleted || folderDeleted;
            if (severalFileSystems) row.cluster0Start = folder->Cluster0Start;
            listing.AddFileRow(std::move(row));
        }
    } else if (ctx.IsExfat()) {
        for (ListingRow row : ExfatFolderFiles(ctx, folder ? folder->self : 0)) {
            if (ctx.CancelRequested.load(std::memory_order_relaxed)) break;
            row.deleted = row.deleted || folderDeleted;
            listing.AddFileRow(std::move(row));
        }
    } else if (ctx.IsNtfs()) {
        const std::uint64_t self = folder ? folder->self : NtfsRootId;
        for (const NtfsListedFile& f : ReadNtfsFolderFiles(ctx, self)) {
            if (ctx.CancelRequested.load(std::memory_order_relaxed)) break;
            ListingRow row = NtfsListingRow(f);
            row.deleted = row.deleted || folderDeleted;
            listing.AddFileRow(std::move(row));
        }
    }
}

} // namespace vos
