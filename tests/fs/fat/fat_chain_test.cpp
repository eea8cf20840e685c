/*
 * Checks how FatFileExtents turns a FAT16 file's first cluster and size into runs of consecutive
 * sectors, on a small in-memory volume whose FAT entries each case sets; Stretches maps every run
 * back to clusters so a case reads as "first x count".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basic/tiny_fat.h"
#include "engine/fs/fat/fat_chain.h"

namespace vos {
namespace {

using test::TinyFat16;

// The stretches of the file as "first cluster x clusters", or "none" when no cluster is named.
std::string Stretches(FatVolume& vol, const TinyFat16& fat, std::uint32_t first,
                      std::uint64_t size) {
    // Cluster numbers come from (sector - Cluster0Start) / SPC and counts from sectors / SPC;
    // every run must hold data, never a zero-filled hole.
    std::optional<FatExtents> extents = FatFileExtents(vol, first, size);
    if (!extents) return "none";
    std::string out;
    SectorExtent e;
    while (extents->Next(e)) {
        EXPECT_FALSE(e.zero);
        out += std::to_string((e.sector - fat.params.Cluster0Start) / fat.params.SPC) + "x" +
               std::to_string(e.sectors / fat.params.SPC) + " ";
    }
    return out;
}

TEST(FatFileExtents, ConsecutiveClustersMakeOneStretch) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> table;
        std::uint32_t first;
        std::uint64_t size;
        std::string stretches;
    };
    // 1500 bytes need three clusters here. With only 21 marked, cluster 20 is free, so the file is
    // read as deleted and continued through free clusters, stepping over 21. Cluster 1 lies before
    // the data area, which starts at 2.
    const Case cases[] = {
        {"a contiguous chain", {{20, 21}, {21, 22}, {22, 0xFFFF}}, 20, 1500, "20x3 "},
        {"a fragmented chain", {{20, 21}, {21, 30}, {30, 0xFFFF}}, 20, 1500, "20x2 30x1 "},
        {"deleted around a live cluster", {{21, 0xFFFF}}, 20, 1500, "20x1 22x2 "},
        {"an empty file names no cluster", {}, 20, 0, ""},
        {"a first cluster outside the data area", {}, 1, 1500, "none"},
    };
    for (const Case& c : cases) {
        TinyFat16 fat;
        for (auto [k, v] : c.table) fat.SetFat(k, v);
        FatVolume vol(fat.image, FileSystemKind::Fat16, fat.params, TinyFat16::Sectors);
        EXPECT_EQ(Stretches(vol, fat, c.first, c.size), c.stretches) << c.name;
    }
}

} // namespace
} // namespace vos
