// The listing of one folder of a result tree, read through the file system it belongs to: what
// the file list shows, what saving a folder walks, and what the views print.
#pragma once

#include "engine/results/search_context.h"

namespace vos {

// Fills the listing of the folder at `node` (the tree's "Root" lists the file-system root):
// child folders first (names refreshed from the directory for FAT), then files.
void FillFolderListing(SearchContext& ctx, TreeHandle node, FolderListing& listing);

} // namespace vos
