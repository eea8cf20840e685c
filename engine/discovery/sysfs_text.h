// Small readers for sysfs-style text files: one value per file, trailing newline and blanks cut.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vos {

// Text without leading and trailing blanks (spaces, tabs, newlines).
std::string Trim(const std::string& text);
// The trimmed content of a small text file (at most 4 KiB read); empty when it cannot be read.
std::string ReadSysfsText(const std::string& path);
// The file's content as an unsigned decimal number; nothing when missing or not a number.
std::optional<std::uint64_t> ReadSysfsNumber(const std::string& path);

} // namespace vos
