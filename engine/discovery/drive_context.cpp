/*
 * Builds the drive tree shown for a search mode, with the disk and volume records behind it, and
 * runs the lost-partition search on removable disks that show no partitions. BuildDriveTree resets
 * the context, adds the three group items, then adds removable disks of known size and image files
 * as disks. Each disk's partition table is read into the tree, the disks are sorted and the
 * records reordered to match, and then the volumes are listed. Disks whose table adds no children
 * are queued in DisksWithoutPartitions, which the lost-partition search takes by 1-based position.
 * Lookups are linear searches by number or tree item.
 */
#include "engine/discovery/drive_context.h"

#include <cerrno>

namespace vos {

// Returns an empty string for a value outside the five named cases.
const char* SearchModeName(SearchKind kind) {
    switch (kind) {
    case SearchKind::Basic:
        return "Basic Search";
    case SearchKind::Deep:
        return "Deep Search";
    case SearchKind::Photo:
        return "Photo Search";
    case SearchKind::Video:
        return "Video Search";
    case SearchKind::Signature:
        return "Signature Search";
    }
    return "";
}

std::unique_ptr<SectorSource> OpenReadOnly(const std::string& path, int& error) {
    return FileSectorSource::Open(path, &error);
}

// Returns the first record with that number, or nullptr when there is none. The pointer is into
// the disks vector, so it is invalidated when that vector grows or is replaced.
DiskRecord* DriveContext::DiskByNumber(int number) {
    for (auto& d : disks)
        if (d.info.Number == number) return &d;
    return nullptr;
}
const DiskRecord* DriveContext::DiskByNumber(int number) const {
    for (const auto& d : disks)
        if (d.info.Number == number) return &d;
    return nullptr;
}
DiskRecord* DriveContext::DiskByItem(DriveItemId item) {
    for (auto& d : disks)
        if (d.item == item) return &d;
    return nullptr;
}
VolumeRecord* DriveContext::VolumeByItem(DriveItemId item) {
    for (auto& v : volumes)
        if (v.item == item) return &v;
    return nullptr;
}

namespace {

// Stores the device path at index number without a bounds check, so the number must fit
// PhysicalDrivePaths. On a failed open, OpenError takes the opener's error, then any error already
// set, then EIO, so an unreadable disk never shows 0.
void AddDisk(DriveContext& c, const DiskFacts& facts, int number, const DriveSources& sources) {
    DiskRecord record;
    record.info = DescribeDisk(facts, number, SearchModeName(c.kind), sources.systemName);
    record.item = c.tree.Insert(c.physicalDrives, record.info.DiskItemText, ImageDisk, ImageDisk);
    c.tree.Expand(c.physicalDrives);
    c.PhysicalDrivePaths[static_cast<std::size_t>(number)] = facts.path;

    int error = 0;
    auto source = sources.open ? sources.open(facts.path, error) : nullptr;
    if (!source) {
        // Not an empty disk: the front end says why it cannot be read (permissions, no medium).
        record.info.OpenError =
            error != 0 ? error : (record.info.OpenError != 0 ? record.info.OpenError : EIO);
    } else {
        record.info.OpenError = 0;
        WalkPartitionTableToTree(*source, record.info.TotalSectorCount, record.partitions, c.tree,
                                 record.item);
        // A readable disk that gives no tree children is queued for the lost-partition search,
        // with its geometry, sector count and path.
        if (!c.tree.HasChildren(record.item))
            c.DisksWithoutPartitions.push_back({record.info.Cylinders, record.info.Heads,
                                                record.info.SectorsPerTrackValue, record.item,
                                                record.info.TotalSectorCount, facts.path, number});
        // Shown after the disk's partitions, so the user sees the whole table and why a
        // partition is passed over; they do not count as partitions to search.
        record.otherItems = AddOtherPartitionItems(c.tree, record.item, record.partitions);
    }
    // Both the signature and the record are pushed whether or not the open worked, so an
    // unreadable disk still appears.
    c.DiskSignatures.push_back(DiskSignatureText(record.info));
    c.disks.push_back(std::move(record));
}

} // namespace

void BuildDriveTree(DriveContext& c, SearchKind kind, const DriveSources& sources) {
    // The reset drops every earlier record and tree item, so item ids and record pointers from a
    // previous build no longer apply.
    c = DriveContext{};
    c.kind = kind;
    c.myComputer = c.tree.Insert(NoDriveItem, MyComputerText, ImageComputer);
    c.physicalDrives = c.tree.Insert(c.myComputer, PhysicalDrivesText, ImageDisk);
    c.logicalDrives = c.tree.Insert(c.myComputer, LogicalDrivesText, ImageVolumeGroup);

    std::vector<ListedDisk> volumeDisks;
    int nextNumber = 0;
    if (sources.listRealDisks) {
        const auto whole = ListWholeDisks(sources.roots);
        // Disk numbers are list positions, so skipped fixed disks leave gaps. Example: with three
        // whole disks and only disk 1 removable, disk 1 keeps number 1 and the first image gets
        // number 3.
        for (std::size_t i = 0; i < whole.size() && static_cast<int>(i) < MaxRealDiskNumbers; ++i) {
            const DiskFacts& f = whole[i];
            const int number = static_cast<int>(i);
            // Fixed disks and disks whose size cannot be read are examined and left out.
            if (!f.removable || !f.sizeKnown) continue;
            AddDisk(c, f, number, sources);
            volumeDisks.push_back({number, f.name, f.sizeSectors});
        }
        nextNumber = static_cast<int>(std::min<std::size_t>(whole.size(), MaxRealDiskNumbers));
    }
    for (const auto& image : sources.images) {
        if (nextNumber >= MaxPhysicalDrives) break;
        AddDisk(c, ImageDiskFacts(image), nextNumber++, sources);
    }
    // After sorting, the records are moved into the order of the tree's children, so disks[i]
    // matches the i-th physical drive shown.
    c.tree.SortChildren(c.physicalDrives);
    // Keep the record order the same as the tree order.
    std::vector<DiskRecord> ordered;
    for (DriveItemId child : c.tree.Children(c.physicalDrives))
        if (DiskRecord* d = c.DiskByItem(child)) ordered.push_back(std::move(*d));
    c.disks = std::move(ordered);

    for (auto& v : ListVolumes(sources.roots, volumeDisks, SearchModeName(kind), sources.volumes)) {
        // Each entry is the volume path and its sector count text, joined by "|".
        c.LogicalVolumeList.push_back(v.VolumePath + "|" + v.TotalSectorsText);
        VolumeRecord record;
        record.item = c.tree.Insert(c.logicalDrives, v.VolumeItemText, ImagePartition);
        record.info = std::move(v);
        c.volumes.push_back(std::move(record));
    }
    c.tree.Expand(c.myComputer);
    c.tree.Expand(c.physicalDrives);
    c.tree.Expand(c.logicalDrives);
}

bool NoMedia(const DriveContext& c) {
    return !c.tree.HasChildren(c.physicalDrives) && !c.tree.HasChildren(c.logicalDrives);
}

// Rebuilds with the same kind; returns true once some disk or volume appears.
bool RetryNoMedia(DriveContext& c, const DriveSources& sources) {
    BuildDriveTree(c, c.kind, sources);
    return !NoMedia(c);
}

// Only Basic and Deep searches qualify. The answer is true when a physical disk's text names
// removable media and the disk has no selectable children.
bool AutomaticSearchNeeded(const DriveContext& c) {
    if (c.kind != SearchKind::Basic && c.kind != SearchKind::Deep) return false;
    if (NoMedia(c)) return false;
    for (DriveItemId disk : c.tree.Children(c.physicalDrives))
        if (c.tree.Text(disk).find(MediaRemovable) != std::string::npos &&
            !c.tree.HasSelectableChildren(disk))
            return true;
    return false;
}

std::optional<LostPartitionResult>
SearchLostPartitionsOnRemovable(DriveContext& c, std::size_t position, const SourceOpener& open,
                                ScanObserver& observer, std::stop_token stop) {
    // Position is 1-based; it gives nullopt for 0 or past the end, for an item that is no longer a
    // removable disk under physical drives, or for a disk with no record.
    if (position == 0 || position > c.DisksWithoutPartitions.size()) return std::nullopt;
    const DiskWithoutPartitions& entry = c.DisksWithoutPartitions[position - 1];
    const std::string& text = c.tree.Text(entry.item);
    if (text.find(MediaRemovable) == std::string::npos ||
        c.tree.Parent(entry.item) != c.physicalDrives)
        return std::nullopt;
    DiskRecord* disk = c.DiskByItem(entry.item);
    if (!disk) return std::nullopt;
    LostPartitionRequest request;
    request.mode = PartitionSearchMode::Standard;
    request.diskNumber = entry.number;
    request.geometry = {entry.cylinders, entry.heads, entry.sectorsPerTrack};
    request.totalSectors = entry.totalSectors;
    int error = 0;
    auto source = open ? open(entry.path, error) : nullptr;
    return SearchLostPartitionsToTree(source.get(), request, disk->partitions, c.tree, entry.item,
                                      observer, stop);
}

std::vector<LostPartitionResult> SearchDisksWithoutPartitions(DriveContext& c,
                                                              const SourceOpener& open,
                                                              ScanObserver& observer,
                                                              std::stop_token stop) {
    std::vector<LostPartitionResult> results;
    // Stop is checked between disks, and disks that give nullopt are skipped, so there can be
    // fewer results than queued disks.
    for (std::size_t p = 1; p <= c.DisksWithoutPartitions.size(); ++p) {
        if (stop.stop_requested()) break;
        if (auto r = SearchLostPartitionsOnRemovable(c, p, open, observer, stop))
            results.push_back(std::move(*r));
    }
    return results;
}

void RefreshTreeImages(DriveTree& tree) {
    // Walks ids upward from 0 and stops at the first invalid one. Exact group texts are matched
    // first, then substrings. A volume directly under the logical drives group whose text lacks
    // "Partition" keeps its image, and every other item gets ImagePartition.
    for (DriveItemId id = 0; tree.Valid(id); ++id) {
        const std::string& text = tree.Text(id);
        const DriveItemId parent = tree.Parent(id);
        int image = ImagePartition;
        if (text == MyComputerText)
            image = ImageComputer;
        else if (text == LogicalDrivesText)
            image = ImageVolumeGroup;
        else if (text == PhysicalDrivesText)
            image = ImageDisk;
        else if (text.find("Recognised") != std::string::npos)
            image = ImageComputer;
        else if (text.find("Media (") != std::string::npos)
            image = ImageDisk;
        else if (text.find("Partition") == std::string::npos && tree.Valid(parent) &&
                 tree.Text(parent) == LogicalDrivesText)
            continue; // a volume keeps its image
        tree.SetImages(id, image, image);
    }
}

} // namespace vos
