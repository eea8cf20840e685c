/*
 * Implements NTFS listing and saving over a search context. Listing turns the rows
 * ReadNtfsFolderFiles gives for a folder into listing rows. Saving passes the file to
 * ExtractNtfsFile with the selected partition's sector count and the context's MFT runs.
 */
#include "engine/recovery/ntfs/ntfs_reader.h"

#include "engine/output/extraction.h"
#include "engine/recovery/ntfs/ntfs_recovery.h"

namespace vos {

const PartitionParams& NtfsReader::Parameters() const {
    return ctx_.ScanParameters;
}

std::vector<ListingRow> NtfsReader::ListFiles(std::uint64_t self) {
    std::vector<ListingRow> rows;
    for (const NtfsListedFile& f : ReadNtfsFolderFiles(ctx_, self)) {
        // A raised cancel ends the listing early, and the rows built so far are returned.
        if (ctx_.CancelRequested.load(std::memory_order_relaxed)) break;
        rows.push_back(NtfsListingRow(f));
    }
    return rows;
}

ExtractStatus NtfsReader::Extract(const ExtractionRequest& request, ExtractionControl& control,
                                  ExtractionObserver* observer) {
    // A corrupt size never makes the copy write more than the partition holds.
    const PartitionSelection& s = ctx_.selection;
    // An end at or before the start gives 0 sectors rather than an unsigned wrap-around.
    const std::uint64_t sectors = s.endSector > s.startSector ? s.endSector - s.startSector : 0;
    return ExtractNtfsFile(ctx_.device, ctx_.ScanParameters, sectors, request, control, observer,
                           &ctx_.mftRuns);
}

} // namespace vos
