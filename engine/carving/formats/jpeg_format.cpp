// JPEG: the marker walk from SOI, every segment skipped by its length (so an EXIF thumbnail's own
// SOI and EOI inside APP1 are never taken for the file's), and the entropy-coded data after each
// SOS scanned to the marker that ends it. Inside entropy-coded data 0xFF is followed only by a
// stuffed 0x00, a restart marker in sequence or the marker that ends the scan; anything else is
// data that does not belong to the picture, and the file ends before it as damaged. Where
// libjpeg-turbo is built in, the picture is also decoded as it passes: data the decoder finds
// corrupt marks the file damaged, and it ends at the last good data.
#include <algorithm>
#include <cstring>

#include "engine/carving/formats/format_modules.h"
#include "engine/carving/formats/jpeg_decode.h"

namespace vos {
namespace {

class JpegReader final : public FormatReader {
public:
    JpegReader() {
        if (JpegDecodeCheck::Available()) decode_ = std::make_unique<JpegDecodeCheck>();
        Want(0, 2);
    }
    std::string_view Family() const override { return "JPG"; }
    bool VerifiesContent() const override { return true; }

private:
    enum class Mode { Start, Length, Markers, Entropy };

    void OnBytes(std::uint64_t at, ByteSpan b) override {
        if (mode_ == Mode::Start) {
            if (b[0] != 0xFF || b[1] != 0xD8) return Reject();
            mode_ = Mode::Markers;
            sawFF_ = false;
            return ScanFrom(2);
        }
        // Mode::Length: the segment's length field at `at`.
        const std::uint32_t length = ReadBE16(b, 0);
        if (length < 2) return Broken(segmentAt_);
        const std::uint64_t next = at + length;
        Cover(next);
        if (segmentCode_ == 0xDA) {
            ++scans_;
            mode_ = Mode::Entropy;
            expectedRst_ = 0;
        } else {
            mode_ = Mode::Markers;
        }
        sawFF_ = false;
        ++segments_;
        if (segments_ >= 2 || scans_ > 0) Accept();
        ScanFrom(next);
    }

    // A marker `code` whose 0xFF stands at `at`. Returns false when the walk stops (ended or
    // broken, or the segment's length is wanted next).
    bool Marker(std::uint64_t at, std::uint8_t code) {
        if (code == 0xD9) {
            if (scans_ == 0) {
                Broken(at);
                return false;
            }
            Ended(at + 2);
            return false;
        }
        if (code >= 0xD0 && code <= 0xD7) {
            if (mode_ != Mode::Entropy) return true; // a stray restart marker between segments
            if ((code & 7) != expectedRst_) {
                Broken(at); // a restart out of sequence: data is missing here
                return false;
            }
            expectedRst_ = (expectedRst_ + 1) & 7;
            return true;
        }
        if (code == 0x01) return true;
        if (code < 0xC0 || code == 0xD8) {
            Broken(at);
            return false;
        }
        const bool firstUsual = (code >= 0xE0 && code <= 0xEF) || code == 0xDB || code == 0xC4 ||
                                code == 0xFE || code == 0xDD || (code >= 0xC0 && code <= 0xC3);
        if (segments_ == 0 && !firstUsual) {
            Broken(at);
            return false;
        }
        segmentAt_ = at;
        segmentCode_ = code;
        mode_ = Mode::Length;
        Want(at + 2, 2);
        return false;
    }

    std::size_t OnScan(std::uint64_t at, ByteSpan b) override {
        std::size_t i = 0;
        const std::size_t n = b.size();
        while (i < n) {
            if (sawFF_) {
                const std::uint8_t c = b[i];
                if (c == 0xFF) { // fill byte
                    ++i;
                    continue;
                }
                sawFF_ = false;
                ++i;
                if (mode_ == Mode::Entropy && c == 0x00) continue;
                if (!Marker(at + i - 2, c)) return i;
                continue;
            }
            if (mode_ == Mode::Markers) {
                if (b[i] != 0xFF) {
                    Broken(at + i);
                    return i;
                }
                sawFF_ = true;
                ++i;
                continue;
            }
            const void* ff = std::memchr(b.data() + i, 0xFF, n - i);
            if (!ff) return n;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - b.data()) + 1;
            sawFF_ = true;
        }
        return n;
    }

    bool CanJoin() const override {
        return mode_ == Mode::Entropy && decode_ && !decode_->Bad() && !decode_->Skipped();
    }
    void Joined() override { joined_ = true; }
    const PreviewPicture* Preview() const override {
        if (!decode_ || !decode_->Complete() || decode_->Preview().Empty()) return nullptr;
        return &decode_->Preview();
    }

    void OnPass(ByteSpan bytes) override {
        if (decode_) decode_->Feed(bytes);
    }

    // The marker walk reached EOI at `end`: the decoder's verdict decides whether it is whole.
    void Ended(std::uint64_t end) {
        if (decode_ && decode_->Bad()) {
            MarkDamaged();
            end = std::min(end, std::max<std::uint64_t>(decode_->BadAt(), 2));
        } else if (joined_ && !(decode_ && decode_->Complete())) {
            MarkDamaged(); // two pieces make one picture only when every line decodes
        }
        EndAt(end);
    }

    std::unique_ptr<JpegDecodeCheck> decode_;
    bool joined_ = false;
    Mode mode_ = Mode::Start;
    bool sawFF_ = false;
    std::uint8_t segmentCode_ = 0;
    std::uint64_t segmentAt_ = 0;
    int segments_ = 0;
    int scans_ = 0;
    int expectedRst_ = 0;
};

} // namespace

std::unique_ptr<FormatReader> MakeJpegReader() {
    return std::make_unique<JpegReader>();
}

} // namespace vos
