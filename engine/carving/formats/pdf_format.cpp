// PDF: "%PDF-" and the last "%%EOF" of its incremental updates. After an "%%EOF" and its line end
// another update begins with text (an object number, "xref", a comment); anything else (zeros,
// binary data of another file) means the file ended there.
#include <cstring>

#include "engine/carving/formats/format_modules.h"

namespace vos {
namespace {

bool UpdateByte(std::uint8_t c) {
    return (c >= '0' && c <= '9') || c == 'x' || c == '%' || c == ' ' || c == '\t' || c == '\f' ||
           c == '\r' || c == '\n' || c == 't' || c == '<';
}

class PdfReader final : public FormatReader {
public:
    PdfReader() { Want(0, 8); }
    std::string_view Family() const override { return "PDF"; }

private:
    void OnBytes(std::uint64_t, ByteSpan b) override {
        if (!BytesEqual(b, 0, "%PDF-") || b[5] < '1' || b[5] > '2') return Reject();
        Accept();
        Scan();
    }

    std::size_t OnScan(std::uint64_t at, ByteSpan b) override {
        static constexpr std::string_view eof = "%%EOF";
        for (std::size_t i = 0; i < b.size(); ++i) {
            const std::uint8_t c = b[i];
            if (afterEof_) {
                if ((c == '\r' || c == '\n') && eol_ < 2) {
                    ++eol_;
                    end_ = at + i + 1;
                    continue;
                }
                afterEof_ = false;
                if (!UpdateByte(c)) {
                    EndAt(end_);
                    return i;
                }
            }
            if (matched_ > 0 && c == static_cast<std::uint8_t>(eof[matched_])) {
                if (++matched_ == eof.size()) {
                    matched_ = 0;
                    afterEof_ = true;
                    eol_ = 0;
                    end_ = at + i + 1;
                }
                continue;
            }
            matched_ = 0;
            if (c == '%') {
                matched_ = 1;
                continue;
            }
            // Fast path: jump to the next '%'.
            const void* next = std::memchr(b.data() + i, '%', b.size() - i);
            if (!next) return b.size();
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - b.data()) - 1;
        }
        return b.size();
    }

    void OnFinish() override {
        if (end_ > 0) return EndAt(end_);
        FormatReader::OnFinish();
    }

    std::size_t matched_ = 0;
    bool afterEof_ = false;
    int eol_ = 0;
    std::uint64_t end_ = 0;
};

} // namespace

std::unique_ptr<FormatReader> MakePdfReader() {
    return std::make_unique<PdfReader>();
}

} // namespace vos
