#include "engine/core/format_size.h"

#include <cstdio>

namespace vos {

std::string FormatSize(std::uint64_t bytes) {
    char text[64];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%u Byte", static_cast<unsigned>(bytes));
        return text;
    }
    static constexpr char kUnits[] = "KMGTPEZY";
    std::uint64_t v = bytes;
    for (int i = 0; i < 9; ++i) {
        if (v < (1ULL << 20)) {
            std::snprintf(text, sizeof text, "%6.2f %cB", static_cast<double>(v) / 1024.0,
                          i < 8 ? kUnits[i] : '?');
            return text;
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
