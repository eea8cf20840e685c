// GIF: the header and screen descriptor with its colour table, then image descriptors and
// extensions, each followed by its data sub-blocks, to the trailer byte 0x3B.
#include "engine/carving/formats/format_modules.h"

namespace vos {
namespace {

class GifReader final : public FormatReader {
public:
    // The 6-byte signature plus the 7-byte screen descriptor, whose byte 10 holds the flags.
    GifReader() { Want(0, 13); }
    std::string_view Family() const override { return "GIF"; }

private:
    enum class Mode { Start, Block, Image, CodeSize, SubBlock };

    void OnBytes(std::uint64_t at, ByteSpan b) override {
        switch (mode_) {
        case Mode::Start: {
            if (!BytesEqual(b, 0, "GIF87a") && !BytesEqual(b, 0, "GIF89a")) return Reject();
            const std::uint8_t flags = b[10];
            // Bit 7 marks a global colour table of 3 * 2^(n+1) bytes; low bits 7 give 3<<8 = 768.
            const std::uint64_t table = (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0;
            return Block(13 + table);
        }
        case Mode::Block:
            if (b[0] == 0x3B) {
                // A trailer before any image rejects the header, because only an image accepts the
                // file.
                if (images_ == 0) return Broken(at);
                return EndAt(at + 1);
            }
            if (b[0] == 0x2C) {
                mode_ = Mode::Image;
                return Want(at + 1, 9);
            }
            if (b[0] == 0x21) {
                mode_ = Mode::SubBlock;
                // This skips the introducer and the label; the next byte is the first sub-block's
                // size.
                return Want(at + 2, 1); // after the extension's label
            }
            return Broken(at);
        case Mode::Image: {
            ++images_;
            Accept();
            const std::uint8_t flags = b[8];
            // A local colour table follows the 9-byte descriptor, with the same sizing.
            const std::uint64_t table = (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0;
            mode_ = Mode::CodeSize;
            return Want(at + 9 + table, 1);
        }
        case Mode::CodeSize:
            // The minimum code size byte must be 1 to 12.
            if (b[0] < 1 || b[0] > 12) return Broken(at);
            mode_ = Mode::SubBlock;
            return Want(at + 1, 1);
        case Mode::SubBlock:
            if (b[0] == 0) return Block(at + 1);
            // A size byte n skips n data bytes to the next size byte; a zero size ends the chain
            // and returns to block level.
            return Want(at + 1 + b[0], 1);
        }
    }

    void Block(std::uint64_t at) {
        mode_ = Mode::Block;
        Want(at, 1);
    }

    Mode mode_ = Mode::Start;
    int images_ = 0;
};

} // namespace

std::unique_ptr<FormatReader> MakeGifReader() {
    return std::make_unique<GifReader>();
}

} // namespace vos
