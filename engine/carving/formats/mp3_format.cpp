// MP3: an ID3v2 tag by its size, then MPEG audio frame after frame (each header's bit rate,
// sample rate and padding give its length), and an ID3v1 tag after the last frame. The file
// ends before the first four bytes that are neither.
#include "engine/carving/formats/format_modules.h"

namespace vos {
namespace {

// The length of the MPEG audio frame whose header is `b` (0 when it is not one).
std::uint32_t FrameLength(ByteSpan b) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return 0;
    const int version = (b[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const int layer = (b[1] >> 1) & 3;   // 1: III, 2: II, 3: I
    const int rateIndex = b[2] >> 4;
    const int sampleIndex = (b[2] >> 2) & 3;
    const int padding = (b[2] >> 1) & 1;
    if (version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3)
        return 0;
    static const int rates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static const int samples[3][3] = {
        {11025, 12000, 8000}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const bool v1 = version == 3;
    const int table = v1 ? (layer == 3 ? 0 : layer == 2 ? 1 : 2) : (layer == 3 ? 3 : 4);
    const std::uint32_t rate = static_cast<std::uint32_t>(rates[table][rateIndex]) * 1000;
    const std::uint32_t sample = static_cast<std::uint32_t>(samples[version == 0 ? 0
                                                                    : v1         ? 2
                                                                                 : 1][sampleIndex]);
    if (layer == 3) return (12 * rate / sample + padding) * 4;
    if (layer == 1 && !v1) return 72 * rate / sample + padding;
    return 144 * rate / sample + padding;
}

class Mp3Reader final : public FormatReader {
public:
    Mp3Reader() { Want(0, 10); }
    std::string_view Family() const override { return "MP3"; }

private:
    void OnBytes(std::uint64_t at, ByteSpan b) override {
        if (at == 0 && BytesEqual(b, 0, "ID3")) {
            if ((b[6] | b[7] | b[8] | b[9]) & 0x80 || b[3] < 2 || b[3] > 4) return Reject();
            const std::uint64_t size =
                (std::uint64_t{b[6]} << 21) | (b[7] << 14) | (b[8] << 7) | b[9];
            return Frame(10 + size + ((b[5] & 0x10) ? 10 : 0));
        }
        if (tagAt_) return EndAt(at + b.size()); // the ID3v1 tag's last byte arrived
        const std::uint32_t length = FrameLength(b);
        if (length == 0) {
            if (frames_ > 0 && BytesEqual(b, 0, "TAG")) {
                tagAt_ = true;
                return Want(at + 127, 1);
            }
            if (frames_ >= 2) return EndAt(at);
            return Broken(at);
        }
        ++frames_;
        if (frames_ == 2) Accept();
        Frame(at + length);
    }

    void Frame(std::uint64_t at) {
        boundary_ = at;
        Want(at, 4);
    }

    void OnFinish() override {
        if (frames_ >= 2 && Position() >= boundary_ && Position() <= boundary_ + 4)
            return EndAt(boundary_);
        FormatReader::OnFinish();
    }

    std::uint64_t boundary_ = 0;
    int frames_ = 0;
    bool tagAt_ = false;
};

} // namespace

std::unique_ptr<FormatReader> MakeMp3Reader() {
    return std::make_unique<Mp3Reader>();
}

} // namespace vos
