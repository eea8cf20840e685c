// Turns the folders a scan left in DirectoryTable into the result tree: each under its parent, the
// root's children under "Root", and every folder whose parent cannot be reached under the orphan
// folder "KWX_Miscellaneous". Afterwards the table is empty.
#pragma once

#include <cstdint>

#include "engine/core/scan_observer.h"
#include "engine/results/search_context.h"

namespace vos {

// Re-parents to the orphan id every row whose parent is neither `rootId` nor the self of a row,
// nor (with `placed`) a folder already in the tree. The table must be sorted by self.
void MarkOrphanDirectories(DirectoryTable& table, std::uint64_t rootId,
                           const ResultTree* placed = nullptr);

// Places under `folder` every row whose parent is the folder's self and removes those rows. The
// table must be sorted by parent.
void AttachChildFolders(SearchContext& ctx, TreeHandle folder);

// Places every remaining row under the first "KWX_Miscellaneous" node (or "Root").
void PlaceLeftoverFolders(SearchContext& ctx);

// The whole phase for the context's file system (FAT16/FAT32 or NTFS). FAT also names the
// folders from their parents' directories. FAT starts from an empty tree unless `keepTree` (a
// Deep result adds one file system after another under the same "Root").
void AssembleFolderTree(SearchContext& ctx, ScanObserver& observer, bool keepTree = false);

} // namespace vos
