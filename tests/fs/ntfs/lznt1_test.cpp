// LZNT1 expansion of NTFS compression units: literals, back-references whose offset/length split
// moves with the position in the chunk, chunks stored as is, the end marker, and malformed data
// that must neither read nor write outside the buffers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/byte_cursor.h"
#include "engine/fs/ntfs/lznt1.h"

namespace vos {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A chunk header: body size - 1 in the low 12 bits, 0x3000 signature, 0x8000 when compressed.
Bytes Chunk(const Bytes& body, bool compressed) {
    const std::uint16_t h = static_cast<std::uint16_t>(((body.size() - 1) & 0x0FFF) | 0x3000 |
                                                       (compressed ? 0x8000 : 0));
    ByteWriter out;
    out.U16(h);
    out.Bytes(body);
    return out.Take();
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    ByteWriter out;
    for (const Bytes& p : parts) out.Bytes(p);
    return out.Take();
}

TEST(Lznt1, ExpandsChunks) {
    // 17 literals, then at position 17 the offset takes 5 bits (length mask 0x7FF): offset 17,
    // length 20 -> (16 << 11) | 17.
    Bytes literals17 = Text("0123456789abcdefg");
    ByteWriter lateChunk;
    lateChunk.U8(0x00);
    lateChunk.Bytes(ByteSpan(literals17).subspan(0, 8));
    lateChunk.U8(0x00);
    lateChunk.Bytes(ByteSpan(literals17).subspan(8, 8));
    lateChunk.U8(0x02); // literal, then a reference
    lateChunk.U8(literals17[16]);
    lateChunk.U16((16 << 11) | 17);
    const Bytes late = lateChunk.Take();
    const Bytes raw(4096, 0x41);

    struct Case {
        const char* name;
        Bytes in;
        std::size_t outSize;
        bool ok;
        Bytes expected; // the start of the output; the rest must be zeros
    };
    const Case cases[] = {
        {"literals only", Chunk(Concat({{0x00}, Text("abc")}), true), 4096, true, Text("abc")},
        // "abc" then a reference at position 3: offset 3, length 6 -> (2 << 12) | 3.
        {"overlapping back-reference", Chunk(Concat({{0x08}, Text("abc"), {0x03, 0x20}}), true),
         4096, true, Text("abcabcabc")},
        {"offset bits grow with the position", Chunk(late, true), 4096, true,
         Concat({literals17, Text("0123456789abcdefg012")})},
        {"chunk stored as is", Chunk(raw, false), 8192, true, raw},
        {"a short chunk fills 4096 bytes, the next follows",
         Concat({Chunk(Concat({{0x00}, Text("ab")}), true),
                 Chunk(Concat({{0x00}, Text("cd")}), true)}),
         8192, true, Concat({Text("ab"), Bytes(4094, 0), Text("cd")})},
        {"end marker: zeros after",
         Concat({Chunk(Concat({{0x00}, Text("xy")}), true),
                 {0, 0},
                 Chunk(Concat({{0x00}, Text("zz")}), true)}),
         8192, true, Text("xy")},
        {"reference before the chunk start",
         Chunk(Concat({{0x01}, {0x03, 0x20}}), true),
         4096,
         false,
         {}},
        {"chunk longer than the input", Bytes{0xFF, 0xBF, 0x00, 'a'}, 4096, false, {}},
        {"reference past the output", Chunk(Concat({{0x02}, Text("a"), {0xFF, 0x0F}}), true), 16,
         false, Text("a")},
        {"stored chunk larger than the output", Chunk(raw, false), 100, false, {}},
    };
    for (const Case& c : cases) {
        Bytes out(c.outSize, 0xEE);
        EXPECT_EQ(DecompressLznt1(c.in, out), c.ok) << c.name;
        ASSERT_LE(c.expected.size(), out.size()) << c.name;
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin())) << c.name;
        if (c.ok) {
            for (std::size_t i = c.expected.size(); i < out.size(); ++i)
                ASSERT_EQ(out[i], 0) << c.name << " at " << i;
        }
    }
}

TEST(Lznt1, HostileInputStaysInBounds) {
    // Random units (and random units behind valid-looking headers) must decode or fail cleanly;
    // the sanitizer builds check the bounds.
    std::mt19937 rng(7);
    Bytes out(65536);
    for (int i = 0; i < 500; ++i) {
        Bytes in(rng() % 9000);
        for (auto& b : in) b = static_cast<std::uint8_t>(rng());
        if (in.size() >= 2 && (i & 1)) in[1] = static_cast<std::uint8_t>(0xB0 | (in[1] & 0x0F));
        DecompressLznt1(in, out);
        Bytes small(rng() % 5000);
        DecompressLznt1(in, small);
    }
}

} // namespace
} // namespace vos
