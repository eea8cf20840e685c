/*
 * Reads an NTFS folder's $I30 index and turns its entries into child names. ReadFolderIndex finds
 * the resident index root and the non-resident index allocation by walking the folder record's
 * attributes through FindI30. It passes each node to ParseIndexNode: first the root's node, then
 * each INDX block's node after its update sequence is applied. ParseIndexNode appends one
 * IndexedName per keyed entry to a shared output vector, and maxEntries bounds the total across
 * all nodes.
 */
#include "engine/fs/ntfs/ntfs_index.h"

#include <algorithm>

#include "engine/core/text_encoding.h"

namespace vos {
namespace {

constexpr std::uint32_t AttrTypeIndexRoot = 0x90;
constexpr std::uint32_t AttrTypeIndexAllocation = 0xA0;
// This caps the bytes read from the index allocation and also keeps a run's length times the
// cluster size from overflowing.
constexpr std::uint64_t MaxIndexBytes = 32ULL << 20;

// True when the attribute at `off` is named "$I30".
bool NamedI30(ByteSpan record, std::size_t off) {
    // The name length, in UTF-16 units, sits at byte 9 and the name's offset at byte 10; four
    // units are compared against $I30.
    if (ReadU8(record, off + 9) != 4) return false;
    const std::size_t name = off + ReadU16(record, off + 10);
    static const char16_t I30[] = u"$I30";
    for (std::size_t i = 0; i < 4; ++i)
        if (ReadU16(record, name + 2 * i) != I30[i]) return false;
    return true;
}

// The offset of the first attribute of `type` named $I30, or 0.
std::size_t FindI30(ByteSpan record, std::uint32_t type) {
    std::size_t off = ReadU16(record, 20);
    // The walk stops at an end marker, at a zero or oversized length, or once the offset leaves
    // the first 1023 bytes, so a corrupt length cannot loop or run off the record.
    while (off + 16 <= record.size() && off < 1023) {
        const std::uint32_t t = ReadU32(record, off);
        if (t == 0 || t == 0xFFFFFFFF) return 0;
        const std::uint32_t len = ReadU32(record, off + 4);
        if (len == 0 || len > 1024) return 0;
        if (t == type && NamedI30(record, off)) return off;
        off += len;
    }
    return 0;
}

} // namespace

void ParseIndexNode(ByteSpan block, std::size_t nodeHeader, std::vector<IndexedName>& out,
                    std::size_t maxEntries) {
    // The first-entry offset and the node size in the node header both count from the header
    // itself; the end is clamped to the block.
    std::size_t e = nodeHeader + ReadU32(block, nodeHeader);
    const std::size_t end =
        std::min<std::size_t>(block.size(), nodeHeader + ReadU32(block, nodeHeader + 4));
    while (e + 16 <= end && out.size() < maxEntries) {
        const std::uint16_t length = ReadU16(block, e + 8);
        const std::uint16_t keyLength = ReadU16(block, e + 10);
        const std::uint16_t flags = ReadU16(block, e + 12);
        if (flags & 2) break; // the last entry carries no key
        if (length < 16 || e + length > end) break;
        const std::size_t key = e + 16;
        // The key is a file-name record of 66 fixed bytes followed by the name. Entries with
        // shorter keys are stepped over but do not stop the walk.
        if (keyLength >= 66 && key + 66 <= end) {
            const std::size_t chars = ReadU8(block, key + 64);
            if (key + 66 + 2 * chars <= end) {
                IndexedName n;
                // The top 16 bits of the file reference hold the sequence number and are masked
                // off to leave the record number.
                n.record = ReadU64(block, e) & 0x0000FFFFFFFFFFFFULL;
                n.name.parent = ReadU32(block, key);
                n.name.created = ReadU64(block, key + 8);
                n.name.nameSpace = ReadU8(block, key + 65);
                n.size = ReadU64(block, key + 48);
                // Bit 0x10000000 of the file-attribute flags at key offset 56 marks a directory.
                n.directory = (ReadU32(block, key + 56) & 0x10000000u) != 0;
                std::u16string units;
                for (std::size_t i = 0; i < chars; ++i)
                    units.push_back(static_cast<char16_t>(ReadU16(block, key + 66 + 2 * i)));
                n.name.name = Utf16ToUtf8(units);
                out.push_back(std::move(n));
            }
        }
        e += length;
    }
}

std::vector<IndexedName> ReadFolderIndex(SectorSource& device, const PartitionParams& params,
                                         ByteSpan folderRecord, std::size_t maxEntries) {
    std::vector<IndexedName> out;
    if (const std::size_t root = FindI30(folderRecord, AttrTypeIndexRoot);
        root != 0 && ReadU8(folderRecord, root + 8) == 0) {
        const std::size_t content = root + ReadU16(folderRecord, root + 20);
        const std::size_t contentEnd =
            std::min<std::size_t>(folderRecord.size(), root + ReadU32(folderRecord, root + 4));
        if (content + 32 <= contentEnd)
            ParseIndexNode(folderRecord.subspan(0, contentEnd), content + 16, out, maxEntries);
    }
    const std::size_t alloc = FindI30(folderRecord, AttrTypeIndexAllocation);
    if (alloc == 0 || ReadU8(folderRecord, alloc + 8) != 1 || params.SPC == 0) return out;
    std::uint64_t blockBytes = 4096;
    // Example: 8 sectors give 4096-byte blocks; a count outside 1 to 128 falls back to 4096.
    if (params.IndexRecordSec >= 1 && params.IndexRecordSec <= 128)
        blockBytes = static_cast<std::uint64_t>(params.IndexRecordSec) * SectorSize;
    const RunListResult runs = DecodeDataRuns(folderRecord, alloc);
    const std::uint64_t clusterBytes = static_cast<std::uint64_t>(params.SPC) * SectorSize;
    std::vector<std::uint8_t> block(blockBytes);
    std::uint64_t readBytes = 0;
    for (const DataRun& run : runs.runs) {
        if (run.sparse) continue;
        // A run longer than the 32 MiB cap allows ends the walk, which also keeps the byte product
        // from overflowing.
        if (run.length > MaxIndexBytes / clusterBytes) break;
        const std::uint64_t runBytes = run.length * clusterBytes;
        const std::uint64_t start = params.Cluster0Start + run.startCluster * params.SPC;
        // Only whole blocks inside a run are read, and a tail shorter than a block is skipped.
        // readBytes grows even for failed reads, so unreadable sectors count toward the cap.
        for (std::uint64_t at = 0; at + blockBytes <= runBytes; at += blockBytes) {
            if (out.size() >= maxEntries || readBytes >= MaxIndexBytes) return out;
            readBytes += blockBytes;
            // The block is cleared before each read, so no bytes of the previous block remain
            // where this read does not write.
            std::fill(block.begin(), block.end(), 0);
            if (!device.Read(start + at / SectorSize, block).Ok()) continue;
            if (!BytesEqual(block, 0, "INDX")) continue;
            ApplyUpdateSequence(block);
            // In an INDX block the node header sits at offset 24, after the block's own header.
            ParseIndexNode(block, 24, out, maxEntries);
        }
    }
    return out;
}

} // namespace vos
