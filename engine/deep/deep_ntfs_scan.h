// Deep NTFS scan: reads a sector range in large chunks and treats every sector that begins a
// 1024-byte MFT file record as a find, wherever it lies (in the MFT, an old copy of it, free
// space). Directory records become folders of the tree (or DirectoryTable rows until their
// parent is placed), file records become NtfsFileTable rows listed per folder later.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/scan_observer.h"
#include "engine/results/search_context.h"

namespace vos {

// What a Deep NTFS scan counts and remembers beside the context's tables.
struct DeepNtfsState {
    std::uint64_t directoryRows = 0; // DirectoryTable rows added
    std::uint64_t fileRows = 0;      // NtfsFileTable rows added
    std::uint64_t records = 0;       // records handled
    // Where the record of the MFT itself ($MFT, record 0) was found, and its first cluster.
    std::optional<std::uint64_t> mftRecordSector;
    std::uint64_t mftFirstCluster = 0;
    // Rows of file records with an attribute list: their other names (hard links) are read once
    // the MFT's runs are known.
    std::vector<std::size_t> listedFileRows;
    // Records already listed, by number, sequence number, log sequence number, parent and name:
    // the same record met again (the MFT mirror's copy of the first records) is not listed twice.
    std::unordered_set<std::string> seenRecords;
};

// The parameters of a Deep NTFS search of a drive starting at `driveStart`: cluster 0 there, and
// the cluster size (and MFT position) of the boot record found there; 8 sectors per cluster
// when there is none.
PartitionParams DeepNtfsParameters(SectorSource& device, std::uint64_t driveStart,
                                   std::uint64_t driveEnd, bool* bootRecordFound = nullptr);

// Scans [start, end) of ctx.device. Returns Stopped when `stop` was raised between chunks.
Outcome NtfsRangeScan(SearchContext& ctx, std::uint64_t start, std::uint64_t end,
                      DeepNtfsState& state, ScanObserver& observer, std::stop_token stop = {});

// Handles one record found at `sector`; `record` holds its 1024 bytes as read (the update
// sequence is applied here).
void HandleFoundRecord(SearchContext& ctx, MutableByteSpan record, std::uint64_t sector,
                       DeepNtfsState& state);

// The steps after the scan (also after a stop): without a boot record, the cluster size is
// taken from the $MFT record when one was found (the one that puts its first cluster on the
// sector it was found at); the MFT's own runs are read from it so files spread over several
// records can be copied; the remaining folders are placed (lost ones under
// "KWX_Miscellaneous"); "Root" is expanded and its children sorted by name.
void FinishNtfsScan(SearchContext& ctx, DeepNtfsState& state, bool bootRecordFound,
                    ScanObserver& observer);

} // namespace vos
