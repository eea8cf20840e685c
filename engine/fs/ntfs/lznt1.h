// LZNT1, the compression NTFS applies to files and folders marked compressed. Data is stored per
// compression unit (16 clusters): a unit is either stored as is (all its clusters allocated), empty
// (all sparse: zeros) or compressed (fewer clusters than the unit, then sparse ones). A compressed
// unit is a sequence of chunks, each of which expands to at most 4096 bytes.
#pragma once

#include <cstdint>

#include "engine/core/bytes.h"

namespace vos {

inline constexpr std::size_t Lznt1ChunkBytes = 4096;

// Expands the compressed unit `in` into `out` (the unit's full size). Bytes the chunks do not
// produce (a chunk shorter than 4096 bytes, the space after the end marker) are zeros. Returns
// false when the data is malformed (a back-reference before the chunk start, a chunk running
// past the input, more output than `out` holds); `out` then holds what decoded before the fault
// and zeros after it. Never reads or writes outside the two spans.
bool DecompressLznt1(ByteSpan in, MutableByteSpan out);

} // namespace vos
