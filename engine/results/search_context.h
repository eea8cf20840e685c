// The state of one Basic search: the medium and partition, the scan's copy of the partition
// parameters, the working tables, the result tree, and the file-system readers. Passed by
// reference to every step, so two searches never share anything.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/sector_source.h"
#include "engine/fs/fat/fat_volume.h"
#include "engine/partitions/partition_params.h"
#include "engine/results/item_model.h"

namespace vos {

// What an NTFS walk learned about one file record, so that listing a folder does not read the
// record again. The working table keeps its own text form unchanged.
struct NtfsFileInfo {
    std::string name; // cleaned of characters a name cannot hold, trimmed
    std::uint64_t size = 0;
    std::uint64_t created = 0;
    bool deleted = false;
};

struct MftRun {
    std::uint64_t startSector = 0;
    std::uint64_t lengthSectors = 0;
};

class SearchContext {
public:
    SearchContext(SectorSource& device, PartitionSelection selection)
        : device(device), selection(std::move(selection)) {}

    SectorSource& device;
    PartitionSelection selection;
    PartitionParams ScanParameters;

    DirectoryTable directories;
    NtfsFileTable ntfsFiles;
    ResultTree tree;

    // NTFS: a save of whole folders writes the file system's own files ($MFT, $LogFile, the
    // $Extend folder ...) only when this is set; chosen on their own they are always written.
    bool includeSystemFiles = false;

    // Set by a listing's cancel; read between directory entries and table rows.
    std::atomic<bool> CancelRequested{false};

    // FAT: the partition with its allocation tables (created when the parameters are known).
    std::unique_ptr<FatVolume> fat;
    // The sectors of the FAT directory being walked, in directory order: a long name that begins
    // in the previous cluster of a fragmented directory is read from there.
    std::vector<std::uint64_t> fatWalkSectors;
    // NTFS: where the MFT lies, and what the walk read of each file record (by record sector).
    std::vector<MftRun> mftRuns;
    std::unordered_map<std::uint64_t, NtfsFileInfo> ntfsFileInfo;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> ntfsRowsByParent;

    // A Deep FAT result holds several file systems. `fileSystemStarts` lists their Cluster0Start
    // in order, and `SelectFileSystem` makes one of them current (ScanParameters, file-system name
    // and `fat`) before a folder of it is listed or a file of it extracted. Empty otherwise.
    std::vector<std::uint64_t> fileSystemStarts;
    std::function<void(std::uint64_t cluster0Start)> SelectFileSystem;

    const std::string& FileSystem() const { return selection.fileSystem; }
    bool IsFat() const { return FileSystem() == FsFat16 || FileSystem() == FsFat32; }
    bool IsNtfs() const { return FileSystem() == FsNtfs; }
    // Makes the FAT reader from ScanParameters (FAT searches only).
    void PrepareFat() {
        fat =
            std::make_unique<FatVolume>(device, FileSystem(), ScanParameters, selection.endSector);
    }
    // Empties the tables and the tree (the search goes back to the drive choice).
    void Reset() {
        directories.rows.clear();
        ntfsFiles.rows.clear();
        tree.Clear();
        mftRuns.clear();
        ntfsFileInfo.clear();
        ntfsRowsByParent.clear();
    }
};

} // namespace vos
