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
#include "engine/fs/exfat/exfat_volume.h"
#include "engine/fs/fat/fat_volume.h"
#include "engine/partitions/partition_params.h"
#include "engine/results/item_model.h"

namespace vos {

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
    // FAT: the first sectors of clusters that hold well-formed directory entries without being a
    // folder's first cluster (a deleted folder's later clusters), found by the scan. Those no
    // folder reaches become folders of their own under the orphan folder. Bounded in size.
    std::vector<std::uint64_t> looseDirectorySectors;
    // NTFS: where the MFT lies.
    std::vector<MftRun> mftRuns;

    // exFAT: the volume and the tree its walk read; folder node ids and file row locators index
    // exfatTree.Nodes (folders as index + 1, the root as 0).
    std::unique_ptr<ExfatVolume> exfat;
    ExfatTree exfatTree;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> exfatChildren;

    // A Deep FAT result holds several file systems. `fileSystemStarts` lists their Cluster0Start
    // in order, and `SelectFileSystem` makes one of them current (ScanParameters, file-system name
    // and `fat`) before a folder of it is listed or a file of it extracted. Empty otherwise.
    std::vector<std::uint64_t> fileSystemStarts;
    std::function<void(std::uint64_t cluster0Start)> SelectFileSystem;

    FileSystemKind FileSystem() const { return selection.fileSystem; }
    bool IsFat() const { return vos::IsFat(FileSystem()); }
    bool IsNtfs() const { return FileSystem() == FileSystemKind::Ntfs; }
    bool IsExfat() const { return FileSystem() == FileSystemKind::Exfat; }
    // Makes the FAT reader from ScanParameters (FAT searches only).
    void PrepareFat() {
        fat =
            std::make_unique<FatVolume>(device, FileSystem(), ScanParameters, selection.endSector);
    }
    // Empties the tables and the tree (the search goes back to the drive choice).
    void Reset() {
        directories.rows.clear();
        looseDirectorySectors.clear();
        ntfsFiles.Clear();
        tree.Clear();
        mftRuns.clear();
        exfatTree = ExfatTree{};
        exfatChildren.clear();
    }
};

} // namespace vos
