/*
 * Tests for the result tree, the date and time texts, the directory and NTFS file tables, folder
 * listings and file-type names. Each test builds its objects by hand and checks the text the views
 * show, so the expected strings pin the exact formats. The result-tree tests also pin how folders
 * are placed, how duplicate ids are handled and how the numbering of nameless folders starts over.
 */
#include <gtest/gtest.h>

#include "engine/results/file_types.h"
#include "engine/results/item_model.h"

namespace vos {
namespace {

// Passing NoTreeNode as the parent hangs a folder under one shared node whose text is "Root", and
// that root is not counted by NodeCount.
TEST(ResultTree, FoldersWithoutParentGoUnderOneRootAndIdsArePlacedOnce) {
    ResultTree tree;
    const TreeHandle a = tree.AddFolderNode(NoTreeNode, "A", 10, 0, 0, 0, 0, 0);
    const TreeHandle b = tree.AddFolderNode(NoTreeNode, "B", 11, 0, 0, 0, 0, 0);
    ASSERT_EQ(tree.GetNode(tree.Root())->text, "Root");
    EXPECT_EQ(tree.GetNode(a)->parent, tree.Root());
    EXPECT_EQ(tree.GetNode(b)->parent, tree.Root());
    EXPECT_EQ(tree.NodeCount(), 2u);
    // Placing id 10 again returns the first node and changes nothing.
    EXPECT_EQ(tree.AddFolderNode(b, "again", 10, 0, 0, 11, 0, 0), a);
    EXPECT_EQ(tree.NodeCount(), 2u);
    // LastPlaced reports the duplicate call as id 10 with the first node's handle, not as a new
    // placement.
    EXPECT_EQ(tree.LastPlaced(), (std::pair<std::uint64_t, TreeHandle>{10, a}));
    // The seventh argument is the only 1 here, and it comes back as the folder's Deleted value.
    const TreeHandle c = tree.AddFolderNode(a, "C", 12, 0, 0, 10, 1, 0);
    EXPECT_EQ(tree.FindNode(12), c);
    EXPECT_EQ(tree.Folder(c)->Deleted, 1u);
    // TreeIndex lists the newest first, as text.
    const auto rows = tree.TreeIndexRows();
    ASSERT_EQ(rows.size(), 3u);
    // Each row pairs the folder id with its tree handle, both as decimal text.
    EXPECT_EQ(rows[0].first, "12");
    EXPECT_EQ(rows[0].second, std::to_string(c));
    tree.Rename(c, "Renamed");
    EXPECT_EQ(tree.GetNode(c)->text, "Renamed");
    EXPECT_EQ(tree.Folder(c)->Name, "Renamed");
}

TEST(ItemModel, DateAndTimeTexts) {
    struct Case {
        std::uint16_t word;
        const char* text;
    };
    // Day and month come from the low bits and the year from 1980 plus the top seven bits, so 33
    // << 9 gives 2013; months 0 and 13 both print as ERR while the day prints unchanged.
    const Case dates[] = {{0, "00-ERR-1980"},
                          {static_cast<std::uint16_t>(33 << 9 | 1 << 5 | 5), "05-JAN-2013"},
                          {static_cast<std::uint16_t>(44 << 9 | 12 << 5 | 31), "31-DEC-2024"},
                          {static_cast<std::uint16_t>(44 << 9 | 13 << 5 | 1), "01-ERR-2024"}};
    for (const Case& c : dates) EXPECT_EQ(FormatFatDate(c.word), c.text) << c.word;
    // The seconds field counts two-second steps, so 31 prints as 62 with no clamping.
    EXPECT_EQ(FormatFatTime(static_cast<std::uint16_t>(11 << 11 | 18 << 5 | 31)), "11:18:62");
    EXPECT_EQ(FormatFatTime(0), "00:00:00");
    // 2013-01-05 10:20:30 UTC in 100 ns units since 1601.
    const std::uint64_t ntfs = (1357381230ULL + 11644473600ULL) * 10000000ULL;
    EXPECT_EQ(FormatNtfsDateTime(ntfs),
              (std::pair<std::string, std::string>{"05-JAN-2013", "10:20:30"}));
    // Zero is the 1601 epoch itself.
    EXPECT_EQ(FormatNtfsDateTime(0).first, "01-JAN-1601");
    const std::uint16_t now = PackCurrentTime();
    // Only the hour range can be checked because the clock moves; the hour sits in the top five
    // bits as in a FAT time word.
    EXPECT_LT(now >> 11, 24);
    const std::string today = TodayDateText();
    EXPECT_EQ(today.size(), 11u);
    // Same 11-character, upper-case form as "05-JAN-2013".
    for (char ch : today) EXPECT_FALSE(std::islower(static_cast<unsigned char>(ch)));
}

TEST(ItemModel, TablesKeepTheirTextFormsAndSortAsSigned32Bit) {
    DirectoryTable t;
    DirectoryRow r;
    r.Name = "DIR1";
    r.sector = 4000;
    r.self = 5;
    r.parent = 0;
    // The attribute is printed as an unsigned 32-bit number, 4294967184, in the eighth cell.
    r.attr = 0xFFFFFF90u; // a FAT16 row's signed attribute byte
    r.sysID = "0";
    t.rows.push_back(r);
    r.self = 0xFFFFFFFFu; // reads as -1: sorts first
    t.rows.push_back(r);
    r.self = 3;
    r.Deleted = true;
    t.rows.push_back(r);
    // The eleventh cell holds the Deleted flag, empty when false and "1" when true.
    EXPECT_EQ(t.rows[0].Cells(), (std::vector<std::string>{"DIR1", "4000", "5", "0", "0", "0", "0",
                                                           "4294967184", "0", "FOLDER", "", ""}));
    EXPECT_EQ(t.rows[2].Cells()[10], "1");
    // Self is compared as a signed 32-bit value, so 0xFFFFFFFF counts as -1 and the order becomes
    // -1, 3, 5.
    t.SortBySelf();
    EXPECT_EQ(t.rows[0].self, 0xFFFFFFFFu);
    EXPECT_EQ(t.rows[1].self, 3u);
    // The search relies on that sorted order and returns the row index, or -1 when no row matches.
    EXPECT_EQ(t.BinarySearchSelf(5), 2);
    EXPECT_EQ(t.BinarySearchSelf(4), -1);

    NtfsFileRow f;
    f.parentNumber = 55;
    f.recordSector = 123456;
    f.date = 99;
    NtfsFileTable files;
    files.Add(f);
    // The first cell joins parent and record sector as "parent|sector|"; the last cell repeats the
    // parent number.
    EXPECT_EQ(files.Cells(0), (std::vector<std::string>{"55|123456|", "", "", "99", "", "55"}));
    std::uint64_t parent = 0, sector = 0;
    EXPECT_TRUE(ParseNtfsSectorCell("55|123456|", parent, sector));
    EXPECT_EQ(parent, 55u);
    EXPECT_EQ(sector, 123456u);
    // Rejected: empty parts, non-digits, signs, spaces and a cell without bars.
    for (const char* bad : {"", "|1|", "5||", "5|x|", "51", "5|+1|", "5| 1|", "-5|1|"})
        EXPECT_FALSE(ParseNtfsSectorCell(bad, parent, sector)) << bad;
    // A sector of more digits than 64 bits hold stays beyond every medium instead of wrapping.
    EXPECT_TRUE(ParseNtfsSectorCell("5|18446744073709551617|", parent, sector));
    EXPECT_EQ(sector, ~0ULL);
    // The largest value also parses to ~0, so a clamped overflow cannot be told apart from it.
    EXPECT_TRUE(ParseNtfsSectorCell("5|18446744073709551615|", parent, sector));
    EXPECT_EQ(sector, ~0ULL);
}

TEST(ItemModel, ListingCountsAndInheritedDeletion) {
    FolderListing listing;
    EXPECT_EQ(listing.CountsText(), "0 Folders, 0 Files");
    FolderNode n;
    n.Name = "Sub";
    n.self = 7;
    n.parent = 3;
    // The row is marked deleted because the listed folder is deleted, even though the node itself
    // carries no deletion.
    listing.AddFolderRow(n, /*listedFolderDeleted=*/true, false);
    listing.AddFileRow(ListingRow{});
    listing.AddFileRow(ListingRow{});
    EXPECT_EQ(listing.CountsText(), "1 Folders, 2 Files");
    EXPECT_TRUE(listing.Rows()[0].deleted);
    EXPECT_EQ(listing.Rows()[0].Type(), "FOLDER");
    EXPECT_EQ(listing.Rows()[0].SelfCluster(), "7");
    FolderNode orphan;
    orphan.Name = "KWX_Miscellaneous";
    // A folder with OrphanSelfId shows today's date instead of a stored one.
    orphan.self = static_cast<std::uint32_t>(OrphanSelfId);
    listing.AddFolderRow(orphan, false, false);
    EXPECT_EQ(listing.Rows().back().Date(), TodayDateText());
    listing.Clear();
    EXPECT_EQ(listing.CountsText(), "0 Folders, 0 Files");
}

// Every column a view numbers has a cell, including Deep Search's FILE_SYS column.
TEST(ItemModel, EveryListingColumnHasACell) {
    ListingRow r;
    r.Name = "photo.jpg";
    r.SFN = "PHOTO.JPG";
    r.sizeBytes = 1234;
    r.selfCluster = 9;
    // FileSys shows this optional value in decimal, and an empty cell once it is reset.
    r.cluster0Start = 8160;
    struct Case {
        ListingColumn column;
        const char* text;
    };
    const Case cases[] = {
        {ListingColumn::Name, "photo.jpg"}, {ListingColumn::Type, "Image File"},
        {ListingColumn::Size, "1234"},      {ListingColumn::SelfCluster, "9"},
        {ListingColumn::Sfn, "PHOTO.JPG"},  {ListingColumn::FileSys, "8160"},
    };
    for (const Case& c : cases) EXPECT_EQ(r.Cell(c.column), c.text) << static_cast<int>(c.column);
    r.cluster0Start.reset();
    EXPECT_EQ(r.Cell(ListingColumn::FileSys), "");
    // FILE_SYS is the last column, and only the Deep Search headings include it.
    EXPECT_EQ(FolderListing::DeepHeadings().size(),
              static_cast<std::size_t>(ListingColumn::FileSys) + 1);
    EXPECT_EQ(FolderListing::Headings().size(), static_cast<std::size_t>(ListingColumn::FileSys));
}

// The DIR_ counter lives in each tree and Clear resets it.
TEST(ResultTree, NamelessFoldersAreNumberedPerTree) {
    // Two searches in one process number their nameless folders each from DIR_0, and a search
    // that starts over (its tree emptied) numbers them again from DIR_0.
    ResultTree first, second;
    EXPECT_EQ(first.NextNamelessFolderName(), "DIR_0");
    EXPECT_EQ(first.NextNamelessFolderName(), "DIR_1");
    EXPECT_EQ(second.NextNamelessFolderName(), "DIR_0");
    EXPECT_EQ(first.NextNamelessFolderName(), "DIR_2");
    first.Clear();
    EXPECT_EQ(first.NextNamelessFolderName(), "DIR_0");
}

TEST(DescribeFileType, Rules) {
    struct Case {
        const char* name;
        const char* type;
    };
    // The matching is case-sensitive: "JPG" maps to Image File, while "Jpg" falls back to the
    // upper-cased extension plus " File", as "tar" does.
    const Case cases[] = {{"photo.JPG", "Image File"},
                          {"photo.Jpg", "JPG File"},
                          {"README", "File"},
                          {"page.html", "Web file"},
                          {"archive.tar", "TAR File"},
                          {"a.docx", "Microsoft Word File"},
                          {"x.contact", "Contact File"},
                          {"x.txt", "Text file"},
                          {"clip.3gp", "Video File"},
                          {"v.vcf", "vCard File"}};
    for (const Case& c : cases)
        EXPECT_EQ(DescribeFileType(ExtensionOf(c.name), c.name), c.type) << c.name;
    // With no name given, an extension of only blanks yields plain "File".
    EXPECT_EQ(DescribeFileType("  "), "File");
}

} // namespace
} // namespace vos
