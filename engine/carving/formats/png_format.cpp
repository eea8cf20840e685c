// PNG: the signature, IHDR first, then chunk after chunk (each CRC checked as its bytes pass) to
// the end of IEND. A chunk whose CRC is wrong marks the file damaged; a chunk header that is not
// one (a length too large, a type that is not four letters) ends it before that chunk.
#include "engine/carving/formats/format_modules.h"

namespace vos {
namespace {

bool IsLetter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

class PngReader final : public FormatReader {
public:
    PngReader() { Want(0, 16); }
    std::string_view Family() const override { return "PNG"; }
    bool VerifiesContent() const override { return true; }

private:
    enum class Mode { Start, Chunk, Crc };

    void OnBytes(std::uint64_t at, ByteSpan b) override {
        switch (mode_) {
        case Mode::Start:
            if (!BytesEqual(b, 0, "\x89PNG\r\n\x1A\n") || ReadBE32(b, 8) != 13 ||
                !BytesEqual(b, 12, "IHDR"))
                return Reject();
            return Chunk(8, b.subspan(8));
        case Mode::Chunk:
            return Chunk(at, b);
        case Mode::Crc:
            if (ReadBE32(b, 0) != crc_) {
                MarkDamaged();
            } else if (chunks_ == 1) {
                Accept();
            }
            if (iend_) return EndAt(at + 4);
            mode_ = Mode::Chunk;
            return Want(at + 4, 8);
        }
    }

    void Chunk(std::uint64_t at, ByteSpan b) {
        const std::uint32_t length = ReadBE32(b, 0);
        if (length > 0x7FFFFFFFu || !IsLetter(b[4]) || !IsLetter(b[5]) || !IsLetter(b[6]) ||
            !IsLetter(b[7]))
            return Broken(at);
        ++chunks_;
        chunkAt_ = at;
        iend_ = BytesEqual(b, 4, "IEND");
        crc_ = Crc32(0, b.subspan(4, 4));
        left_ = length;
        Cover(at + 12 + length);
        mode_ = Mode::Crc;
        if (length == 0) return Want(at + 8, 4);
        ScanFrom(at + 8);
    }

    std::size_t OnScan(std::uint64_t at, ByteSpan b) override {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, b.size()));
        crc_ = Crc32(crc_, b.first(take));
        left_ -= take;
        if (left_ == 0) Want(at + take, 4);
        return take;
    }

    Mode mode_ = Mode::Start;
    std::uint32_t crc_ = 0;
    std::uint64_t left_ = 0;
    std::uint64_t chunkAt_ = 0;
    int chunks_ = 0;
    bool iend_ = false;
};

} // namespace

std::unique_ptr<FormatReader> MakePngReader() {
    return std::make_unique<PngReader>();
}

} // namespace vos
