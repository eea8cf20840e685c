/*
 * Turns a named target into sector bounds. NamedDiskSearchRequest builds the lost partition
 * request for a disk known only by its size. ResolveSearchTarget walks the partition table once,
 * then checks an explicit range, the default for an unnamed target, or a partition number against
 * the list. The walked table is kept in every result, while the lost search only fills a copy.
 */
#include "engine/flows/search_target.h"

#include "engine/partitions/lost_partition_search.h"

namespace vos {

LostPartitionRequest NamedDiskSearchRequest(std::uint64_t totalSectors, PartitionSearchMode mode,
                                            int diskNumber) {
    LostPartitionRequest request;
    request.mode = mode;
    request.diskNumber = diskNumber;
    // Cylinders are the whole 16065-sector blocks (255 × 63) that fit, so 1000000 sectors give 62
    // cylinders and the remainder is dropped.
    request.geometry = {totalSectors / (255 * 63), 255, 63};
    request.totalSectors = totalSectors;
    return request;
}

SearchTarget ResolveSearchTarget(SectorSource& disk, const TargetRequest& request,
                                 TargetDefault whenNothingNamed, bool rangeNeedsFileSystem) {
    SearchTarget t;
    const std::uint64_t total = disk.SectorCount();
    WalkPartitionTable(disk, total, t.partitions);
    // Either bound alone makes this a range request, and a range wins over any partition number.
    if (request.start || request.end) {
        if (!request.start || !request.end ||
            (rangeNeedsFileSystem && request.fileSystem == FileSystemKind::None)) {
            t.error = TargetError::RangeIncomplete;
            return t;
        }
        // Equal bounds count as inverted, since End is exclusive: Start 100 and End 100 are
        // refused.
        if (*request.end <= *request.start) {
            t.error = TargetError::RangeInverted;
            return t;
        }
        t.selection = {request.fileSystem, *request.start, *request.end};
        return t;
    }
    int n = request.partition;
    if (n == 0) {
        switch (whenNothingNamed) {
        case TargetDefault::Refuse:
            t.error = TargetError::NothingNamed;
            return t;
        case TargetDefault::WholeDisk:
            t.selection = {request.fileSystem, 0, total};
            t.wholeDisk = true;
            return t;
        case TargetDefault::FirstPartition:
            n = 1;
            break;
        }
    }
    // This is a copy, so the lost partitions found below never enter t.partitions.
    DiskPartitionList list = t.partitions;
    // A disk whose table lists nothing is searched for lost partitions (Standard mode), as the
    // drive tree does.
    if (list.PartitionCount == 0) {
        const auto found = SearchLostPartitions(
            &disk, NamedDiskSearchRequest(total, PartitionSearchMode::Standard), list);
        // A whole-disk find whose first entry has an unknown type is dropped when no file system
        // was named, which ends in NoPartitions.
        if (found.wholeDisk && list.FileSystems[0] == FileSystemKind::Unknown &&
            request.fileSystem == FileSystemKind::None)
            list.Clear();
        if (found.wholeDisk && list.PartitionCount > 0) t.wholeDiskGuess = found.wholeDiskGuess;
    }
    t.listed = list.PartitionCount;
    if (list.PartitionCount == 0) {
        t.error = TargetError::NoPartitions;
        return t;
    }
    // Only the upper bound is checked. For example, partition 3 on a two-entry list gives
    // NoSuchPartition with listed 2.
    if (n > list.PartitionCount) {
        t.error = TargetError::NoSuchPartition;
        return t;
    }
    const auto i = static_cast<std::size_t>(n - 1);
    t.selection = {list.FileSystems[i], list.Entries[i].StartSector, list.Entries[i].EndSector};
    // A named file system replaces the table's type but keeps the partition's sector bounds.
    if (request.fileSystem != FileSystemKind::None) t.selection.fileSystem = request.fileSystem;
    t.number = n;
    return t;
}

} // namespace vos
