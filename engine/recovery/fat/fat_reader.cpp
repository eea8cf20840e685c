/*
 * Adapts FAT volumes to the FileSystemReader interface in one of two modes. Without a volume of
 * its own, it reads through ctx.fat and ctx.ScanParameters at each call, following whatever the
 * search holds then. With an owned volume, kind and parameters come from that volume, while folder
 * nodes and tables stay those of ctx. Every reading method picks its volume through Volume().
 */
#include "engine/recovery/fat/fat_reader.h"

#include "engine/output/extraction.h"
#include "engine/recovery/fat/fat_recovery.h"

namespace vos {

FatReader::FatReader(SearchContext& ctx) : ctx_(ctx) {}

FatReader::FatReader(SearchContext& ctx, std::unique_ptr<FatVolume> volume)
    : ctx_(ctx), own_(std::move(volume)) {}

FatVolume* FatReader::Volume() const {
    return own_ ? own_.get() : ctx_.fat.get();
}

FileSystemKind FatReader::Kind() const {
    return own_ ? own_->FileSystem() : ctx_.FileSystem();
}

const PartitionParams& FatReader::Parameters() const {
    return own_ ? own_->Params() : ctx_.ScanParameters;
}

std::vector<ListingRow> FatReader::ListFiles(std::uint64_t self) {
    std::vector<ListingRow> rows;
    FatVolume* volume = Volume();
    if (!volume) return rows;
    for (const FatFileEntry& e : ReadFatFolderFiles(ctx_, *volume, self)) {
        // A cancel stops the listing between entries and keeps the rows already built, though the
        // directory walk itself has already finished.
        if (ctx_.CancelRequested.load(std::memory_order_relaxed)) break;
        rows.push_back(FatListingRow(e));
    }
    return rows;
}

void FatReader::NameChildFolders(TreeHandle folder) {
    // A listing reads the directory again, so that names follow what it holds now.
    if (FatVolume* volume = Volume()) vos::NameChildFolders(ctx_, *volume, folder, true);
}

ExtractStatus FatReader::Extract(const ExtractionRequest& request, ExtractionControl& control,
                                 ExtractionObserver* observer) {
    FatVolume* volume = Volume();
    if (!volume) return ExtractStatus::NoParameters;
    return ExtractFatFile(*volume, request, control, observer);
}

} // namespace vos
