/*
 * Two small text helpers: one trims a view by a caller-given set of blank characters, and the
 * other reads a leading unsigned number, accepting a sign and leading blanks.
 */
#include "engine/core/text_parse.h"

#include <limits>

namespace vos {

std::string_view Trim(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::uint64_t ParseLeadingUnsigned(std::string_view text) {
    const auto start = text.find_first_not_of(AsciiBlanks);
    if (start == std::string_view::npos) return 0;
    text.remove_prefix(start);
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Too many digits saturate to the largest value, and no digits at all give 0. A minus sign
    // negates the value modulo 2^64, so "-1" returns 2^64 - 1.
    if (error == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
    if (error != std::errc() || stop == text.data()) return 0;
    return negative ? 0 - value : value;
}

} // namespace vos
