// Format readers: one small module per file format that reads a carved file's own structure as
// its bytes stream past and says where the file ends, whether it is damaged, or that the header
// was not that format at all. A reader never holds a whole file: it keeps the few bytes of the
// structure it is reading (a marker, a chunk header, an index table of bounded size).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/carving/formats/preview_picture.h"
#include "engine/core/bytes.h"

namespace vos {

enum class FormatState {
    Running, // the file goes on
    Ended,   // End() is the file's length
    Invalid, // the header was not this format: no file
};

class FormatReader {
public:
    virtual ~FormatReader() = default;

    // The file's next bytes, in order. Does nothing once the state is final.
    void Feed(ByteSpan bytes);
    // No more bytes come (another file's header, the end of the medium, a stop). A reader that
    // can tell where its file ends from what it has seen (the last "%%EOF" of a PDF, the last whole
    // frame of an MP3 stream) ends it there; any other running file ends at Position() and is
    // marked damaged.
    void Finish();

    FormatState State() const { return state_; }
    // The file's length once Ended (it may be below Position(): the end is known only after a
    // few more bytes were seen).
    std::uint64_t End() const { return end_; }
    // Bytes fed so far.
    std::uint64_t Position() const { return pos_; }
    // The header was checked far enough to call the file this format.
    bool Accepted() const { return accepted_ || state_ == FormatState::Ended; }
    // Parts of the file were bad (a CRC, a cut, a broken structure); the file is kept.
    bool Damaged() const { return damaged_; }
    // The structure read so far says the file runs at least this far: a header found before this
    // offset lies inside the file (a thumbnail, a picture in a document) and starts no file.
    std::uint64_t CoveredUpTo() const { return covered_; }
    // The reader checks the bytes inside what it covers (CRCs, the marker walk through entropy
    // data, the records that must follow): if it still ends whole after a header found inside it,
    // that header was part of it. Readers that only know a declared size return false, and a
    // header inside them ends them as usual.
    virtual bool VerifiesContent() const { return false; }
    // Cut by another file's header at this point, the file may go on after that file (a photo
    // written around another one): its reader can take the bytes that follow it and confirm the
    // join.
    virtual bool CanJoin() const { return false; }
    // The bytes fed from now on come from after the other file; the file ends whole only when
    // the reader confirms them.
    virtual void Joined() {}
    // A small picture the reader made while checking a whole file (JPEG); nullptr when none.
    virtual const PreviewPicture* Preview() const { return nullptr; }
    // The type the contents show when it differs from the header's record ("XLSX" for a ZIP of a
    // workbook); empty otherwise.
    const std::string& Refined() const { return refined_; }
    // Files of one family (ZIP, DOCX and ODT records all read a ZIP) found at one sector are one
    // file.
    virtual std::string_view Family() const = 0;

protected:
    // Asks for `length` bytes (at most MaxWant) at stream offset `at` (not before Position());
    // OnBytes receives them. While nothing is wanted, OnScan receives every byte that passes.
    void Want(std::uint64_t at, std::size_t length);
    virtual void OnBytes(std::uint64_t at, ByteSpan bytes) = 0;
    // Every byte fed while running, before the structure is read from it.
    virtual void OnPass(ByteSpan /*bytes*/) {}
    // Bytes in scan mode (after Scan()), starting at stream offset `at`. Returns how many were
    // used; using fewer than given leaves scan mode (the reader called Want or ended).
    virtual std::size_t OnScan(std::uint64_t /*at*/, ByteSpan bytes) { return bytes.size(); }
    void Scan() { scanning_ = true; }
    // Scan mode from stream offset `at` (not before Position()).
    void ScanFrom(std::uint64_t at);
    // Called by Finish while running; the default ends at Position() as damaged.
    virtual void OnFinish();

    void EndAt(std::uint64_t end) {
        state_ = FormatState::Ended;
        end_ = end;
    }
    // The file ends at `end`, which may still lie ahead: it ends when the stream gets there.
    void EndOnceAt(std::uint64_t end);
    void Reject() { state_ = FormatState::Invalid; }
    void Accept() { accepted_ = true; }
    void MarkDamaged() { damaged_ = true; }
    void Cover(std::uint64_t upTo) {
        if (upTo > covered_) covered_ = upTo;
    }
    // A broken structure after the header was accepted: the file ends at `lastGood` as damaged;
    // before that the header was not the format.
    void Broken(std::uint64_t lastGood) {
        if (!accepted_) return Reject();
        damaged_ = true;
        EndAt(lastGood);
    }
    void SetRefined(std::string type) { refined_ = std::move(type); }

    static constexpr std::size_t MaxWant = 1u << 16;

private:
    void Deliver(ByteSpan piece);

    FormatState state_ = FormatState::Running;
    std::uint64_t pos_ = 0;
    std::uint64_t end_ = 0;
    std::uint64_t covered_ = 0;
    bool accepted_ = false;
    bool damaged_ = false;
    bool scanning_ = false;
    bool resumeScan_ = false;
    bool endOnArrival_ = false;
    std::string refined_;
    std::uint64_t wantAt_ = 0;
    std::size_t wantLen_ = 0;
    std::vector<std::uint8_t> gathered_;
};

// The reader for a record's extension (with or without its dot, any case); nullptr for a type
// without one (its files end by the next header or their maximum size).
std::unique_ptr<FormatReader> MakeFormatReader(std::string_view extension);

// CRC-32 (the one of PNG, ZIP and 7z), continued from `crc` (0 to begin).
std::uint32_t Crc32(std::uint32_t crc, ByteSpan bytes);

// Big-endian readers over spans (0 past the end).
inline std::uint16_t ReadBE16(ByteSpan d, std::size_t o) {
    return o + 2 <= d.size() ? static_cast<std::uint16_t>(d[o] << 8 | d[o + 1]) : 0;
}
inline std::uint32_t ReadBE32(ByteSpan d, std::size_t o) {
    return o + 4 <= d.size() ? static_cast<std::uint32_t>(d[o]) << 24 |
                                   static_cast<std::uint32_t>(d[o + 1]) << 16 |
                                   static_cast<std::uint32_t>(d[o + 2]) << 8 | d[o + 3]
                             : 0;
}
inline std::uint64_t ReadBE64(ByteSpan d, std::size_t o) {
    return static_cast<std::uint64_t>(ReadBE32(d, o)) << 32 | ReadBE32(d, o + 4);
}

} // namespace vos
