// The Deep Search dialog's flow: what "Next" refuses and says, the range read for a partition
// and for a volume read through its disk, the DeepDriveTable rows, and what "Back", the buttons
// and closing answer before, during and after a scan.
#include <gtest/gtest.h>

#include <future>

#include "discovery/fake_system.h"
#include "engine/flows/deep_search_flow.h"
#include "engine/text/deep_messages.h"
#include "engine/text/log_messages.h"
#include "support/image_builders.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

// Sector count of the fake card disk.
constexpr std::uint64_t kCard = 7823360;
// Start sector of the card's single partition; it also starts the FAT32 volume.
constexpr std::uint64_t kPart = 8192;

// Worked cases: a volume from 2048, typed Start 1000 and End 5000, reads disk sectors 2048 + 1000
// = 3048 to 2048 + 5000 = 7048. The third case clips the end to the disk's 50000 sectors.
TEST(DeepRange, VolumeRangesAreMovedOntoTheDisk) {
    struct Case {
        RangeFields f;
        std::uint64_t start, end, disk;
        std::uint64_t wantStart, wantEnd;
    } cases[] = {
        // A volume from 2048 to 2048 + E: Start 1000, End 5000 read disk sectors 3048 to 7048.
        {{1000, 5000, 0, 100000}, 2048, 102048, 200000, 3048, 7048},
        {{0, 100000, 0, 100000}, 2048, 102048, 200000, 2048, 102048},
        // Never past the disk's end, never below sector 0.
        {{0, 100000, 0, 100000}, 2048, 102048, 50000, 2048, 50000},
        {{0, 10, 0, 100000}, 2048, 3000, 200000, 2048, 0},
    };
    for (const Case& c : cases) {
        const auto [s, e] = TranslateVolumeRange(c.f, c.start, c.end, c.disk);
        EXPECT_EQ(s, c.wantStart);
        EXPECT_EQ(e, c.wantEnd);
    }
    // ParseSectorEdit trims spaces but refuses an empty text, trailing letters, and numbers too
    // large for 64 bits.
    EXPECT_EQ(ParseSectorEdit(" 42 "), 42u);
    EXPECT_FALSE(ParseSectorEdit(""));
    EXPECT_FALSE(ParseSectorEdit("4x"));
    EXPECT_FALSE(ParseSectorEdit("99999999999999999999999"));
}

// Scripted selection prompts: the whole drive is always searched, and ChooseScan answers
// scanChoice and counts how often it was asked.
class Prompts : public SelectionPrompts {
public:
    int scanChoice = 2;
    int scanAsked = 0;
    bool SearchEntireDrive() override { return true; }
    int ChooseScan(const std::string&) override {
        ++scanAsked;
        // Answer 2 picks the physical scan, which the volume test relies on; 0 makes Next return
        // Cancelled.
        return scanChoice;
    }
    void ShowNotPossibleInBasic() override {}
};

class DeepFlowTest : public ::testing::Test {
protected:
    // Builds a fake card: disk sdb of kCard sectors, partition sdb1 from kPart to the end, a FAT32
    // volume mounted at /media/card, and the Deep search drive tree over it.
    void SetUp() override {
        test::FakeDisk disk;
        disk.name = "sdb";
        disk.sectors = kCard;
        disk.majorMinor = "8:16";
        sys.AddDisk(disk);
        sys.AddPartition("sdb", "sdb1", kPart, kCard - kPart, "8:17");
        // The image holds only kPart + 8 sectors: the MBR and the first eight sectors of the FAT32
        // volume.
        MemoryImage img(kPart + 8);
        test::PutMbrEntry(img.SectorBytes(0), 0, 0x0C, kPart, kCard - kPart);
        test::PutSignature(img.SectorBytes(0));
        test::BuildFat32(img, kPart, {.totalSectors = static_cast<std::uint32_t>(kCard - kPart)});
        const auto& b = img.Bytes();
        // Sector 0 goes to the disk's start and the image's tail goes to sector kPart, so the fake
        // disk holds the MBR and the volume's first sectors and nothing in between.
        sys.WriteSector("sdb", 0, {b.begin(), b.begin() + 512});
        sys.WriteSector("sdb", kPart, {b.begin() + kPart * 512, b.end()});
        sys.AddMount("8:17", "/media/card", "vfat", "/dev/sdb1");
        sys.probes[sys.Dev("sdb1")] = {"vfat", "FAT32", "CARD", "1234-ABCD"};
        sys.sizes["/media/card"] = {true, (kCard - kPart) * 512, 0};
        // The tree is built for the Deep search from the fake system's sources.
        BuildDriveTree(c, SearchKind::Deep, sys.Sources());
    }
    // Selects a tree item and keeps the view, whose range the tests pass back to OnNext.
    DriveItemId Select(DriveItemId item) {
        view = SelectDriveItem(c, item, s);
        return item;
    }
    // The first child of the first disk, which is sdb1.
    DriveItemId Partition() { return c.tree.Children(c.disks.at(0).item).at(0); }
    // The mounted volume's item, which is read through its disk.
    DriveItemId Volume() { return c.volumes.at(0).item; }

    test::FakeSystem sys;
    DriveContext c;
    CurrentSelection s;
    SelectionView view;
    Prompts selectionPrompts;
    ScriptedPrompts prompts;
};

// Each refusal shows one message and keeps the drive page. A group item gives MsgSelectDrive. Both
// "100" to "100" and an empty start give MsgEndNotAboveStart. An unknown file system gives
// MsgSelectFileSystem.
TEST_F(DeepFlowTest, NextRefusesGroupItemsEmptyRangesAndAnUnknownFileSystem) {
    DeepSearchFlow flow(c, s, selectionPrompts, prompts);
    Select(c.myComputer);
    EXPECT_EQ(flow.OnNext({}, "0", "10", FileSystemKind::Fat32),
              DeepSearchFlow::NextResult::Refused);
    Select(Partition());
    EXPECT_EQ(flow.OnNext(*view.range, "100", "100", FileSystemKind::Fat32),
              DeepSearchFlow::NextResult::Refused);
    EXPECT_EQ(flow.OnNext(*view.range, "", "100", FileSystemKind::Fat32),
              DeepSearchFlow::NextResult::Refused);
    EXPECT_EQ(flow.OnNext(*view.range, "0", "1", FileSystemKind::Unknown),
              DeepSearchFlow::NextResult::Refused);
    EXPECT_EQ(flow.State(), DeepFlowState::DriveChoice) << "the drive page stays";
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{MsgSelectDrive, MsgEndNotAboveStart,
                                                       MsgEndNotAboveStart, MsgSelectFileSystem}));
    // Once Next has gone through, a second Next is ignored with no message.
    EXPECT_EQ(flow.OnNext(*view.range, "0", "1", FileSystemKind::Fat32),
              DeepSearchFlow::NextResult::Ready);
    EXPECT_EQ(flow.OnNext(*view.range, "0", "1", FileSystemKind::Fat32),
              DeepSearchFlow::NextResult::Ignored)
        << "a second scan needs Back first";
}

// FAT12, FAT16, FAT32, NTFS and exFAT are accepted; None and Unknown are refused.
TEST_F(DeepFlowTest, NextTakesTheFileSystemsTheScanReadsAndRefusesTheOthers) {
    Select(Partition());
    const struct {
        FileSystemKind fileSystem;
        DeepSearchFlow::NextResult want;
    } cases[] = {
        {FileSystemKind::Fat12, DeepSearchFlow::NextResult::Ready},
        {FileSystemKind::Fat16, DeepSearchFlow::NextResult::Ready},
        {FileSystemKind::Fat32, DeepSearchFlow::NextResult::Ready},
        {FileSystemKind::Ntfs, DeepSearchFlow::NextResult::Ready},
        {FileSystemKind::Exfat, DeepSearchFlow::NextResult::Ready},
        {FileSystemKind::None, DeepSearchFlow::NextResult::Refused},
        {FileSystemKind::Unknown, DeepSearchFlow::NextResult::Refused},
    };
    // A fresh flow for each case, because a flow that went Ready ignores a second Next; this->c is
    // needed since the loop variable hides the fixture's DriveContext.
    for (const auto& c : cases) {
        DeepSearchFlow flow(this->c, s, selectionPrompts, prompts);
        EXPECT_EQ(flow.OnNext(*view.range, "0", "10", c.fileSystem), c.want) << c.fileSystem;
    }
}

// A partition's typed range is used unchanged, while the device opened is the whole disk sdb.
TEST_F(DeepFlowTest, APartitionIsScannedAsTypedAndItsDiskGoesIntoTheDriveTable) {
    DeepSearchFlow flow(c, s, selectionPrompts, prompts);
    Select(Partition());
    ASSERT_EQ(flow.OnNext(*view.range, "1000", "5000", FileSystemKind::Ntfs),
              DeepSearchFlow::NextResult::Ready);
    EXPECT_EQ(flow.Request().startSector, 1000u);
    EXPECT_EQ(flow.Request().endSector, 5000u);
    EXPECT_EQ(flow.Request().driveStartSector, kPart) << "NTFS cluster 0 at the partition start";
    EXPECT_EQ(flow.DevicePath(), sys.Dev("sdb"));
    EXPECT_EQ(flow.SearchRangeText(), "Search Range : 1000 to 5000");
    ASSERT_EQ(flow.DriveTable.rows.size(), 1u);
    // The row holds the disk number, part "1", then kPart and kCard twice.
    EXPECT_EQ(flow.DriveTable.rows[0].Cells(),
              (std::array<std::string, 6>{std::to_string(c.disks[0].info.Number), "1",
                                          std::to_string(kPart), std::to_string(kCard),
                                          std::to_string(kPart), std::to_string(kCard)}));
    // Back, then a second scan: its rows are appended after the first ones.
    EXPECT_EQ(flow.Press(DeepButton::Back), ButtonEffect::Done);
    ASSERT_EQ(flow.OnNext(*view.range, "0", "10", FileSystemKind::Fat16),
              DeepSearchFlow::NextResult::Ready);
    ASSERT_EQ(flow.DriveTable.rows.size(), 2u);
    EXPECT_EQ(flow.DriveTable.rows[1].Part, "2");
}

// Selecting the volume asks which scan to run; answer 0 cancels and answer 2 reads the volume
// through its disk.
TEST_F(DeepFlowTest, AVolumeReadThroughItsDiskScansTheTranslatedRange) {
    DeepSearchFlow flow(c, s, selectionPrompts, prompts);
    Select(Volume());
    ASSERT_TRUE(view.range);
    selectionPrompts.scanChoice = 0;
    EXPECT_EQ(flow.OnNext(*view.range, "1000", "5000", FileSystemKind::Fat32),
              DeepSearchFlow::NextResult::Cancelled);
    selectionPrompts.scanChoice = 2; // "Perform Physical Scan"
    ASSERT_EQ(flow.OnNext(*view.range, "1000", "5000", FileSystemKind::Fat32),
              DeepSearchFlow::NextResult::Ready);
    EXPECT_EQ(flow.DevicePath(), sys.Dev("sdb"));
    // The typed range moves onto the disk: 8192 + 1000 = 9192 to 8192 + 5000 = 13192.
    EXPECT_EQ(flow.Request().startSector, kPart + 1000);
    EXPECT_EQ(flow.Request().endSector, kPart + 5000);
    // The drive bounds run from the partition start to the disk's sector count.
    EXPECT_EQ(flow.DriveStartSector, kPart);
    EXPECT_EQ(flow.DriveEndSector, kCard);
    EXPECT_EQ(flow.DriveTable.rows.size(), 1u);
}

// Presses every button but Close from inside the scan (the inline worker reports its first
// sector) and records what each answered.
class PressingView : public DeepFlowView {
public:
    DeepSearchFlow* flow = nullptr;
    std::vector<ButtonEffect> effects;
    std::vector<DeepFlowState> states;
    void OnSector(std::uint64_t, std::uint64_t) override {
        // Only the first reported sector presses buttons; later sectors return at once.
        if (!effects.empty()) return;
        // Records the state seen from inside the scan, between the OnStateChanged entries.
        states.push_back(flow->State());
        for (DeepButton b : {DeepButton::Back, DeepButton::Save, DeepButton::SaveLog,
                             DeepButton::LoadLog, DeepButton::RefreshTree, DeepButton::Next})
            effects.push_back(flow->Press(b));
    }
    void OnStateChanged(DeepFlowState state) override { states.push_back(state); }
};

TEST_F(DeepFlowTest, ButtonsBackAndCloseAnswerByState) {
    PressingView pressing;
    DeepSearchFlow flow(c, s, selectionPrompts, prompts,
                        {.workers = WorkerMode::Inline, .view = &pressing});
    // The view needs the flow to press its buttons, so it is wired after the flow is built.
    pressing.flow = &flow;
    // Before a scan: nothing to save; a log may be loaded and the tree refreshed.
    struct Case {
        DeepButton button;
        ButtonEffect want;
    };
    // Before any scan, Save and SaveLog explain themselves and do nothing, LoadLog and RefreshTree
    // may go ahead, and Stop does nothing.
    for (const Case& k :
         {Case{DeepButton::Save, ButtonEffect::None}, Case{DeepButton::SaveLog, ButtonEffect::None},
          Case{DeepButton::LoadLog, ButtonEffect::Proceed},
          Case{DeepButton::RefreshTree, ButtonEffect::Proceed},
          Case{DeepButton::Stop, ButtonEffect::None}})
        EXPECT_EQ(flow.Press(k.button), k.want) << DeepButtonName(k.button);
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{MsgSaveBeforeScan, MsgSaveLogBeforeScan}));
    prompts.shown.clear();

    // The scan itself: the card's boot sector alone, with an empty root, gives nothing.
    Select(Partition());
    // SetPageEdits stores the page's range and file system for Next; the range covers kPart to
    // kPart + 4096, which starts at the volume's boot sector.
    flow.SetPageEdits(
        {*view.range, std::to_string(kPart), std::to_string(kPart + 4096), FileSystemKind::Fat32});
    // With the inline worker the whole scan, including the presses made from OnSector, runs before
    // Press returns.
    EXPECT_EQ(flow.Press(DeepButton::Next), ButtonEffect::Started);
    EXPECT_EQ(flow.State(), DeepFlowState::Results);
    EXPECT_EQ(flow.LastResult(), DeepScanResult::NothingFound);
    ASSERT_TRUE(flow.Search());
    // Two boot sectors are found in the scanned range.
    EXPECT_EQ(flow.Search()->fat.bootSectors.size(), 2u) << "the boot sector and its backup";
    EXPECT_EQ(flow.Search()->drives.rows, flow.DriveTable.rows) << "the log of the scan holds them";
    EXPECT_EQ(flow.InstructionText, InstructionResults);
    // During the scan every button but Stop answers with the scanning message.
    EXPECT_EQ(pressing.states,
              (std::vector<DeepFlowState>{DeepFlowState::Scanning, DeepFlowState::Scanning,
                                          DeepFlowState::Results}));
    // All six presses made during the scan did nothing.
    EXPECT_EQ(pressing.effects, std::vector<ButtonEffect>(6, ButtonEffect::None));
    // Five messages for six presses: Next made during the scan shows none.
    EXPECT_EQ(prompts.shown,
              (std::vector<std::string>{MsgStillScanningBack, MsgSaveWhileScanning,
                                        MsgSaveLogWhileScanning, MsgLoadLogWhileScanning,
                                        MsgRefreshRefused}));
    // After it: save and save the log; a log is loaded from the drive page only.
    prompts.shown.clear();
    // After the scan Save and SaveLog may go ahead; LoadLog explains that logs load from the drive
    // page, and Next waits for Back.
    EXPECT_EQ(flow.Press(DeepButton::Save), ButtonEffect::Proceed);
    EXPECT_EQ(flow.Press(DeepButton::SaveLog), ButtonEffect::Proceed);
    EXPECT_EQ(flow.Press(DeepButton::LoadLog), ButtonEffect::None);
    EXPECT_EQ(flow.Press(DeepButton::Next), ButtonEffect::None) << "a second scan needs Back";
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{MsgLoadLogAfterScan}));
    // Closing after a scan asks about the log first, then about exiting.
    prompts.shown.clear();
    // Yes to saving the log, then No to exiting, so Close returns None but remembers that the log
    // is wanted.
    prompts.yesNoAnswers = {true, false};
    EXPECT_EQ(flow.Press(DeepButton::Close), ButtonEffect::None);
    EXPECT_TRUE(flow.CloseWantsLog());
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{MsgAskSaveLogOnClose, MsgAskExit}));
    // Back: the results page empties and shows the drive page; pressed again it closes.
    EXPECT_EQ(flow.Press(DeepButton::Back), ButtonEffect::Done);
    EXPECT_EQ(flow.State(), DeepFlowState::DriveChoice);
    EXPECT_FALSE(flow.Search());
    EXPECT_EQ(flow.InstructionText, InstructionDrivePage);
    EXPECT_EQ(flow.Press(DeepButton::Back), ButtonEffect::CloseDialog);
}

TEST_F(DeepFlowTest, ALoadedLogShowsResultsAndClosingDoesNotOfferToSaveIt) {
    DeepSearchFlow flow(c, s, selectionPrompts, prompts, {.workers = WorkerMode::Inline});
    // Marking a log as loaded shows the results page without a scan.
    flow.MarkLogLoaded();
    EXPECT_EQ(flow.State(), DeepFlowState::Results);
    EXPECT_EQ(flow.Press(DeepButton::LoadLog), ButtonEffect::None);
    prompts.shown.clear();
    // Only the exit question is asked, so the single Yes exits the program and no log save is
    // wanted.
    prompts.yesNoAnswers = {true};
    EXPECT_EQ(flow.Press(DeepButton::Close), ButtonEffect::ExitProgram);
    EXPECT_FALSE(flow.CloseWantsLog());
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{MsgAskExit}));
}

// Records the pages, titles and the end of the log writer.
class LogView : public DeepFlowView {
public:
    std::vector<DeepFlowState> states;
    std::vector<std::string> titles;
    int saveEnded = 0;
    void OnStateChanged(DeepFlowState state) override { states.push_back(state); }
    void OnTitle(std::string_view text) override { titles.emplace_back(text); }
    void OnLogSaveEnded() override { ++saveEnded; }
};

// Save Log asks for the file on its worker and writes it; Load Log goes through LoadingLog (with
// the loading title) back to the results page; answering "save the log" Yes when closing writes
// it before the exit question, so a No there still leaves it written.
TEST_F(DeepFlowTest, LogsAreWrittenAndLoadedOnTheLogWorkers) {
    test::TempDir dir;
    const std::filesystem::path saved = dir / "card.VKD", onClose = dir / "close.VKD";
    // The save-path hook reads next when it is called, so changing next later sends the closing
    // save to another file.
    std::filesystem::path next = saved;
    LogView logView;
    DeepSearchFlow flow(c, s, selectionPrompts, prompts,
                        {.workers = WorkerMode::Inline,
                         .view = &logView,
                         .chooseLoadPath = [&] { return std::optional(saved); },
                         .chooseSavePath = [&] { return std::optional(next); }});
    Select(Partition());
    flow.SetPageEdits(
        {*view.range, std::to_string(kPart), std::to_string(kPart + 4096), FileSystemKind::Fat32});
    ASSERT_EQ(flow.Press(DeepButton::Next), ButtonEffect::Started);
    const std::string scanned = flow.DevicePath();
    prompts.shown.clear();
    // The save runs on the inline log worker, so the file exists and the end has been reported by
    // the next lines.
    EXPECT_EQ(flow.SaveLog(), ButtonEffect::Started);
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{MsgLogSaved}));
    EXPECT_EQ(logView.saveEnded, 1);
    ASSERT_TRUE(std::filesystem::exists(saved));

    EXPECT_EQ(flow.Press(DeepButton::Back), ButtonEffect::Done);
    logView.states.clear();
    prompts.shown.clear();
    // Loading goes through LoadingLog to Results. The title is set to the loading text and then
    // cleared.
    EXPECT_EQ(flow.LoadLog(), ButtonEffect::Started);
    EXPECT_EQ(logView.states,
              (std::vector<DeepFlowState>{DeepFlowState::LoadingLog, DeepFlowState::Results}));
    EXPECT_EQ(logView.titles, (std::vector<std::string>{MsgLogLoadingTree, ""}));
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{MsgLogLoaded}));
    ASSERT_TRUE(flow.Search());
    // The loaded log restores the device the scan read.
    EXPECT_EQ(flow.DevicePath(), scanned) << "a loaded log is saved again from its drive";

    // Closing a loaded log asks only the exit question; after a scan it offers the log first.
    EXPECT_EQ(flow.Press(DeepButton::Back), ButtonEffect::Done);
    // Back then Next runs a new scan with the edits set earlier.
    ASSERT_EQ(flow.Press(DeepButton::Next), ButtonEffect::Started);
    next = onClose;
    prompts.shown.clear();
    // Yes to saving the log writes it before the exit question, so the No to exiting still leaves
    // the file written.
    prompts.yesNoAnswers = {true, false};
    EXPECT_EQ(flow.Press(DeepButton::Close), ButtonEffect::None);
    EXPECT_EQ(prompts.shown,
              (std::vector<std::string>{MsgAskSaveLogOnClose, MsgLogSaved, MsgAskExit}));
    EXPECT_TRUE(std::filesystem::exists(onClose));
}

TEST_F(DeepFlowTest, ADeviceThatCannotBeOpenedIsExplainedAndTheDrivePageStays) {
    // The open hook fails with EACCES and returns no source, so the scan cannot start.
    DeepSearchFlow flow(c, s, selectionPrompts, prompts,
                        {.workers = WorkerMode::Inline, .open = [](const std::string&, int& error) {
                             error = EACCES;
                             return std::unique_ptr<SectorSource>();
                         }});
    Select(Partition());
    flow.SetPageEdits({*view.range, "0", "100", FileSystemKind::Fat32});
    EXPECT_EQ(flow.Press(DeepButton::Next), ButtonEffect::None);
    EXPECT_EQ(flow.State(), DeepFlowState::DriveChoice);
    ASSERT_EQ(prompts.shown.size(), 1u);
    // The single message names the device that could not be opened.
    EXPECT_NE(prompts.shown[0].find(sys.Dev("sdb")), std::string::npos) << prompts.shown[0];
}

// The scan on its own thread: Stop and Back pressed from the test's thread while it runs.
class BlockingView : public DeepFlowView {
public:
    std::promise<void> reached;
    std::shared_future<void> release;
    bool first = true;
    void OnSector(std::uint64_t, std::uint64_t) override {
        if (!first) return;
        first = false;
        reached.set_value();
        release.wait();
    }
};

TEST_F(DeepFlowTest, ThreadedStopFromAnotherThreadEndsTheScanWithWhatItFound) {
    BlockingView blocking;
    std::promise<void> go;
    blocking.release = go.get_future().share();
    DeepSearchFlow flow(c, s, selectionPrompts, prompts,
                        {.workers = WorkerMode::Threaded, .view = &blocking});
    Select(Partition());
    // The range spans the whole card, so the scan is still running when it pauses at its first
    // sector.
    flow.SetPageEdits({*view.range, "0", std::to_string(kCard), FileSystemKind::Fat32});
    ASSERT_EQ(flow.Press(DeepButton::Next), ButtonEffect::Started);
    // Waits until the worker thread is inside the scan before pressing buttons.
    blocking.reached.get_future().wait();
    EXPECT_EQ(flow.State(), DeepFlowState::Scanning);
    // Back is refused while scanning and shows MsgStillScanningBack; Stop is accepted and starts
    // its own worker.
    EXPECT_EQ(flow.Press(DeepButton::Back), ButtonEffect::None);
    EXPECT_EQ(flow.Press(DeepButton::Stop), ButtonEffect::Started);
    // Releases the paused scan; Wait then blocks until the workers are done.
    go.set_value();
    flow.Wait();
    EXPECT_EQ(flow.State(), DeepFlowState::Results);
    EXPECT_EQ(flow.LastResult(), DeepScanResult::Stopped);
    ASSERT_TRUE(flow.Search());
    // The stopped scan still builds its tree, which holds only the "Root" node.
    EXPECT_EQ(flow.Search()->ctx.tree.TreeNodeCount(), 1u) << "\"Root\" is shown";
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{MsgStillScanningBack}));
}

// Drives the scan by hand: Next prepares the request, and the device is opened from the flow's
// path.
TEST_F(DeepFlowTest, StopEndsTheScanAndKeepsWhatWasFound) {
    DeepSearchFlow flow(c, s, selectionPrompts, prompts);
    Select(Partition());
    ASSERT_EQ(flow.OnNext(*view.range, "0", "8192", FileSystemKind::Fat32),
              DeepSearchFlow::NextResult::Ready);
    auto device = FileSectorSource::Open(flow.DevicePath());
    ASSERT_TRUE(device);
    // The stop is requested before RunScan starts, so the scan ends as Stopped at once.
    flow.RequestStop();
    EXPECT_EQ(flow.RunScan(*device, NullObserver()), DeepScanResult::Stopped);
    ASSERT_TRUE(flow.search);
    EXPECT_EQ(flow.search->ctx.tree.TreeNodeCount(), 1u) << "\"Root\" is shown";
}

} // namespace
} // namespace vos
