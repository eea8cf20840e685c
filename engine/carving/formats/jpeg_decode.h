// Decoding check of a JPEG as its bytes stream past, with libjpeg-turbo's suspending source: the
// decoder keeps only the bytes it has not used yet (a marker segment, part of an MCU row) and one
// scan line; it never needs the whole file. Built without libjpeg-turbo, the check is off and
// JPEG files are judged by their marker walk alone.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/carving/formats/preview_picture.h"
#include "engine/core/bytes.h"

namespace vos {

class JpegDecodeCheck {
public:
    JpegDecodeCheck();
    ~JpegDecodeCheck();
    JpegDecodeCheck(const JpegDecodeCheck&) = delete;
    JpegDecodeCheck& operator=(const JpegDecodeCheck&) = delete;

    // True when this build can decode.
    static bool Available();
    // The next bytes of the file.
    void Feed(ByteSpan bytes);
    // The decoder found bad data: the picture is good up to about BadAt() bytes.
    bool Bad() const { return bad_; }
    std::uint64_t BadAt() const { return badAt_; }
    // Every scan line was decoded.
    bool Complete() const { return complete_; }
    // The check was given up (a picture too large to decode in bounded memory): no verdict.
    bool Skipped() const { return skipped_; }
    // Once Complete(): the picture, reduced by averaging to at most PreviewLongSide pixels on its
    // longer side (empty for colour models other than grey and RGB).
    const PreviewPicture& Preview() const { return preview_; }

    struct State; // the decoder's own state (libjpeg's callbacks reach it)

private:
    void StartPreview(State& s);
    void AddPreviewRow(State& s);

    std::unique_ptr<State> state_;
    bool bad_ = false;
    bool complete_ = false;
    bool skipped_ = false;
    std::uint64_t badAt_ = 0;
    PreviewPicture preview_;
};

} // namespace vos
