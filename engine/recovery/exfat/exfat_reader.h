// Listing, opening and saving on the exFAT volume of a search: the volume (SearchContext::exfat)
// and the tree its walk read (SearchContext::exfatTree), whose node indexes are the rows'
// locators.
#pragma once

#include "engine/results/file_system_reader.h"

namespace vos {

class SearchContext;

class ExfatReader final : public FileSystemReader {
public:
    explicit ExfatReader(SearchContext& ctx) : ctx_(ctx) {}

    FileSystemKind Kind() const override { return FileSystemKind::Exfat; }
    const PartitionParams& Parameters() const override;
    std::uint64_t RootFolderId() const override { return 0; }
    std::vector<ListingRow> ListFiles(std::uint64_t self) override;
    ExtractStatus Extract(const ExtractionRequest& request, ExtractionControl& control,
                          ExtractionObserver* observer = nullptr) override;

private:
    SearchContext& ctx_;
};

} // namespace vos
