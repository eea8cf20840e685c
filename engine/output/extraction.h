// Copies the content of one recovered FAT or NTFS file from the medium into a local file, byte for
// byte. FAT files follow their allocation chain when it has exactly the right length; otherwise
// (a deleted file) the free clusters from the first one on; NTFS files are copied from the resident
// data or the data runs of their record. The medium is only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/sector_source.h"
#include "engine/fs/exfat/exfat_volume.h"
#include "engine/fs/fat/fat_volume.h"
#include "engine/fs/ntfs/ntfs_records.h"
#include "engine/partitions/partition_params.h"

namespace vos {

class OutputFile;

// Flags the front end raises while a file is copied; the copy reads them between blocks.
struct ExtractionControl {
    std::atomic<bool> SkipCurrentFile{false}; // ends the current file, cleared afterwards
    std::atomic<bool> SaveCancelled{false};   // ends the file and the whole save; stays set
};

// Progress of one file (saves only): the file's byte bar and its "written / total Bytes" text.
class ExtractionObserver {
public:
    virtual ~ExtractionObserver() = default;
    virtual void Begin(std::uint64_t /*total*/, std::uint32_t /*step*/) {}
    virtual void Advance(std::uint64_t /*written*/, std::uint64_t /*total*/) {}
    virtual void ShowBytes(std::uint64_t /*written*/, std::uint64_t /*total*/) {}
    virtual void Complete(std::uint64_t /*total*/) {}
};

// "%llu / %llu Bytes".
std::string BytesProgressText(std::uint64_t written, std::uint64_t total);

enum class ExtractStatus {
    Written,      // the whole content was written
    Incomplete,   // the clusters or runs ended before the size: a shorter file was written
    Stopped,      // skipped or cancelled; the output holds what was written
    NoFile,       // nothing to copy (unreadable record, resident data beyond the record, no runs)
    CreateFailed, // the output could not be created
    NoSpace,      // the output ran out of space; SaveCancelled is raised for a save
    WriteFailed,  // another write error; the output is incomplete
    NoParameters, // zero cluster size: nothing can be located
    Unreadable,   // written to its full size, but parts of the medium could not be read: zeros
                  // there (ExtractionRequest::unreadableBytes says how many)
    MediumGone,   // the medium stopped answering while the file was copied; the save ends
};

struct ExtractionRequest {
    std::filesystem::path destination;
    std::string displayName;
    std::uint64_t size = 0;
    std::uint64_t locator = 0; // FAT: first cluster; NTFS: absolute sector of the file record
    bool save = false;         // saves report progress and stop the save when space runs out
    // Filled by the copy: bytes of the file that could not be read from the medium (written as
    // zeros, so every other byte stays at its offset).
    mutable std::uint64_t unreadableBytes = 0;
    // Set by the copy once it has created `destination` (a copy that ends before, on a record
    // that is no file or a name already taken, leaves whatever is there alone).
    mutable bool outputCreated = false;
    // A file the caller opened for the copy (a save's unnamed file, named once it is complete):
    // the copy writes into it instead of creating `destination`, and leaves it open for the caller
    // to name and close. Its failure to open (Ok() false) counts as the create failing.
    OutputFile* output = nullptr;
};

// FAT: the clusters of a file of `clusterCount` clusters along table `copy`. The chain is accepted
// only when it leads through exactly clusterCount clusters and then ends (0 or >= 0xFFFF /
// 0x0FFFFFFF); an unreadable table, a short or long chain gives an empty result.
std::vector<std::uint32_t> BuildClusterChain(FatVolume& fat, int copy, std::uint32_t firstCluster,
                                             std::uint64_t clusterCount);

// FAT: the clusters a file without a usable chain is copied from. When its first cluster is free
// in the table (a deleted file), the free clusters from it on, skipping allocated ones (they
// belong to live files); otherwise (or with no readable table) the clusters as they follow.
std::vector<std::uint32_t> FollowingClusters(FatVolume& fat, std::uint32_t firstCluster,
                                             std::uint64_t clusterCount);

ExtractStatus ExtractFatFile(FatVolume& fat, const ExtractionRequest& request,
                             ExtractionControl& control, ExtractionObserver* observer = nullptr);

// NTFS: copies from the record at request.locator. `partitionSectors` bounds how much a (possibly
// corrupt) size may make the copy write.
// With `mftRuns`, a record whose data lives in extension records (named by its attribute list)
// is copied from there; without, such a record gives an empty file.
ExtractStatus ExtractNtfsFile(SectorSource& device, const PartitionParams& params,
                              std::uint64_t partitionSectors, const ExtractionRequest& request,
                              ExtractionControl& control, ExtractionObserver* observer = nullptr,
                              const std::vector<MftRun>* mftRuns = nullptr);

// exFAT: copies `file` (request.size is its DataLength): zeros past its valid length and where
// clusters are missing, overwritten or unreadable. Incomplete when any were (the file still has
// its full length), Written when the content came whole.
ExtractStatus ExtractExfatFile(ExfatVolume& volume, const ExfatFileEntry& file,
                               const ExtractionRequest& request, ExtractionControl& control,
                               ExtractionObserver* observer = nullptr);

// Writes the content the runs describe (sparse runs and unreadable blocks as zeros) up to `size`.
// `unreadableBytes` (optional) receives the bytes that could not be read; `created` (optional) is
// set once the destination is created.
ExtractStatus CopyDataRuns(SectorSource& device, const PartitionParams& params,
                           const std::filesystem::path& destination, std::uint64_t size,
                           const std::vector<DataRun>& runs, ExtractionControl& control,
                           ExtractionObserver* observer, std::uint64_t* unreadableBytes = nullptr,
                           bool* created = nullptr);

} // namespace vos
