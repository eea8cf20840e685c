// The drive-tree items of what the partition walks and searches list: one item per listed
// partition under its disk (found ones coloured), one per recognised file system under its
// drive. The walks themselves only list; these put their lists into the tree.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/discovery/drive_tree.h"
#include "engine/partitions/lost_partition_search.h"
#include "engine/partitions/partition_table.h"
#include "engine/partitions/recognised_file_systems.h"

namespace vos {

// Adds a partition item under `parent` and returns it; when the parent is itself a partition item
// nothing is added and the parent is returned.
DriveItemId AddPartitionItem(DriveTree& tree, const std::string& text, DriveItemId parent);

// Adds the items of entries [from, PartitionCount) of `list` under `diskItem` ("Partition - n
// ( FS )", numbered by their place in the list) and records each item in its entry.
void AddPartitionItems(DriveTree& tree, DriveItemId diskItem, DiskPartitionList& list,
                       int from = 0);

// The item text of a partition that no search reads: "ext4 (not searched)".
std::string OtherPartitionItemText(const OtherPartition& partition);

// The text saying why a partition is not searched: "not searched: swap space holds no files".
std::string NotSearchedText(const OtherPartition& partition);

// Adds one item per entry of `list.Others` under `diskItem`: not selectable, its note saying why
// it is not searched. Returns the items in the order of `list.Others`.
std::vector<DriveItemId> AddOtherPartitionItems(DriveTree& tree, DriveItemId diskItem,
                                                const DiskPartitionList& list);

// WalkPartitionTable, then the items of every listed partition. Returns the number listed.
int WalkPartitionTableToTree(SectorSource& disk, std::uint64_t totalSectors,
                             DiskPartitionList& list, DriveTree& tree, DriveItemId diskItem);

// SearchLostPartitions, then the items of what it found, coloured as found partitions, or the
// whole-disk item ("Unknown Partition" when no file system fits the size) at completion.
LostPartitionResult
SearchLostPartitionsToTree(SectorSource* disk, const LostPartitionRequest& request,
                           DiskPartitionList& list, DriveTree& tree, DriveItemId diskItem,
                           ScanObserver& observer = NullObserver(), std::stop_token stop = {});

// RecogniseFileSystems, then a "Recognised%d - %llu MB - FS" item under `parent` for every new row.
RecogniseResult RecogniseFileSystemsToTree(
    SectorSource& source, std::uint64_t start, std::uint64_t end, const std::string& sourceKey,
    const std::string& driveName, std::vector<RecognisedFileSystem>& table, DriveTree& tree,
    DriveItemId parent, ScanObserver& observer = NullObserver(), std::stop_token stop = {});

} // namespace vos
