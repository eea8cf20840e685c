// Basic search on exFAT: the volume's folder tree (deleted folders included) placed in the result
// tree, the listings of its folders, and the rows saving and opening read files from.
#pragma once

#include <stop_token>
#include <vector>

#include "engine/core/scan_observer.h"
#include "engine/results/search_context.h"

namespace vos {

// Walks the exFAT volume of ctx (ctx.exfat must be open) and places every folder under "Root".
// Returns Stopped when `stop` was raised (what was read stays), else Completed.
Outcome ExfatWalk(SearchContext& ctx, ScanObserver& observer, std::stop_token stop);

// Opens the exFAT volume of ctx.selection and reads its tree into ctx.exfatTree and
// ctx.exfatChildren, leaving the result tree alone (a loaded log brings its own). The walk is the
// same every time, so folder ids a log stored name the same folders on the same medium.
// Returns false when the volume has no whole boot region.
bool PrepareExfat(SearchContext& ctx, std::stop_token stop = {});

// The folder id of a node's parent: 0 for the root, OrphanSelfId for a lost folder, else the
// parent's index + 1.
std::uint64_t ExfatParentSelf(std::int64_t parent);

// Fills ctx.exfatChildren from ctx.exfatTree.
void IndexExfatTree(SearchContext& ctx);

// The file rows of folder `self` (0 = root); `locator` of each row indexes ctx.exfatTree.Nodes.
std::vector<ListingRow> ExfatFolderFiles(const SearchContext& ctx, std::uint64_t self);

// The listing row of one exFAT file (date and time are the modification stamp's).
ListingRow ExfatListingRow(const ExfatFileEntry& e, std::uint64_t locator);

} // namespace vos
