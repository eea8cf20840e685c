// Small text helpers shared by every reader of text: cutting blanks and reading numbers. Numbers
// are read with std::from_chars, so no locale, no exception and no silent wrap-around.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vos {

// The blanks isspace() knows in the C locale: space, tab, newline, vertical tab, form feed, return.
inline constexpr std::string_view AsciiBlanks = " \t\n\v\f\r";
// Only what ends or pads a line of text: space, tab, return, newline. Texts that come back from
// recovery logs and file names are compared after cutting exactly these.
inline constexpr std::string_view LineBlanks = " \t\r\n";

// `text` without the leading and trailing characters found in `blanks`; empty when nothing else
// is left. The view points into `text`.
std::string_view Trim(std::string_view text, std::string_view blanks = AsciiBlanks);

// The number that the whole of `text` spells in `base` (2 to 36); nothing when `text` is empty,
// holds anything but digits (no blanks, no sign, no "0x") or does not fit in T.
template <std::integral T> std::optional<T> ParseUnsigned(std::string_view text, int base = 10) {
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// Reads a decimal number the way the C library's strtoull does, for the cells of recovery logs
// whose readers have always accepted such text: leading blanks are skipped, a '+' or '-' may come
// first, digits are read up to the first other character and the rest is ignored. No digits gives
// 0, a value too large gives the largest value, and a '-' negates modulo 2^64 ("-1" is the
// largest value), so a spoiled cell lands far outside any medium instead of on a sector in it.
std::uint64_t ParseLeadingUnsigned(std::string_view text);

} // namespace vos
