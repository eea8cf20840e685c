/*
 * Reads carving definition files from the data directory and turns their six-line records into
 * signature records and extension-list rows. A record's first line names the extension; the next
 * lines hold the maximum size, the hex signature, the 1-based byte position in the sector, an
 * unused line and a description, each value taken after the last ':' and trimmed. ReadWhole loads
 * a file into memory and DefinitionLines splits it into lines. The loaders then parse every record
 * into the general or advance set, list extensions with their descriptions, or keep only records
 * whose extension row is checked, which relies on the extension list being filled first.
 */
#include "engine/carving/definitions.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

#include "engine/core/text_parse.h"

namespace vos {

namespace {

// Reading stops once the text reaches this size, so the text can exceed it by less than one 64 KiB
// read.
constexpr std::size_t MaxDefinitionFileBytes = 64u << 20; // far above any real definition file

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0; // every other character counts 0
}

// All leading separators are stripped so the join with dataDir_ stays below it; with
// std::filesystem, an absolute name would replace the directory.
std::string_view WithoutLeadingSeparator(std::string_view name) {
    while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.remove_prefix(1);
    return name;
}

} // namespace

// Position is 1-based within a 512-byte sector, and the whole signature must fit: position 510
// with 3 bytes ends at 512 and passes, while 4 bytes end at 513 and fail.
bool FileType1::Usable() const {
    return signatureLength >= 1 && signatureLength <= MaxSignatureBytes && position >= 1 &&
           position <= static_cast<std::int32_t>(512) &&
           position + signatureLength - 1 <= static_cast<std::int32_t>(512);
}

// positions keeps each distinct position once, in first-seen order, while types keeps every
// record, duplicates included.
void DefinitionSet::Add(const FileType1& record) {
    if (std::find(positions.begin(), positions.end(), record.position) == positions.end())
        positions.push_back(record.position);
    types.push_back(record);
}

// Example: "Max Size : 1000" gives "1000"; the last colon counts, and a line without one is
// trimmed whole.
std::string LineValue(std::string_view line) {
    const auto colon = line.rfind(':');
    if (colon != std::string_view::npos) line.remove_prefix(colon + 1);
    return std::string(Trim(line));
}

// Skips leading blanks, takes one sign, then reads digits up to the first non-digit: "  -42kb"
// gives -42 and empty text gives 0. Overflow saturates at the int64 maximum, negated for a minus
// sign.
std::int64_t ReadDecimal(std::string_view text) {
    std::size_t i = std::min(text.find_first_not_of(AsciiBlanks), text.size());
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int d = text[i] - '0';
        // Checks that value * 10 + d stays within the limit before computing it.
        if (value > (limit - d) / 10) {
            value = limit;
            // Skip the remaining digits; the value stays at its limit.
            continue;
        }
        value = value * 10 + d;
    }
    return negative ? -value : value;
}

std::uint64_t ParseMaxSize(std::string_view text) {
    const std::int64_t v = ReadDecimal(text);
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

// Pairs of hex digits become bytes, and an odd last digit stands alone: "FFD8F" gives 255, 216, 15
// with length 3. signatureLength counts every piece, even past MaxSignatureBytes, which Usable
// then rejects; empty text gives length 0.
void ConvertSignature(std::string_view hexText, FileType1& record) {
    record.signatureHex = ToUpperAscii(hexText);
    record.signature.fill(0);
    const std::string& hex = record.signatureHex;
    const std::size_t pieces = (hex.size() + 1) / 2;
    for (std::size_t p = 0; p < pieces; ++p) {
        const std::size_t at = p * 2;
        int value = HexDigit(hex[at]);
        if (at + 1 < hex.size()) value = value * 16 + HexDigit(hex[at + 1]);
        if (p < static_cast<std::size_t>(MaxSignatureBytes)) record.signature[p] = value;
        if (p == 0) record.firstByte = value;
    }
    record.signatureLength = static_cast<std::int32_t>(std::min<std::size_t>(pieces, INT32_MAX));
    if (pieces == 0) record.firstByte = 0;
}

// Splits on '\n' and drops one trailing '\r'; a last line without a newline is still returned, and
// text ending in '\n' yields no extra empty line.
bool DefinitionLines::Next(std::string& line) {
    line.clear();
    if (pos_ >= text_.size()) return false;
    const auto end = text_.find('\n', pos_);
    const std::size_t stop = end == std::string::npos ? text_.size() : end;
    line.assign(text_, pos_, stop - pos_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos_ = end == std::string::npos ? text_.size() : end + 1;
    return true;
}

// Past the end it returns an empty line, so a cut-short record reads as empty values rather than
// failing.
std::string DefinitionLines::NextOrEmpty() {
    std::string line;
    Next(line);
    return line;
}

// Consumes exactly five lines after the extension line, keeping records aligned; the position is
// clamped into int32 range.
FileType1 ReadRecord(std::string extension, DefinitionLines& lines) {
    FileType1 r;
    r.extension = std::move(extension);
    r.maxSize = LineValue(lines.NextOrEmpty());
    ConvertSignature(LineValue(lines.NextOrEmpty()), r);
    const std::int64_t pos = ReadDecimal(LineValue(lines.NextOrEmpty()));
    r.position = static_cast<std::int32_t>(std::clamp<std::int64_t>(pos, INT32_MIN, INT32_MAX));
    lines.NextOrEmpty(); // line 5 is not used
    lines.NextOrEmpty(); // line 6 (description) belongs to the extension list
    return r;
}

// The value after the first line's last colon becomes the extension unchanged.
void ParseDefinitions(std::string text, DefinitionSet& set) {
    DefinitionLines lines(std::move(text));
    std::string first;
    while (lines.Next(first)) set.Add(ReadRecord(LineValue(first), lines));
}

std::string DefinitionError::Message() const {
    return std::string(MsgCouldntOpenSourceFile) + std::strerror(error) + " (" + path.string() +
           ")";
}

std::filesystem::path CarvingDefinitions::PathOf(std::string_view fileName) const {
    return dataDir_ / std::string(WithoutLeadingSeparator(fileName));
}

// EINTR is retried; on a read error the descriptor is closed and the path and errno are stored.
bool CarvingDefinitions::ReadWhole(std::string_view fileName, std::string& text,
                                   DefinitionError& error) const {
    const auto path = PathOf(fileName);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = {path, errno};
        return false;
    }
    text.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = {path, errno};
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() >= MaxDefinitionFileBytes) break; // a runaway file is read only so far
    }
    ::close(fd);
    return true;
}

// A kind other than general or advance still reads and parses the file, but into a local set that
// is thrown away.
bool CarvingDefinitions::LoadDefinitionFile(std::string_view fileName, std::string_view kind,
                                            DefinitionError& error) {
    std::string text;
    if (!ReadWhole(fileName, text, error)) return false;
    DefinitionSet ignored;
    DefinitionSet& target = kind == KindGeneral   ? general_
                            : kind == KindAdvance ? advance_
                                                  : ignored;
    ParseDefinitions(std::move(text), target);
    return true;
}

bool CarvingDefinitions::FillExtensionList(std::string_view generalFile,
                                           std::string_view advancedFile, int firstRow,
                                           DefinitionError& error) {
    int row = firstRow;
    for (std::string_view file : {generalFile, advancedFile}) {
        std::string text;
        if (!ReadWhole(file, text, error)) return false;
        DefinitionLines lines(std::move(text));
        std::string first;
        while (lines.Next(first)) {
            // Everything up to and including the last ':' goes, and the dot right after it.
            const auto colon = first.rfind(':');
            // Example: "Ext:.jpg" gives "jpg", listed as "JPG". Rows are inserted from firstRow
            // on, each after the previous one, so they keep file order, and an extension already
            // listed is skipped.
            const std::size_t from = (colon == std::string::npos ? 0 : colon + 1) + 1;
            const std::string ext(
                Trim(from < first.size() ? std::string_view(first).substr(from) : ""));
            for (int i = 2; i <= 5; ++i) lines.NextOrEmpty();
            const std::string description = LineValue(lines.NextOrEmpty());
            if (!ext.empty() && extensions_.Find(ext) < 0)
                row = extensions_.Insert(row, ToUpperAscii(ext), description) + 1;
        }
    }
    return true;
}

bool CarvingDefinitions::LoadSearchDefinitions(std::string_view fileName, DefinitionError& error) {
    std::string text;
    if (!ReadWhole(fileName, text, error)) return false;
    DefinitionLines lines(std::move(text));
    std::string first;
    while (lines.Next(first)) {
        // The line is upper-cased; the lookup drops its first character while the record keeps the
        // full value, so ".MP4" is looked up as "MP4". Unchecked records have their other five
        // lines skipped.
        const std::string extension = LineValue(ToUpperAscii(first));
        const int row =
            extension.empty() ? -1 : extensions_.Find(std::string_view(extension).substr(1));
        if (extensions_.IsChecked(row)) {
            search_.Add(ReadRecord(extension, lines));
        } else {
            for (int i = 2; i <= 6; ++i) lines.NextOrEmpty();
        }
    }
    return true;
}

// Tries the executable's folder from /proc/self/exe, or the working directory if that link cannot
// be read, then its ../share/vosterine; the first that holds the photo general file wins, and
// otherwise the first candidate is returned.
std::filesystem::path FindDataDirectory() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto beside = ec ? std::filesystem::current_path(ec) : exe.parent_path();
    if (std::filesystem::exists(beside / PhotoGeneralFile, ec)) return beside;
    const auto shared = beside.parent_path() / "share" / "vosterine";
    if (std::filesystem::exists(shared / PhotoGeneralFile, ec)) return shared;
    return beside;
}

} // namespace vos
