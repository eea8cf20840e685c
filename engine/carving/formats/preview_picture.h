// A small picture of a carved photo that a format reader made while it checked the file (the
// JPEG check decodes at 1/8 scale anyway): 8-bit RGB rows, at most PreviewLongSide pixels on its
// longer side. A front end can show it instead of decoding the file again.
#pragma once

#include <cstdint>
#include <vector>

namespace vos {

inline constexpr int PreviewLongSide = 200;

struct PreviewPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // width * 3 bytes per row, `height` rows
    bool Empty() const { return width <= 0 || height <= 0; }
};

} // namespace vos
