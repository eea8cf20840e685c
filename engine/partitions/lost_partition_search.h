// The lost partition search: looks for FAT16, FAT32 and NTFS boot sectors where partitions begin
// (Standard: the first sector of head 0 and head 1 of every cylinder; Advanced: every sector) and
// appends each new one to the disk's partition list and drive tree, drawn green. Ends with the
// whole-disk partition when the disk still has none, and with a message saying what it found.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "engine/core/scan_observer.h"
#include "engine/core/sector_source.h"
#include "engine/partitions/boot_record.h"
#include "engine/partitions/partition_params.h"
#include "engine/partitions/partition_table.h"

namespace vos {

// Standard reads two sectors per cylinder; Advanced tests every sector of the disk.
enum class PartitionSearchMode : int { Standard = 5, Advanced = 10 };

inline constexpr const char* StatusSearchingPartitions = "Searching Partitions...";
inline constexpr const char* MsgStopSearchingPartitions =
    "Do you want to stop searching partition?";
inline constexpr const char* MsgSelectPhysicalDisk =
    "Select the Physical Disk (in which you want to search Partitions) from the list of available "
    "Physical Drives in left Panel in order to search deleted or missing Partitions.";
inline constexpr const char* MsgSelectPhysicalOrLogical =
    "Select the Physical or Logical Drive (in which you want to search Partitions) from the list "
    "of available Drives in left Panel in order to search deleted or missing Partitions.";
inline constexpr const char* MsgNoStorageAreaFormat =
    "No physical storage area found in Disk(Disk - {}).\n\nIf you have connected your storage "
    "using any usb hub or extension, check storage connections or connect the storage media "
    "directly to your computer.";
inline constexpr const char* MsgSearchModeQuestion =
    "Please select the Search Mode to find lost partitions.";
inline constexpr const char* MsgSearchModeHint =
    "Select mode for Search More Partitions of selected drive.";
inline constexpr const char* StandardModeName = "Standard Mode";
inline constexpr const char* AdvancedModeName = "Advanced Mode";
inline constexpr const char* StandardModeExplanation =
    " is quick and searches the lost or deleted partitions in the drive on the basis of "
    "fundamental partition parameters.\n\n";
inline constexpr const char* AdvancedModeExplanation =
    " thoroughly scans even the omitted locations of Drive storage in order to find missing or "
    "deleted partitions.";
inline constexpr const char* AdvancedSlowerExplanation = " search may be slower than";
inline constexpr const char* StandardRecoverExplanation =
    " search but recover missing partitions even in exception cases of data loss.";
inline constexpr const char* UnknownPartitionText = "Unknown Partition";

// Disk geometry as the search uses it.
struct SearchGeometry {
    std::uint64_t cylinders = 0;
    std::uint32_t heads = 0;
    std::uint32_t sectorsPerTrack = 0;
    bool operator==(const SearchGeometry&) const = default;
};

// A geometry whose sectors per track are not 63 is recomputed as 255 heads x 63 sectors with the
// same number of sectors. The product is taken in 64 bits, so disks above 2 TiB keep their size.
SearchGeometry NormaliseSearchGeometry(SearchGeometry geometry);

// A boot sector found by the search: start is the sector read, end = start + its total sectors.
struct PartitionCandidate {
    FileSystemKind fileSystem = FileSystemKind::None;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const PartitionCandidate&) const = default;
};

// Recognises a FAT32, FAT16 or NTFS boot sector (in that order) on a sector carrying 0x55 0xAA.
// FAT sizes come from the 32-bit count at offset 32, or from the 16-bit count at offset 19 when
// the former is 0 (small FAT16 volumes store their size there). Nothing for any other sector.
std::optional<PartitionCandidate> RecognisePartitionCandidate(ByteSpan sector,
                                                              std::uint64_t sectorNumber);

// The file system guessed for a range of `sectors` sectors: below 2048 "Unknown", below 35 GiB
// "FAT32", otherwise "NTFS".
FileSystemKind GuessFileSystemFromSize(std::uint64_t sectors);

// The file system of a volume without any boot sector, from its first allocation table: FAT32
// tables begin F8 FF FF 0F, FAT16 ones F8 FF FF FF. Looks through the first 4 MiB; empty when no
// table is there.
FileSystemKind GuessFileSystemFromTables(SectorSource& disk);

struct LostPartitionRequest {
    PartitionSearchMode mode = PartitionSearchMode::Standard;
    int diskNumber = 0;             // N of "Disk N", for the result message
    SearchGeometry geometry;        // from the disk's description; normalised by the search
    std::uint64_t totalSectors = 0; // the disk's total sectors ("7. Sectors :")
    // After a failed NTFS boot record: nothing is listed; the first candidate becomes the
    // selection and its boot record is read.
    bool automatic = false;
};

struct LostPartitionResult {
    Outcome outcome = Outcome::Completed;
    int found = 0;          // partitions this search added
    bool wholeDisk = false; // the whole-disk partition was created at completion
    // How the whole-disk partition's file system was guessed: "allocation table" or "disk size".
    std::string wholeDiskGuess;
    int selectedIndex = -1; // list index selected at completion (-1: none)
    std::string message;    // the completion message
    // Automatic mode only.
    std::optional<PartitionSelection> selection;
    bool bootRecordOk = false;
    PartitionParams params;
};

// Searches `disk` (nullptr when it could not be opened: nothing is read and the search completes
// at once) and appends what it finds to `list`, then completes (the entries it appended are the
// last `found` of the list; a whole-disk completion leaves the one entry). Stops at the
// next probe when `stop` is requested; a medium that disappears ends it with DeviceError. Both
// keep what was listed and complete normally.
LostPartitionResult SearchLostPartitions(SectorSource* disk, const LostPartitionRequest& request,
                                         DiskPartitionList& list,
                                         ScanObserver& observer = NullObserver(),
                                         std::stop_token stop = {});

// The completion message: "No more partitions found in selected Disk ( Disk - 1 )" or "Found 2
// more partitions in selected Disk ( Disk - 1 )".
std::string LostPartitionMessage(int found, int diskNumber);
// The same for sources that are not disks, ending with a name instead of the number.
std::string LostPartitionMessage(int found, const std::string& kind, const std::string& name);

} // namespace vos
