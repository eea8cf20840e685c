/*
 * Checks ByteCursor, which reads unsigned fields of 8, 16, 32 and 64 bits low byte first from a
 * span, moving its offset forward after each read. A read that does not fit returns 0, leaves the
 * offset where it was and marks the cursor failed for good, while later reads that do fit still
 * return data. ByteWriter appends the same fields in the same byte order; its Take hands over the
 * bytes and leaves the writer empty.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "engine/core/byte_cursor.h"

namespace vos {
namespace {

TEST(ByteCursor, ReadsLittleEndianFieldsInOrder) {
    const std::array<std::uint8_t, 17> bytes = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34,
                                                0x12, 0x08, 0x07, 0x06, 0x05, 0x04,
                                                0x03, 0x02, 0x01, 0xAA, 0xBB};
    ByteCursor c(bytes);
    EXPECT_EQ(c.U8(), 0x01);
    EXPECT_EQ(c.U16(), 0x1234);
    EXPECT_EQ(c.U32(), 0x12345678u);
    EXPECT_EQ(c.U64(), 0x0102030405060708ULL);
    // 17 bytes less 1 + 2 + 4 + 8 = 15 read leaves 2 for Rest and Bytes.
    EXPECT_EQ(c.Rest().size(), 2u);
    const ByteSpan tail = c.Bytes(2);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[1], 0xBB);
    EXPECT_TRUE(c.Ok());
    EXPECT_EQ(c.Remaining(), 0u);
}

// A field that does not fit yields 0, leaves the position alone and marks the cursor failed for
// good, whatever width it has and however little is missing.
TEST(ByteCursor, AReadPastTheEndYieldsZeroAndFails) {
    const std::vector<std::uint8_t> bytes(7, 0xFF);
    struct Case {
        const char* what;
        std::size_t start;
        std::function<std::uint64_t(ByteCursor&)> read;
    };
    // Each read needs exactly one byte more than is left. For example, a u32 at offset 4 of 7
    // bytes finds only 3.
    const Case cases[] = {
        {"u8 at the end", 7, [](ByteCursor& c) { return c.U8(); }},
        {"u16 one byte short", 6, [](ByteCursor& c) { return c.U16(); }},
        {"u32 one byte short", 4, [](ByteCursor& c) { return c.U32(); }},
        {"u64 one byte short", 0, [](ByteCursor& c) { return c.U64(); }},
        {"span one byte short", 3, [](ByteCursor& c) { return c.Bytes(5).size(); }},
        {"skip one byte short", 3, [](ByteCursor& c) { return c.Skip(5) ? 1 : 0; }},
        {"a start beyond the data", 9, [](ByteCursor& c) { return c.Skip(0) ? 0 : 1; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ByteCursor c(bytes, k.start);
        const std::size_t before = c.Offset();
        EXPECT_EQ(k.read(c), 0u);
        EXPECT_FALSE(c.Ok());
        EXPECT_EQ(c.Offset(), before);
        // Only cases that leave at least one byte try a smaller read. For the u16 at offset 6, for
        // example, the last byte still reads as 0xFF while Ok stays false.
        if (c.Remaining() >= 1) {
            EXPECT_EQ(c.U8(), 0xFF); // smaller reads still work, the failure stays
            EXPECT_FALSE(c.Ok());
        }
    }
}

TEST(ByteCursor, WriterAndCursorAgree) {
    ByteWriter w;
    w.U8(0xAB);
    w.U16(0xFFFE);
    w.U32(0xDEADBEEF);
    w.U64(~0ULL - 1);
    const std::array<std::uint8_t, 3> raw = {1, 2, 3};
    w.Bytes(raw);
    // 1 + 2 + 4 + 8 + 3 = 18 bytes.
    EXPECT_EQ(w.Size(), 18u);
    EXPECT_EQ(w.Data()[1], 0xFE); // low byte first
    const std::vector<std::uint8_t> bytes = w.Take();
    // Take moves the buffer out, so the writer's size drops to 0.
    EXPECT_EQ(w.Size(), 0u);
    ByteCursor c(bytes);
    EXPECT_EQ(c.U8(), 0xAB);
    EXPECT_EQ(c.U16(), 0xFFFE);
    EXPECT_EQ(c.U32(), 0xDEADBEEFu);
    EXPECT_EQ(c.U64(), ~0ULL - 1);
    EXPECT_EQ(c.Bytes(3)[2], 3);
    EXPECT_TRUE(c.Ok());
}

} // namespace
} // namespace vos
