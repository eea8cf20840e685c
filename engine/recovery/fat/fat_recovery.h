// FAT16/FAT32 folder recovery: the dot-entry scan that finds every directory cluster (deleted
// ones included) by its "." and ".." entries, the naming of found folders from the entries that
// point at them, and the listing of a folder's files.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/core/scan_observer.h"
#include "engine/results/search_context.h"

namespace vos {

// Sectors read per request of the dot-entry scan (256 KiB).
inline constexpr std::uint64_t DotScanChunkSectors = 512;

// Appends the orphan row and one DirectoryTable row per directory cluster of the data area.
// Returns Stopped when `stop` was raised (rows found so far stay), DeviceError when the FAT
// reader is missing, else Completed. Unreadable chunks are skipped.
Outcome DotEntryScan(SearchContext& ctx, ScanObserver& observer, std::stop_token stop);

// Names the rows whose parent is 0 from the root directory. An unreadable root sector costs only
// the names its entries held. Returns false when no sector of a FAT16 root area can be read (no
// folder may be placed then).
bool NameRootFolders(SearchContext& ctx);

// Most loose directory clusters a scan keeps (a hostile medium cannot make the list unbounded).
inline constexpr std::size_t MaxLooseDirectoryClusters = 1 << 20;

// Renames the child folder nodes of `folder` from its directory entries (deleted mark included).
// Runs once per folder unless `force`; the orphan folder never reads a directory.
void NameChildFolders(SearchContext& ctx, TreeHandle folder, bool force = false);
// The same through `fat` (one file system of a result that holds several) instead of ctx.fat.
void NameChildFolders(SearchContext& ctx, FatVolume& fat, TreeHandle folder, bool force);

// One folder entry of a FAT directory ("." and ".." excluded).
struct FatFolderEntry {
    std::string name;
    bool deleted = false;
    std::uint32_t firstCluster = 0;
};
// The folder entries of folder `self` (0 = root), in directory order.
std::vector<FatFolderEntry> ReadFatSubfolderEntries(SearchContext& ctx, std::uint64_t self);

// One file entry of a FAT directory.
struct FatFileEntry {
    std::string name;      // chosen name (long name, or short name with the deleted mark)
    std::string shortName; // 8.3 name with the deleted mark
    bool deleted = false;
    std::uint32_t size = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint32_t firstCluster = 0;
};

// The file entries of folder `self` (0 = root), skipping dot, long-name, directory and garbage
// entries. An unreadable sector is skipped.
std::vector<FatFileEntry> ReadFatFolderFiles(SearchContext& ctx, std::uint64_t self);
// The same through `fat` instead of ctx.fat.
std::vector<FatFileEntry> ReadFatFolderFiles(SearchContext& ctx, FatVolume& fat,
                                             std::uint64_t self);

// Adds one listing row per file of folder `self`.
void ListFatFolder(SearchContext& ctx, std::uint64_t self, FolderListing& listing);

// The listing row of one FAT file.
ListingRow FatListingRow(const FatFileEntry& e);

} // namespace vos
