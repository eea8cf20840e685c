// A quick PNG decoder for thumbnails: whole-buffer inflation (libdeflate, some two and a half
// times as fast as zlib's streaming inflate, which is most of the time a large PNG takes) and 8
// bits a channel out, 16-bit samples reduced to their high byte. It handles the PNGs cameras and
// phones write (non-interlaced grey, RGB, palette, grey with alpha and RGBA, 8 or 16 bits); for
// anything else, and for data it cannot read whole, it returns a null image and the caller uses
// Qt's reader.
#pragma once

#include <QByteArray>
#include <QImage>

namespace vos::app {

// True when this build has the quick decoder (built with libdeflate).
bool QuickPngAvailable();

// Whether `data` starts with the PNG signature.
bool LooksLikePng(const QByteArray& data);

// The picture of a whole PNG file in `data`, or a null image when this decoder does not handle it.
// Pictures whose pixels would take more than `maxBytes` are refused.
QImage DecodePngQuickly(const QByteArray& data, qsizetype maxBytes = qsizetype(256) << 20);

} // namespace vos::app
