/*
 * Checks the text helpers. Trim cuts only the bytes in the chosen blank set from both ends.
 * ParseUnsigned takes only a whole string of digits in the given base whose value fits the target
 * type. ParseLeadingUnsigned must return exactly what std::strtoull returns in base 10 for every
 * input, including malformed ones.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/text_parse.h"

namespace vos {
namespace {

TEST(TextParse, TrimCutsOnlyTheChosenBlanks) {
    struct Case {
        std::string_view text;
        std::string_view blanks;
        std::string_view trimmed;
    };
    // AsciiBlanks strips space, tab, CR, LF, vertical tab and form feed, while LineBlanks leaves
    // vertical tab and form feed in place. Trim works on single bytes, so 0xA0 and embedded NULs
    // count as text.
    const Case cases[] = {
        {"", AsciiBlanks, ""},
        {" \t\r\n\v\f", AsciiBlanks, ""},
        {"  SanDisk Cruzer \n", AsciiBlanks, "SanDisk Cruzer"},
        {"\vcard\f", AsciiBlanks, "card"},
        {"a b", AsciiBlanks, "a b"},
        {"\xA0name\xA0", AsciiBlanks, "\xA0name\xA0"}, // no-break space bytes are text
        // Log identities and NTFS names keep a vertical tab or form feed at their ends.
        {"\vdisk|3\r\n", LineBlanks, "\vdisk|3"},
        {" \t\r\n", LineBlanks, ""},
        {"\fx\f", LineBlanks, "\fx\f"},
        {std::string_view("\0a\0", 3), AsciiBlanks, std::string_view("\0a\0", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(Trim(c.text, c.blanks), c.trimmed) << c.text;
}

TEST(TextParse, ParseUnsignedTakesOnlyWholeNumbersThatFit) {
    struct Case {
        std::string_view text;
        int base;
        std::optional<std::uint64_t> u64;
        std::optional<std::uint8_t> u8;
        std::optional<int> i32;
    };
    // Columns are the expected results as uint64, uint8 and int. 256 overflows uint8 but fits int,
    // 2147483648 is one past the int maximum, and 18446744073709551616 is one past the uint64
    // maximum. Leading zeros are accepted. Signs, spaces, trailing text, a "0x" prefix and digits
    // outside the base each give nullopt.
    const Case cases[] = {
        {"0", 10, 0, 0, 0},
        {"255", 10, 255, 255, 255},
        {"256", 10, 256, std::nullopt, 256},
        {"007", 10, 7, 7, 7},
        {"18446744073709551615", 10, ~0ULL, std::nullopt, std::nullopt},
        {"18446744073709551616", 10, std::nullopt, std::nullopt, std::nullopt},
        {"2147483648", 10, 2147483648ULL, std::nullopt, std::nullopt},
        {"", 10, std::nullopt, std::nullopt, std::nullopt},
        {" 12", 10, std::nullopt, std::nullopt, std::nullopt},
        {"12 ", 10, std::nullopt, std::nullopt, std::nullopt},
        {"12abc", 10, std::nullopt, std::nullopt, std::nullopt},
        {"-1", 10, std::nullopt, std::nullopt, std::nullopt},
        {"+1", 10, std::nullopt, std::nullopt, std::nullopt},
        {"-0", 10, std::nullopt, std::nullopt, std::nullopt},
        {"1e3", 10, std::nullopt, std::nullopt, std::nullopt},
        {"ff", 10, std::nullopt, std::nullopt, std::nullopt},
        {"ff", 16, 255, 255, 255},
        {"DEADbeef", 16, 0xDEADBEEFULL, std::nullopt, std::nullopt},
        {"0x10", 16, std::nullopt, std::nullopt, std::nullopt},
        {"777", 8, 511, std::nullopt, 511},
        {"8", 8, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
        EXPECT_EQ(ParseUnsigned<std::uint64_t>(c.text, c.base), c.u64);
        EXPECT_EQ(ParseUnsigned<std::uint8_t>(c.text, c.base), c.u8);
        EXPECT_EQ(ParseUnsigned<int>(c.text, c.base), c.i32);
    }
}

// Log cells have always been read as strtoull reads them; a spoiled cell must keep landing where
// it did, so that the checks refuse exactly the logs they refused before.
TEST(TextParse, ParseLeadingUnsignedReadsLikeStrtoull) {
    // Under strtoull, leading whitespace is skipped and one sign is taken. "-1" wraps to 2^64 - 1,
    // both out-of-range values saturate to the maximum, and text with no digits gives 0. The last
    // two literals join into one string, so 0xA0 comes before the 5.
    const char* const texts[] = {
        "",
        "0",
        "12",
        "  12",
        "\t\n\v\f\r 7",
        "12abc",
        "12 34",
        "abc",
        "+5",
        "-1",
        "-0",
        "- 1",
        "+-1",
        "--1",
        "18446744073709551615",
        "18446744073709551616",
        "99999999999999999999999",
        "-99999999999999999999999",
        "0x10",
        " ",
        "\xA0"
        "5",
    };
    for (const char* text : texts)
        EXPECT_EQ(ParseLeadingUnsigned(text), std::strtoull(text, nullptr, 10))
            << '"' << text << '"';
}

} // namespace
} // namespace vos
