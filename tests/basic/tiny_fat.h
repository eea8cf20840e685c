// A small FAT16 volume in memory (1-sector clusters) for exact directory and chain edge cases:
// directory entries, long-name entries and table entries are written by hand.
#pragma once

#include <string>

#include "engine/partitions/boot_record.h"
#include "engine/results/search_context.h"
#include "support/image_builders.h"

namespace vos::test {

struct TinyFat16 {
    static constexpr std::uint64_t Sectors = 8192;
    MemoryImage image{Sectors};
    PartitionParams params;

    TinyFat16(std::uint8_t spc = 1) {
        BuildFat16(image, 0,
                   {.reserved = 1,
                    .sectorsPerFat = 32,
                    .sectorsPerCluster = spc,
                    .rootEntries = 512,
                    .totalSectors = Sectors});
        ReadBootRecord(image, {FileSystemKind::Fat16, 0, Sectors}, params);
    }
    std::uint64_t ClusterSector(std::uint64_t c) const {
        return params.Cluster0Start + c * params.SPC;
    }
    MutableByteSpan Root(std::uint32_t sectorIndex = 0) {
        return image.SectorBytes(params.RootStartSec + sectorIndex);
    }
    MutableByteSpan Cluster(std::uint32_t c) { return image.SectorBytes(ClusterSector(c)); }
    // Sets the entry of cluster c in both tables.
    void SetFat(std::uint32_t c, std::uint16_t v, int copies = 3) {
        for (int k = 0; k < 2; ++k)
            if (copies & (1 << k))
                PutU16(image.SectorBytes(params.firstFAT + k * params.SPF + c / 256), (c % 256) * 2,
                       v);
    }
    // A short entry: `name11` is the 11-byte 8.3 field.
    static void Entry(MutableByteSpan s, std::size_t at, std::string_view name11, std::uint8_t attr,
                      std::uint16_t cluster, std::uint32_t size, std::uint16_t date = 0x4221,
                      std::uint16_t time = 0x5A4F) {
        PutText(s, at, name11);
        PutU8(s, at + 11, attr);
        PutU16(s, at + 22, time);
        PutU16(s, at + 24, date);
        PutU16(s, at + 26, cluster);
        PutU32(s, at + 28, size);
    }
    // A long-name entry holding up to 13 UTF-16 units (the rest 0 then 0xFFFF).
    static void LongEntry(MutableByteSpan s, std::size_t at, std::uint8_t seq,
                          std::u16string part) {
        static const std::size_t offs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        PutU8(s, at, seq);
        PutU8(s, at + 11, 0x0F);
        for (std::size_t i = 0; i < 13; ++i) {
            std::uint16_t u = i < part.size() ? part[i] : (i == part.size() ? 0 : 0xFFFF);
            PutU16(s, at + offs[i], u);
        }
    }
    // The "." and ".." entries of a directory cluster.
    void MakeDir(std::uint32_t c, std::uint16_t parent) {
        auto s = Cluster(c);
        Entry(s, 0, ".          ", 0x10, static_cast<std::uint16_t>(c), 0);
        Entry(s, 32, "..         ", 0x10, parent, 0);
    }
};

} // namespace vos::test
