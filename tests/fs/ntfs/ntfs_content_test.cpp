/*
 * Checks how NTFS data runs are cut into fixed-size compression units, how one unit is expanded
 * when stored, sparse or damaged, how a non-resident header decides compression and the valid byte
 * count, and how runs become sector extents. Units renders each unit as text, so a whole run list
 * is compared in one expectation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fs/ntfs/ntfs_content.h"

namespace vos {
namespace {

// Drains NtfsCompressionUnits through Next until it returns false. For example, runs 100+6 and
// sparse 2 with 4-cluster units give "4/4:100+4 | 4/2:104+2 s2 | ", because the first run is split
// at the unit edge.
std::string Units(const std::vector<DataRun>& runs, std::uint64_t unitClusters) {
    // "clusters/allocated:pieces" per unit, pieces as start+count (s for sparse).
    std::string out;
    NtfsCompressionUnits units(runs, unitClusters);
    CompressionUnit u;
    while (units.Next(u)) {
        out += std::to_string(u.clusters) + "/" + std::to_string(u.allocated) + ":";
        for (const CompressionUnit::Piece& p : u.pieces)
            out +=
                (p.sparse ? "s" : std::to_string(p.cluster) + "+") + std::to_string(p.count) + " ";
        out += "| ";
    }
    return out;
}

// The last unit may be short: 5 clusters give a full unit and then a 1-cluster one. Zero-length
// runs add nothing.
TEST(NtfsCompressionUnits, UnitsFollowTheRunsAcrossTheirBoundaries) {
    struct Case {
        const char* name;
        std::vector<DataRun> runs;
        std::string units;
    };
    const Case cases[] = {
        {"one stored unit", {{100, 4, false}}, "4/4:100+4 | "},
        {"compressed then sparse", {{100, 2, false}, {0, 2, true}}, "4/2:100+2 s2 | "},
        {"a run split over two units",
         {{100, 6, false}, {0, 2, true}},
         "4/4:100+4 | 4/2:104+2 s2 | "},
        {"all sparse", {{0, 4, true}}, "4/0:s4 | "},
        {"runs end inside a unit", {{100, 5, false}}, "4/4:100+4 | 1/1:104+1 | "},
        {"empty runs are passed over", {{100, 0, false}, {200, 4, false}}, "4/4:200+4 | "},
        {"no runs", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Units(c.runs, 4), c.units) << c.name;
}

TEST(NtfsCompressionUnits, ExpansionOfStoredSparseAndDamagedUnits) {
    // The aggregate order matches Units' output: pieces, then clusters, then allocated clusters.
    // The sparse unit has none allocated.
    CompressionUnit stored{{{100, 2, false}}, 2, 2};
    CompressionUnit sparse{{{0, 2, true}}, 2, 0};
    CompressionUnit packed{{{100, 1, false}, {0, 1, true}}, 2, 1};
    std::vector<std::uint8_t> in(8, 7), out(8, 9);
    // The stored unit copies the 6 input bytes and fills the rest of the 8-byte output with zeros,
    // replacing the 9s.
    EXPECT_TRUE(ExpandCompressionUnit(stored, ByteSpan(in.data(), 6), out));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{7, 7, 7, 7, 7, 7, 0, 0}));
    out.assign(8, 9);
    EXPECT_TRUE(ExpandCompressionUnit(sparse, {}, out));
    EXPECT_EQ(out, std::vector<std::uint8_t>(8, 0));
    // A chunk header announcing more bytes than there are: not LZNT1, the unit is zeros.
    const std::vector<std::uint8_t> bad{0xFF, 0xBF, 1, 2};
    out.assign(8, 9);
    // Read little-endian, the header is 0xBFFF, with 0xFFF in its low 12 bits, so it announces a
    // 4096-byte body while only 2 bytes follow. The call fails and still leaves zeros.
    EXPECT_FALSE(ExpandCompressionUnit(packed, bad, out));
    EXPECT_EQ(out, std::vector<std::uint8_t>(8, 0));
}

// The first two header values are the compression field and the unit exponent. Exponent 4 gives
// 2^4 = 16 clusters, while 9 (512 clusters, 2 MiB at 4 KiB) is left uncompressed. A validBytes of
// ~0 stands for no limit.
TEST(LayoutOfRuns, CompressionAndInitializedSize) {
    PartitionParams p;
    p.SPC = 8; // 4 KiB clusters
    struct Case {
        const char* name;
        NonResidentHeader header;
        bool compressed;
        std::uint64_t unitClusters;
        std::uint64_t valid;
    };
    const Case cases[] = {
        {"plain", {0, 0, 1000, 1000}, false, 0, ~0ULL},
        {"compressed, 16 clusters", {1, 4, 1000, 1000}, true, 16, ~0ULL},
        {"compression flag without a unit", {1, 0, 1000, 1000}, false, 0, ~0ULL},
        {"unit too large to expand in memory", {1, 9, 1000, 1000}, false, 0, ~0ULL},
        {"initialized below the size", {0, 0, 1000, 600}, false, 0, 600},
        {"initialized 0 is taken as unknown", {0, 0, 1000, 0}, false, 0, ~0ULL},
        {"initialized past the size", {0, 0, 1000, 2000}, false, 0, ~0ULL},
    };
    for (const Case& c : cases) {
        const NtfsRunLayout l = LayoutOfRuns(p, c.header);
        EXPECT_EQ(l.compressed, c.compressed) << c.name;
        EXPECT_EQ(l.unitClusters, c.unitClusters) << c.name;
        EXPECT_EQ(l.validBytes, c.valid) << c.name;
    }
}

// With 2 sectors per cluster from sector 1000, cluster 10 for 3 clusters maps to 1000 + 20 = 1020
// for 6 sectors. The empty run yields nothing, the sparse one yields 4 zero sectors, and cluster 4
// maps to 1008.
TEST(NtfsRunExtents, SectorsOfRunsInOrder) {
    PartitionParams p;
    p.SPC = 2;
    p.Cluster0Start = 1000;
    const std::vector<DataRun> runs{{10, 3, false}, {0, 0, false}, {0, 2, true}, {4, 1, false}};
    NtfsRunExtents extents(p, runs);
    std::vector<std::string> got;
    SectorExtent e;
    while (extents.Next(e))
        got.push_back((e.zero ? "zero " : std::to_string(e.sector) + " ") +
                      std::to_string(e.sectors));
    EXPECT_EQ(got, (std::vector<std::string>{"1020 6", "zero 4", "1008 2"}));
}

} // namespace
} // namespace vos
