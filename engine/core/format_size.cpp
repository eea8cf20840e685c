/*
 * Renders a byte count as size text, dividing by 1024 per unit with rounding to nearest at each
 * step.
 */
#include "engine/core/format_size.h"

#include <fmt/format.h>

namespace vos {

std::string FormatSize(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} Byte", bytes);
    static constexpr char kUnits[] = "KMGTPEZY";
    std::uint64_t v = bytes;
    // Each pass moves one unit up. For example, 1536 bytes is already below 2^20 at i = 0, so it
    // prints 1536 / 1024 as "  1.50 KB".
    for (int i = 0; i < 9; ++i) {
        if (v < (1ULL << 20)) {
            return fmt::format("{:6.2f} {}B", static_cast<double>(v) / 1024.0,
                               i < 8 ? kUnits[i] : '?');
        }
        // (v + 512) >> 10, written so that it cannot overflow near 2^64.
        v = (v >> 10) + ((v & 1023) >= 512 ? 1 : 0);
    }
    return "Unknown Size";
}

std::string FormatSizeTrimmed(std::uint64_t bytes) {
    std::string s = FormatSize(bytes);
    const auto first = s.find_first_not_of(' ');
    return first == std::string::npos ? s : s.substr(first);
}

} // namespace vos
