// Deep FAT scan: reads a sector range in large chunks and finds FAT16/FAT32 boot sectors and
// directory clusters (by their "." and ".." entries) wherever they lie, works out which file
// systems they belong to (from boot sectors, else from the arithmetic between pairs of
// directories), finds their allocation tables, and builds one result tree that holds the
// folders of every file system found, each under "Root" with its own "KWX_Miscellaneous".
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "engine/core/scan_observer.h"
#include "engine/deep/deep_tables.h"
#include "engine/results/search_context.h"

namespace vos {

// Sectors read per request of the Deep scans (512 KiB).
inline constexpr std::uint64_t DeepChunkSectors = 1024;

// The BootSectorTable row of sector `s` when it is a FAT16 or FAT32 boot sector (0x55 0xAA and
// the "FAT16"/"FAT32" text of its kind); nullopt for anything else (FAT12 included), and for a
// boot sector whose layout cannot hold a data area (zero cluster size, cluster 0 before sector 0).
std::optional<FatFileSystemRow> FatBootSectorRow(ByteSpan sector, std::uint64_t s);

// True when the sector begins like a FAT directory cluster: "." then "..", each padded by a space.
bool IsDirectorySector(ByteSpan sector);

// Fills tables.bootSectors and tables.directories from sectors [start, end). Unreadable chunks
// are passed over. Returns Stopped when `stop` was raised between chunks (rows found stay).
Outcome FatRangeScan(SectorSource& device, std::uint64_t start, std::uint64_t end,
                     DeepFatTables& tables, ScanObserver& observer, std::stop_token stop = {});

// Fills tables.fileSystems and the File System and Cluster0Start of every directory row:
// first the file systems confirmed by a boot sector, then those inferred from pairs of
// directories (cluster sizes 1 to 128 sectors). `fatKind` (FAT16 or FAT32) is the type of
// an inferred file system; a FAT16 one whose clusters go above 65536 becomes FAT32.
void AssignFileSystems(DeepFatTables& tables, FileSystemKind fatKind, ScanObserver& observer,
                       std::stop_token stop = {});

// Finds the two allocation tables of `row` (a sector beginning 0xF8 0xFF 0xFF, the first two
// found below its Cluster0Start) and fills firstFAT, secondFAT, SPF and Root Start. Returns false
// (the row unchanged) when two were not found.
bool LocateFatCopies(SectorSource& device, FatFileSystemRow& row);

// The partition parameters a found file system stands for (empty FAT16 root size: 32 sectors;
// root start 0: 2).
PartitionParams FoundFileSystemParams(const FatFileSystemRow& row);

// The fallback when the range held no directory sector: the first boot sector becomes file
// system 1 when its root directory holds at least two acceptable files. Returns true then.
bool CheckBootSectorFallback(SectorSource& device, DeepFatTables& tables, std::uint64_t scanEnd);

// 2 when the root directory of ctx's current FAT parameters holds at least two acceptable file
// entries with a name, else 0.
int CheckRootDirectory(SearchContext& ctx);

} // namespace vos
