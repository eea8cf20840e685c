/*
 * Reads one small text file, at most 4096 bytes, as a trimmed string or as an unsigned number.
 */
#include "engine/discovery/sysfs_text.h"

#include <fstream>

namespace vos {

std::string ReadSysfsText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount is the count of bytes actually read, so a shorter file shrinks the zero-filled buffer
    // to its content.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return std::string(Trim(text));
}

std::optional<std::uint64_t> ReadSysfsNumber(const std::string& path) {
    return ParseUnsigned<std::uint64_t>(ReadSysfsText(path));
}

} // namespace vos
