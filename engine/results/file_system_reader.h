// What listings, opening and saving need of one file system, whatever its kind: its kind and
// parameters, the files of a folder as listing rows, the names of found folders, and the copy of
// one file. A result holds one reader per file system it shows (SearchContext::ReaderFor), so a
// folder or a row is always read through the file system it came from.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/extraction_request.h"
#include "engine/core/file_system_kind.h"
#include "engine/partitions/partition_params.h"
#include "engine/results/item_model.h"

namespace vos {

class FileSystemReader {
public:
    virtual ~FileSystemReader() = default;

    virtual FileSystemKind Kind() const = 0;
    // The layout the reader locates clusters with (a zero SPC: nothing can be located).
    virtual const PartitionParams& Parameters() const = 0;
    // The folder id the tree's "Root" lists (FatRootId, 0 for exFAT, NtfsRootId).
    virtual std::uint64_t RootFolderId() const = 0;
    // How the dates of this file system's folder nodes are stored.
    virtual StampKind FolderStamps() const { return StampKind::Fat; }

    // The file rows of folder `self`, in directory order (`locator` says where each file's
    // content is, for Extract). Unreadable parts are passed over; when the result's listing is
    // cancelled (SearchContext::CancelRequested) the rows read so far are returned.
    virtual std::vector<ListingRow> ListFiles(std::uint64_t self) = 0;

    // Gives the child folders of `folder` the names their directory entries hold now (found
    // folders of FAT have no name of their own); file systems whose folders carry their names
    // do nothing.
    virtual void NameChildFolders(TreeHandle /*folder*/) {}

    // Copies the file `request.locator` names into `request.destination`. NoParameters when the
    // reader has no volume to read or the locator names no file it knows.
    virtual ExtractStatus Extract(const ExtractionRequest& request, ExtractionControl& control,
                                  ExtractionObserver* observer = nullptr) = 0;
};

} // namespace vos
