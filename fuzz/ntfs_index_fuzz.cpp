// Feeds arbitrary bytes to the NTFS folder index ($I30) reader: the input as one index block (the
// node header at the offset its first two bytes name), and as a small volume (4 KiB clusters)
// whose first 1024 bytes are the folder's record, its index root parsed and the blocks of its
// index allocation read from the runs it names. The input starts at sector 42 of the volume (where
// record 5, the root folder, lies when the MFT starts at cluster 4).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fs/ntfs/ntfs_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vos::ByteSpan bytes(data, size);
    std::vector<vos::IndexedName> names;
    if (size >= 2) vos::ParseIndexNode(bytes, (data[0] | data[1] << 8) % (size + 8), names, 4096);

    std::vector<std::uint8_t> record(vos::MftRecordSize, 0);
    std::copy_n(data, std::min(size, vos::MftRecordSize), record.begin());
    vos::ApplyUpdateSequence(record);
    std::vector<std::uint8_t> volume(42 * 512, 0);
    volume.insert(volume.end(), data, data + size);
    vos::MemoryImage disk(std::move(volume));
    vos::PartitionParams params;
    params.SPC = 8;
    params.Cluster0Start = 0;
    params.MftStartSec = 32;
    params.MftRecordSec = 2;
    params.IndexRecordSec = 8;
    vos::ReadFolderIndex(disk, params, record, 1 << 16);
    return 0;
}
