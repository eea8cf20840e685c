#include "engine/fs/ntfs/lznt1.h"

#include <algorithm>

namespace vos {
namespace {

// Expands one compressed chunk body into `out` (at most 4096 bytes); false when malformed.
bool ExpandChunk(ByteSpan body, MutableByteSpan out) {
    std::size_t in = 0;
    std::size_t pos = 0;
    while (in < body.size()) {
        const std::uint8_t flags = body[in++];
        for (int bit = 0; bit < 8 && in < body.size(); ++bit) {
            if (((flags >> bit) & 1) == 0) {
                if (pos >= out.size()) return false;
                out[pos++] = body[in++];
                continue;
            }
            if (in + 2 > body.size()) return false;
            const std::uint16_t token = static_cast<std::uint16_t>(body[in] | (body[in + 1] << 8));
            in += 2;
            // The split between offset and length bits moves with the position in the chunk:
            // the further in, the more bits the offset needs.
            std::uint16_t lengthMask = 0x0FFF;
            unsigned offsetShift = 12;
            for (std::size_t p = pos - 1; pos > 0 && p >= 0x10; p >>= 1) {
                lengthMask >>= 1;
                --offsetShift;
            }
            const std::size_t length = (token & lengthMask) + 3u;
            const std::size_t offset = (static_cast<std::size_t>(token) >> offsetShift) + 1u;
            if (offset > pos || pos + length > out.size()) return false;
            for (std::size_t k = 0; k < length; ++k, ++pos) out[pos] = out[pos - offset];
        }
    }
    return true;
}

} // namespace

bool DecompressLznt1(ByteSpan in, MutableByteSpan out) {
    std::fill(out.begin(), out.end(), 0);
    std::size_t at = 0;
    std::size_t produced = 0;
    while (at + 2 <= in.size() && produced < out.size()) {
        const std::uint16_t header = static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
        if (header == 0) return true; // end of the unit's data: the rest is zeros
        const std::size_t bodySize = (header & 0x0FFFu) + 1u;
        if (at + 2 + bodySize > in.size()) return false;
        const ByteSpan body = in.subspan(at + 2, bodySize);
        const std::size_t room = std::min(Lznt1ChunkBytes, out.size() - produced);
        const MutableByteSpan dest = out.subspan(produced, room);
        if (header & 0x8000u) {
            if (!ExpandChunk(body, dest)) return false;
        } else {
            // A chunk stored as is: its body is the chunk's bytes.
            if (bodySize > room) return false;
            std::copy(body.begin(), body.end(), dest.begin());
        }
        at += 2 + bodySize;
        produced += room;
    }
    return true;
}

} // namespace vos
