// In-memory builders for exact on-disk structures: classic and GUID partition tables, extended
// boot records, and FAT16, FAT32 and NTFS boot sectors. Values are written little-endian at the
// offsets the formats define, so tests can set any field to any (hostile) value.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/sector_source.h"

namespace vos::test {

void PutU8(MutableByteSpan s, std::size_t at, std::uint8_t v);
void PutU16(MutableByteSpan s, std::size_t at, std::uint16_t v);
void PutU32(MutableByteSpan s, std::size_t at, std::uint32_t v);
void PutU64(MutableByteSpan s, std::size_t at, std::uint64_t v);
void PutText(MutableByteSpan s, std::size_t at, std::string_view text);
void PutSignature(MutableByteSpan sector);

// Entry `index` (0-3) of a classic table or an extended boot record in `sector`.
void PutMbrEntry(MutableByteSpan sector, int index, std::uint8_t type, std::uint32_t first,
                 std::uint32_t count);

struct Fat16Layout {
    std::uint16_t reserved = 4;
    std::uint16_t sectorsPerFat = 245;
    std::uint8_t sectorsPerCluster = 32;
    std::uint16_t rootEntries = 512;
    std::uint32_t totalSectors = 0;
};
// Writes a FAT16 boot sector at `start` and the first bytes of both FATs (0xF8 0xFF ...).
void BuildFat16(MemoryImage& image, std::uint64_t start, const Fat16Layout& layout);

struct Fat32Layout {
    std::uint16_t reserved = 32;
    std::uint32_t sectorsPerFat = 1000;
    std::uint8_t sectorsPerCluster = 8;
    std::uint32_t rootCluster = 2;
    std::uint32_t totalSectors = 0;
};
// Writes a FAT32 boot sector at `start`, its backup at start + 6 and the first bytes of both FATs.
void BuildFat32(MemoryImage& image, std::uint64_t start, const Fat32Layout& layout);

struct NtfsLayout {
    std::uint8_t sectorsPerCluster = 8;
    std::uint32_t recordValue = 0xF6; // clusters per file record, or 0xF6
    std::uint32_t indexValue = 0xF4;  // clusters per index record, or 0xF4
    std::uint32_t mftCluster = 4;
    std::uint32_t mirrorCluster = 8;
    std::uint64_t totalSectors = 0;
    bool writeMft = true;    // put "FILE" at the MFT's first sector
    bool writeMirror = true; // put "FILE" at the mirror's first sector
};
// Writes an NTFS boot sector at `start` and its copy at `backupSector` (0: none).
void BuildNtfs(MemoryImage& image, std::uint64_t start, std::uint64_t backupSector,
               const NtfsLayout& layout);
// Only the boot sector bytes, for tests that place them by hand.
void WriteNtfsBootSector(MutableByteSpan sector, const NtfsLayout& layout);

} // namespace vos::test
