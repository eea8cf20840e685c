// NTFS folder and file recovery from the Master File Table: every record is read in order
// (deleted ones included), directories become folders of the tree (or DirectoryTable rows when
// their parent is not placed yet), files become NtfsFileTable rows listed per folder.
#pragma once

#include <stop_token>

#include "engine/core/scan_observer.h"
#include "engine/results/search_context.h"

namespace vos {

// Sectors read per request of the MFT walk (1 MiB); records are parsed in memory.
inline constexpr std::uint64_t MftWalkChunkSectors = 2048;

// Builds the MFT run list into ctx.mftRuns and walks every record. Returns Stopped when `stop`
// was raised (what was found stays), else Completed.
Outcome NtfsWalk(SearchContext& ctx, ScanObserver& observer, std::stop_token stop);

// One file of an NTFS folder.
struct NtfsListedFile {
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t created = 0;
    std::uint64_t recordSector = 0;
    std::uint64_t parent = 0;
    bool deleted = false;
};

// The files whose parent number equals `self` (the root is 5), in table order. A row whose record
// cannot be read again or has no name is passed over.
std::vector<NtfsListedFile> ReadNtfsFolderFiles(SearchContext& ctx, std::uint64_t self);

// Adds one listing row per file of folder `self`.
void ListNtfsFolder(SearchContext& ctx, std::uint64_t self, FolderListing& listing);

ListingRow NtfsListingRow(const NtfsListedFile& f);

} // namespace vos
