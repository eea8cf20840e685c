// Copies the content of one recovered FAT, NTFS or exFAT file from the medium into a local file,
// byte for byte, where its file system says the content lies (engine/fs/: FAT chains, NTFS
// records and runs, exFAT cluster runs). The copy reads carefully (unreadable sectors become
// zeros, counted), lets the kernel copy straight from an image file where it can, reports
// progress and honours skip and cancel. The medium is only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/extraction_request.h"
#include "engine/core/sector_source.h"
#include "engine/fs/exfat/exfat_volume.h"
#include "engine/fs/fat/fat_volume.h"
#include "engine/fs/ntfs/ntfs_records.h"
#include "engine/partitions/partition_params.h"

namespace vos {

// "%llu / %llu Bytes".
std::string BytesProgressText(std::uint64_t written, std::uint64_t total);

// FAT: copies the file whose first cluster is request.locator along the clusters FatFileExtents
// names. NoParameters when the volume is not usable, NoFile when no cluster can be named.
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
