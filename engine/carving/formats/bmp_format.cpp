// BMP: the file header's size, checked against the info header (planes, bits per pixel, the
// pixel data's offset and, for uncompressed pictures, the size the rows need).
#include "engine/carving/formats/format_modules.h"

namespace vos {
namespace {

class BmpReader final : public FormatReader {
public:
    // The 14-byte file header and the first 40 bytes of the info header arrive in one piece.
    BmpReader() { Want(0, 54); }
    std::string_view Family() const override { return "BMP"; }

private:
    void OnBytes(std::uint64_t, ByteSpan b) override {
        if (!BytesEqual(b, 0, "BM")) return Reject();
        const std::uint64_t size = ReadU32(b, 2);
        const std::uint64_t bits = ReadU32(b, 10);
        const std::uint32_t info = ReadU32(b, 14);
        std::int64_t width = 0, height = 0;
        std::uint32_t planes = 0, bpp = 0, compression = 0;
        // The info header's size picks the layout: 12 is the core header with 16-bit fields, and
        // the larger listed sizes share the 40-byte layout's first fields.
        if (info == 12) {
            width = ReadU16(b, 18);
            height = ReadU16(b, 20);
            planes = ReadU16(b, 22);
            bpp = ReadU16(b, 24);
        } else if (info == 40 || info == 52 || info == 56 || info == 64 || info == 108 ||
                   info == 124) {
            width = static_cast<std::int32_t>(ReadU32(b, 18));
            height = static_cast<std::int32_t>(ReadU32(b, 22));
            planes = ReadU16(b, 26);
            bpp = ReadU16(b, 28);
            compression = ReadU32(b, 30);
        } else {
            return Reject();
        }
        // A negative height marks rows stored top-down; only its magnitude matters.
        if (height < 0) height = -height;
        if (planes != 1 || width <= 0 || height == 0 || width > 65535 || height > 65535 ||
            (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) ||
            bits < 14 + info)
            return Reject();
        // Rows are padded to 4 bytes: width 100 at 24 bpp gives (2400+31)/32*4 = 300 bytes, and
        // height 50 gives 15000.
        const std::uint64_t rows = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4 *
                                   static_cast<std::uint64_t>(height);
        std::uint64_t end = size;
        const bool plain = compression == 0 || compression == 3;
        // For compression 0 or 3, a declared size below offset+rows, or more than 64 KiB above it,
        // is replaced: offset 54, rows 15000 and size 0 give end 15054. Compressed pictures keep
        // the declared size.
        if (plain && (size < bits + rows || size > bits + rows + 65536)) end = bits + rows;
        if (end <= bits) return Reject();
        Accept();
        // The end waits for the stream, so a cut before it ends the file through Finish as
        // damaged.
        EndOnceAt(end);
    }
};

} // namespace

std::unique_ptr<FormatReader> MakeBmpReader() {
    return std::make_unique<BmpReader>();
}

} // namespace vos
