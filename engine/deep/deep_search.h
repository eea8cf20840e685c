// One Deep search without any toolkit: the range scan for the chosen file system, the
// assignment of FAT directories to file systems and the tree built from them, or the NTFS
// record scan and its assembly; then listing, opening and saving through the same SearchContext
// as a Basic search, each found file system through a reader of its own. Everything a recovery
// log stores and restores is here: the found file systems (FoundFileSystemTable), their count,
// the DeepDriveTable and the tree, whose every FolderNode carries the Cluster0Start of its file
// system.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stop_token>
#include <string>

#include "engine/core/scan_observer.h"
#include "engine/deep/deep_exfat_scan.h"
#include "engine/deep/deep_ntfs_scan.h"
#include "engine/deep/deep_tables.h"
#include "engine/results/search_context.h"

namespace vos {

struct DeepScanRequest {
    FileSystemKind fileSystem = FileSystemKind::None; // what the range is searched as
    std::uint64_t startSector = 0;                    // scan start, on the device that is read
    std::uint64_t endSector = 0;                      // scan end (exclusive)
    // The first and end sector of the selected drive (disk, partition, volume): the Deep NTFS
    // search puts cluster 0 at the drive start.
    std::uint64_t driveStartSector = 0;
    std::uint64_t driveEndSector = 0;
};

enum class DeepScanResult {
    Completed,
    Stopped,      // stopped by the user; what was found is assembled and shown
    NothingFound, // no file system (FAT) or no record (NTFS): "Root" alone
    Unsupported,  // the file system is none of the three
    MediaRemoved, // the medium stopped answering; what was found until then is assembled
};

class DeepSearch {
public:
    DeepSearch(SectorSource& device, DeepScanRequest request);
    DeepSearch(const DeepSearch&) = delete;
    DeepSearch& operator=(const DeepSearch&) = delete;

    // Runs the scan and builds the tree (also after a stop, on what was found until then).
    DeepScanResult Run(ScanObserver& observer, std::stop_token stop = {});

    bool IsFat() const { return vos::IsFat(request_.fileSystem); }
    bool IsExfat() const { return request_.fileSystem == FileSystemKind::Exfat; }
    const DeepScanRequest& Request() const { return request_; }

    // The reader of found file system `index` (0-based, FAT searches only): its kind and
    // parameters, its listings and files. Null when there is no such row.
    FileSystemReader* FoundFileSystemReader(std::size_t index) const;

    // After a log restored `fat.fileSystems` and the tree: makes the file systems listable, each
    // through a reader of its own (ctx.ScanParameters then states the first one's layout). An
    // exFAT one is read again with the lost folders the tree names (see ExfatWalk).
    void AttachFoundFileSystems();

    // The listing of the folder at `node` ("Root" lists the root directory of every file
    // system found).
    void FillListing(TreeHandle node, FolderListing& listing);

    SearchContext ctx;         // the tree, DirectoryTable, NtfsFileTable, parameters
    DeepFatTables fat;         // BootSectorTable, FoundDirectoryTable, FoundFileSystemTable
    DeepNtfsState ntfs;        // counters of the NTFS scan
    DeepExfatFinds exfatFinds; // what the exFAT range scan found
    DeepDriveTable drives;     // the partitions of the drive behind each scan (for the log)
    std::uint64_t FoundFileSystemCount() const { return fat.FoundFileSystemCount(); }

private:
    void BuildDeepFatTree(ScanObserver& observer);
    DeepScanResult RunExfat(ScanObserver& observer, std::stop_token stop);
    // Opens the exFAT volume of fat.fileSystems[0] and walks it with these lost folders.
    bool OpenExfatFileSystem(const std::vector<std::uint32_t>& lostDirectories,
                             std::stop_token stop);
    std::uint64_t FileSystemEnd(const FatFileSystemRow& row) const;
    std::unique_ptr<FatVolume> MakeFatVolume(const FatFileSystemRow& row) const;
    // One reader per found FAT file system, reusing the volumes the tree was built with (keyed
    // by Cluster0Start) so that no table is read twice.
    void AttachFatFileSystems(std::map<std::uint64_t, std::unique_ptr<FatVolume>> builtVolumes);
    void AttachExfatFileSystem();

    DeepScanRequest request_;
};

} // namespace vos
