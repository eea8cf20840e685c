// Where a file's content lies on the medium, as plain data: stretches of sectors in file order,
// some of them zeros that were never stored (sparse). The file systems say what a file's content
// is; the code that copies files reads and writes these stretches.
#pragma once

#include <cstdint>

namespace vos {

// `sectors` sectors from `sector`, or as many zero bytes when `zero` (`sector` unused then).
struct SectorExtent {
    std::uint64_t sector = 0;
    std::uint64_t sectors = 0;
    bool zero = false;
};

} // namespace vos
