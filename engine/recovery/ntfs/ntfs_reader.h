// Listing, opening and saving on the NTFS volume of a search: the file rows its MFT walk (or a
// Deep scan) put in SearchContext::ntfsFiles, and the records and MFT runs of the medium.
#pragma once

#include "engine/results/file_system_reader.h"

namespace vos {

class SearchContext;

class NtfsReader final : public FileSystemReader {
public:
    explicit NtfsReader(SearchContext& ctx) : ctx_(ctx) {}

    FileSystemKind Kind() const override { return FileSystemKind::Ntfs; }
    const PartitionParams& Parameters() const override;
    std::uint64_t RootFolderId() const override { return NtfsRootId; }
    StampKind FolderStamps() const override { return StampKind::Ntfs; }
    std::vector<ListingRow> ListFiles(std::uint64_t self) override;
    ExtractStatus Extract(const ExtractionRequest& request, ExtractionControl& control,
                          ExtractionObserver* observer = nullptr) override;

private:
    SearchContext& ctx_;
};

} // namespace vos
