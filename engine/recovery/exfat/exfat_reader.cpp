/*
 * Serves the search's exFAT volume to the results layer. Listings come from the child index that
 * PrepareExfat built. Each row's locator is an index into ctx.exfatTree.Nodes, which Extract uses
 * to find the entry to save.
 */
#include "engine/recovery/exfat/exfat_reader.h"

#include "engine/output/extraction.h"
#include "engine/recovery/exfat/exfat_recovery.h"

namespace vos {

const PartitionParams& ExfatReader::Parameters() const {
    return ctx_.ScanParameters;
}

std::vector<ListingRow> ExfatReader::ListFiles(std::uint64_t self) {
    std::vector<ListingRow> rows = ExfatFolderFiles(ctx_, self);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (ctx_.CancelRequested.load(std::memory_order_relaxed)) {
            rows.resize(i);
            break;
        }
    return rows;
}

ExtractStatus ExfatReader::Extract(const ExtractionRequest& request, ExtractionControl& control,
                                   ExtractionObserver* observer) {
    // With no open volume, or a locator past the last node, there is no entry to read.
    if (!ctx_.exfat || request.locator >= ctx_.exfatTree.Nodes.size())
        return ExtractStatus::NoParameters;
    return ExtractExfatFile(*ctx_.exfat, ctx_.exfatTree.Nodes[request.locator].Entry, request,
                            control, observer);
}

} // namespace vos
