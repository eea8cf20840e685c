// Feeds arbitrary bytes to LZNT1 decompression: the first byte picks the size of the unit to fill
// (1 to 16 chunks of 4 KiB, or a short odd size), the rest is the compressed data. The decoder must
// stay inside both buffers whatever the chunk headers and back-references say.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fs/ntfs/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t pick = data[0];
    const std::size_t outSize =
        pick & 0x80 ? (pick & 0x7F) * 37u : ((pick & 0x0F) + 1u) * vos::Lznt1ChunkBytes;
    std::vector<std::uint8_t> out(outSize, 0xAA);
    vos::DecompressLznt1(vos::ByteSpan(data + 1, size - 1), out);
    return 0;
}
