// Reading a FAT16, FAT32 or NTFS boot record (with its backup copies) into PartitionParams, and
// estimating a FAT layout from two subdirectories when the boot record is unusable.
#pragma once

#include <functional>
#include <stop_token>

#include "engine/core/scan_observer.h"
#include "engine/core/sector_source.h"
#include "engine/partitions/partition_params.h"

namespace vos {

inline constexpr const char* MsgUnableToCalculateParams =
    "Unable to calculate partition parameters.\n\nPlease select the partition from the list of "
    "Logical Drive or click on \xE2\x80\x98Search more Partitions\xE2\x80\x99 in case of deleted "
    "or "
    "missing Drives.";
inline constexpr const char* StatusCalculatingParams = "Calculating Partition Params: ";

// Called when an NTFS partition has no usable boot record at all, so the caller can start the
// automatic lost partition search when its own rules allow it.
using NoBootRecordHook = std::function<void()>;

// Fills `params` from the boot record of `selection` on `device`. Returns false when no usable
// parameters were found; fields set before the failure stay as they are. Any other file-system
// name than FAT16, FAT32, NTFS or exFAT (main boot region, else its backup) yields false. A zero
// sectors-per-cluster value is never accepted. exFAT: its layout in the engine's terms: SPC and SPF
// in 512-byte sectors, firstFAT (secondFAT when there are two), Cluster0Start where cluster 0 would
// begin (two clusters before the heap), RootStartSec the root directory's first cluster,
// ReserveSecStart the FAT's offset.
struct ExfatBootSector;
PartitionParams ExfatPartitionParams(const ExfatBootSector& boot, std::uint64_t startSector);

bool ReadBootRecord(SectorSource& device, const PartitionSelection& selection,
                    PartitionParams& params, const NoBootRecordHook& onNoBootRecord = {});

// Works out SPC, SPF, Cluster0Start, firstFAT, secondFAT (and RootStartSec for FAT16) from the
// first two subdirectories whose "." and ".." entries agree on one cluster size. Walks the range
// in large chunks, reporting the sector and progress; returns false when the device cannot be
// read, the range ends without a match, or `stop` was requested.
bool EstimateFatParams(SectorSource& device, const PartitionSelection& selection,
                       PartitionParams& params, ScanObserver& observer = NullObserver(),
                       std::stop_token stop = {});

} // namespace vos
