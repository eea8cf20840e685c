/*
 * Checks FoundFilesList, which lists carved file names from the general and thorough passes and
 * empties itself once 2000 are listed. GeneralFound and ThoroughFound count the current list's
 * items per pass. PathOfItem turns an item index into its path under the destination, the search
 * folder, a pass folder and a type folder.
 */
#include <gtest/gtest.h>

#include "engine/carving/found_files.h"

namespace vos {
namespace {

// The list empties itself every 2000 files; the counters keep item indexes pointing at the right
// pass folder, also when the emptied list held files of both passes.
TEST(FoundFilesList, ClearsEvery2000AndKeepsFoldersRight) {
    struct Case {
        const char* name;
        std::uint64_t general;
        std::uint64_t thorough;
        std::size_t items;
        std::uint64_t generalFound;
        std::uint64_t thoroughFound;
        // Whether item 0 of the final list should land in the General folder rather than Omitted.
        bool firstInGeneral;
    } cases[] = {
        {"1999 files stay listed", 1999, 0, 1999, 1999, 0, true},
        {"the 2001st general file starts a new list", 2001, 0, 1, 1, 0, true},
        {"4001 general files", 4001, 0, 1, 1, 0, true},
        {"mixed list emptied by a thorough file", 1500, 501, 1, 0, 1, false},
        {"mixed, then more thorough files", 1500, 2600, 100, 0, 100, false},
        {"general list emptied, then thorough files", 2500, 10, 510, 500, 10, true},
    };
    CarvingDefinitions defs("/nonexistent");
    CarvingSearch search(CarvingMode::Video, defs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FoundFilesList list;
        int cleared = 0;
        for (std::uint64_t i = 0; i < c.general; ++i)
            cleared += list.Add("MP4" + std::to_string(i) + ".MP4", false, false) ==
                       FoundFilesList::AddResult::ClearedThenListed;
        for (std::uint64_t i = 0; i < c.thorough; ++i)
            cleared += list.Add("TS" + std::to_string(i) + ".TS", true, false) ==
                       FoundFilesList::AddResult::ClearedThenListed;
        // One clear happens for each 2000 files past the first, so 4001 files give 4000 / 2000 = 2
        // clears and 1999 files give 0.
        EXPECT_EQ(static_cast<std::uint64_t>(cleared), (c.general + c.thorough - 1) / 2000);
        EXPECT_EQ(list.Items().size(), c.items);
        EXPECT_EQ(list.GeneralFound(), c.generalFound);
        EXPECT_EQ(list.ThoroughFound(), c.thoroughFound);
        const auto path = list.PathOfItem(0, search, "/dest");
        // The path ends in pass/type/name, so the pass folder is the grandparent's name.
        const auto pass = path.parent_path().parent_path().filename();
        EXPECT_EQ(pass, c.firstInGeneral ? "General" : "Omitted") << path;
        const auto last = list.PathOfItem(list.Items().size() - 1, search, "/dest");
        EXPECT_EQ(last.parent_path().parent_path().filename(), c.thorough ? "Omitted" : "General")
            << last;
    }
}

TEST(FoundFilesList, FullListWhileStoppingListsNothingMore) {
    FoundFilesList list;
    for (int i = 0; i < 2000; ++i) list.Add("A" + std::to_string(i) + ".A", false, false);
    // Passing true as the third argument while the list is full leaves the file out and does not
    // empty the list.
    EXPECT_EQ(list.Add("late.A", false, true), FoundFilesList::AddResult::NotListed);
    EXPECT_EQ(list.Items().size(), 2000u);
    CarvingDefinitions defs("/nonexistent");
    CarvingSearch search(CarvingMode::Signature, defs);
    // An index past the list's end yields an empty path.
    EXPECT_TRUE(list.PathOfItem(5000, search, "/dest").empty());
    EXPECT_EQ(list.PathOfItem(0, search, "/dest"),
              std::filesystem::path(
                  "/dest/Vosterine Mobile Phone Recovery/Signature Search/General/A/A0.A"));
}

} // namespace
} // namespace vos
