// Feeds arbitrary bytes to the carving format readers: the first byte picks the format and the
// size of the pieces the stream is cut into; the rest is the file. A reader must never read out
// of bounds, never loop, and never say a file ends past what it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/carving/formats/format_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const types[] = {"JPG", "PNG", "GIF", "BMP",  "TIF", "WAV", "MP4", "MKV",
                                        "MP3", "PDF", "ZIP", "DOCX", "7Z",  "RAR", "DB",  "DOC"};
    if (size < 1) return 0;
    const std::uint8_t pick = data[0];
    auto reader = vos::MakeFormatReader(types[pick % 16]);
    const std::size_t piece = std::size_t{1} << (pick >> 4 & 0x0F);
    vos::ByteSpan rest(data + 1, size - 1);
    for (std::size_t at = 0; at < rest.size() && reader->State() == vos::FormatState::Running;
         at += piece)
        reader->Feed(rest.subspan(at, std::min(piece, rest.size() - at)));
    reader->Finish();
    if (reader->State() == vos::FormatState::Ended && reader->End() > reader->Position())
        std::abort();
    return 0;
}
