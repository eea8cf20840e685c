// The carving searches' checks before a search starts: the range of a partition, a typed range or
// the whole disk (shown with the fields every search uses), the types, and the destination, which
// never receives a second search's files over the first one's.
#include <gtest/gtest.h>

#include "engine/flows/carving_search_flow.h"
#include "support/image_builders.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

// Builds a target with only the partition number set; start and end stay empty.
TargetRequest Partition(int n) {
    TargetRequest t;
    t.partition = n;
    return t;
}
// Builds a typed range target; either edge may be left empty to test an incomplete range.
TargetRequest Range(std::optional<std::uint64_t> start, std::optional<std::uint64_t> end) {
    TargetRequest t;
    t.start = start;
    t.end = end;
    return t;
}

// Each case prepares a fresh flow against one image and compares the check with the range it
// settles on.
TEST(CarvingSearchFlow, PrepareChecksRangeTypesAndDestination) {
    // A 40000-sector image whose first MBR entry (type 0x0C) starts at 4000 and is 4000 long, so
    // partition 1 spans sectors 4000 to 8000.
    MemoryImage disk(40000);
    test::PutMbrEntry(disk.SectorBytes(0), 0, 0x0C, 4000, 4000);
    test::PutSignature(disk.SectorBytes(0));
    test::BuildFat32(disk, 4000, {});
    test::TempDir dir;
    struct Case {
        const char* what;
        CarvingMode mode;
        TargetRequest target;
        std::vector<std::string> types;
        CarvingCheck want;
        // The expected start and end are read only for cases that come out Ready.
        std::uint64_t wantStart = 0, wantEnd = 0;
    } cases[] = {
        {"whole disk: 0 to its sector count",
         CarvingMode::Photo,
         {},
         {},
         CarvingCheck::Ready,
         0,
         40000},
        {"a partition: its start and end sectors",
         CarvingMode::Photo,
         Partition(1),
         {},
         CarvingCheck::Ready,
         4000,
         8000},
        {"a range", CarvingMode::Video, Range(10, 20), {"mp4"}, CarvingCheck::Ready, 10, 20},
        {"a range up to the sector count",
         CarvingMode::Photo,
         Range(0, 40000),
         {},
         CarvingCheck::Ready,
         0,
         40000},
        {"start without end",
         CarvingMode::Photo,
         Range(10, std::nullopt),
         {},
         CarvingCheck::RangeIncomplete},
        {"end not above start", CarvingMode::Photo, Range(10, 10), {}, CarvingCheck::RangeInverted},
        {"past the end", CarvingMode::Photo, Range(0, 40001), {}, CarvingCheck::PastEnd},
        {"no such partition", CarvingMode::Photo, Partition(2), {}, CarvingCheck::NoSuchPartition},
        {"an unknown photo type",
         CarvingMode::Photo,
         {},
         {"jpg", "NOPE"},
         CarvingCheck::UnknownType},
        {"an unknown signature type",
         CarvingMode::Signature,
         {},
         {".NOPE"},
         CarvingCheck::UnknownType},
    };
    // A new flow for each case keeps one case's prepared state from reaching the next.
    for (const Case& c : cases) {
        CarvingSearchFlow flow(c.mode,
                               {.workers = WorkerMode::Inline, .dataDirectory = VOS_DATA_DIR});
        // The destination is the same "out" folder for every case; it stays empty here, so no case
        // trips the earlier-search check.
        const CarvingCheckResult r =
            flow.Prepare(disk, {"disk.img", c.target, c.types, dir / "out", false, false});
        EXPECT_EQ(r.check, c.want) << c.what;
        // Refused cases set no range fields, so their start and end are not compared.
        if (c.want != CarvingCheck::Ready) continue;
        EXPECT_EQ(flow.StartField(), c.wantStart) << c.what;
        EXPECT_EQ(flow.EndField(), c.wantEnd) << c.what;
    }
}

// The first Prepare succeeds on an empty destination, and that flow then names the folder a search
// would write into.
TEST(CarvingSearchFlow, AFolderHoldingAnEarlierSearchIsRefused) {
    MemoryImage disk(64);
    test::TempDir dir;
    CarvingSearchFlow flow(CarvingMode::Photo,
                           {.workers = WorkerMode::Inline, .dataDirectory = VOS_DATA_DIR});
    ASSERT_EQ(flow.Prepare(disk, {"disk.img", {}, {}, dir / "out", false, false}).check,
              CarvingCheck::Ready);
    // OutputFolder gives the sub-folder of the destination that this search writes into; a file
    // placed there stands for an earlier search's results.
    const auto general = flow.Search().OutputFolder(dir / "out", false);
    std::filesystem::create_directories(general);
    test::WriteFile(general / "GNDR00001.jpg", {1, 2, 3});
    // The same request now finds that folder holding files, so Prepare refuses it and names the
    // folder in the result.
    const CarvingCheckResult r =
        flow.Prepare(disk, {"disk.img", {}, {}, dir / "out", false, false});
    EXPECT_EQ(r.check, CarvingCheck::DestinationHoldsEarlier);
    EXPECT_EQ(r.folder, general);
    // After a refused Prepare there is nothing to start, so Start does nothing.
    EXPECT_EQ(flow.Start(), ButtonEffect::None) << "nothing prepared";
    // A destination that cannot be a folder.
    test::WriteFile(dir / "file", {1});
    EXPECT_EQ(flow.Prepare(disk, {"disk.img", {}, {}, dir / "file", false, false}).check,
              CarvingCheck::DestinationUnusable);
}

// What the desktop program needs of the flow: the extension list before Prepare, a missing folder
// named as such, and the end of a search heard however it ends.
TEST(CarvingSearchFlow, ExtensionListDestinationAndTheEndOfASearch) {
    test::TempDir dir;
    // A 64-sector file of zeros opened as a real sector source, with no partition table, so the
    // whole disk is the target.
    test::WriteFile(dir / "disk.img", std::vector<std::uint8_t>(64 * 512, 0));
    auto disk = FileSectorSource::Open((dir / "disk.img").string());
    ASSERT_TRUE(disk);
    // The finished callback counts how many times the flow reports a search's end.
    int finished = 0;
    CarvingSearchFlow flow(CarvingMode::Video, {.workers = WorkerMode::Inline,
                                                .finished = [&finished] { ++finished; },
                                                .dataDirectory = VOS_DATA_DIR});
    DefinitionError error;
    // The extension list is filled from the data directory before any Prepare, as the window shows
    // it first.
    ASSERT_TRUE(flow.PrepareExtensionList(error));
    ASSERT_GT(flow.Extensions().Size(), 3);
    // With every type unchecked and no types in the request, Prepare has no type to search for.
    flow.Extensions().UncheckAll();
    const std::string path = (dir / "disk.img").string();
    EXPECT_EQ(flow.Prepare(*disk, {path, {}, {}, dir / "out", true, false}).check,
              CarvingCheck::NoTypeChosen);
    // Checking MP4 alone clears the type check, so the next refusal comes from the empty
    // destination.
    flow.Extensions().SetChecked(flow.Extensions().Find("MP4"), true);
    EXPECT_EQ(flow.Prepare(*disk, {path, {}, {}, {}, true, false}).check,
              CarvingCheck::NoDestination);
    ASSERT_EQ(flow.Prepare(*disk, {path, {}, {}, dir / "out", true, false}).check,
              CarvingCheck::Ready);
    // Prepare reads the checked marks without changing them, so exactly one is still set.
    EXPECT_EQ(flow.Extensions().CheckedCount(), 1) << "the marks stay as the window set them";
    // With the inline worker the search runs inside Start, so the finished callback has fired once
    // by the next line.
    EXPECT_EQ(flow.Start(), ButtonEffect::Started);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(flow.Result().outcome, Outcome::Completed);
}

} // namespace
} // namespace vos
