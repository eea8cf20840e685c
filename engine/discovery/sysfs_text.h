// Small readers for sysfs-style text files: one value per file, trailing newline and blanks cut.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/text_parse.h"

namespace vos {

// The trimmed content of a small text file (at most 4 KiB read); empty when it cannot be read.
std::string ReadSysfsText(const std::string& path);
// The file's content as an unsigned decimal number; nothing when missing or not a number.
std::optional<std::uint64_t> ReadSysfsNumber(const std::string& path);

} // namespace vos
