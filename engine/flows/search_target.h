// Which sectors a search reads when the range is named rather than chosen in the drive tree (the
// command line, scripts): a partition by its number in the disk's list, an explicit range with
// its file system, or the whole disk. A disk whose table lists nothing is searched for lost
// partitions first, as the drive tree does, so partitions found that way can be named too. The
// answer is a code with its context; each front end words it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/sector_source.h"
#include "engine/partitions/lost_partition_search.h"
#include "engine/partitions/partition_params.h"
#include "engine/partitions/partition_table.h"

namespace vos {

// What the user named: a partition number (0: none), or Start and End with a file system.
struct TargetRequest {
    int partition = 0;
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> end;
    FileSystemKind fileSystem = FileSystemKind::None; // None, or overrides the table's type
};

// What a search does when nothing was named.
enum class TargetDefault {
    Refuse,         // a partition or a range must be named
    FirstPartition, // the first listed partition (Basic)
    WholeDisk,      // sectors 0 to the disk's end (Deep)
};

enum class TargetError {
    None,
    RangeIncomplete, // Start or End without the other (or without a file system where needed)
    RangeInverted,   // End not above Start
    NothingNamed,    // TargetDefault::Refuse and nothing named
    NoPartitions,    // the disk lists no partition it can search, none was found either
    NoSuchPartition, // the number is above the disk's count (`listed`)
};

struct SearchTarget {
    TargetError error = TargetError::None;
    PartitionSelection selection; // file system, first sector and end sector (exclusive)
    int number = 0;               // 1-based number in the disk's list; 0 for a range or the disk
    int listed = 0;               // partitions the disk lists (NoSuchPartition)
    bool wholeDisk = false;
    // Not empty when the disk lists nothing, no partition was found and the whole disk is taken,
    // its file system guessed from what this names ("allocation table" or "disk size").
    std::string wholeDiskGuess;
    DiskPartitionList partitions; // the disk's table as walked (no lost search), for drive tables
};

// The lost partition search of a disk named without the drive tree: the whole disk in `mode`,
// with the usual 255-head, 63-sector geometry.
LostPartitionRequest NamedDiskSearchRequest(std::uint64_t totalSectors, PartitionSearchMode mode,
                                            int diskNumber = 0);

// Resolves `request` on `disk`. `rangeNeedsFileSystem`: a range without a file system is
// incomplete (Basic, Deep); carving searches need none.
SearchTarget ResolveSearchTarget(SectorSource& disk, const TargetRequest& request,
                                 TargetDefault whenNothingNamed, bool rangeNeedsFileSystem = true);

} // namespace vos
