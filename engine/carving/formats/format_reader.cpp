/*
 * Runs the byte stream for every format reader. Feed walks each chunk and does one of four things:
 * it skips ahead to a wanted offset, hands the wanted bytes on (straight from the chunk, or
 * gathered across chunks), passes bytes to OnScan in scan mode, or lets them go by. Deliver sends
 * each piece where the last request points: to an end set by EndOnceAt, back into scanning for
 * ScanFrom, or to the reader's OnBytes. Finish lets the reader decide first and falls back to the
 * base rule. The file also holds the table-driven CRC-32 and the extension-to-reader registry.
 */
#include "engine/carving/formats/format_reader.h"

#include <algorithm>
#include <array>

#include "engine/carving/formats/format_modules.h"

namespace vos {

void FormatReader::Want(std::uint64_t at, std::size_t length) {
    scanning_ = false;
    // A request behind Position, of zero length or over 65536 bytes is a broken structure:
    // rejected before Accept, a damaged end at Position after it.
    if (at < pos_ || length == 0 || length > MaxWant) {
        Broken(pos_); // a structure that points backwards or asks for more than a header holds
        return;
    }
    // A new request cancels any pending end or scan resumption and drops partly gathered bytes.
    resumeScan_ = false;
    endOnArrival_ = false;
    wantAt_ = at;
    wantLen_ = length;
    gathered_.clear();
}

void FormatReader::ScanFrom(std::uint64_t at) {
    // When the offset is already reached, scanning starts at once; otherwise a one-byte request at
    // that offset is routed back into OnScan by Deliver.
    if (at == pos_) {
        resumeScan_ = false;
        wantLen_ = 0;
        scanning_ = true;
        return;
    }
    Want(at, 1);
    resumeScan_ = true;
}

void FormatReader::EndOnceAt(std::uint64_t end) {
    // An end already passed takes effect now. Otherwise the reader asks for the file's last byte:
    // with end 100 at Position 40, Want(99, 1) arrives and Deliver ends at 99+1 = 100.
    if (end <= pos_) return EndAt(end);
    Cover(end);
    Want(end - 1, 1);
    endOnArrival_ = true;
}

void FormatReader::Feed(ByteSpan bytes) {
    // OnPass sees the whole chunk, including the bytes the loop will skip.
    if (state_ == FormatState::Running) OnPass(bytes);
    std::size_t i = 0;
    while (i < bytes.size() && state_ == FormatState::Running) {
        const std::size_t rest = bytes.size() - i;
        if (wantLen_ > 0) {
            if (wantAt_ > pos_) {
                const std::size_t skip =
                    static_cast<std::size_t>(std::min<std::uint64_t>(wantAt_ - pos_, rest));
                i += skip;
                pos_ += skip;
                continue;
            }
            const std::size_t need = wantLen_ - gathered_.size();
            const std::size_t take = std::min(need, rest);
            // When nothing is gathered and the whole request lies in this chunk, the span goes out
            // without copying.
            if (gathered_.empty() && take == need) {
                i += take;
                pos_ += take;
                Deliver(bytes.subspan(i - take, take));
                continue;
            }
            gathered_.insert(gathered_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                             bytes.begin() + static_cast<std::ptrdiff_t>(i + take));
            i += take;
            pos_ += take;
            if (gathered_.size() == wantLen_) {
                std::vector<std::uint8_t> piece;
                // Swapping moves the bytes out, so a Want from OnBytes, which clears gathered_,
                // cannot empty the span being read.
                piece.swap(gathered_);
                Deliver(piece);
            }
            continue;
        }
        if (scanning_) {
            // The min guards against an OnScan that reports more bytes than it was given.
            const std::size_t used = std::min(OnScan(pos_, bytes.subspan(i)), rest);
            i += used;
            pos_ += used;
            // A reader that stopped early but asked for nothing leaves scan mode, and the rest of
            // the chunk falls to the pass-through branch instead of being offered again.
            if (used < rest && scanning_ && wantLen_ == 0 && state_ == FormatState::Running)
                scanning_ = false; // a reader that stops scanning must say what comes next
            continue;
        }
        // Nothing asked for: the reader waits for the end of the stream.
        pos_ += rest;
        i = bytes.size();
    }
    // Bytes left over once the state is final still count, so Position is every byte fed and may
    // pass End.
    pos_ += bytes.size() - i;
}

void FormatReader::Deliver(ByteSpan piece) {
    // The offset is saved because the callbacks below may issue a new request.
    const std::uint64_t at = wantAt_;
    wantLen_ = 0;
    scanning_ = false;
    if (endOnArrival_) {
        endOnArrival_ = false;
        return EndAt(at + piece.size());
    }
    if (resumeScan_) {
        resumeScan_ = false;
        scanning_ = true;
        const std::size_t used = OnScan(at, piece);
        if (used < piece.size() && scanning_ && wantLen_ == 0 && state_ == FormatState::Running)
            scanning_ = false;
        return;
    }
    OnBytes(at, piece);
}

void FormatReader::OnFinish() {
    // An unaccepted header is rejected; an accepted one ends at Position as damaged.
    if (!accepted_) return Reject();
    damaged_ = true;
    EndAt(pos_);
}

void FormatReader::Finish() {
    if (state_ != FormatState::Running) return;
    OnFinish();
    // A reader's OnFinish that neither ended nor rejected gets the base rule, so no reader stays
    // running after Finish.
    if (state_ == FormatState::Running) FormatReader::OnFinish();
}

std::uint32_t Crc32(std::uint32_t crc, ByteSpan bytes) {
    // Built once on first use. t[0] is the byte table of the reflected CRC-32 polynomial, and t[k]
    // advances a byte through k more zero bytes, so four bytes fold per step.
    static const auto table = [] {
        std::array<std::array<std::uint32_t, 256>, 4> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        for (std::uint32_t n = 0; n < 256; ++n)
            for (int k = 1; k < 4; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
        return t;
    }();
    // Inverting on entry and exit lets calls chain: Crc32(Crc32(0, a), b) equals Crc32(0, a
    // followed by b).
    crc = ~crc;
    std::size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        // Each step folds four bytes in little-endian order; the tail goes one byte at a time.
        crc ^= static_cast<std::uint32_t>(bytes[i]) |
               static_cast<std::uint32_t>(bytes[i + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[i + 2]) << 16 |
               static_cast<std::uint32_t>(bytes[i + 3]) << 24;
        crc = table[3][crc & 0xFF] ^ table[2][(crc >> 8) & 0xFF] ^ table[1][(crc >> 16) & 0xFF] ^
              table[0][crc >> 24];
    }
    for (; i < bytes.size(); ++i) crc = table[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::unique_ptr<FormatReader> MakeFormatReader(std::string_view extension) {
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    std::string e;
    // ASCII upper case only: ".jpeg" becomes "JPEG" and picks the JPEG reader.
    for (char c : extension) e.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
    if (e == "JPG" || e == "JPEG") return MakeJpegReader();
    if (e == "PNG") return MakePngReader();
    if (e == "GIF") return MakeGifReader();
    if (e == "BMP") return MakeBmpReader();
    if (e == "TIF" || e == "TIFF" || e == "CR2" || e == "NEF" || e == "ARW" || e == "DNG")
        return MakeTiffReader();
    if (e == "WEBP" || e == "AVI" || e == "WAV") return MakeRiffReader();
    if (e == "MP4" || e == "MOV" || e == "3GP" || e == "3G2" || e == "M4A" || e == "M4V" ||
        e == "HEIC" || e == "HEIF" || e == "AVIF" || e == "CR3")
        return MakeIsoMediaReader();
    if (e == "MKV" || e == "WEBM") return MakeMatroskaReader();
    if (e == "MP3") return MakeMp3Reader();
    if (e == "PDF") return MakePdfReader();
    if (e == "ZIP" || e == "DOCX" || e == "XLSX" || e == "PPTX" || e == "ODT" || e == "ODS" ||
        e == "ODP" || e == "EPUB" || e == "APK" || e == "JAR")
        return MakeZipReader(e);
    if (e == "7Z") return MakeSevenZipReader();
    if (e == "RAR") return MakeRarReader();
    if (e == "DB" || e == "SQLITE") return MakeSqliteReader();
    if (e == "DOC" || e == "XLS" || e == "PPT") return MakeOle2Reader();
    return nullptr;
}

} // namespace vos
