// Conversions between the UTF-8 text the engine holds and the UTF-16 units that FAT long names,
// NTFS names and the recovery log store.
#pragma once

#include <string>
#include <string_view>

namespace vos {

// UTF-8 to UTF-16 units; invalid UTF-8 bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-16 units to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

} // namespace vos
