// Matroska and WebM: the EBML header (its doc type checked), then the Segment's size; a Segment
// of unknown size is walked by its top-level elements to the first that is not one.
#include "engine/carving/formats/format_modules.h"

namespace vos {
namespace {

// An EBML variable-size integer at `at`: its length (0 when invalid) and value, with the length
// marker removed for sizes. `unknown` is set for a size of all ones.
int ReadVint(ByteSpan b, std::size_t at, bool keepMarker, std::uint64_t& value, bool* unknown) {
    const std::uint8_t first = ReadU8(b, at);
    int len = 1;
    while (len <= 8 && !(first & (0x80 >> (len - 1)))) ++len;
    if (len > 8 || at + len > b.size()) return 0;
    value = keepMarker ? first : first & (0xFF >> len);
    bool ones = (first & (0xFF >> len)) == (0xFF >> len);
    for (int i = 1; i < len; ++i) {
        value = value << 8 | b[at + i];
        ones = ones && b[at + i] == 0xFF;
    }
    if (unknown) *unknown = ones;
    return len;
}

constexpr std::uint64_t EbmlId = 0x1A45DFA3, SegmentId = 0x18538067;

bool TopLevelId(std::uint64_t id) {
    switch (id) {
    case 0x114D9B74:
    case 0x1549A966:
    case 0x1654AE6B:
    case 0x1F43B675:
    case 0x1C53BB6B:
    case 0x1941A469:
    case 0x1043A770:
    case 0x1254C367:
    case 0xEC:
    case 0xBF:
        return true;
    }
    return false;
}

class MatroskaReader final : public FormatReader {
public:
    MatroskaReader() { Want(0, 64); }
    std::string_view Family() const override { return "MKV"; }

private:
    void OnBytes(std::uint64_t at, ByteSpan b) override {
        std::uint64_t id = 0, size = 0;
        bool unknown = false;
        const int idLen = ReadVint(b, 0, true, id, nullptr);
        const int sizeLen = idLen ? ReadVint(b, idLen, false, size, &unknown) : 0;
        if (!idLen || !sizeLen) return at == 0 ? Reject() : Stop(at);
        const std::uint64_t body = at + idLen + sizeLen;
        if (at == 0) {
            // The EBML header (its doc type checked) and, when it fits here, the Segment's.
            if (id != EbmlId || unknown || size < 4 || body + size > 52) return Reject();
            const std::string_view text(reinterpret_cast<const char*>(b.data()), body + size);
            if (text.find("matroska") == std::string_view::npos &&
                text.find("webm") == std::string_view::npos)
                return Reject();
            Accept();
            return OnBytes(body + size, b.subspan(static_cast<std::size_t>(body + size)));
        }
        if (!inSegment_) {
            if (id != SegmentId) return Broken(at);
            inSegment_ = true;
            if (!unknown) return EndOnceAt(body + size);
            return Want(body, 12);
        }
        // Inside a Segment of unknown size.
        if (!TopLevelId(id) || unknown) return Stop(at);
        Cover(body + size);
        boundary_ = body + size;
        Want(body + size, 12);
    }

    void Stop(std::uint64_t at) { EndAt(at); }

    void OnFinish() override {
        if (inSegment_ && boundary_ > 0 && Position() <= boundary_ + 12 && Position() >= boundary_)
            return EndAt(boundary_);
        FormatReader::OnFinish();
    }

    bool inSegment_ = false;
    std::uint64_t boundary_ = 0;
};

} // namespace

std::unique_ptr<FormatReader> MakeMatroskaReader() {
    return std::make_unique<MatroskaReader>();
}

} // namespace vos
