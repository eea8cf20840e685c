// ISO base media (MP4, MOV, 3GP, M4A, HEIC, AVIF, CR3): top-level boxes one after the other, by
// their sizes, whether the movie box comes before or after the media data. The file ends before
// the first eight bytes that are not a top-level box header; one without a movie or meta box is
// damaged (its media data cannot be played).
#include <array>

#include "engine/carving/formats/format_modules.h"

namespace vos {
namespace {

bool KnownTopLevel(ByteSpan t) {
    static constexpr std::array<std::string_view, 19> types = {
        "ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "meta", "moof", "mfra",
        "pdin", "styp", "sidx", "ssix", "prft", "emsg", "pnot", "junk", "PICT"};
    const std::string_view s(reinterpret_cast<const char*>(t.data()), 4);
    for (auto k : types)
        if (s == k) return true;
    return false;
}

class IsoMediaReader final : public FormatReader {
public:
    IsoMediaReader() { Want(0, 8); }
    std::string_view Family() const override { return "ISO"; }

private:
    void OnBytes(std::uint64_t at, ByteSpan b) override {
        if (wantLarge_) {
            wantLarge_ = false;
            const std::uint64_t size = ReadBE64(b, 0);
            if (size < 16) return Stop(boxAt_);
            return Next(boxAt_ + size);
        }
        const std::uint64_t size = ReadBE32(b, 0);
        const ByteSpan type = b.subspan(4, 4);
        if (!KnownTopLevel(type) || (size != 0 && size != 1 && size < 8)) return Stop(at);
        if (at == 0) {
            if (BytesEqual(b, 4, "ftyp") && (size < 16 || size > 4096)) return Reject();
            Accept();
        }
        ++boxes_;
        if (BytesEqual(b, 4, "moov") || BytesEqual(b, 4, "meta") || BytesEqual(b, 4, "moof"))
            sawIndex_ = true;
        boxAt_ = at;
        if (size == 1) {
            wantLarge_ = true;
            return Want(at + 8, 8);
        }
        if (size == 0) return; // runs to the end of the file: it ends where the stream does
        Next(at + size);
    }

    void Next(std::uint64_t at) {
        Cover(at);
        boundary_ = at;
        Want(at, 8);
    }

    // The file ends at `at`, a box boundary.
    void Stop(std::uint64_t at) {
        if (at == 0) return Reject();
        if (!sawIndex_) MarkDamaged();
        EndAt(at);
    }

    void OnFinish() override {
        // The stream ended right after a whole box.
        if (boundary_ > 0 && Position() == boundary_ && !wantLarge_) return Stop(boundary_);
        FormatReader::OnFinish();
    }

    std::uint64_t boxAt_ = 0;
    std::uint64_t boundary_ = 0;
    int boxes_ = 0;
    bool wantLarge_ = false;
    bool sawIndex_ = false;
};

} // namespace

std::unique_ptr<FormatReader> MakeIsoMediaReader() {
    return std::make_unique<IsoMediaReader>();
}

} // namespace vos
