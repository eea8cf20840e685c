// ZIP and the formats that live in one (DOCX, XLSX, PPTX, ODT, ODS, ODP, EPUB, APK, JAR): local
// entries by their sizes (or, with a data descriptor, to the next record signature), the central
// directory, and the end record with its comment. The first entries' names tell which kind of
// ZIP it is.
#include <cstring>

#include "engine/carving/formats/format_modules.h"

namespace vos {
namespace {

// The names of up to this many first entries can decide the kind. After that it is decided with
// what is known.
constexpr int EntriesBeforeDeciding = 16;

class ZipReader final : public FormatReader {
public:
    // record_ is the extension the reader was made for. A refined kind is set only when it differs
    // from it.
    explicit ZipReader(std::string_view record) : record_(record) { Record(0); }
    std::string_view Family() const override { return "ZIP"; }
    bool VerifiesContent() const override { return true; }

private:
    enum class Mode { Signature, Local, Name, Mime, Central, End, Zip64End, Sign };

    // Every record begins with a 4-byte signature. It is read in Signature mode, then Dispatch
    // chooses how to read the rest.
    void Record(std::uint64_t at) {
        mode_ = Mode::Signature;
        recordAt_ = at;
        Want(at, 4);
    }

    void OnBytes(std::uint64_t at, ByteSpan b) override {
        switch (mode_) {
        case Mode::Signature:
            // Only a local file header may start the file. Anything else there is not a ZIP.
            if (at == 0 && ReadU32(b, 0) != 0x04034B50) return Reject();
            return Dispatch(at, ReadU32(b, 0));
        case Mode::Local: {
            // The fixed part after the signature has flags at 2, method at 4, compressed size at
            // 14, and name and extra lengths at 22 and 24.
            const std::uint16_t flags = ReadU16(b, 2), method = ReadU16(b, 4);
            const std::uint32_t size = ReadU32(b, 14);
            const std::uint16_t nameLen = ReadU16(b, 22), extraLen = ReadU16(b, 24);
            // An empty name, or a method number outside 0..20 and 93, 95, 98, 99, makes the record
            // broken.
            if (nameLen == 0 ||
                (method > 20 && method != 93 && method != 95 && method != 98 && method != 99))
                return Fail(at);
            ++entries_;
            // `at` is the signature + 4, so the data starts after the 30-byte header, the name and
            // the extra field.
            dataAt_ = at + 26 + nameLen + extraLen;
            // Sizes come after the data (a data descriptor) or in a ZIP64 extra field.
            streamed_ = ((flags & 8) && size == 0) || size == 0xFFFFFFFFu;
            dataEnd_ = dataAt_ + (streamed_ ? 0 : size);
            // Only a small stored entry can be read back as plain text, which the mimetype check
            // needs.
            stored_ = method == 0 && !streamed_ && size <= 128;
            if (!streamed_) Cover(dataEnd_);
            mode_ = Mode::Name;
            return Want(at + 26, nameLen);
        }
        case Mode::Name: {
            const std::string_view name(reinterpret_cast<const char*>(b.data()), b.size());
            Learn(name);
            // ODF and EPUB files store a "mimetype" entry first, whose content names the kind.
            if (entries_ == 1 && name == "mimetype" && stored_ && dataEnd_ > dataAt_) {
                mode_ = Mode::Mime;
                return Want(dataAt_, static_cast<std::size_t>(dataEnd_ - dataAt_));
            }
            return AfterData();
        }
        case Mode::Mime: {
            const std::string_view mime(reinterpret_cast<const char*>(b.data()), b.size());
            if (mime == "application/vnd.oasis.opendocument.text")
                kind_ = "ODT";
            else if (mime == "application/vnd.oasis.opendocument.spreadsheet")
                kind_ = "ODS";
            else if (mime == "application/vnd.oasis.opendocument.presentation")
                kind_ = "ODP";
            else if (mime == "application/epub+zip")
                kind_ = "EPUB";
            Decide();
            return AfterData();
        }
        case Mode::Central:
            // The central header's fixed part is 42 bytes after the signature, with name, extra
            // and comment lengths at 24, 26 and 28. For example, a 9-byte name alone puts the next
            // record at `at` + 51.
            return Record(at + 42 + ReadU16(b, 24) + ReadU16(b, 26) + ReadU16(b, 28));
        case Mode::End:
            // The end record's comment length at 16 follows 18 fixed bytes. The file ends after
            // the comment.
            return EndOnceAt(at + 18 + ReadU16(b, 16));
        case Mode::Zip64End:
            // The ZIP64 end record's first 8 bytes give the size of the rest of it.
            return Record(at + 8 + ReadU64(b, 0));
        case Mode::Sign:
            return Record(at + 2 + ReadU16(b, 0));
        }
    }

    // The record whose signature `sig` stands at `at`: its fixed part follows the signature.
    void Dispatch(std::uint64_t at, std::uint32_t sig) {
        switch (sig) {
        case 0x04034B50:
            mode_ = Mode::Local;
            return Want(at + 4, 26);
        case 0x02014B50:
            Decide();
            mode_ = Mode::Central;
            return Want(at + 4, 42);
        case 0x06054B50:
            Decide();
            mode_ = Mode::End;
            return Want(at + 4, 18);
        case 0x06064B50:
            mode_ = Mode::Zip64End;
            return Want(at + 4, 8);
        case 0x07064B50:
            // The ZIP64 end locator is 20 bytes in all, and a data descriptor is 16. Neither needs
            // any field read.
            return Record(at + 20);
        case 0x08074B50:
            return Record(at + 16);
        case 0x05054B50:
            mode_ = Mode::Sign;
            return Want(at + 4, 2);
        }
        // An unknown signature breaks the file here, as a damaged ZIP if an entry was already
        // read.
        Fail(at);
    }

    void AfterData() {
        if (entries_ >= EntriesBeforeDeciding) Decide();
        // A known size points straight at the next record. A streamed entry must be searched for a
        // signature instead.
        if (!streamed_) return Record(dataEnd_);
        // Find the next record signature after the data.
        matched_ = 0;
        ScanFrom(dataAt_);
    }

    // The scan looks for "PK" followed by 1 2, 3 4 or 7 8, the central, local and descriptor
    // signatures. matched_ and third_ keep a partial match across chunks, and memchr skips ahead
    // to the next 'P'. It returns the bytes it used, stopping right after a match once Dispatch
    // has set up the next read.
    std::size_t OnScan(std::uint64_t at, ByteSpan b) override {
        for (std::size_t i = 0; i < b.size(); ++i) {
            const std::uint8_t c = b[i];
            if (matched_ == 0) {
                const void* p = std::memchr(b.data() + i, 'P', b.size() - i);
                if (!p) return b.size();
                i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - b.data());
                matched_ = 1;
                continue;
            }
            if (matched_ == 1) {
                // A 'P' where 'K' should be may itself begin a new signature, so the match
                // restarts at 1.
                matched_ = c == 'K' ? 2 : (c == 'P' ? 1 : 0);
                continue;
            }
            if (matched_ == 2) {
                if (c == 7 || c == 3 || c == 1) {
                    third_ = c;
                    matched_ = 3;
                } else {
                    matched_ = c == 'P' ? 1 : 0;
                }
                continue;
            }
            // matched_ == 3
            if (c == third_ + 1) {
                matched_ = 0;
                // `at` + i is the last signature byte, so the record starts three bytes earlier,
                // even when the match spans two chunks.
                Dispatch(at + i - 3,
                         0x4B50u | std::uint32_t{third_} << 16 | std::uint32_t{c} << 24);
                return i + 1;
            }
            matched_ = c == 'P' ? 1 : 0;
        }
        return b.size();
    }

    void Learn(std::string_view name) {
        // The first name that gives a kind settles it. Later entries cannot change it.
        if (!kind_.empty()) return;
        auto starts = [&](std::string_view p) { return name.substr(0, p.size()) == p; };
        if (starts("word/"))
            kind_ = "DOCX";
        else if (starts("xl/"))
            kind_ = "XLSX";
        else if (starts("ppt/"))
            kind_ = "PPTX";
        else if (name == "AndroidManifest.xml" || name == "classes.dex" || name == "resources.arsc")
            kind_ = "APK";
        else if (entries_ == 1 && name == "[Content_Types].xml")
            sawContentTypes_ = true;
        else if (entries_ == 1 && starts("META-INF/"))
            sawMetaInf_ = true;
        if (!kind_.empty()) Decide();
    }

    // The kind is known, or as known as it gets: the file is recognised.
    void Decide() {
        if (decided_) return;
        decided_ = true;
        // The kind falls back to JAR for a META-INF first entry. It falls back to ZIP unless the
        // first entry was [Content_Types].xml, which leaves the kind empty and no refined kind
        // set.
        if (kind_.empty() && sawMetaInf_) kind_ = "JAR";
        if (kind_.empty() && !sawContentTypes_) kind_ = "ZIP";
        if (!kind_.empty() && kind_ != record_) SetRefined(kind_);
        Accept();
    }

    // A broken record after a sound first entry: a damaged ZIP; before it, not a ZIP.
    void Fail(std::uint64_t at) {
        // Before any entry passed its check, Accept is never reached, so the bytes are not taken
        // as a ZIP.
        if (entries_ > 0) Decide();
        Broken(at);
    }

    void OnFinish() override {
        if (entries_ > 0) Decide(); // cut short after a sound first entry: a damaged ZIP
        FormatReader::OnFinish();
    }

    std::string record_;
    std::string kind_;
    Mode mode_ = Mode::Signature;
    std::uint64_t recordAt_ = 0, dataAt_ = 0, dataEnd_ = 0;
    int entries_ = 0;
    int matched_ = 0;
    std::uint8_t third_ = 0;
    bool streamed_ = false, stored_ = false, decided_ = false;
    bool sawContentTypes_ = false, sawMetaInf_ = false;
};

} // namespace

std::unique_ptr<FormatReader> MakeZipReader(std::string_view extension) {
    return std::make_unique<ZipReader>(extension);
}

} // namespace vos
