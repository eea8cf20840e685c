// RIFF (WAV, AVI, WebP): the size in the RIFF header, with an AVI's AVIX extensions that follow
// it counted in.
#include "engine/carving/formats/format_modules.h"

namespace vos {
namespace {

bool Printable4(ByteSpan b, std::size_t at) {
    for (std::size_t i = at; i < at + 4; ++i)
        if (ReadU8(b, i) < 0x20 || ReadU8(b, i) > 0x7E) return false;
    return true;
}

class RiffReader final : public FormatReader {
public:
    RiffReader() { Want(0, 20); }
    std::string_view Family() const override { return "RIFF"; }

private:
    void OnBytes(std::uint64_t at, ByteSpan b) override {
        if (at == 0) {
            if (!BytesEqual(b, 0, "RIFF") || !Printable4(b, 8) || !Printable4(b, 12))
                return Reject();
            const std::uint64_t size = ReadU32(b, 4);
            if (size < 12) return Reject();
            avi_ = BytesEqual(b, 8, "AVI ");
            Accept();
            return Piece(8 + size + (size & 1));
        }
        // An AVI: is another RIFF AVIX piece next?
        if (BytesEqual(b, 0, "RIFF") && BytesEqual(b, 8, "AVIX")) {
            const std::uint64_t size = ReadU32(b, 4);
            return Piece(at + 8 + size + (size & 1));
        }
        EndAt(at);
    }

    void Piece(std::uint64_t end) {
        Cover(end);
        if (avi_)
            Want(end, 12);
        else
            EndOnceAt(end);
    }

    void OnFinish() override {
        if (avi_ && Position() <= CoveredUpTo()) return EndAt(CoveredUpTo());
        FormatReader::OnFinish();
    }

    bool avi_ = false;
};

} // namespace

std::unique_ptr<FormatReader> MakeRiffReader() {
    return std::make_unique<RiffReader>();
}

} // namespace vos
