// Bounds-checked little-endian readers over byte spans. Every offset read from a medium is
// untrusted, so a read past the end yields 0 instead of touching memory it does not own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace vos {

using ByteSpan = std::span<const std::uint8_t>;
using MutableByteSpan = std::span<std::uint8_t>;

// Returns the byte at `offset`, or 0 when it lies outside `data`.
inline std::uint8_t ReadU8(ByteSpan data, std::size_t offset) {
    return offset < data.size() ? data[offset] : 0;
}

// Returns the little-endian value at `offset`, or 0 when any of its bytes lies outside `data`.
inline std::uint16_t ReadU16(ByteSpan data, std::size_t offset) {
    if (offset > data.size() || data.size() - offset < 2) return 0;
    return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

inline std::uint32_t ReadU32(ByteSpan data, std::size_t offset) {
    if (offset > data.size() || data.size() - offset < 4) return 0;
    return static_cast<std::uint32_t>(data[offset]) |
           (static_cast<std::uint32_t>(data[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(data[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(data[offset + 3]) << 24);
}

inline std::uint64_t ReadU64(ByteSpan data, std::size_t offset) {
    if (offset > data.size() || data.size() - offset < 8) return 0;
    return static_cast<std::uint64_t>(ReadU32(data, offset)) |
           (static_cast<std::uint64_t>(ReadU32(data, offset + 4)) << 32);
}

// True when the bytes at `offset` equal `text` (no terminator compared); false past the end.
inline bool BytesEqual(ByteSpan data, std::size_t offset, std::string_view text) {
    if (offset > data.size() || data.size() - offset < text.size()) return false;
    return std::memcmp(data.data() + offset, text.data(), text.size()) == 0;
}

// True when the sector carries the boot signature 0x55 0xAA at offsets 510 and 511.
inline bool HasBootSignature(ByteSpan sector) {
    return ReadU8(sector, 510) == 0x55 && ReadU8(sector, 511) == 0xAA;
}

} // namespace vos
