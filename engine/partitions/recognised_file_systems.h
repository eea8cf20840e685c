// The Deep Search variant of the lost partition search for a volume or a sector range: every
// sector carrying a FAT16, FAT32, NTFS or exFAT boot sector becomes a "Recognised" file system with
// the layout its boot sector gives, listed under the volume's item.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/core/scan_observer.h"
#include "engine/core/sector_source.h"

namespace vos {

// One row of the found-file-system list; every number is decimal text, as the list shows it.
struct RecognisedFileSystem {
    std::string FoundFileSystem; // "Recognised1"
    std::string FileSystemName;  // "FAT16", "FAT32", "NTFS", "exFAT"
    std::string StartSector;
    std::string EndSector;
    std::string Size; // "%llu MB"
    std::string RootSec;
    std::string RootStartSec;
    std::string ReserveSecStart;
    std::string Cluster0Start;
    std::string firstFAT;
    std::string secondFAT;
    std::string TotalSectors;
    std::string partType;  // the classic type code a table would give it: 06, 0C or 07
    std::string SourceKey; // "Log|<volume path>|" or "Phy|<partition names>"
};

// The column headings of the list, in order.
inline constexpr const char* RecognisedColumns[] = {
    "Found File System", "File System Name", "Start Sector",    "End Sector",    "Size",
    "RootSec",           "RootStartSec",     "ReserveSecStart", "Cluster0Start", "firstFAT",
    "secondFAT",         "Total Sectors",    "partType"};

// "Log|/dev/sdb1|"
std::string VolumeSourceKey(const std::string& volumePath);

// Describes the boot sector at `sector` (absolute on the source) as a row, or returns false.
bool DescribeRecognised(ByteSpan bootSector, std::uint64_t sector, RecognisedFileSystem& row);

struct RecogniseResult {
    Outcome outcome = Outcome::Completed;
    int found = 0;
    std::string message; // "Found 1 more partitions in selected Drive ( Drive - /media/card )"
};

// Scans sectors [start, end) of `source` in 1024-sector chunks and appends each new file system
// to `table` (not when the table holds the same file system, start and end for the same source,
// and never a backup copy of a boot sector already listed); the new rows are the last `found`
// of the table. `driveName` names the source in the message.
RecogniseResult RecogniseFileSystems(SectorSource& source, std::uint64_t start, std::uint64_t end,
                                     const std::string& sourceKey, const std::string& driveName,
                                     std::vector<RecognisedFileSystem>& table,
                                     ScanObserver& observer = NullObserver(),
                                     std::stop_token stop = {});

} // namespace vos
