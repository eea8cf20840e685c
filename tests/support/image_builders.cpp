/*
 * Writes the exact bytes of partition tables and FAT16, FAT32 and NTFS boot sectors into a
 * MemoryImage for parser tests. The Put helpers store little-endian values at raw offsets with no
 * bounds checks, and the builders combine them into boot sectors and the first FAT bytes. Because
 * only the listed fields are set, every other byte keeps whatever the image already held.
 */
#include "support/image_builders.h"

#include <cstring>

namespace vos::test {

void PutU8(MutableByteSpan s, std::size_t at, std::uint8_t v) {
    s[at] = v;
}
// The low byte goes first, so 0x0200 is stored as 00 02.
void PutU16(MutableByteSpan s, std::size_t at, std::uint16_t v) {
    s[at] = v & 0xFF;
    s[at + 1] = v >> 8;
}
void PutU32(MutableByteSpan s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = (v >> (8 * i)) & 0xFF;
}
void PutU64(MutableByteSpan s, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) s[at + i] = (v >> (8 * i)) & 0xFF;
}
void PutText(MutableByteSpan s, std::size_t at, std::string_view text) {
    std::memcpy(s.data() + at, text.data(), text.size());
}
// The 0x55 0xAA pair at bytes 510-511 is the end-of-sector signature that both boot sectors and
// partition tables carry.
void PutSignature(MutableByteSpan sector) {
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

// Each entry is 16 bytes starting at 446; type is at +4, the first sector at +8 and the count at
// +12. The signature is stamped too, so a single call yields a valid table sector.
void PutMbrEntry(MutableByteSpan sector, int index, std::uint8_t type, std::uint32_t first,
                 std::uint32_t count) {
    const std::size_t at = 446 + 16 * static_cast<std::size_t>(index);
    PutU8(sector, at + 4, type);
    PutU32(sector, at + 8, first);
    PutU32(sector, at + 12, count);
    PutSignature(sector);
}

// Writes the jump bytes, the OEM name at offset 3 and 512 bytes per sector at offset 11.
static void PutBootStart(MutableByteSpan s, std::string_view oem) {
    s[0] = 0xEB;
    s[1] = 0x3C;
    s[2] = 0x90;
    PutText(s, 3, oem);
    PutU16(s, 11, 512);
}

void BuildFat16(MemoryImage& image, std::uint64_t start, const Fat16Layout& l) {
    auto s = image.SectorBytes(start);
    PutBootStart(s, "MSDOS5.0");
    PutU8(s, 13, l.sectorsPerCluster);
    PutU16(s, 14, l.reserved);
    // Two FAT copies; they are placed one after another right after the reserved sectors below.
    PutU8(s, 16, 2);
    PutU16(s, 17, l.rootEntries);
    PutU8(s, 21, 0xF8);
    PutU16(s, 22, l.sectorsPerFat);
    PutU32(s, 32, l.totalSectors);
    PutText(s, 54, "FAT16   ");
    PutSignature(s);
    for (int copy = 0; copy < 2; ++copy) {
        auto fat = image.SectorBytes(start + l.reserved +
                                     static_cast<std::uint64_t>(copy) * l.sectorsPerFat);
        fat[0] = 0xF8;
        fat[1] = fat[2] = fat[3] = 0xFF;
    }
}

void BuildFat32(MemoryImage& image, std::uint64_t start, const Fat32Layout& l) {
    // The backup is written at start + 6, the sector that field 50 points to.
    for (std::uint64_t at : {start, start + 6}) {
        auto s = image.SectorBytes(at);
        PutBootStart(s, "MSWIN4.1");
        // FAT32's longer header needs a different jump target than the FAT16 one written by
        // PutBootStart.
        s[1] = 0x58;
        PutU8(s, 13, l.sectorsPerCluster);
        PutU16(s, 14, l.reserved);
        PutU8(s, 16, 2);
        PutU8(s, 21, 0xF8);
        PutU32(s, 32, l.totalSectors);
        PutU32(s, 36, l.sectorsPerFat);
        PutU32(s, 44, l.rootCluster);
        PutU16(s, 50, 6); // where the backup copy lies, as every formatter writes it
        PutText(s, 82, "FAT32   ");
        PutSignature(s);
    }
    for (int copy = 0; copy < 2; ++copy) {
        auto fat = image.SectorBytes(start + l.reserved +
                                     static_cast<std::uint64_t>(copy) * l.sectorsPerFat);
        fat[0] = 0xF8;
        fat[1] = fat[2] = fat[3] = 0xFF;
    }
}

void WriteNtfsBootSector(MutableByteSpan s, const NtfsLayout& l) {
    PutBootStart(s, "NTFS    ");
    s[0] = 0xEB;
    s[1] = 0x52;
    PutU8(s, 13, l.sectorsPerCluster);
    PutU8(s, 21, 0xF8);
    PutU64(s, 40, l.totalSectors);
    PutU64(s, 48, l.mftCluster);
    PutU64(s, 56, l.mirrorCluster);
    PutU32(s, 64, l.recordValue);
    PutU32(s, 68, l.indexValue);
    PutSignature(s);
}

// A backupSector of 0 writes no copy. The "FILE" markers go to each area's first sector, which is
// start plus cluster times sectorsPerCluster, so the defaults put the MFT at start + 32.
void BuildNtfs(MemoryImage& image, std::uint64_t start, std::uint64_t backupSector,
               const NtfsLayout& l) {
    WriteNtfsBootSector(image.SectorBytes(start), l);
    if (backupSector != 0) WriteNtfsBootSector(image.SectorBytes(backupSector), l);
    if (l.writeMft)
        PutText(image.SectorBytes(start +
                                  static_cast<std::uint64_t>(l.mftCluster) * l.sectorsPerCluster),
                0, "FILE");
    if (l.writeMirror)
        PutText(image.SectorBytes(start + static_cast<std::uint64_t>(l.mirrorCluster) *
                                              l.sectorsPerCluster),
                0, "FILE");
}

} // namespace vos::test
