// Listing, opening and saving on a FAT12/16/32 file system: either the volume of a search
// (SearchContext::fat, made once the parameters are known) or a volume of its own (one of the
// file systems a Deep search found, read with its own parameters).
#pragma once

#include <memory>

#include "engine/fs/fat/fat_volume.h"
#include "engine/results/file_system_reader.h"

namespace vos {

class SearchContext;

class FatReader final : public FileSystemReader {
public:
    // Reads through ctx.fat and ctx.ScanParameters, whatever they are when asked.
    explicit FatReader(SearchContext& ctx);
    // Reads through `volume` alone; folder nodes and tables are still those of ctx.
    FatReader(SearchContext& ctx, std::unique_ptr<FatVolume> volume);

    FileSystemKind Kind() const override;
    const PartitionParams& Parameters() const override;
    std::uint64_t RootFolderId() const override { return FatRootId; }
    std::vector<ListingRow> ListFiles(std::uint64_t self) override;
    void NameChildFolders(TreeHandle folder) override;
    ExtractStatus Extract(const ExtractionRequest& request, ExtractionControl& control,
                          ExtractionObserver* observer = nullptr) override;

    // The volume read, or null when a search has no parameters yet.
    FatVolume* Volume() const;

private:
    SearchContext& ctx_;
    std::unique_ptr<FatVolume> own_;
};

} // namespace vos
