/*
 * Checks the rows the carving page's summary shows for a partition and for a whole disk, how typed
 * sector numbers are parsed, and which search kinds have a carving mode. A partition gets a file
 * system row, so its four rows run 1 to 4. A disk has no such row, so its three rows run 1 to 3.
 */
#include <gtest/gtest.h>

#include "engine/flows/carving_page_checks.h"

namespace vos {
namespace {

// The summary names the search, then for a partition its file system, then the range; a whole
// disk numbers its range entries from 2.
TEST(CarvingSummary, PartitionAndWholeDisk) {
    // A partition selection adds the "Partition Type" row, which pushes Start and End to entries 3
    // and 4.
    CurrentSelection partition;
    partition.SelectionKind = KindPartition;
    partition.CurrentFileSystem = FileSystemKind::Fat32;
    partition.StartSector = 2048;
    partition.EndSector = 4095;
    EXPECT_EQ(CarvingSummaryRows(CarvingMode::Video, partition),
              (std::vector<PropertyRow>{{"1. Search Type : ", "Video Search"},
                                        {"2. Partition Type : ", "FAT32"},
                                        {"3. Start Sector : ", "2048"},
                                        {"4. End Sector : ", "4095"}}));
    // A hard disk leaves out the file system row even though its sector values are set.
    CurrentSelection disk;
    disk.SelectionKind = KindHardDisk;
    disk.StartSector = 0;
    disk.EndSector = 1230;
    EXPECT_EQ(CarvingSummaryRows(CarvingMode::Photo, disk),
              (std::vector<PropertyRow>{{"1. Search Type : ", "Photo Search"},
                                        {"2. Start Sector : ", "0"},
                                        {"3. End Sector : ", "1230"}}));
}

// Spaces around the digits are trimmed, but a sign, an inner space or an empty text gives no
// value.
TEST(CarvingSummary, ParsesSectorTexts) {
    EXPECT_EQ(ParseSectorText(" 42 "), 42u);
    // 2^64 - 1 is the largest value accepted; one more overflows and is refused on the next line.
    EXPECT_EQ(ParseSectorText("18446744073709551615"), ~0ULL);
    EXPECT_FALSE(ParseSectorText("18446744073709551616")); // past 64 bits
    EXPECT_FALSE(ParseSectorText(""));
    EXPECT_FALSE(ParseSectorText("-1"));
    EXPECT_FALSE(ParseSectorText("1 2"));
    // Deep has no carving mode, so it maps to no value.
    EXPECT_EQ(CarvingModeOf(SearchKind::Signature), CarvingMode::Signature);
    EXPECT_FALSE(CarvingModeOf(SearchKind::Deep));
}

} // namespace
} // namespace vos
