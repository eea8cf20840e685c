// The drive tree of a search dialog with everything behind its items: "My Computer" with the
// removable disks under "Physical Drives" (their partitions below them) and the removable
// volumes under "Logical Drives", the disk and volume descriptions, the per-disk partition
// lists, the device path of every disk number, and the automatic lost partition search for
// removable disks that show no partitions.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/core/scan_observer.h"
#include "engine/core/sector_source.h"
#include "engine/discovery/drive_tree.h"
#include "engine/discovery/logical_volumes.h"
#include "engine/discovery/partition_items.h"
#include "engine/discovery/physical_disks.h"
#include "engine/partitions/lost_partition_search.h"
#include "engine/partitions/partition_table.h"
#include "engine/partitions/recognised_file_systems.h"

namespace vos {

inline constexpr const char* MyComputerText = "My Computer";
inline constexpr const char* PhysicalDrivesText = "Physical Drives";

// The five search modes, numbered as the main window numbers them.
enum class SearchKind : int { Basic = 1, Deep = 2, Photo = 3, Video = 4, Signature = 5 };
// "Basic Search", "Deep Search", "Photo Search", "Video Search", "Signature Search".
const char* SearchModeName(SearchKind kind);

struct DiskRecord {
    DiskInfo info;
    DriveItemId item = NoDriveItem;
    DiskPartitionList partitions;
    // The items of `partitions.Others` (partitions no search reads), in the same order.
    std::vector<DriveItemId> otherItems;
};

struct VolumeRecord {
    VolumeInfo info;
    DriveItemId item = NoDriveItem;
};

struct DiskWithoutPartitions {
    std::uint64_t cylinders = 0;
    std::uint32_t heads = 0;
    std::uint32_t sectorsPerTrack = 0;
    DriveItemId item = NoDriveItem;
    std::uint64_t totalSectors = 0;
    std::string path;
    int number = 0;
};

// Opens a device or image read-only; nullptr with `error` (errno) when it cannot.
using SourceOpener =
    std::function<std::unique_ptr<SectorSource>(const std::string& path, int& error)>;
std::unique_ptr<SectorSource> OpenReadOnly(const std::string& path, int& error);

// Where the tree's disks and volumes come from.
struct DriveSources {
    DiscoveryRoots roots;
    bool listRealDisks = true;       // false: images only (tests, and machines without sysfs)
    std::vector<std::string> images; // --image paths, removable disks after the real ones
    VolumeSources volumes;
    SourceOpener open = OpenReadOnly;
    std::string systemName = SystemName();
};

class DriveContext {
public:
    DriveTree tree;
    DriveItemId myComputer = NoDriveItem;
    DriveItemId physicalDrives = NoDriveItem;
    DriveItemId logicalDrives = NoDriveItem;
    std::vector<DiskRecord> disks;     // listed disks in tree order
    std::vector<VolumeRecord> volumes; // listed volumes
    std::array<std::string, MaxPhysicalDrives> PhysicalDrivePaths{};
    std::vector<DiskWithoutPartitions> DisksWithoutPartitions;
    std::vector<std::string> DiskSignatures;
    std::vector<std::string> LogicalVolumeList;
    // Deep Search: the file systems recognised on volumes ("Recognised" items).
    std::vector<RecognisedFileSystem> FoundFileSystems;
    SearchKind kind = SearchKind::Basic;

    DiskRecord* DiskByNumber(int number);
    DiskRecord* DiskByItem(DriveItemId item);
    VolumeRecord* VolumeByItem(DriveItemId item);
    const DiskRecord* DiskByNumber(int number) const;
};

// Rebuilds the tree: the three group items, the removable disks with their partition tables
// walked, and the mounted volumes on them. A disk that cannot be opened keeps its item with no
// partitions and its OpenError set; it is not taken for a disk without partitions.
void BuildDriveTree(DriveContext& context, SearchKind kind, const DriveSources& sources);

// True when neither "Physical Drives" nor "Logical Drives" has an item (the no-media notice).
bool NoMedia(const DriveContext& context);

// "Retry" of the no-media notice: rebuilds the tree; true when it now shows a disk or a volume
// (the notice closes and the build goes on), false when the notice stays.
bool RetryNoMedia(DriveContext& context, const DriveSources& sources);

// After a build, the Basic and Deep dialogs start the automatic search when a removable disk
// under "Physical Drives" shows no partition item (and the no-media notice is not shown).
bool AutomaticSearchNeeded(const DriveContext& context);

// The Standard search for entry `position` (1-based) of DisksWithoutPartitions, with that entry's
// geometry, item and total sectors; lists, colours and completes like the button's search.
// Returns nothing when the entry is not a removable disk under "Physical Drives".
std::optional<LostPartitionResult>
SearchLostPartitionsOnRemovable(DriveContext& context, std::size_t position,
                                const SourceOpener& open, ScanObserver& observer = NullObserver(),
                                std::stop_token stop = {});

// The automatic Standard search for every removable disk without partitions (Basic and Deep
// dialogs). Returns one result per disk searched, in order.
std::vector<LostPartitionResult>
SearchDisksWithoutPartitions(DriveContext& context, const SourceOpener& open,
                             ScanObserver& observer = NullObserver(), std::stop_token stop = {});

// Sets every item's image by its text and place (the computer, the groups, disks, partitions).
void RefreshTreeImages(DriveTree& tree);

inline constexpr const char* MsgNoDeviceTitle =
    "Could not find any Mobile Phone Mass Storage connected to your Computer.";
inline constexpr const char* MsgNoDeviceMethods =
    "Please use any of the following methods to recover Data from your Mobile Phone Storage:";
inline constexpr const char* MsgNoDeviceStep1 =
    "1. The Storage of your Mobile Phone may require configuration of connection settings in "
    "Mobile "
    "handset prior to be connected to PC. Please go to USB Connections Settings screen of your "
    "mobile "
    "phone and select \xE2\x80\x98Mass Storage\xE2\x80\x99 Mode (Also known as \xE2\x80\x98"
    "Data "
    "Storage\xE2\x80\x99 or \xE2\x80\x98"
    "Data Transfer\xE2\x80\x99 or \xE2\x80\x98"
    "File "
    "Transfer\xE2\x80\x99 mode in some mobiles) to connect your Phone Device Storage as Removable "
    "Media "
    "to your PC.";
inline constexpr const char* MsgNoDeviceStep2 =
    "2. When Phone Storage is connected as \xE2\x80\x98Removable Media\xE2\x80\x99 to your PC, it "
    "will be "
    "displayed as USB Drive icon among available drives in your \xE2\x80\x98My "
    "Computer\xE2\x80\x99.";
inline constexpr const char* MsgNoDeviceStep3 =
    "3. If your Mobile Phone uses a \xE2\x80\x98Memory Card\xE2\x80\x99 to store data (and you do "
    "not "
    "need to recover data from the Fixed built-in memory of Phone), you can also connect the "
    "memory "
    "card directly to your computer using a USB Memory Card Reader.";

} // namespace vos
