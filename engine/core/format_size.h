// The one routine that turns a byte count into the size text shown everywhere.
#pragma once

#include <cstdint>
#include <string>

namespace vos {

// "%u Byte" below 1024, otherwise "%6.2f %cB" in the largest unit that keeps the value below 2^20
// ("  1.50 KB", "1024.00 KB", "  1.00 MB"); "Unknown Size" past nine units.
std::string FormatSize(std::uint64_t bytes);

// FormatSize without its leading padding, as the properties lists show it.
std::string FormatSizeTrimmed(std::uint64_t bytes);

} // namespace vos
