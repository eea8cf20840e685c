/*
 * Connects the partition walks and searches to the drive tree. Each wrapper runs its walk or
 * search, which only fills a list or table, then inserts items for the new entries. Where the
 * entry has a TreeItem field, it stores the item id there so later code can find a partition's
 * item. AddPartitionItem is the common insert for listed, found and whole-disk partitions.
 */
#include "engine/discovery/partition_items.h"

#include <algorithm>

namespace vos {

DriveItemId AddPartitionItem(DriveTree& tree, const std::string& text, DriveItemId parent) {
    // A parent whose text contains "Partition" anywhere counts as a partition item. Entries added
    // under it get the parent itself as their TreeItem.
    if (tree.Valid(parent) && tree.Text(parent).find("Partition") != std::string::npos)
        return parent;
    const DriveItemId item = tree.Insert(parent, text, ImagePartition, ImagePartition);
    tree.Expand(parent);
    return item;
}

void AddPartitionItems(DriveTree& tree, DriveItemId diskItem, DiskPartitionList& list, int from) {
    // A negative `from` starts at 0. Entries at or beyond MaxListedPartitions get no item even
    // when PartitionCount is larger. Entry index 0 is numbered 1 in its text.
    for (int n = std::max(from, 0); n < list.PartitionCount && n < MaxListedPartitions; ++n) {
        const auto i = static_cast<std::size_t>(n);
        list.Entries[i].TreeItem =
            AddPartitionItem(tree, PartitionItemText(n + 1, list.FileSystems[i]), diskItem);
    }
}

std::string OtherPartitionItemText(const OtherPartition& p) {
    return p.Type + " (not searched)";
}

std::string NotSearchedText(const OtherPartition& p) {
    return "not searched: " + p.Reason;
}

std::vector<DriveItemId> AddOtherPartitionItems(DriveTree& tree, DriveItemId diskItem,
                                                const DiskPartitionList& list) {
    std::vector<DriveItemId> items;
    for (const OtherPartition& p : list.Others) {
        const DriveItemId item =
            tree.Insert(diskItem, OtherPartitionItemText(p), ImagePartition, ImagePartition);
        // Because these items are not selectable, HasSelectableChildren ignores them when deciding
        // whether a disk shows a partition to search.
        tree.Item(item).selectable = false;
        tree.Item(item).note = NotSearchedText(p);
        items.push_back(item);
    }
    // The disk is expanded only when at least one item was added.
    if (!items.empty()) tree.Expand(diskItem);
    return items;
}

int WalkPartitionTableToTree(SectorSource& disk, std::uint64_t totalSectors,
                             DiskPartitionList& list, DriveTree& tree, DriveItemId diskItem) {
    const int listed = WalkPartitionTable(disk, totalSectors, list);
    AddPartitionItems(tree, diskItem, list);
    return listed;
}

LostPartitionResult SearchLostPartitionsToTree(SectorSource* disk,
                                               const LostPartitionRequest& request,
                                               DiskPartitionList& list, DriveTree& tree,
                                               DriveItemId diskItem, ScanObserver& observer,
                                               std::stop_token stop) {
    LostPartitionResult result = SearchLostPartitions(disk, request, list, observer, stop);
    if (result.wholeDisk) {
        // A whole-disk result gives one item, for entry 0 only.
        const FileSystemKind fs = list.FileSystems[0];
        list.Entries[0].TreeItem = AddPartitionItem(
            tree, fs == FileSystemKind::Unknown ? UnknownPartitionText : PartitionItemText(1, fs),
            diskItem);
        return result;
    }
    // The found partitions are the last `found` entries of the list: with PartitionCount 3 and
    // found 2, entries 1 and 2 get the items numbered 2 and 3.
    for (int n = list.PartitionCount - result.found; n < list.PartitionCount; ++n) {
        const auto i = static_cast<std::size_t>(n);
        list.Entries[i].TreeItem =
            AddPartitionItem(tree, PartitionItemText(n + 1, list.FileSystems[i]), diskItem);
        tree.SetColour(list.Entries[i].TreeItem, FoundPartitionColour);
        tree.Expand(diskItem);
    }
    return result;
}

RecogniseResult RecogniseFileSystemsToTree(SectorSource& source, std::uint64_t start,
                                           std::uint64_t end, const std::string& sourceKey,
                                           const std::string& driveName,
                                           std::vector<RecognisedFileSystem>& table,
                                           DriveTree& tree, DriveItemId parent,
                                           ScanObserver& observer, std::stop_token stop) {
    // Remembering the size first means only rows added by this call get items, so rows from
    // earlier calls are not inserted twice.
    const std::size_t before = table.size();
    RecogniseResult result =
        RecogniseFileSystems(source, start, end, sourceKey, driveName, table, observer, stop);
    for (std::size_t i = before; i < table.size(); ++i) {
        const RecognisedFileSystem& row = table[i];
        // Each row is inserted with image 0 both unselected and selected.
        tree.Insert(parent, row.FoundFileSystem + " - " + row.Size + " - " + row.FileSystemName,
                    ImageComputer);
    }
    return result;
}

} // namespace vos
