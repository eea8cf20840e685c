/*
 * Decodes common PNGs straight from memory: it walks the chunks to gather the header, palette,
 * transparency and image data, inflates all image data in one libdeflate call into a per-thread
 * buffer, undoes the row filters and copies the rows into a QImage of 8 bits a channel. Any chunk,
 * kind or size it does not handle gives a null image, and without libdeflate it always does.
 */
#include "app/models/png_picture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef VOS_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace vos::app {
namespace {

constexpr char Signature[] = "\x89PNG\r\n\x1A\n";

// Reads a big-endian 32-bit number, the byte order of every PNG field: bytes 00 00 01 00 give 256.
std::uint32_t Be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

unsigned char Paeth(int a, int b, int c) {
    // Picks the neighbour nearest a + b - c, ties going to a, then b: a 10, b 20, c 15 give pa 5,
    // pb 5, pc 0, so c.
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the row filters in place: `rows` holds `height` rows of a filter byte and `stride` bytes,
// `bpp` bytes a pixel. The filters work on each byte of a pixel apart from the others, so only
// every `step`-th byte is restored: with 16-bit samples (step 2) their high bytes, all the
// picture keeps.
bool Unfilter(unsigned char* rows, std::size_t stride, std::size_t height, std::size_t bpp,
              std::size_t step) {
    const unsigned char* prior = nullptr;
    for (std::size_t y = 0; y < height; ++y) {
        // Each row is its filter byte followed by stride bytes, hence the stride + 1 spacing.
        unsigned char* row = rows + y * (stride + 1);
        const unsigned char filter = row[0];
        unsigned char* x = row + 1;
        switch (filter) {
        case 0:
            break;
        case 1:
            // The first bpp bytes have no left neighbour, which counts as zero, so they stay as
            // they are.
            for (std::size_t i = bpp; i < stride; i += step) x[i] = std::uint8_t(x[i] + x[i - bpp]);
            break;
        case 2:
            // The first row has no row above, which counts as zero, so it stays as it is.
            if (prior)
                for (std::size_t i = 0; i < stride; i += step) x[i] = std::uint8_t(x[i] + prior[i]);
            break;
        case 3:
            for (std::size_t i = 0; i < std::min(bpp, stride); i += step)
                x[i] = std::uint8_t(x[i] + ((prior ? prior[i] : 0) >> 1));
            for (std::size_t i = bpp; i < stride; i += step)
                x[i] = std::uint8_t(x[i] + ((x[i - bpp] + (prior ? prior[i] : 0)) >> 1));
            break;
        case 4:
            if (!prior) { // Paeth of the first row: the byte to the left
                for (std::size_t i = bpp; i < stride; i += step)
                    x[i] = std::uint8_t(x[i] + x[i - bpp]);
                break;
            }
            for (std::size_t i = 0; i < std::min(bpp, stride); i += step)
                x[i] = std::uint8_t(x[i] + prior[i]);
            for (std::size_t i = bpp; i < stride; i += step)
                x[i] = std::uint8_t(x[i] + Paeth(x[i - bpp], prior[i], prior[i - bpp]));
            break;
        default:
            return false;
        }
        // The next row works from this row's restored bytes, not its filtered ones.
        prior = x;
    }
    return true;
}

} // namespace

bool LooksLikePng(const QByteArray& data) {
    return data.size() >= 8 && std::memcmp(data.constData(), Signature, 8) == 0;
}

#ifndef VOS_HAVE_LIBDEFLATE

bool QuickPngAvailable() {
    return false;
}

QImage DecodePngQuickly(const QByteArray&, qsizetype) {
    return {};
}

#else

bool QuickPngAvailable() {
    return true;
}

namespace {

struct Buffers {
    std::vector<unsigned char> compressed, rows;
    // Allocated with each thread's Buffers and freed when the thread ends; it may be null, which
    // DecodePngQuickly checks before inflating.
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    Buffers() = default;
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;
    ~Buffers() { libdeflate_free_decompressor(inflater); }
};

// What a huge picture needed is given back after it; everyday pictures' buffers are kept.
constexpr std::size_t KeptBufferBytes = std::size_t(64) << 20;

Buffers& ThreadBuffers() {
    thread_local Buffers buffers;
    for (auto* b : {&buffers.compressed, &buffers.rows})
        if (b->capacity() > KeptBufferBytes) std::vector<unsigned char>().swap(*b);
    return buffers;
}

} // namespace

QImage DecodePngQuickly(const QByteArray& data, qsizetype maxBytes) {
    if (!LooksLikePng(data)) return {};
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const std::size_t size = static_cast<std::size_t>(data.size());
    std::uint32_t width = 0, height = 0;
    int depth = 0, colour = -1;
    // The buffers stay with the decoding thread from one picture to the next: allocating and
    // touching megabytes of fresh memory for each picture cost as much as inflating it.
    Buffers& buffers = ThreadBuffers();
    std::vector<unsigned char>& compressed = buffers.compressed;
    compressed.clear();
    std::vector<QRgb> palette;
    bool ended = false, transparentColour = false;
    std::size_t at = 8;
    // A chunk is a 4-byte length, a 4-byte type, the body and a 4-byte check value; the walk stops
    // at IEND and ignores what follows.
    while (at + 12 <= size && !ended) {
        const std::uint32_t length = Be32(p + at);
        // The loop test keeps at + 12 within size, so this subtraction cannot wrap.
        if (length > size - at - 12) return {}; // cut short
        const unsigned char* type = p + at + 4;
        const unsigned char* body = p + at + 8;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            // The header must be the first chunk, right after the signature, and exactly 13 bytes
            // long.
            if (length != 13 || at != 8) return {};
            width = Be32(body);
            height = Be32(body + 4);
            depth = body[8];
            colour = body[9];
            // Compression and filter method 0 only; interlaced pictures go to Qt's reader.
            if (body[10] != 0 || body[11] != 0 || body[12] != 0) return {};
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            if (length % 3 != 0 || length > 256 * 3) return {};
            for (std::uint32_t i = 0; i < length; i += 3)
                palette.push_back(qRgb(body[i], body[i + 1], body[i + 2]));
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            if (colour != 3) {
                // A transparent colour for a non-palette picture is not handled; the picture is
                // refused after the walk.
                transparentColour = true;
            } else {
                // Alpha values fill the palette from its first entry; entries past the shorter of
                // the two keep full opacity.
                for (std::uint32_t i = 0; i < length && i < palette.size(); ++i)
                    palette[i] =
                        qRgba(qRed(palette[i]), qGreen(palette[i]), qBlue(palette[i]), body[i]);
            }
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // Image data may be split over many chunks; their bodies are joined in order for one
            // inflate.
            compressed.insert(compressed.end(), body, body + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        }
        at += 12 + std::size_t(length);
    }
    if (!ended || width == 0 || height == 0 || width > 1u << 24 || height > 1u << 24 ||
        compressed.empty() || transparentColour)
        return {};

    int channels = 0;
    switch (colour) {
    case 0:
        channels = 1;
        break; // grey
    case 2:
        channels = 3;
        break; // RGB
    case 3:
        channels = 1;
        break; // palette
    case 4:
        channels = 2;
        break; // grey and alpha
    case 6:
        channels = 4;
        break; // RGBA
    default:
        return {};
    }
    // Bit depths below 8 are refused, as is 16 for palette pictures.
    if (!(depth == 8 || (depth == 16 && colour != 3))) return {};
    if (colour == 3 && palette.empty()) return {};
    // RGBA at 16 bits has bpp 8; 1000 pixels wide gives stride 8000, and 500 rows inflate to 8001
    // × 500 = 4,000,500 bytes.
    const std::size_t bpp = std::size_t(channels) * std::size_t(depth / 8);
    const std::size_t stride = std::size_t(width) * bpp;
    const std::size_t inflated = (stride + 1) * std::size_t(height);
    // The division catches a wrapped product; the limit applies both to the inflated rows and to
    // the output at 4 bytes a pixel.
    if (inflated / height != stride + 1 || inflated > std::size_t(maxBytes) ||
        std::size_t(width) * height * 4 > std::size_t(maxBytes))
        return {};

    std::vector<unsigned char>& rows = buffers.rows;
    rows.resize(inflated);
    if (!buffers.inflater) return {};
    std::size_t got = 0;
    const libdeflate_result result = libdeflate_zlib_decompress(
        buffers.inflater, compressed.data(), compressed.size(), rows.data(), rows.size(), &got);
    // The data must inflate to exactly the rows' size, neither shorter nor longer.
    if (result != LIBDEFLATE_SUCCESS || got != inflated) return {};
    // The step is the bytes per sample, so 16-bit samples restore only their first, high byte.
    if (!Unfilter(rows.data(), stride, height, bpp, std::size_t(depth / 8))) return {};

    // 32-bit pixels, the form Qt scales smoothly without converting first.
    const QImage::Format format = colour == 0   ? QImage::Format_Grayscale8
                                  : colour == 2 ? QImage::Format_RGB32
                                  : colour == 3 ? QImage::Format_Indexed8
                                                : QImage::Format_ARGB32_Premultiplied;
    QImage image(int(width), int(height), format);
    if (image.isNull()) return {};
    if (colour == 3) {
        image.setColorTable(QList<QRgb>(palette.begin(), palette.end()));
        // A palette index past the table would read outside it: refused.
        for (std::uint32_t y = 0; y < height; ++y) {
            const unsigned char* src = rows.data() + y * (stride + 1) + 1;
            for (std::uint32_t x = 0; x < width; ++x)
                if (src[x] >= palette.size()) return {};
        }
    }
    const std::size_t step = std::size_t(depth / 8); // 16-bit samples: the high byte, first
    for (std::uint32_t y = 0; y < height; ++y) {
        const unsigned char* src = rows.data() + y * (stride + 1) + 1;
        if (colour == 0 || colour == 3) {
            unsigned char* dst = image.scanLine(int(y));
            // Grey and palette pictures take one byte a pixel; at 16 bits, x * step picks each
            // sample's high byte, which PNG stores first.
            for (std::uint32_t x = 0; x < width; ++x) dst[x] = src[x * step];
            continue;
        }
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        const std::size_t pixel = std::size_t(channels) * step;
        for (std::uint32_t x = 0; x < width; ++x, src += pixel) {
            switch (colour) {
            case 2:
                dst[x] = qRgb(src[0], src[step], src[2 * step]);
                break;
            case 4:
                // Grey with alpha repeats the grey into red, green and blue; pictures with alpha
                // are premultiplied to match the ARGB32_Premultiplied format.
                dst[x] = qPremultiply(qRgba(src[0], src[0], src[0], src[step]));
                break;
            default:
                dst[x] = qPremultiply(qRgba(src[0], src[step], src[2 * step], src[3 * step]));
                break;
            }
        }
    }
    return image;
}

#endif

} // namespace vos::app
