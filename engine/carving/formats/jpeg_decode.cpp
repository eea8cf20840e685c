/*
 * Feeds a JPEG to libjpeg as its bytes arrive, through a source manager whose fill callback always
 * suspends, so each Feed call resumes the decoder where it stopped. Feed joins the unread bytes
 * with the new ones into one buffer, then drives a stage machine: header, start, scan lines,
 * finish. StartPreview and AddPreviewRow fold each decoded line into a reduced preview. A fatal
 * error longjmps back into Feed, and a corrupt-data warning sets a flag; either one marks the
 * check bad at the count of bytes consumed. Built without libjpeg, every Feed marks the check
 * skipped.
 */
#include "engine/carving/formats/jpeg_decode.h"

#if defined(VOS_HAVE_LIBJPEG)

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace vos {

namespace {

// Pictures above this many pixels, when progressive (their coefficients are kept whole), are
// not decoded: the marker walk judges them.
constexpr std::uint64_t MaxProgressivePixels = 4u << 20;

} // namespace

struct JpegDecodeCheck::State {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    std::jmp_buf jump{};
    std::vector<std::uint8_t> buffer; // bytes given to the decoder and not yet used
    std::size_t skip = 0;             // bytes the decoder asked to skip that had not come yet
    // Every byte accounted for, including bytes dropped to honour a skip; Used subtracts what is
    // still unread.
    std::uint64_t fed = 0;
    std::vector<std::uint8_t> line;
    // The preview: each output pixel averages a block of `factor` x `factor` decoded pixels.
    int factor = 0; // 0: no preview
    // One running sum per preview column and channel (preview width × 3), cleared each time a
    // preview row is emitted.
    std::vector<std::uint32_t> sums;
    int rowsInBlock = 0;
    int stage = 0; // 0 header, 1 start, 2 lines, 3 finish, 4 done
    bool warned = false;
    bool created = false;

    static State& Of(j_common_ptr c) { return *static_cast<State*>(c->client_data); }

    // Bytes the decoder has consumed: with fed 1000 and 120 still buffered, this gives 880.
    std::uint64_t Used() const { return fed - source.bytes_in_buffer; }
};

namespace {

void InitSource(j_decompress_ptr) {}
boolean FillInput(j_decompress_ptr) {
    // Returning FALSE makes libjpeg suspend and report no progress to its caller; the stage
    // machine then waits for the next Feed.
    return FALSE;
} // suspend: more bytes come with Feed
void SkipInput(j_decompress_ptr c, long count) {
    auto& s = JpegDecodeCheck::State::Of(reinterpret_cast<j_common_ptr>(c));
    if (count <= 0) return;
    const auto n = static_cast<std::size_t>(count);
    if (n <= s.source.bytes_in_buffer) {
        s.source.next_input_byte += n;
        s.source.bytes_in_buffer -= n;
        return;
    }
    // A skip past the buffered bytes uses them all and owes the rest: with 100 asked and 30
    // buffered, skip becomes 70, dropped from the front of later chunks.
    s.skip += n - s.source.bytes_in_buffer;
    s.source.next_input_byte += s.source.bytes_in_buffer;
    s.source.bytes_in_buffer = 0;
}
void TermSource(j_decompress_ptr) {}
[[noreturn]] void ErrorExit(j_common_ptr c) {
    // libjpeg calls this on fatal errors and it must not return; the jump lands at the setjmp in
    // Feed.
    std::longjmp(JpegDecodeCheck::State::Of(c).jump, 1);
}
void EmitMessage(j_common_ptr c, int level) {
    // Only warnings (negative levels) set the flag, which Feed's loop checks.
    if (level < 0) JpegDecodeCheck::State::Of(c).warned = true; // corrupt data
}
void OutputMessage(j_common_ptr) {}

} // namespace

bool JpegDecodeCheck::Available() {
    return true;
}

void JpegDecodeCheck::StartPreview(State& s) {
    const int w = static_cast<int>(s.cinfo.output_width);
    const int h = static_cast<int>(s.cinfo.output_height);
    const int comps = s.cinfo.output_components;
    preview_ = {};
    s.factor = 0;
    if (w <= 0 || h <= 0 || (comps != 1 && comps != 3)) return;
    // Ceiling division, so neither preview side exceeds PreviewLongSide.
    s.factor = (std::max(w, h) + PreviewLongSide - 1) / PreviewLongSide;
    // Rounded up, so a partial block at the right or bottom edge still yields a preview pixel.
    preview_.width = (w + s.factor - 1) / s.factor;
    preview_.height = (h + s.factor - 1) / s.factor;
    preview_.rgb.reserve(std::size_t(preview_.width) * std::size_t(preview_.height) * 3);
    s.sums.assign(std::size_t(preview_.width) * 3, 0);
    s.rowsInBlock = 0;
}

void JpegDecodeCheck::AddPreviewRow(State& s) {
    if (s.factor == 0) return;
    const int w = static_cast<int>(s.cinfo.output_width);
    const int comps = s.cinfo.output_components;
    const std::uint8_t* in = s.line.data();
    for (int x = 0; x < w; ++x, in += comps) {
        std::uint32_t* out = &s.sums[std::size_t(x / s.factor) * 3];
        out[0] += in[0];
        // A grey sample is repeated into all three channels.
        out[1] += in[comps == 3 ? 1 : 0];
        out[2] += in[comps == 3 ? 2 : 0];
    }
    ++s.rowsInBlock;
    // A preview row is emitted after factor lines, or on the last line so that a short bottom
    // block is kept.
    if (s.rowsInBlock < s.factor && s.cinfo.output_scanline < s.cinfo.output_height) return;
    for (int px = 0; px < preview_.width; ++px) {
        // The last block may be narrower: width 10 with factor 4 gives 4, 4 and 2 columns. The
        // count is the pixels actually summed, and adding count / 2 rounds to the nearest value.
        const int columns = std::min(s.factor, w - px * s.factor);
        const std::uint32_t count = std::uint32_t(columns) * std::uint32_t(s.rowsInBlock);
        for (int c = 0; c < 3; ++c) {
            std::uint32_t& sum = s.sums[std::size_t(px) * 3 + std::size_t(c)];
            preview_.rgb.push_back(static_cast<std::uint8_t>((sum + count / 2) / count));
            sum = 0;
        }
    }
    s.rowsInBlock = 0;
}

// The error manager and client_data are set before jpeg_create_decompress, because errors raised
// inside it already go through ErrorExit. The created flag guards the destructor.
JpegDecodeCheck::JpegDecodeCheck() : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.cinfo.err = jpeg_std_error(&s.errors);
    s.errors.error_exit = ErrorExit;
    s.errors.emit_message = EmitMessage;
    s.errors.output_message = OutputMessage;
    s.cinfo.client_data = &s;
    jpeg_create_decompress(&s.cinfo);
    s.created = true;
    s.source.init_source = InitSource;
    s.source.fill_input_buffer = FillInput;
    s.source.skip_input_data = SkipInput;
    s.source.resync_to_restart = jpeg_resync_to_restart;
    s.source.term_source = TermSource;
    s.cinfo.src = &s.source;
}

JpegDecodeCheck::~JpegDecodeCheck() {
    if (state_ && state_->created) jpeg_destroy_decompress(&state_->cinfo);
}

void JpegDecodeCheck::Feed(ByteSpan bytes) {
    State& s = *state_;
    if (bad_ || complete_ || skipped_ || bytes.empty()) return;
    // A chunk lying wholly inside an owed skip is counted as fed but never buffered.
    if (s.skip >= bytes.size()) {
        s.skip -= bytes.size();
        s.fed += bytes.size();
        return;
    }
    bytes = bytes.subspan(s.skip);
    s.fed += s.skip;
    s.skip = 0;
    // Keep the unused bytes, then the new ones, in one buffer.
    const std::size_t unused = s.source.bytes_in_buffer;
    std::vector<std::uint8_t> next;
    next.reserve(unused + bytes.size());
    next.insert(next.end(), s.source.next_input_byte, s.source.next_input_byte + unused);
    next.insert(next.end(), bytes.begin(), bytes.end());
    s.buffer.swap(next);
    s.source.next_input_byte = s.buffer.data();
    s.source.bytes_in_buffer = s.buffer.size();
    s.fed += bytes.size();

    // The jump target is re-armed on every call, since one saved by an earlier call is gone once
    // that call has returned.
    if (setjmp(s.jump)) {
        bad_ = true;
        badAt_ = s.Used();
        return;
    }
    for (;;) {
        if (s.warned) {
            bad_ = true;
            badAt_ = s.Used();
            return;
        }
        switch (s.stage) {
        case 0:
            if (jpeg_read_header(&s.cinfo, TRUE) == JPEG_SUSPENDED) return;
            // Progressive pictures hold all their coefficients until the end, so those above 4 Mi
            // pixels get no verdict.
            if (s.cinfo.progressive_mode &&
                std::uint64_t{s.cinfo.image_width} * s.cinfo.image_height > MaxProgressivePixels) {
                skipped_ = true;
                return;
            }
            // At 1/8 scale the output sizes shrink, so the line buffer and the preview are sized
            // from the reduced values.
            s.cinfo.scale_num = 1;
            s.cinfo.scale_denom = 8; // the entropy data is decoded whole; little else is done
            s.cinfo.dct_method = JDCT_IFAST;
            s.cinfo.do_fancy_upsampling = FALSE;
            s.cinfo.do_block_smoothing = FALSE;
            s.stage = 1;
            break;
        case 1:
            if (!jpeg_start_decompress(&s.cinfo)) return;
            s.line.resize(std::size_t{s.cinfo.output_width} * s.cinfo.output_components);
            StartPreview(s);
            s.stage = 2;
            break;
        case 2:
            while (s.cinfo.output_scanline < s.cinfo.output_height) {
                JSAMPROW row = s.line.data();
                // Zero lines means the decoder suspended for input.
                if (jpeg_read_scanlines(&s.cinfo, &row, 1) == 0) return;
                // The break only leaves the while; the check after it leaves the switch, and the
                // loop's top then marks the check bad.
                if (s.warned) break;
                AddPreviewRow(s);
            }
            if (s.warned) break;
            s.stage = 3;
            break;
        case 3:
            if (!jpeg_finish_decompress(&s.cinfo)) return;
            s.stage = 4;
            // A warning raised while finishing still denies completion and drops the preview.
            complete_ = !s.warned;
            if (!complete_) preview_ = {};
            return;
        default:
            return;
        }
    }
}

} // namespace vos

#else

namespace vos {

struct JpegDecodeCheck::State {};
JpegDecodeCheck::JpegDecodeCheck() = default;
JpegDecodeCheck::~JpegDecodeCheck() = default;
bool JpegDecodeCheck::Available() {
    return false;
}
void JpegDecodeCheck::Feed(ByteSpan) {
    // Without a decoder, no JPEG gets a verdict from this check.
    skipped_ = true;
}

} // namespace vos

#endif
