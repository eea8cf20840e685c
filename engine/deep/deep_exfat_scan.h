// Deep exFAT scan: reads a sector range in large chunks and finds what an exFAT volume leaves in
// it whatever happened to its boot region: boot sectors (main or backup), directory content
// (entry sets, whose set checksums make them unmistakable), root directories (their bitmap and
// up-case entries), up-case tables and FAT starts. From those it works out the volume's layout:
// from a whole boot region when one is there, else from the cluster numbers folder entries hold
// and the sectors where the directories they name were found, the way the Deep FAT search pairs
// directories. The layout is kept as a FatFileSystemRow, which the recovery log stores.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include "engine/core/scan_observer.h"
#include "engine/deep/deep_tables.h"
#include "engine/partitions/exfat_boot.h"

namespace vos {

// A root directory found by its bitmap and up-case entries.
struct ExfatRootSighting {
    std::uint64_t Sector = 0;
    std::uint32_t BitmapCluster = 0;
    std::uint64_t BitmapLength = 0;
    std::uint32_t UpcaseCluster = 0;
    std::uint64_t UpcaseLength = 0;
};

// What the range scan found. Every list is bounded, so a hostile medium cannot grow it without
// end; sectors are absolute on the device, in ascending order.
struct DeepExfatFinds {
    std::vector<std::uint64_t> bootSectors; // a valid exFAT boot sector
    std::vector<std::uint64_t>
        directoryStarts; // sectors whose first entry begins directory content
    std::vector<ExfatRootSighting> roots;
    std::vector<std::uint64_t> upcaseStarts;   // sectors beginning like an up-case table
    std::vector<std::uint64_t> fatStarts;      // sectors beginning with FAT entries 0 and 1
    std::vector<std::uint32_t> folderClusters; // first clusters named by folder entry sets
    void Clear() { *this = DeepExfatFinds{}; }
};

// Bounds of the lists above.
inline constexpr std::size_t MaxExfatDirectoryStarts = 1u << 22;
inline constexpr std::size_t MaxExfatFolderClusters = 1u << 20;
inline constexpr std::size_t MaxExfatSightings = 4096;

// Scans sectors [start, end). Unreadable sectors are passed over. Returns Stopped when `stop`
// was raised between chunks and DeviceError when the medium stopped answering (finds stay).
Outcome ExfatRangeScan(SectorSource& device, std::uint64_t start, std::uint64_t end,
                       DeepExfatFinds& finds, ScanObserver& observer, std::stop_token stop = {});

// The layout of the first whole boot region among the finds (a main region, or a backup whose
// main region twelve sectors before is gone), as a found-file-system row: Sector the volume
// start, Reserve Sectors set (it came from a boot region). Nothing when no region is whole.
std::optional<FatFileSystemRow> ExfatLayoutFromBootRegion(SectorSource& device,
                                                          const DeepExfatFinds& finds);

// The layout worked out from the finds alone: the cluster size and heap start most pairs of
// (cluster a folder entry names, sector a directory begins) agree on, with the root directory,
// the FAT below the heap when one is found, and the volume taken to end at `scanEnd`. Needs at
// least two agreeing pairs. Reserve Sectors stays empty (inferred).
std::optional<FatFileSystemRow> InferExfatLayout(const DeepExfatFinds& finds,
                                                 std::uint64_t scanEnd);

// The boot-sector fields the volume reader takes, from a found-file-system row of kind "exFAT"
// (512-byte sectors throughout). Nothing when the row cannot describe a volume.
std::optional<ExfatBootSector> ExfatLayoutOfRow(const FatFileSystemRow& row);

// The directory starts that lie on a cluster start of the row's heap, as cluster numbers: the
// lost folders a walk from the root may not reach. Those no found folder entry names come first
// (the tops of lost trees), then the rest, each group in cluster order.
std::vector<std::uint32_t> ExfatLostDirectoryCandidates(const DeepExfatFinds& finds,
                                                        const FatFileSystemRow& row);

} // namespace vos
