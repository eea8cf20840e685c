// RAR: version 4 blocks (header size plus the added data size) and version 5 blocks (header and
// data sizes as variable-length integers), to the end-of-archive block.
#include "engine/carving/formats/format_modules.h"

namespace vos {
namespace {

// A RAR 5 variable-length integer at `at`: its length (0 when it runs past `b` or 10 bytes).
int ReadRarVint(ByteSpan b, std::size_t at, std::uint64_t& value) {
    // Seven bits per byte, lowest group first, and a set high bit means another byte follows. For
    // example, bytes 0x85 0x01 give 5 | 1 << 7 = 133 with length 2. A value still unfinished after
    // ten bytes, or at the end of `b`, returns 0, which every caller treats as a broken block.
    value = 0;
    for (int i = 0; i < 10 && at + i < b.size(); ++i) {
        value |= static_cast<std::uint64_t>(b[at + i] & 0x7F) << (7 * i);
        if (!(b[at + i] & 0x80)) return i + 1;
    }
    return 0;
}

class RarReader final : public FormatReader {
public:
    // The first seven bytes are the six-byte signature plus the byte that tells version 4 (0x00)
    // from version 5 (0x01).
    RarReader() { Want(0, 7); }
    std::string_view Family() const override { return "RAR"; }
    bool VerifiesContent() const override { return true; }

private:
    enum class Mode { Start, Block4, Added4, Size5, Header5 };

    void OnBytes(std::uint64_t at, ByteSpan b) override {
        switch (mode_) {
        case Mode::Start:
            if (!BytesEqual(b, 0, "Rar!\x1A\x07")) return Reject();
            // A version 4 marker is seven bytes long, so its first block starts at 7. A version 5
            // marker is eight bytes long, so its first block starts at 8.
            if (b[6] == 0x00) return Block4(7);
            if (b[6] == 0x01) return Block5(8); // its marker has one more byte, 0x00
            return Reject();
        case Mode::Block4: {
            // A version 4 block header has a 2-byte CRC, then type, flags and a 2-byte header
            // size. Type 0x73 is the archive header and accepts the file, and 0x7B is the end
            // block.
            const std::uint8_t type = b[2];
            const std::uint16_t flags = ReadU16(b, 3);
            size_ = ReadU16(b, 5);
            if (type < 0x72 || type > 0x7B || size_ < 7) return Broken(blockAt_);
            if (type == 0x73) Accept();
            end_ = type == 0x7B;
            // The 0x8000 flag, or a file block (0x74), means a 4-byte added data size follows the
            // seven fixed bytes. That size must be added to the header size to reach the next
            // block.
            if ((flags & 0x8000) || type == 0x74) {
                mode_ = Mode::Added4;
                return Want(at + 7, 4);
            }
            return Next4(blockAt_ + size_);
        }
        case Mode::Added4:
            return Next4(blockAt_ + size_ + ReadU32(b, 0));
        case Mode::Size5: {
            std::uint64_t size = 0;
            // A version 5 block starts with a 4-byte CRC, then the header size as a vint. Only
            // seven bytes were asked for, so a size vint longer than three bytes reads as 0 here
            // and the block counts as broken. Sizes above 2 MiB are also refused.
            const int len = ReadRarVint(b, 4, size);
            if (len == 0 || size < 2 || size > (1u << 21)) return Broken(blockAt_);
            // The header size counts from the byte after the size vint, so the header starts at
            // block + 4 + vint length.
            headerAt_ = blockAt_ + 4 + len;
            headerSize_ = size;
            mode_ = Mode::Header5;
            if (size > MaxWant) return Broken(blockAt_);
            return Want(headerAt_, static_cast<std::size_t>(size));
        }
        case Mode::Header5: {
            std::uint64_t type = 0, flags = 0, extra = 0, data = 0;
            std::size_t p = 0;
            // Each field is read only if the one before it parsed: type, flags, an extra-area size
            // when flags bit 1 is set, and a data size when flags bit 2 is set. Type 1 is the main
            // archive header and 5 is the end of the archive.
            int n = ReadRarVint(b, p, type);
            p += n;
            const int m = n ? ReadRarVint(b, p, flags) : 0;
            p += m;
            if (!n || !m || type < 1 || type > 5) return Broken(blockAt_);
            if (flags & 1) {
                const int k = ReadRarVint(b, p, extra);
                if (!k) return Broken(blockAt_);
                p += k;
            }
            if (flags & 2) {
                if (!ReadRarVint(b, p, data)) return Broken(blockAt_);
            }
            if (type == 1) Accept();
            // The data area follows the header directly. For example, a header at 20 of size 30
            // with 100 data bytes puts the next block at 150.
            const std::uint64_t next = headerAt_ + headerSize_ + data;
            if (type == 5) return EndOnceAt(next);
            return Block5(next);
        }
        }
    }

    // The end flag is taken from the block just parsed, so the end block's own size, including any
    // added data, still counts toward the file's end.
    void Next4(std::uint64_t next) {
        if (end_) return EndOnceAt(next);
        Block4(next);
    }
    void Block4(std::uint64_t at) {
        // The bytes up to the start of the new block are covered before it is parsed, so a block
        // that later turns out broken still leaves everything before it in the file.
        Cover(at);
        blockAt_ = at;
        mode_ = Mode::Block4;
        Want(at, 7);
    }
    void Block5(std::uint64_t at) {
        Cover(at);
        blockAt_ = at;
        mode_ = Mode::Size5;
        Want(at, 7);
    }

    Mode mode_ = Mode::Start;
    std::uint64_t blockAt_ = 0, headerAt_ = 0, headerSize_ = 0;
    std::uint32_t size_ = 0;
    bool end_ = false;
};

} // namespace

std::unique_ptr<FormatReader> MakeRarReader() {
    return std::make_unique<RarReader>();
}

} // namespace vos
