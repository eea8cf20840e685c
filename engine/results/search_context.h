// The state of one search: the medium and partition, the scan's copy of the partition
// parameters, the working tables, the result tree, and the file-system readers. Passed by
// reference to every step, so two searches never share anything. The readers themselves are made
// by the layer that walks file systems into this model: whoever sets a search up hands the
// context the factory that makes them (MakeFileSystemReader for every search the program runs).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/sector_source.h"
#include "engine/fs/exfat/exfat_volume.h"
#include "engine/fs/fat/fat_volume.h"
#include "engine/fs/ntfs/ntfs_records.h"
#include "engine/partitions/partition_params.h"
#include "engine/results/file_system_reader.h"
#include "engine/results/item_model.h"

namespace vos {

class SearchContext;

// Makes the reader of one family of file systems (`kind` is FAT12/16/32, exFAT or NTFS) over the
// context's own volume state; null for a kind it cannot read.
using ReaderFactory = std::unique_ptr<FileSystemReader> (*)(SearchContext& ctx,
                                                            FileSystemKind kind);

class SearchContext {
public:
    // `readers` makes the readers over this context's own volume when they are first asked for;
    // without one (a probe that never lists nor saves) ReaderFor and RootReaders find none.
    SearchContext(SectorSource& device, PartitionSelection selection, ReaderFactory readers)
        : device(device), selection(std::move(selection)), readers_(readers) {}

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

    // The readers listing, opening and saving go through. A Basic search, and a Deep exFAT or
    // NTFS one (each reads one volume), has one reader over this context's own volume (`fat`,
    // `exfat`, `mftRuns`, ScanParameters, as they are when asked); a Deep FAT result holds one
    // reader per file system found, keyed by the Cluster0Start its folders and rows carry.
    struct ReaderSlot {
        std::optional<std::uint64_t> cluster0Start; // set for a file system of a Deep FAT result
        FileSystemReader* reader = nullptr;         // null: no file system to read
    };
    // The reader of a folder's files (a Deep FAT folder: its own file system's).
    ReaderSlot ReaderFor(const FolderNode& folder);
    // The reader a listed row is opened or saved through. A row without a Cluster0Start in a
    // Deep FAT result is read through the first file system found; one naming no file system
    // found gets null.
    FileSystemReader* ReaderFor(std::optional<std::uint64_t> cluster0Start);
    FileSystemReader* ReaderFor(const ListingRow& row) { return ReaderFor(row.cluster0Start); }
    // The file systems whose root directories the tree's "Root" lists, in order.
    std::vector<ReaderSlot> RootReaders();
    // Deep FAT: adds the reader of one found file system (in the order they were found), or
    // forgets them all.
    void AddFoundFileSystem(std::uint64_t cluster0Start, std::unique_ptr<FileSystemReader> reader);
    void ClearFoundFileSystems() { found_.clear(); }
    std::size_t FoundFileSystemReaders() const { return found_.size(); }
    // The reader of found file system `index` (in the order they were added); null past the end.
    FileSystemReader* FoundFileSystemReader(std::size_t index) const {
        return index < found_.size() ? found_[index].reader.get() : nullptr;
    }

    FileSystemKind FileSystem() const { return selection.fileSystem; }
    bool IsFat() const { return vos::IsFat(FileSystem()); }
    bool IsNtfs() const { return FileSystem() == FileSystemKind::Ntfs; }
    bool IsExfat() const { return FileSystem() == FileSystemKind::Exfat; }
    // Makes the FAT volume from ScanParameters (FAT searches only).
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

private:
    // The reader over this context's own volume for the current kind, made when first asked.
    FileSystemReader* OwnReader();

    struct FoundReader {
        std::uint64_t cluster0Start = 0;
        std::unique_ptr<FileSystemReader> reader;
    };
    ReaderFactory readers_;
    std::vector<FoundReader> found_;
    // One per family (FAT, exFAT, NTFS), kept for the context's life: a reader handed out stays
    // valid whatever the selection becomes later.
    std::array<std::unique_ptr<FileSystemReader>, 3> own_;
    std::mutex ownMutex_;
};

} // namespace vos
