/*
 * Turns a RecoveryLogDocument into a byte stream and parses it back in the same field order. The
 * stream holds fixed-width integers, length-prefixed UTF-16 texts and CR LF-ended UTF-16 outline
 * lines. Writer wraps a ByteWriter, and EncodeRecoveryLog drives it field by field.
 * RecoveryLogReader holds the whole file in memory with a cursor, and each Read method moves the
 * cursor only when its field fits. Loading must run ReadHead, then ReadDriveBlock, then ReadBody,
 * because the optional blocks depend on fields read earlier (drive tag, HasDeepFatBlock, IsDeep,
 * HasNtfsRows), and the writer emits them under the same conditions.
 */
#include "engine/log/log_format.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/file_io.h"
#include "engine/core/text_encoding.h"
#include "engine/text/log_messages.h"

namespace vos {
namespace {

class Writer {
public:
    void U8(std::uint8_t v) { out.U8(v); }
    void U16(std::uint16_t v) { out.U16(v); }
    void U32(std::uint32_t v) { out.U32(v); }
    void U64(std::uint64_t v) { out.U64(v); }
    void Units(const std::u16string& u) {
        for (char16_t c : u) U16(c);
    }

    // FF, FE FF, then the length in UTF-16 units in the shortest form that holds it, then the
    // units.
    void Text(const std::string& text) {
        const std::u16string u = Utf8ToUtf16(text);
        const std::uint64_t len = u.size();
        U8(0xFF);
        // This goes out as the bytes FE FF, which ReadText checks at positions 1 and 2 after the
        // leading FF.
        U16(0xFFFE);
        // Each wider form is announced by the all-ones value of the narrower one, so a length
        // equal to that value must move up a size; for example 300 units gives FF, then FF, then
        // the 16-bit 300.
        if (len < 0xFF) {
            U8(static_cast<std::uint8_t>(len));
        } else if (len < 0xFFFE) {
            U8(0xFF);
            U16(static_cast<std::uint16_t>(len));
        } else if (len < 0xFFFFFFFFULL) {
            U8(0xFF);
            U16(0xFFFF);
            U32(static_cast<std::uint32_t>(len));
        } else {
            U8(0xFF);
            U16(0xFFFF);
            U32(0xFFFFFFFFu);
            U64(len);
        }
        Units(u);
    }
    void Line(const std::string& text) {
        Units(Utf8ToUtf16(text));
        U16(0x000D);
        U16(0x000A);
    }
    void Params(const PartitionParams& p) {
        U32(p.SPF);
        U32(p.SPC);
        U32(p.RootSec);
        // These three are stored in 32 bits and ReadParams widens them back, so only values below
        // 2^32 come back unchanged.
        U32(static_cast<std::uint32_t>(p.RootStartSec));
        U32(p.ReserveSecStart);
        U64(p.Cluster0Start);
        U32(static_cast<std::uint32_t>(p.firstFAT));
        U32(static_cast<std::uint32_t>(p.secondFAT));
        U64(p.MftStartSec);
        U64(p.MftMirrStartSec);
        U32(p.MftRecordSec);
        U32(p.IndexRecordSec);
    }
    void Record(const LogNodeRecord& r, bool deep) {
        Text(r.name);
        U32(r.self);
        U32(r.parent);
        U64(r.date);
        U64(r.time);
        U32(r.deleted);
        // ReadRecord reads this field under the same deep flag; writer and reader must agree on
        // IsDeep or every later field shifts.
        if (deep) U64(r.cluster0Start);
    }
    ByteWriter out;
};

} // namespace

std::vector<std::uint8_t> EncodeRecoveryLog(const RecoveryLogDocument& doc) {
    Writer w;
    w.Text(doc.selectionKind);
    w.Text(LogMagic);
    w.Text(doc.selectionIdentity);
    w.U32(doc.mode);
    w.Text(doc.drive.tag);
    w.Text(doc.drive.identity);
    // The drive tag decides the next field: a logical volume stores its end sector, anything else
    // a 16-bit disk index, as ReadDriveBlock mirrors.
    if (doc.drive.tag == LogTagLogical)
        w.U64(doc.drive.volumeEndSector);
    else
        w.U16(doc.drive.diskIndex);
    w.U16(doc.diskIndexCopy);
    w.U32(doc.selectionFlag);
    w.Text(doc.fileSystem);
    w.Text(doc.searchMode);
    w.U64(doc.startSector);
    w.U64(doc.endSector);
    w.U64(doc.propertiesStartSector);
    w.U64(doc.propertiesEndSector);
    w.Params(doc.params);
    w.Params(doc.scanParams);
    w.Text(doc.scanFileSystem);
    // ReadBody reads the count and the rows only when HasDeepFatBlock holds for the fields already
    // read, so this condition must match it.
    if (doc.HasDeepFatBlock()) {
        w.U64(doc.foundFileSystems.size());
        for (const auto& row : doc.foundFileSystems)
            for (const auto& cell : row) w.Text(cell);
    }
    w.U64(doc.nodeCount);
    const bool deep = doc.IsDeep();
    for (std::size_t i = 0; i < doc.outline.size(); ++i) {
        const LogOutlineNode& node = doc.outline[i];
        if (i == 0) {
            // The top node: its text and the fixed "Root_Item" record.
            w.Line(node.text);
            // ReadBody drops this record and stores the top node as "Root" with no record.
            w.Record(LogNodeRecord{LogRootItemName}, deep);
            continue;
        }
        // Non-top nodes get at least one tab, and the reader takes depth from the count of leading
        // tabs, so a depth-0 child comes back as depth 1.
        w.Line(std::string(static_cast<std::size_t>(std::max(node.depth, 1)), '\t') + node.text);
        // A node without a record still gets an all-zero one, so a reader that expects one record
        // per line never loses its place.
        w.Record(node.record.value_or(LogNodeRecord{}), deep);
    }
    w.Line(LogEndLine);
    if (doc.HasNtfsRows()) {
        w.U64(doc.ntfsRows.size());
        for (const auto& row : doc.ntfsRows)
            for (const auto& cell : row) w.Text(cell);
        w.U32(doc.ntfsCounter);
        if (deep) {
            // The deep-drive row count is 32 bits here, unlike the 64-bit counts above, and
            // ReadBody reads it as 32 bits.
            w.U32(static_cast<std::uint32_t>(doc.deepDriveRows.size()));
            for (const auto& row : doc.deepDriveRows)
                for (const auto& cell : row) w.Text(cell);
        }
    }
    return w.out.Take();
}

bool WriteRecoveryLogFile(const std::filesystem::path& path, const RecoveryLogDocument& doc,
                          std::string* error) {
    const std::vector<std::uint8_t> bytes = EncodeRecoveryLog(doc);
    // A nonzero result is an errno value, turned into text for the caller.
    if (const int err = WriteFileAtomically(path, bytes)) {
        if (error) *error = std::strerror(err);
        return false;
    }
    return true;
}

std::optional<RecoveryLogReader> RecoveryLogReader::Open(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The whole file is read into memory, and the reader later parses it from there.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Only a hard read error rejects the file; reaching end of file is the normal end.
    if (in.bad()) return std::nullopt;
    return RecoveryLogReader(std::move(bytes));
}

// Each read fails without moving when the field does not fit in what remains.
bool RecoveryLogReader::ReadU16(std::uint16_t& v) {
    if (cursor_.Remaining() < 2) return false;
    v = cursor_.U16();
    return true;
}

bool RecoveryLogReader::ReadU32(std::uint32_t& v) {
    if (cursor_.Remaining() < 4) return false;
    v = cursor_.U32();
    return true;
}

bool RecoveryLogReader::ReadU64(std::uint64_t& v) {
    if (cursor_.Remaining() < 8) return false;
    v = cursor_.U64();
    return true;
}

bool RecoveryLogReader::ReadText(std::string& text) {
    const ByteSpan rest = cursor_.Rest();
    // Four bytes are required, the three marker bytes plus the first length byte, so the U8 read
    // after skipping three cannot run past the end.
    if (rest.size() < 4 || rest[0] != 0xFF || rest[1] != 0xFE || rest[2] != 0xFF) return false;
    cursor_.Skip(3);
    std::uint64_t len = cursor_.U8();
    if (len == 0xFF) {
        std::uint16_t l16 = 0;
        if (!ReadU16(l16)) return false;
        len = l16;
        if (l16 == 0xFFFF) {
            std::uint32_t l32 = 0;
            if (!ReadU32(l32)) return false;
            len = l32;
            if (l32 == 0xFFFFFFFFu && !ReadU64(len)) return false;
        }
    }
    // Checked against what remains before anything is allocated.
    if (len > cursor_.Remaining() / 2) return false;
    std::u16string units(static_cast<std::size_t>(len), u'\0');
    for (auto& c : units) c = static_cast<char16_t>(cursor_.U16());
    text = Utf16ToUtf8(units);
    return true;
}

bool RecoveryLogReader::ReadLine(std::string& line) {
    std::u16string units;
    while (true) {
        std::uint16_t u = 0;
        if (!ReadU16(u)) return false;
        // The free ReadU16 peeks at the next unit without moving the cursor, so a CR not followed
        // by LF stays in the line as an ordinary unit.
        if (u == 0x000D && cursor_.Remaining() >= 2 && vos::ReadU16(cursor_.Rest(), 0) == 0x000A) {
            cursor_.Skip(2);
            break;
        }
        units.push_back(static_cast<char16_t>(u));
    }
    line = Utf16ToUtf8(units);
    return true;
}

bool RecoveryLogReader::ReadParams(PartitionParams& p) {
    std::uint32_t rootStart = 0, firstFat = 0, secondFat = 0;
    // The chain stops at the first field that does not fit, leaving p partly filled; the three
    // widened fields are assigned even then.
    const bool ok = ReadU32(p.SPF) && ReadU32(p.SPC) && ReadU32(p.RootSec) && ReadU32(rootStart) &&
                    ReadU32(p.ReserveSecStart) && ReadU64(p.Cluster0Start) && ReadU32(firstFat) &&
                    ReadU32(secondFat) && ReadU64(p.MftStartSec) && ReadU64(p.MftMirrStartSec) &&
                    ReadU32(p.MftRecordSec) && ReadU32(p.IndexRecordSec);
    p.RootStartSec = rootStart;
    p.firstFAT = firstFat;
    p.secondFAT = secondFat;
    return ok;
}

bool RecoveryLogReader::ReadRecord(LogNodeRecord& r, bool deep) {
    return ReadText(r.name) && ReadU32(r.self) && ReadU32(r.parent) && ReadU64(r.date) &&
           ReadU64(r.time) && ReadU32(r.deleted) && (!deep || ReadU64(r.cluster0Start));
}

template <std::size_t N> bool RecoveryLogReader::ReadRow(std::array<std::string, N>& row) {
    for (auto& cell : row)
        if (!ReadText(cell)) return false;
    return true;
}

RecoveryLogReader::HeadResult RecoveryLogReader::ReadHead(RecoveryLogDocument& doc) {
    std::string magic;
    // A first text that cannot be read counts as a bad magic, not as truncation, so a file of
    // another format is told apart from one cut short.
    if (!ReadText(doc.selectionKind)) return HeadResult::BadMagic;
    if (!ReadText(magic) || magic != LogMagic) return HeadResult::BadMagic;
    if (!ReadText(doc.selectionIdentity) || !ReadU32(doc.mode)) return HeadResult::Truncated;
    return HeadResult::Ok;
}

bool RecoveryLogReader::ReadDriveBlock(RecoveryLogDocument& doc) {
    if (!ReadText(doc.drive.tag) || !ReadText(doc.drive.identity)) return false;
    if (doc.drive.tag == LogTagLogical) return ReadU64(doc.drive.volumeEndSector);
    return ReadU16(doc.drive.diskIndex);
}

bool RecoveryLogReader::ReadBody(RecoveryLogDocument& doc) {
    if (!(ReadU16(doc.diskIndexCopy) && ReadU32(doc.selectionFlag) && ReadText(doc.fileSystem) &&
          ReadText(doc.searchMode) && ReadU64(doc.startSector) && ReadU64(doc.endSector) &&
          ReadU64(doc.propertiesStartSector) && ReadU64(doc.propertiesEndSector) &&
          ReadParams(doc.params) && ReadParams(doc.scanParams) && ReadText(doc.scanFileSystem)))
        return false;
    if (doc.HasDeepFatBlock()) {
        std::uint64_t count = 0;
        if (!ReadU64(count)) return false;
        // The count comes from the file, but each row needs at least four bytes per cell, so a
        // huge count fails at the end of the data instead of looping on.
        for (std::uint64_t i = 0; i < count; ++i) {
            LogFoundFileSystemRow row;
            if (!ReadRow(row)) return false;
            doc.foundFileSystems.push_back(std::move(row));
        }
    }
    if (!ReadU64(doc.nodeCount)) return false;
    const bool deep = doc.IsDeep();
    doc.outline.clear();
    while (true) {
        std::string line;
        if (!ReadLine(line)) return false;
        if (line == LogEndLine) break;
        // An empty line carries no record and is passed over without reading one.
        if (line.empty()) continue;
        LogNodeRecord record;
        if (!ReadRecord(record, deep)) return false;
        // The first non-empty line is the top node; its record is still read above so the cursor
        // stays in step with the writer.
        if (doc.outline.empty()) {
            doc.outline.push_back(
                {0, "Root", std::nullopt}); // the top node's own record is dropped
            continue;
        }
        const std::size_t tabs = line.find_first_not_of('\t');
        // A line made only of tabs gets a depth equal to its length and empty text.
        const int depth = static_cast<int>(tabs == std::string::npos ? line.size() : tabs);
        doc.outline.push_back({depth, line.substr(static_cast<std::size_t>(depth)), record});
    }
    if (doc.HasNtfsRows()) {
        std::uint64_t count = 0;
        if (!ReadU64(count)) return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            LogNtfsRow row;
            if (!ReadRow(row)) return false;
            doc.ntfsRows.push_back(std::move(row));
        }
        if (!ReadU32(doc.ntfsCounter)) return false;
        if (deep) {
            std::uint32_t rows = 0;
            if (!ReadU32(rows)) return false;
            for (std::uint32_t i = 0; i < rows; ++i) {
                LogDeepDriveRow row;
                if (!ReadRow(row)) return false;
                doc.deepDriveRows.push_back(std::move(row));
            }
        }
    }
    return true;
}

LogLoadStatus LoadRecoveryLogDocument(const std::filesystem::path& path, RecoveryLogDocument& doc) {
    auto reader = RecoveryLogReader::Open(path);
    if (!reader) return LogLoadStatus::CannotOpen;
    // Only a broken head is told apart; a head cut short and any later failure are both reported
    // as Corrupt.
    switch (reader->ReadHead(doc)) {
    case RecoveryLogReader::HeadResult::BadMagic:
        return LogLoadStatus::BadMagic;
    case RecoveryLogReader::HeadResult::Truncated:
        return LogLoadStatus::Corrupt;
    case RecoveryLogReader::HeadResult::Ok:
        break;
    }
    if (!reader->ReadDriveBlock(doc) || !reader->ReadBody(doc)) return LogLoadStatus::Corrupt;
    return LogLoadStatus::Ok;
}

} // namespace vos
