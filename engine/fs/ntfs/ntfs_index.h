// The file-name index ($I30) of an NTFS folder: the index root in the folder's record and every
// block of its index allocation. It names the folder's children independently of their own
// records, so a child whose record is unreadable or was overwritten keeps its name.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/sector_source.h"
#include "engine/fs/ntfs/ntfs_records.h"
#include "engine/partitions/partition_params.h"

namespace vos {

struct IndexedName {
    std::uint64_t record = 0; // the child's record number (low 48 bits of the reference)
    FileNameInfo name;        // parent, creation time, name and namespace from the index key
    std::uint64_t size = 0;   // the real size the index records
    bool directory = false;
};

// Every entry of the folder's $I30 index: the root's, then those of each allocation block in
// turn (blocks without the "INDX" signature are passed over). At most `maxEntries`; blocks are
// read only inside the runs of the index allocation, at most 32 MiB of them.
std::vector<IndexedName> ReadFolderIndex(SectorSource& device, const PartitionParams& params,
                                         ByteSpan folderRecord, std::size_t maxEntries = 1 << 20);

// The entries of one index node whose header lies at `nodeHeader` in `block`.
void ParseIndexNode(ByteSpan block, std::size_t nodeHeader, std::vector<IndexedName>& out,
                    std::size_t maxEntries);

} // namespace vos
