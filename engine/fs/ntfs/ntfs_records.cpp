/*
 * Parses NTFS file records: the update-sequence fixup, attribute walks, file names, data
 * attributes and their run lists, attribute lists, and the mapping from MFT record number to
 * sector. Attribute walks stop at an end marker or a bad length, so a corrupt record ends a walk
 * instead of reading past it. A record buffer is expected to have its update sequence applied
 * before its attributes are read. BuildMftRunList produces the MftRun list that RecordSector
 * consumes, and FileLinks and the spread-data readers use it to load the extension records named
 * by a base record's attribute list.
 */
#include "engine/fs/ntfs/ntfs_records.h"
#include "engine/fs/name_chars.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>

#include "engine/fs/fat/fat_entries.h"

namespace vos {
namespace {

// This is the highest attribute or content offset accepted within a 1024-byte record.
constexpr std::size_t AttrWalkLimit = 1023;

// Calls `fn(offset, type, length)` for each attribute of the record; `fn` returns false to stop.
void ForEachAttribute(ByteSpan record,
                      const std::function<bool(std::size_t, std::uint32_t, std::uint32_t)>& fn) {
    // The first attribute's offset is stored at byte 20 of the record header.
    std::size_t off = ReadU16(record, 20);
    while (off <= AttrWalkLimit && off + 8 <= record.size()) {
        const std::uint32_t type = ReadU32(record, off);
        if (type == 0 || type == 0xFFFFFFFF) return;
        const std::uint32_t len = ReadU32(record, off + 4);
        // A length of 0 would loop forever, and one above 1024 cannot fit in the record; either
        // one ends the walk.
        if (len == 0 || len > 1024) return;
        if (!fn(off, type, len)) return;
        off += len;
    }
}

// Builds a little-endian unsigned value from `width` bytes (0 to 8). Example: bytes 0x34 0x12 with
// width 2 give 0x1234.
std::uint64_t ReadLE(ByteSpan data, std::size_t at, unsigned width) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i)
        v |= static_cast<std::uint64_t>(ReadU8(data, at + i)) << (8 * i);
    return v;
}

} // namespace

// The update sequence array's offset is at byte 4 and its entry count at byte 6. Entries 1 to c-1
// hold the real last two bytes of each 512-byte sector and are copied back there. Example: offset
// 48 and count 3 restore bytes 510-511 from 50-51 and bytes 1022-1023 from 52-53.
void ApplyUpdateSequence(MutableByteSpan record, const std::atomic<bool>* cancel) {
    const ByteSpan r(record);
    const std::size_t o = ReadU16(r, 4);
    const std::size_t c = ReadU16(r, 6);
    // A count of 0 would make c - 1 wrap around, so it is rejected first.
    if (o + 2 > record.size() || c == 0 || c - 1 > record.size()) return;
    for (std::size_t k = 0; k + 1 < c; ++k) {
        // A set cancel flag stops the fixup between sectors, leaving the later sectors unfixed.
        if (cancel && cancel->load()) return;
        const std::size_t src = o + 2 + 2 * k;
        const std::size_t dst = 510 + 512 * k;
        if (src + 2 > record.size() || dst + 2 > record.size()) return;
        record[dst] = record[src];
        record[dst + 1] = record[src + 1];
    }
}

bool HasFileSignature(ByteSpan record) {
    return BytesEqual(record, 0, "FILE");
}

std::uint16_t RecordFlags(ByteSpan record) {
    return ReadU16(record, 22);
}

std::optional<FileNameInfo> FindFileName(ByteSpan record, std::uint8_t nameSpace, bool withName) {
    std::optional<FileNameInfo> result;
    ForEachAttribute(record, [&](std::size_t off, std::uint32_t type, std::uint32_t len) {
        if (type != AttrTypeFileName) return true;
        // Byte 9 is the attribute's name length, byte 8 its non-resident flag, and the content
        // offset sits at byte 20.
        if (ReadU8(record, off + 9) != 0) return true; // named: passed over
        if (ReadU8(record, off + 8) != 0) return true; // $FILE_NAME is always resident
        const std::size_t content = off + ReadU16(record, off + 20);
        // The 66 fixed bytes of the file-name content must lie inside both the record and the
        // attribute.
        if (content > AttrWalkLimit || content + 66 > record.size()) return true;
        if (content + 66 > off + len) return true;
        // Byte 65 of the content is the namespace and byte 64 the name length in UTF-16 units;
        // only the first attribute in the requested namespace is taken.
        if (ReadU8(record, content + 65) != nameSpace) return true;
        FileNameInfo info;
        info.nameSpace = nameSpace;
        // Only the low 32 bits of the parent reference are kept.
        info.parent = ReadU32(record, content);
        info.created = ReadU64(record, content + 8);
        if (withName) {
            const std::size_t chars = ReadU8(record, content + 64);
            std::u16string units;
            for (std::size_t i = 0; i < chars; ++i) {
                const std::size_t at = content + 66 + 2 * i;
                // A name running past the record is cut at the record's end instead of being
                // rejected.
                if (at + 2 > record.size()) break;
                units.push_back(static_cast<char16_t>(ReadU16(record, at)));
            }
            info.name = Utf16ToUtf8(units);
        }
        result = std::move(info);
        return false;
    });
    return result;
}

std::optional<FileNameInfo> FindAnyFileName(ByteSpan record, bool withName) {
    // Namespaces are tried in the order 1, 3, 2, 0, and the first with a matching unnamed resident
    // $FILE_NAME wins, so namespace 0 is used only when none of the others exists.
    for (std::uint8_t ns : {std::uint8_t{1}, std::uint8_t{3}, std::uint8_t{2}, std::uint8_t{0}})
        if (auto info = FindFileName(record, ns, withName)) return info;
    return std::nullopt;
}

std::uint64_t RecordFileSize(ByteSpan record) {
    std::uint64_t size = 0;
    ForEachAttribute(record, [&](std::size_t off, std::uint32_t type, std::uint32_t) {
        if (type != AttrTypeData || ReadU8(record, off + 9) != 0) return true;
        // For a non-resident attribute the size is the real size at offset 48; for a resident one
        // it is the content length at offset 16. Only the first unnamed data attribute counts, and
        // a record without one gives 0.
        size = ReadU8(record, off + 8) == 1 ? ReadU64(record, off + 48) : ReadU32(record, off + 16);
        return false;
    });
    return size;
}

std::vector<AttributeListEntry> ParseAttributeList(ByteSpan content) {
    std::vector<AttributeListEntry> entries;
    std::size_t e = 0;
    // Each entry is read as type at 0, entry length at 4, name length at 6, starting VCN at 8 and
    // the record number's low 32 bits at 16. The walk advances by the stored length, and a length
    // of 0 stops it.
    while (e + 24 <= content.size()) {
        const std::uint32_t t = ReadU32(content, e);
        if (t == 0 || t == 0xFFFFFFFF) break;
        const std::uint16_t elen = ReadU16(content, e + 4);
        if (elen == 0) break;
        AttributeListEntry entry;
        entry.type = t;
        entry.nameLength = ReadU8(content, e + 6);
        entry.startVcn = ReadU64(content, e + 8);
        entry.record = ReadU32(content, e + 16);
        entries.push_back(entry);
        e += elen;
    }
    return entries;
}

std::vector<AttributeListEntry> AttributeListEntries(ByteSpan record) {
    std::vector<AttributeListEntry> entries;
    ForEachAttribute(record, [&](std::size_t off, std::uint32_t type, std::uint32_t len) {
        if (type != AttrTypeAttributeList) return true;
        // A non-resident list ends the walk with no entries; ReadAttributeList reads that case
        // from its runs.
        if (ReadU8(record, off + 8) != 0) return false; // only a resident list is read
        const std::size_t begin = off + ReadU16(record, off + 20);
        // The content is clamped to whichever ends first: the attribute, the walk limit or the
        // record.
        const std::size_t end = std::min<std::size_t>({off + len, AttrWalkLimit, record.size()});
        if (begin < end) entries = ParseAttributeList(record.subspan(begin, end - begin));
        return false;
    });
    return entries;
}

std::vector<AttributeListEntry> ReadAttributeList(SectorSource& device,
                                                  const PartitionParams& params, ByteSpan record) {
    std::optional<std::size_t> nonResident;
    ForEachAttribute(record, [&](std::size_t off, std::uint32_t type, std::uint32_t) {
        if (type != AttrTypeAttributeList) return true;
        if (ReadU8(record, off + 8) == 1) nonResident = off;
        return false;
    });
    // A resident list, or no list at all, goes through AttributeListEntries, which yields nothing
    // when there is no list.
    if (!nonResident) return AttributeListEntries(record);
    if (params.SPC == 0) return {};
    // The list's real size at offset 48 is capped at MaxAttributeListBytes before the buffer is
    // allocated.
    const std::uint64_t size =
        std::min<std::uint64_t>(ReadU64(record, *nonResident + 48), MaxAttributeListBytes);
    const RunListResult list = DecodeDataRuns(record, *nonResident);
    if (!list.accepted || size == 0) return {};
    std::vector<std::uint8_t> content(static_cast<std::size_t>(size), 0);
    const std::uint64_t clusterBytes = static_cast<std::uint64_t>(params.SPC) * SectorSize;
    std::uint64_t at = 0;
    for (const DataRun& run : list.runs) {
        if (at >= size) break;
        const std::uint64_t runBytes =
            run.length > size / clusterBytes + 1 ? size : run.length * clusterBytes;
        const std::uint64_t bytes = std::min(size - at, runBytes);
        // Reads are rounded up to whole sectors and only `bytes` of them are copied; sparse runs
        // leave their stretch of `content` as zeros.
        const std::uint64_t whole = (bytes + SectorSize - 1) / SectorSize * SectorSize;
        if (!run.sparse) {
            std::vector<std::uint8_t> buf(static_cast<std::size_t>(whole), 0);
            device.Read(params.Cluster0Start + run.startCluster * params.SPC, buf);
            std::copy(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(bytes),
                      content.begin() + static_cast<std::ptrdiff_t>(at));
        }
        at += bytes;
    }
    return ParseAttributeList(content);
}

bool HasAttributeList(ByteSpan record) {
    bool found = false;
    ForEachAttribute(record, [&](std::size_t, std::uint32_t type, std::uint32_t) {
        // The walk stops at the first attribute-list attribute, whether resident or not.
        found = type == AttrTypeAttributeList;
        return !found;
    });
    return found;
}

std::uint64_t BaseRecordNumber(ByteSpan record) {
    // The base-record reference at 0x20 is returned without its 16-bit sequence number.
    return ReadU64(record, 0x20) & 0x0000FFFFFFFFFFFFULL;
}

std::vector<FileNameInfo> AllFileNames(ByteSpan record) {
    std::vector<FileNameInfo> names;
    // Unlike FindFileName, this collects every namespace in record order, with the same resident,
    // unnamed and bounds checks.
    ForEachAttribute(record, [&](std::size_t off, std::uint32_t type, std::uint32_t len) {
        if (type != AttrTypeFileName || ReadU8(record, off + 9) != 0 ||
            ReadU8(record, off + 8) != 0)
            return true;
        const std::size_t content = off + ReadU16(record, off + 20);
        if (content > AttrWalkLimit || content + 66 > record.size() || content + 66 > off + len)
            return true;
        FileNameInfo info;
        info.nameSpace = ReadU8(record, content + 65);
        info.parent = ReadU32(record, content);
        info.created = ReadU64(record, content + 8);
        const std::size_t chars = ReadU8(record, content + 64);
        std::u16string units;
        for (std::size_t i = 0; i < chars; ++i) {
            const std::size_t at = content + 66 + 2 * i;
            if (at + 2 > record.size()) break;
            units.push_back(static_cast<char16_t>(ReadU16(record, at)));
        }
        info.name = Utf16ToUtf8(units);
        names.push_back(std::move(info));
        return true;
    });
    return names;
}

std::vector<FileNameInfo> FileLinks(SectorSource& device, const PartitionParams& params,
                                    const std::vector<MftRun>& mftRuns, ByteSpan baseRecord,
                                    std::uint64_t recordNumber) {
    std::vector<FileNameInfo> all = AllFileNames(baseRecord);
    std::vector<std::uint32_t> visited;
    std::array<std::uint8_t, MftRecordSize> other{};
    for (const AttributeListEntry& e : ReadAttributeList(device, params, baseRecord)) {
        // Entries naming the base record itself are already in `all`. Each extension record is
        // loaded once, however many entries name it.
        if (e.type != AttrTypeFileName || e.record == recordNumber) continue;
        if (std::find(visited.begin(), visited.end(), e.record) != visited.end()) continue;
        visited.push_back(e.record);
        // RecordSector gives 0 for a record beyond the known MFT runs; such records are skipped,
        // as are unreadable or unsigned ones.
        const std::uint64_t sector = RecordSector(mftRuns, e.record);
        other.fill(0);
        if (sector == 0 || !device.Read(sector, other).Ok() || !HasFileSignature(other)) continue;
        ApplyUpdateSequence(other);
        // An extension record must name this file as its base. Only the low 32 bits are compared,
        // matching the 32-bit record numbers that the attribute list carries.
        if ((BaseRecordNumber(other) & 0xFFFFFFFFULL) != (recordNumber & 0xFFFFFFFFULL)) continue;
        for (FileNameInfo& n : AllFileNames(other)) all.push_back(std::move(n));
    }
    std::vector<FileNameInfo> links;
    for (const FileNameInfo& n : all) {
        // A namespace-2 name is dropped when another name exists in the same folder, since it is
        // then that name's short form. It stays when it is the only name there.
        if (n.nameSpace == 2) {
            bool shortForm = false;
            for (const FileNameInfo& m : all)
                shortForm = shortForm || (m.nameSpace != 2 && m.parent == n.parent);
            if (shortForm) continue;
        }
        bool known = false;
        // Names with the same parent and text are kept once, the first in order.
        for (const FileNameInfo& l : links)
            known = known || (l.parent == n.parent && l.name == n.name);
        if (!known) links.push_back(n);
    }
    return links;
}

std::vector<std::uint32_t> AttributeListReferences(ByteSpan record) {
    std::vector<std::uint32_t> refs;
    for (const AttributeListEntry& e : AttributeListEntries(record)) refs.push_back(e.record);
    return refs;
}

namespace {

SpreadData SpreadDataOf(SectorSource& device, const std::vector<MftRun>& mftRuns,
                        const std::vector<AttributeListEntry>& list) {
    SpreadData out;
    std::vector<AttributeListEntry> extents;
    // Only unnamed data attributes make up the file's content.
    for (const AttributeListEntry& e : list)
        if (e.type == AttrTypeData && e.nameLength == 0) extents.push_back(e);
    if (extents.empty()) return out;
    // Sorting by starting VCN joins the pieces in file order, whatever order the list holds them
    // in.
    std::stable_sort(extents.begin(), extents.end(),
                     [](const auto& a, const auto& b) { return a.startVcn < b.startVcn; });
    std::array<std::uint8_t, 1024> rec{};
    std::uint64_t nextVcn = 0;
    for (const AttributeListEntry& e : extents) {
        // Each piece must start where the previous one ended. Example: a first extension with runs
        // of 40 and 60 clusters leaves nextVcn at 100, so the next piece must start at VCN 100. On
        // any failure `accepted` stays false, though the runs gathered so far remain in the
        // result.
        if (e.startVcn != nextVcn) return out; // a gap or an overlap: not trusted
        const std::uint64_t sector = RecordSector(mftRuns, e.record);
        rec.fill(0);
        if (sector == 0 || !device.Read(sector, rec).Ok() || !HasFileSignature(rec)) return out;
        ApplyUpdateSequence(rec);
        const DataAttribute d = FindDataAttribute(rec);
        if (d.kind != DataKind::NonResident) return out;
        if (e.startVcn == 0) {
            // Only the extension starting at VCN 0 carries the real size and the attribute header
            // used for the whole attribute.
            out.size = ReadU64(rec, d.offset + 48);
            out.header = ReadNonResidentHeader(rec, d.offset);
        }
        const RunListResult part = DecodeDataRuns(rec, d.offset);
        if (!part.accepted) return out;
        for (const DataRun& r : part.runs) {
            out.runs.runs.push_back(r);
            nextVcn += r.length;
        }
    }
    out.runs.accepted = true;
    return out;
}

} // namespace

SpreadData ReadSpreadData(SectorSource& device, const std::vector<MftRun>& mftRuns,
                          ByteSpan baseRecord) {
    // This overload reads only a resident attribute list; the one taking partition parameters also
    // reads a non-resident list from its runs.
    return SpreadDataOf(device, mftRuns, AttributeListEntries(baseRecord));
}

SpreadData ReadSpreadData(SectorSource& device, const PartitionParams& params,
                          const std::vector<MftRun>& mftRuns, ByteSpan baseRecord) {
    return SpreadDataOf(device, mftRuns, ReadAttributeList(device, params, baseRecord));
}

DataAttribute FindDataAttribute(ByteSpan record) {
    DataAttribute out;
    // The offset is read as a signed value, so one with the top bit set comes out negative and is
    // rejected.
    const std::int16_t first = static_cast<std::int16_t>(ReadU16(record, 0x14));
    if (first < 0 || first >= 1023) return out;
    std::size_t off = static_cast<std::size_t>(first);
    for (;;) {
        if (off + 8 > record.size()) return out;
        const std::uint32_t type = ReadU32(record, off);
        const std::uint32_t len = ReadU32(record, off + 4);
        // The type is matched before the length is checked, so an unnamed data attribute is
        // returned even when its own length field is invalid. A non-resident flag of 0 means
        // resident, 1 means non-resident, and any other value gives None.
        if (type == AttrTypeData && ReadU8(record, off + 9) == 0) {
            const std::uint8_t nr = ReadU8(record, off + 8);
            out.offset = off;
            out.kind = nr == 0   ? DataKind::Resident
                       : nr == 1 ? DataKind::NonResident
                                 : DataKind::None;
            return out;
        }
        if (type == 0 || type == 0xFFFFFFFF) return out;
        if (len == 0 || len >= 1023) return out;
        off += len;
        if (off >= 1023) return out;
    }
}

NonResidentHeader ReadNonResidentHeader(ByteSpan record, std::size_t attrOffset) {
    NonResidentHeader h;
    h.flags = ReadU16(record, attrOffset + 0x0C);
    // Field offsets inside a non-resident attribute header: flags at 0x0C, compression-unit shift
    // at 0x22, real size at 0x30, initialized size at 0x38.
    h.compressionUnitShift = ReadU8(record, attrOffset + 0x22);
    h.realSize = ReadU64(record, attrOffset + 0x30);
    h.initializedSize = ReadU64(record, attrOffset + 0x38);
    return h;
}

RunListResult DecodeDataRuns(ByteSpan record, std::size_t attrOffset) {
    RunListResult out;
    // The run list starts at the offset stored at 0x20 of the attribute. `accepted` is set once
    // that start lies inside the record; a malformed run later only ends the list and keeps the
    // runs before it.
    std::size_t pos = attrOffset + ReadU16(record, attrOffset + 0x20);
    if (pos >= 1024 || pos >= record.size()) return out;
    out.accepted = true;
    std::uint64_t previous = 0;
    bool first = true;
    while (pos < record.size()) {
        const std::uint8_t h = ReadU8(record, pos);
        if (h == 0) break;
        // The low nibble gives the number of length bytes and the high nibble the number of offset
        // bytes, with 0 offset bytes marking a sparse run. Example: header 0x21 reads a 1-byte
        // length and a 2-byte offset.
        const unsigned L = h & 0x0F;
        const unsigned F = h >> 4;
        if (L == 0 || L > 8 || F > 8) break; // malformed header: the list ends here
        if (pos + 1 + L + F > record.size()) break;
        DataRun run;
        run.length = ReadLE(record, pos + 1, L);
        if (F == 0) {
            run.sparse = true;
        } else {
            // The first offset is read unsigned as an absolute cluster; later ones are signed
            // deltas from the previous non-sparse run. Example: a previous start of 1000 and a
            // 2-byte delta 0xFF00, which sign-extends to -256, give 744.
            std::uint64_t raw = ReadLE(record, pos + 1 + L, F);
            if (first) {
                run.startCluster = raw;
            } else {
                if (F < 8 && (raw >> (8 * F - 1)) & 1) raw |= ~0ULL << (8 * F); // sign-extend
                run.startCluster = previous + raw; // wraps like a signed add
            }
            previous = run.startCluster;
            first = false;
        }
        out.runs.push_back(run);
        pos += 1 + L + F;
        // Runs are not read past byte 1024 of the record.
        if (pos >= 1024) break;
    }
    return out;
}

std::vector<MftRun> BuildMftRunList(SectorSource& device, const PartitionParams& params) {
    std::vector<MftRun> runs;
    // The MFT's first sector and a nonzero cluster size are both needed; otherwise the list stays
    // empty and RecordSector finds nothing.
    if (params.MftStartSec == 0 || params.SPC == 0) return runs;
    std::array<std::uint8_t, MftRecordSize> rec{};
    const auto readRecord = [&](std::uint64_t sector) {
        rec.fill(0);
        const ReadResult r = device.Read(sector, rec);
        if (!r.Ok() || !HasFileSignature(rec)) return false;
        ApplyUpdateSequence(rec);
        return true;
    };
    const auto addRuns = [&]() {
        const DataAttribute data = FindDataAttribute(rec);
        if (data.kind != DataKind::NonResident) return;
        const RunListResult list = DecodeDataRuns(rec, data.offset);
        for (const DataRun& run : list.runs) {
            // Sparse runs are not added, and the list stops growing at 65536 runs.
            if (run.sparse || runs.size() >= 65536) continue;
            MftRun m;
            m.startSector = params.Cluster0Start + run.startCluster * params.SPC;
            m.lengthSectors = run.length * params.SPC;
            runs.push_back(m);
        }
    };
    if (!readRecord(params.MftStartSec)) return runs;
    // The references are taken now, because each later readRecord overwrites `rec`; only a
    // resident attribute list is read here.
    const std::vector<std::uint32_t> refs = AttributeListReferences(rec);
    addRuns();
    if (refs.empty()) return runs;
    // The MFT's data attribute continues in extension records named by its attribute list.
    std::vector<std::uint32_t> seen{0};
    for (std::uint32_t ref : refs) {
        bool known = false;
        for (std::uint32_t s : seen) known = known || s == ref;
        if (known) continue;
        seen.push_back(ref);
        std::uint64_t sector = RecordSector(runs, ref);
        // A record not yet covered by the runs found so far is looked for two sectors per record
        // after the MFT start.
        if (sector == 0) sector = params.MftStartSec + 2ULL * ref;
        if (readRecord(sector)) addRuns();
    }
    return runs;
}

std::uint64_t RecordSector(const std::vector<MftRun>& runs, std::uint64_t record) {
    // Each record takes two sectors, and the offset is walked through the runs in order. Example:
    // record 5 is 10 sectors in, so with runs of 8 and then 16 sectors it lies 2 sectors into the
    // second run. An offset past all runs gives 0.
    std::uint64_t s = 2 * record;
    for (const MftRun& run : runs) {
        if (s < run.lengthSectors) return run.startSector + s;
        s -= run.lengthSectors;
    }
    return 0;
}

std::string CleanNtfsName(const std::string& name) {
    std::string out;
    // Reserved characters are removed first, then leading and trailing whitespace. Example: ' a:b
    // ' becomes 'ab'.
    for (char c : name)
        if (!IsReservedNameChar(c)) out += c;
    std::size_t b = 0, e = out.size();
    while (b < e && std::isspace(static_cast<unsigned char>(out[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(out[e - 1]))) --e;
    return out.substr(b, e - b);
}

} // namespace vos
