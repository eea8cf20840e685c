// The Basic search flow driven like the dialog: buttons pressed in each state with scripted
// answers, real scans of the sample card image, a stop in the middle of a scan, log loading with
// every outcome, saving, opening, and the Back and Close questions.
#include "engine/flows/basic_search_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

#include "basic/fixtures.h"
#include "engine/flows/partition_search_flow.h"
#include "engine/output/save_destination.h"
#include "engine/partitions/lost_partition_search.h"
#include "engine/recovery/file_system_readers.h"
#include "engine/text/basic_messages.h"
#include "engine/text/log_messages.h"
#include "engine/text/save_messages.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

// A log whose outcomes the test chooses; it remembers what it was asked to do.
class FakeLog : public RecoveryLogOperations {
public:
    // ChooseSavePath returns this path; resetting it to nullopt makes the flow behave as if no
    // file was chosen.
    std::optional<std::filesystem::path> savePath = std::filesystem::path("card.VKD");
    // ChooseLoadPath returns this path; the load tests reset it to play a cancelled file choice,
    // or set a long path to check how the message names it.
    std::optional<std::filesystem::path> loadPath = std::filesystem::path("card.VKD");
    // When false, SaveLog writes saveError into the flow's error string and reports failure, so
    // the flow's own error display can be checked word for word.
    bool saveOk = true;
    std::string saveError = "No space left on device";
    // Counts every SaveLog call, failed ones included; the Close cases compare it with how many
    // times the log question led to a write.
    int saves = 0;
    // Any value other than Loaded is returned at once, before anything is placed in the output
    // log.
    LogLoadResult loadResult = LogLoadResult::Loaded;
    // Set by Harness to the first image path, so the fake log reopens the same card the drive tree
    // lists.
    std::string devicePath;
    // Runs at the very start of LoadLog, while the flow is still loading; tests use it to press
    // buttons in the LoadingLog state.
    std::function<void()> duringLoad;

    std::optional<std::filesystem::path> ChooseSavePath() override { return savePath; }
    std::optional<std::filesystem::path> ChooseLoadPath() override { return loadPath; }
    bool SaveLog(const std::filesystem::path&, const DriveContext&, const CurrentSelection&,
                 const SearchContext&, std::string& error) override {
        ++saves;
        if (!saveOk) error = saveError;
        return saveOk;
    }
    LogLoadResult LoadLog(const std::filesystem::path&, const DriveContext&, UserPrompts&,
                          const SourceOpener& open, LoadedRecoveryLog& out) override {
        // Runs before the outcome check, so the hook fires for every scripted result, not only for
        // Loaded.
        if (duringLoad) duringLoad();
        if (loadResult != LogLoadResult::Loaded) return loadResult;
        // One folder under "Root" of the sample card's partition.
        int error = 0;
        // The placed log describes the sample card's partition from 2048 to 32768, the same range
        // a scan of it reports.
        out.devicePath = devicePath;
        out.doc.selectionKind = KindPartition;
        out.doc.fileSystem = "FAT16";
        out.doc.startSector = 2048;
        out.doc.endSector = 32768;
        // Opened through the flow's own opener, so a source that cannot be opened turns into
        // DeviceUnreadable just as a real log load would.
        out.device = open(devicePath, error);
        if (!out.device) return LogLoadResult::DeviceUnreadable;
        out.context = std::make_unique<SearchContext>(
            *out.device, PartitionSelection{FileSystemKind::Fat16, 2048, 32768},
            MakeFileSystemReader);
        // The root must exist before the folder is added; the load test then expects the root
        // listing to show exactly this one folder, "1 Folders, 0 Files".
        out.context->tree.EnsureRoot();
        out.context->tree.AddFolderNode(NoTreeNode, "DCIM", 3, 0, 0, 0, 0, 0);
        return LogLoadResult::Loaded;
    }
};

// Records what the flow shows; runs `onSector` once, on the scan's n-th sector report.
class RecordingView : public BasicFlowView {
public:
    // Every state the flow reports, in order; tests compare the whole sequence, so an extra or
    // missing transition fails them.
    std::vector<BasicFlowState> states;
    std::vector<std::string> titles;
    std::vector<std::uint64_t> sectors;
    std::vector<std::string> statuses;
    std::function<void()> onSector;
    // One-based count of sector reports after which onSector fires; with the default of 1 it fires
    // on the first report.
    std::size_t pressAt = 1;
    // Keeps onSector to a single call even though later reports also satisfy the count check.
    bool pressed = false;

    void OnStateChanged(BasicFlowState s) override { states.push_back(s); }
    void OnTitle(std::string_view t) override { titles.emplace_back(t); }
    void OnStatus(std::string_view t) override { statuses.emplace_back(t); }
    // The second argument (the total) is not recorded; only the current sector of each report is
    // kept.
    void OnSector(std::uint64_t current, std::uint64_t) override {
        sectors.push_back(current);
        if (onSector && !pressed && sectors.size() >= pressAt) {
            pressed = true;
            onSector();
        }
    }
};

struct Harness {
    // By default the harness lists only the sample card, runs work inline, lets the automatic
    // partition search run and starts the flow; start=false lets a test install view hooks before
    // Start does any work.
    explicit Harness(std::vector<std::string> images = {SampleCard()},
                     WorkerMode mode = WorkerMode::Inline, bool automatic = true,
                     bool start = true) {
        // An empty image list leaves the fake log with an empty device path.
        log.devicePath = images.empty() ? "" : images.front();
        BasicFlowOptions options;
        // Real disks are kept out of the tree, so the only physical drive is the first image and
        // Disk() is deterministic.
        options.sources.listRealDisks = false;
        options.sources.images = std::move(images);
        options.workers = mode;
        options.view = &view;
        options.log = &log;
        options.automaticPartitionSearch = automatic;
        // The lambda reads destination when the flow asks for it, so a test can choose the folder
        // after the harness is built.
        options.chooseSaveDestination = [this]() { return destination; };
        options.temporaryCopies = &copies;
        // Records the path of each opened copy and reports success without launching anything.
        options.opener = [this](const std::string&, const std::string& path) {
            opened.push_back(path);
            return 0;
        };
        // Records where the flow would switch to the deep search; deepLog having a value is how
        // the load test recognises a switch.
        options.switchToDeep = [this](const std::filesystem::path& p) { deepLog = p; };
        flow = std::make_unique<BasicSearchFlow>(prompts, std::move(options));
        if (start) flow->Start();
    }
    static std::string SampleCard() {
        return test::FixtureImage("images/sample-card.img").string();
    }

    // The first disk under the physical drives group; at() throws if the tree listed none.
    DriveItemId Disk() { return flow->Drives().tree.Children(flow->Drives().physicalDrives).at(0); }
    DriveItemId FirstPartition() { return flow->Drives().tree.Children(Disk()).at(0); }
    // Selects the card's partition and runs a scan to its end.
    void ScanPartition() {
        flow->SelectDrive(FirstPartition());
        // A fatal assertion inside this void helper returns only from the helper, so the calling
        // test keeps running after a failed scan; tests call it before checks that also fail in
        // that case.
        ASSERT_EQ(flow->Next(), ButtonEffect::Started);
        // Waits until the started work has ended, so the state check below sees the finished scan
        // in threaded mode as well.
        flow->Wait();
        ASSERT_EQ(flow->State(), BasicFlowState::Results);
    }

    // Members are built in declaration order: dir must come before copies, whose folder lies
    // inside it, and flow comes last so it is destroyed first, before the view, log and prompts it
    // points to.
    test::TempDir dir;
    ScriptedPrompts prompts;
    FakeLog log;
    RecordingView view;
    // Copies of opened files go under dir/tmp and are removed with the temporary folder.
    TemporaryCopies copies{dir / "tmp"};
    std::optional<std::filesystem::path> destination;
    std::vector<std::string> opened;
    std::optional<std::filesystem::path> deepLog;
    std::unique_ptr<BasicSearchFlow> flow;
};

// ---------------------------------------------------------------------------------------------
// Every button in every state: the message it shows and what it does.

enum class Setup { DriveChoice, Scanning, LoadingLog, Results };

// One row of the button table: the state prepared, the button pressed, the effect it must return
// and every message or question it must show.
struct ButtonCase {
    Setup setup;
    BasicButton button;
    ButtonEffect effect;
    std::vector<std::string> shown; // messages and questions, in order
};

// Gives SCOPED_TRACE a readable name for the state of a failing row.
std::string Name(Setup s) {
    switch (s) {
    case Setup::DriveChoice:
        return "DriveChoice";
    case Setup::Scanning:
        return "Scanning";
    case Setup::LoadingLog:
        return "LoadingLog";
    case Setup::Results:
        return "Results";
    }
    // Reached only for a value outside the enumerators; the return keeps the function defined for
    // every input.
    return "";
}

TEST(BasicSearchFlow, EveryButtonInEveryStateAnswersAsTheDialogDoes) {
    using B = BasicButton;
    using E = ButtonEffect;
    // Buttons not listed for a state are not checked here; with every question answered No, Close
    // only asks and never exits.
    const std::vector<ButtonCase> cases = {
        {Setup::DriveChoice, B::Next, E::None, {MsgSelectDriveFirst}},
        {Setup::DriveChoice, B::Back, E::CloseDialog, {}},
        {Setup::DriveChoice, B::Stop, E::None, {}},
        {Setup::DriveChoice, B::Save, E::None, {MsgSaveNotAvailable}},
        {Setup::DriveChoice, B::SaveLog, E::None, {MsgSaveLogNotAvailable}},
        {Setup::DriveChoice, B::RefreshTree, E::Done, {}},
        {Setup::DriveChoice, B::SearchMorePartitions, E::None, {MsgSelectPhysicalDisk}},
        {Setup::DriveChoice, B::StopSearchingPartitions, E::None, {}},
        {Setup::DriveChoice, B::Close, E::None, {MsgAskExit}},

        {Setup::Scanning, B::Next, E::None, {}},
        {Setup::Scanning, B::Back, E::None, {MsgScanRunningBack}},
        {Setup::Scanning, B::Save, E::None, {MsgSaveWhileScanning}},
        {Setup::Scanning, B::SaveLog, E::None, {MsgSaveLogWhileScanning}},
        {Setup::Scanning, B::LoadLog, E::None, {MsgLoadLogWhileScanning}},
        {Setup::Scanning, B::RefreshTree, E::None, {MsgRefreshRefused}},
        {Setup::Scanning, B::SearchMorePartitions, E::None, {}},
        // A scan that runs: no offer to save a log, only the exit question (answered No).
        {Setup::Scanning, B::Close, E::None, {MsgAskExit}},

        {Setup::LoadingLog, B::Next, E::None, {}},
        {Setup::LoadingLog, B::Back, E::None, {MsgScanRunningBack}},
        {Setup::LoadingLog, B::Stop, E::None, {}},
        {Setup::LoadingLog, B::Save, E::None, {MsgSaveWhileScanning}},
        {Setup::LoadingLog, B::SaveLog, E::None, {MsgSaveLogWhileScanning}},
        {Setup::LoadingLog, B::LoadLog, E::None, {MsgLoadLogWhileScanning}},
        {Setup::LoadingLog, B::RefreshTree, E::None, {MsgRefreshRefused}},

        {Setup::Results, B::Next, E::None, {}},
        {Setup::Results, B::Stop, E::None, {}},
        {Setup::Results, B::Back, E::Done, {}},
        {Setup::Results, B::SaveLog, E::Started, {MsgLogSaved}},
        {Setup::Results, B::LoadLog, E::None, {MsgLoadLogNotNow}},
        {Setup::Results, B::RefreshTree, E::None, {MsgRefreshRefused}},
        {Setup::Results, B::SearchMorePartitions, E::None, {}},
        {Setup::Results, B::Close, E::None, {MsgAskSaveLogOnClose, MsgAskExit}},
    };
    // Each row gets a new Harness, so no button press or scan from an earlier row carries over.
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(Name(c.setup) + " / " + BasicButtonName(c.button));
        Harness h;
        // With the script empty, every yes/no question takes this fallback, so each question is
        // answered No.
        h.prompts.fallback = false; // every question answered No
        std::optional<ButtonEffect> effect;
        std::vector<std::string> shown;
        // Keeps only the messages this press added, by slicing the prompt record from its size
        // before the call; earlier messages, such as those from Start, are left out.
        const auto press = [&] {
            const std::size_t before = h.prompts.shown.size();
            effect = h.flow->Press(c.button);
            shown.assign(h.prompts.shown.begin() + static_cast<std::ptrdiff_t>(before),
                         h.prompts.shown.end());
        };
        // Scanning and LoadingLog press from inside a callback, because inline work runs to its
        // end before Next or LoadLog returns, so there is no other moment in those states.
        switch (c.setup) {
        case Setup::DriveChoice:
            press();
            break;
        case Setup::Scanning:
            // The press happens on the first sector report; ScanPartition then lets the scan
            // finish and expects Results, which also checks that the refused buttons did not stop
            // it.
            h.view.onSector = [&] {
                EXPECT_EQ(h.flow->State(), BasicFlowState::Scanning);
                press();
            };
            h.ScanPartition();
            break;
        case Setup::LoadingLog:
            // FakeLog calls this before it returns its result, while the flow reports LoadingLog.
            h.log.duringLoad = [&] {
                EXPECT_EQ(h.flow->State(), BasicFlowState::LoadingLog);
                press();
            };
            h.flow->LoadLog();
            break;
        case Setup::Results:
            // The scan's own messages are cleared before the press, so only the button's messages
            // are compared.
            h.ScanPartition();
            h.prompts.shown.clear();
            press();
            break;
        }
        // Fails the row when the hook never ran, for example when the scan reported no sector,
        // instead of comparing an empty effect.
        ASSERT_TRUE(effect.has_value()) << "the button was never pressed";
        EXPECT_EQ(*effect, c.effect);
        EXPECT_EQ(shown, c.shown);
    }
}

// ---------------------------------------------------------------------------------------------
// Next and the scan.

TEST(BasicSearchFlow, NextScansThePartitionAndShowsItsRootListing) {
    Harness h;
    h.flow->SelectDrive(h.FirstPartition());
    EXPECT_EQ(h.flow->Next(), ButtonEffect::Started);
    h.flow->Wait();
    // The streamed front() is evaluated only when the expectation fails, that is, only when the
    // record is not empty.
    EXPECT_TRUE(h.prompts.shown.empty()) << h.prompts.shown.front();
    EXPECT_EQ(h.flow->State(), BasicFlowState::Results);
    EXPECT_EQ(h.flow->ScanCount(), 1);
    EXPECT_EQ(h.flow->RangeText(), "Search Range : 2048 to 32768");
    EXPECT_EQ(h.flow->LastScan().result, BasicScanResult::Completed);
    // Exactly two transitions: no other state appears between the start and the end of an
    // uninterrupted scan.
    EXPECT_EQ(h.view.states,
              (std::vector<BasicFlowState>{BasicFlowState::Scanning, BasicFlowState::Results}));

    // The same tree as the scan run on its own.
    int error = 0;
    // Opens a second handle to the same image and runs the scan without the flow, over the same
    // partition range, to get the tree the flow should hold.
    auto image = OpenReadOnly(Harness::SampleCard(), error);
    ASSERT_TRUE(image);
    SearchContext direct(*image, {FileSystemKind::Fat16, 2048, 32768}, MakeFileSystemReader);
    RunBasicScan(direct, NullObserver());
    SearchContext* results = h.flow->Results();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->tree.NodeCount(), direct.tree.NodeCount());
    EXPECT_GE(results->tree.NodeCount(), 5u); // DCIM, Camera, Music, Documents, Old, orphans

    // "Root" is selected: its listing and counts label.
    EXPECT_EQ(h.flow->SelectedFolder(), results->tree.Root());
    FolderListing rootListing;
    FillFolderListing(direct, direct.tree.Root(), rootListing);
    EXPECT_EQ(h.flow->CountsText(), rootListing.CountsText());
    EXPECT_EQ(h.flow->Listing().Rows().size(), rootListing.Rows().size());
}

TEST(BasicSearchFlow, NextAsksAboutTheWholeDiskAndStaysWhenTheUserGoesBack) {
    // Answer 1 ("OK, Go Back") and -1 (the notice closed) must both leave the drive page with
    // nothing scanned.
    for (const int answer : {1, -1}) {
        Harness h;
        h.flow->SelectDrive(h.Disk());
        h.prompts.noticeAnswers = {answer}; // "OK, Go Back" or the notice closed
        EXPECT_EQ(h.flow->Next(), ButtonEffect::None);
        EXPECT_EQ(h.prompts.shown, std::vector<std::string>{MsgWholeDiskNotice});
        EXPECT_EQ(h.flow->State(), BasicFlowState::DriveChoice);
        EXPECT_EQ(h.flow->ScanCount(), 0);
    }
    Harness h;
    h.flow->SelectDrive(h.Disk());
    // Answer 0 starts the whole-disk scan; the selection then starts at sector 63 and the range
    // text begins with that sector.
    h.prompts.noticeAnswers = {0}; // "Search Entire Drive as a single Partition"
    EXPECT_EQ(h.flow->Next(), ButtonEffect::Started);
    h.flow->Wait();
    EXPECT_EQ(h.flow->State(), BasicFlowState::Results);
    EXPECT_EQ(h.flow->Selection().StartSector, 63u);
    EXPECT_EQ(h.flow->RangeText().rfind("Search Range : 63 to ", 0), 0u);
}

TEST(BasicSearchFlow, NextOnGroupItemsAsksForADrive) {
    Harness h;
    DriveContext& d = h.flow->Drives();
    // The three group items are not drives; each gets the same single message, and the record is
    // cleared before each one so they are checked one by one.
    for (DriveItemId group : {d.myComputer, d.physicalDrives, d.logicalDrives}) {
        h.prompts.shown.clear();
        h.flow->SelectDrive(group);
        EXPECT_EQ(h.flow->Next(), ButtonEffect::None);
        EXPECT_EQ(h.prompts.shown, std::vector<std::string>{MsgSelectDriveFirst});
    }
    EXPECT_EQ(h.flow->ScanCount(), 0);
}

// Built without Harness so the source opener can be replaced; automatic partition search is off so
// Start makes no extra reads.
TEST(BasicSearchFlow, ADeviceThatCannotBeOpenedIsExplainedAndNothingStarts) {
    BasicFlowOptions options;
    options.sources.listRealDisks = false;
    options.sources.images = {Harness::SampleCard()};
    options.workers = WorkerMode::Inline;
    options.automaticPartitionSearch = false;
    bool gone = false; // the card is pulled after the tree was built
    // Opens normally until gone is set, then fails with EACCES as a card taken out after the tree
    // was built would.
    options.sources.open = [&](const std::string& path,
                               int& error) -> std::unique_ptr<SectorSource> {
        if (gone) {
            error = EACCES;
            return nullptr;
        }
        return OpenReadOnly(path, error);
    };
    ScriptedPrompts prompts;
    BasicSearchFlow flow(prompts, std::move(options));
    flow.Start();
    const DriveItemId disk = flow.Drives().tree.Children(flow.Drives().physicalDrives).at(0);
    flow.SelectDrive(flow.Drives().tree.Children(disk).at(0));
    // Only Next's open fails: Start has already listed the card and its partition.
    gone = true;
    EXPECT_EQ(flow.Next(), ButtonEffect::None);
    ASSERT_EQ(prompts.shown.size(), 1u);
    // The one message names the failure and includes the system text for EACCES.
    EXPECT_NE(prompts.shown[0].find("Cannot open"), std::string::npos);
    EXPECT_NE(prompts.shown[0].find(std::strerror(EACCES)), std::string::npos);
    EXPECT_EQ(flow.State(), BasicFlowState::DriveChoice);
    EXPECT_EQ(flow.ScanCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Stop.

TEST(BasicSearchFlow, StopDuringAScanKeepsTheFoldersFoundAndScansNoFurther) {
    Harness h;
    std::size_t sectorsAtStop = 0;
    // Stops on the second sector report, so at least one sector has already been read when Stop
    // arrives.
    h.view.pressAt = 2;
    h.view.onSector = [&] {
        sectorsAtStop = h.view.sectors.size();
        // The first Stop starts stopping and the state changes at once; the second Stop, while
        // stopping, has no effect.
        EXPECT_EQ(h.flow->Stop(), ButtonEffect::Started);
        EXPECT_EQ(h.flow->State(), BasicFlowState::Stopping);
        EXPECT_EQ(h.flow->Stop(), ButtonEffect::None); // already stopping
    };
    h.ScanPartition();
    EXPECT_EQ(h.flow->LastScan().result, BasicScanResult::Stopped);
    // The report count stays where it was at the stop, so no sector is read after it.
    EXPECT_EQ(h.view.sectors.size(), sectorsAtStop); // nothing read after the stop
    EXPECT_EQ(h.view.states,
              (std::vector<BasicFlowState>{BasicFlowState::Scanning, BasicFlowState::Stopping,
                                           BasicFlowState::Results}));
    // The title shown while stopping appears somewhere among the titles, whatever came before or
    // after it.
    EXPECT_NE(std::find(h.view.titles.begin(), h.view.titles.end(), TitleStopping),
              h.view.titles.end());
    ASSERT_NE(h.flow->Results(), nullptr);
    EXPECT_NE(h.flow->Results()->tree.Root(), NoTreeNode);
    // A stopped scan still ends on Results with Root selected, and no message is shown.
    EXPECT_EQ(h.flow->SelectedFolder(), h.flow->Results()->tree.Root());
    EXPECT_TRUE(h.prompts.shown.empty());
}

TEST(BasicSearchFlow, ThreadedScanStopsFromAnotherThreadAndEndsWithResults) {
    // Three rounds give the threaded race between the scan and Stop more than one chance to land
    // at different points.
    for (int round = 0; round < 3; ++round) {
        Harness h({Harness::SampleCard()}, WorkerMode::Threaded);
        // The automatic partition search may run on a worker; waiting first keeps it from
        // overlapping the scan.
        h.flow->Wait(); // the tree's automatic search, if any
        h.flow->SelectDrive(h.FirstPartition());
        ASSERT_EQ(h.flow->Next(), ButtonEffect::Started);
        // Stop may arrive after the scan has already ended; either way the flow must end on
        // Results with a tree and counts.
        h.flow->Stop(); // may come after the scan ended: then it does nothing
        h.flow->Wait();
        EXPECT_EQ(h.flow->State(), BasicFlowState::Results);
        ASSERT_NE(h.flow->Results(), nullptr);
        EXPECT_NE(h.flow->Results()->tree.Root(), NoTreeNode);
        EXPECT_FALSE(h.flow->CountsText().empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Back and Close.

TEST(BasicSearchFlow, BackAfterResultsEmptiesThemAndASecondBackClosesTheDialog) {
    Harness h;
    h.ScanPartition();
    // Saving first shows that Back also clears the saved mark, so Close would offer the log again.
    h.flow->SaveLog();
    ASSERT_TRUE(h.flow->LogSaved());
    EXPECT_EQ(h.flow->Back(), ButtonEffect::Done);
    EXPECT_EQ(h.flow->State(), BasicFlowState::DriveChoice);
    EXPECT_EQ(h.flow->ScanCount(), 0);
    EXPECT_FALSE(h.flow->LogSaved());
    EXPECT_EQ(h.flow->Results(), nullptr);
    EXPECT_TRUE(h.flow->Listing().Rows().empty());
    EXPECT_EQ(h.flow->CountsText(), "");
    // Back empties the results and puts the selection back on My Computer.
    EXPECT_EQ(h.flow->Selection().SelectionKind, KindMyComputer);
    // A second Back on the drive page closes the dialog.
    EXPECT_EQ(h.flow->Back(), ButtonEffect::CloseDialog);
    // Load Log works again at the drive choice.
    EXPECT_EQ(h.flow->LoadLog(), ButtonEffect::Started);
}

TEST(BasicSearchFlow, CloseOffersTheLogOnlyWhileItIsUnsaved) {
    // One Close scenario: whether a scan ran, whether the log was saved before, whether the next
    // write succeeds, the yes/no answers in order, the expected effect, messages and write count.
    struct CloseCase {
        const char* name;
        bool scan, saveFirst, saveOk;
        std::vector<bool> answers;
        ButtonEffect effect;
        std::vector<std::string> shown;
        int saves;
    };
    // Answers are taken in order: the first goes to the log question when it is asked, the next to
    // the exit question. In the failing-write case, Yes to the log leads to one failed write, its
    // error text, then No to exit and no effect.
    const std::vector<CloseCase> cases = {
        {"no results: exit only",
         false,
         false,
         true,
         {true},
         ButtonEffect::ExitProgram,
         {MsgAskExit},
         0},
        {"unsaved, log declined, exit",
         true,
         false,
         true,
         {false, true},
         ButtonEffect::ExitProgram,
         {MsgAskSaveLogOnClose, MsgAskExit},
         0},
        {"unsaved, log saved, stay",
         true,
         false,
         true,
         {true, false},
         ButtonEffect::None,
         {MsgAskSaveLogOnClose, MsgLogSaved, MsgAskExit},
         1},
        {"unsaved, log write fails",
         true,
         false,
         false,
         {true, false},
         ButtonEffect::None,
         {MsgAskSaveLogOnClose, "No space left on device", MsgAskExit},
         1},
        {"saved already: exit only",
         true,
         true,
         true,
         {true},
         ButtonEffect::ExitProgram,
         {MsgAskExit},
         1},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.scan) h.ScanPartition();
        if (c.saveFirst) h.flow->SaveLog();
        // Set after the optional first save, so only writes made by Close see a failing log.
        h.log.saveOk = c.saveOk;
        // Messages from the scan and the first save are cleared, so only Close's messages are
        // compared.
        h.prompts.shown.clear();
        h.prompts.yesNoAnswers = c.answers;
        EXPECT_EQ(h.flow->Close(), c.effect);
        EXPECT_EQ(h.prompts.shown, c.shown);
        EXPECT_EQ(h.log.saves, c.saves);
        EXPECT_EQ(h.flow->LogSaved(), c.saves > 0 && c.saveOk); // a failed write is not a saved log
    }
}

TEST(BasicSearchFlow, ThreadedCloseDuringAScanStopsItAfterTheExitQuestion) {
    // Threaded, so the scan may still be running or may already have ended when Close is pressed.
    Harness h({Harness::SampleCard()}, WorkerMode::Threaded);
    h.flow->Wait();
    h.flow->SelectDrive(h.FirstPartition());
    ASSERT_EQ(h.flow->Next(), ButtonEffect::Started);
    h.prompts.yesNoAnswers = {true};
    // Yes is the fallback, so whichever of the two questions comes, the exit question is answered
    // Yes.
    h.prompts.fallback = true; // the log question may come first when the scan already ended
    EXPECT_EQ(h.flow->Close(), ButtonEffect::ExitProgram);
    // Either the scan had ended (then the log question comes first and takes the answer) or it
    // was stopped; in both cases nothing runs any more.
    EXPECT_NE(h.flow->State(), BasicFlowState::Scanning);
    EXPECT_NE(h.flow->State(), BasicFlowState::Stopping);
}

// ---------------------------------------------------------------------------------------------
// Loading a log.

TEST(BasicSearchFlow, LogLoadOutcomesChooseThePage) {
    // One load outcome: the scripted result, whether a file was chosen, the start of the flow's
    // own message, the page it ends on and whether it switches to the deep search.
    struct LoadCase {
        const char* name;
        LogLoadResult result;
        bool hasPath;
        std::string shownStart; // what the flow itself says, if anything
        BasicFlowState state;
        bool switched;
    };
    // Only two outcomes produce a message from the flow itself; the other failures may have been
    // reported by the log, so the flow adds nothing.
    const std::vector<LoadCase> cases = {
        {"loaded", LogLoadResult::Loaded, true, "", BasicFlowState::Results, false},
        {"no file chosen", LogLoadResult::Loaded, false, "", BasicFlowState::DriveChoice, false},
        {"file unreadable", LogLoadResult::CannotOpen, true,
         "Cannot read the recovery log card.VKD", BasicFlowState::DriveChoice, false},
        {"drive unreadable", LogLoadResult::DeviceUnreadable, true, "Cannot open",
         BasicFlowState::DriveChoice, false},
        {"not a log", LogLoadResult::Invalid, true, "", BasicFlowState::DriveChoice, false},
        {"media moved", LogLoadResult::MediaMoved, true, "", BasicFlowState::DriveChoice, false},
        {"question declined", LogLoadResult::Declined, true, "", BasicFlowState::DriveChoice,
         false},
        {"deep log, switch", LogLoadResult::OtherMode, true, "", BasicFlowState::DriveChoice, true},
        {"corrupt, nothing placed", LogLoadResult::Corrupt, true, "", BasicFlowState::DriveChoice,
         false},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.log.loadResult = c.result;
        // With no file chosen the fake never returns a log, and the flow must stay on the drive
        // page.
        if (!c.hasPath) h.log.loadPath.reset();
        // LoadLog reports Started even when the choice is then cancelled or the load fails.
        EXPECT_EQ(h.flow->LoadLog(), ButtonEffect::Started);
        h.flow->Wait();
        if (c.shownStart.empty()) {
            EXPECT_TRUE(h.prompts.shown.empty());
        } else {
            ASSERT_EQ(h.prompts.shown.size(), 1u);
            // rfind with position 0 returning 0 is a prefix test: the message must begin with the
            // expected text.
            EXPECT_EQ(h.prompts.shown[0].rfind(c.shownStart, 0), 0u) << h.prompts.shown[0];
        }
        EXPECT_EQ(h.flow->State(), c.state);
        EXPECT_EQ(h.deepLog.has_value(), c.switched);
        const bool results = c.state == BasicFlowState::Results;
        // A loaded log counts as one scan, just like a finished Next, and the same count is zero
        // for every failure.
        EXPECT_EQ(h.flow->ScanCount(), results ? 1 : 0);
        EXPECT_EQ(h.flow->Results() != nullptr, results);
        if (results) {
            EXPECT_EQ(h.flow->Listing().Rows().size(), 1u); // the folder the log placed
            EXPECT_EQ(h.flow->CountsText(), "1 Folders, 0 Files");
            // The selection takes its device path from the loaded log, which is the sample card's
            // path.
            EXPECT_EQ(h.flow->Selection().CurrentDevicePath, Harness::SampleCard());
            // As after a scan: Load Log is refused until Back.
            h.prompts.shown.clear();
            EXPECT_EQ(h.flow->LoadLog(), ButtonEffect::None);
            EXPECT_EQ(h.prompts.shown, std::vector<std::string>{MsgLoadLogNotNow});
        }
    }
}

// A log deep in a folder tree (paths reach 4,096 bytes) is named whole in the message, with the
// advice after it: the text is never cut at a fixed length.
TEST(BasicSearchFlow, UnreadableLogWithALongPathIsNamedWhole) {
    Harness h;
    // About three thousand characters of directory name, so any cut at a fixed length would lose
    // the file name or the advice.
    const std::string path = "/media/" + std::string(3000, 'd') + "/card.VKD";
    h.log.loadResult = LogLoadResult::CannotOpen;
    h.log.loadPath = path;
    EXPECT_EQ(h.flow->LoadLog(), ButtonEffect::Started);
    h.flow->Wait();
    ASSERT_EQ(h.prompts.shown.size(), 1u);
    const std::string& shown = h.prompts.shown[0];
    EXPECT_NE(shown.find(path), std::string::npos);
    // On failure the tail of the message is printed, which is where a cut would show.
    EXPECT_TRUE(shown.ends_with("that you may read it.")) << shown.substr(shown.size() - 60);
}

// The engine's own log: a scan saved, Back, and loaded again gives the same tree; a file that is
// not a log, and a log cut short, are refused with their messages.
TEST(BasicSearchFlow, ALogSavedAfterAScanLoadsBackTheSameResults) {
    // Uses the engine's real log with a temporary file instead of FakeLog, so the saved bytes can
    // be read back, damaged and loaded again.
    test::TempDir dir;
    std::filesystem::path savePath = dir / "card.VKD";
    std::filesystem::path loadPath = savePath;
    // The lambdas capture the paths by reference; changing loadPath later points the next load at
    // another file.
    EngineRecoveryLog log([&] { return std::optional(savePath); },
                          [&] { return std::optional(loadPath); });
    BasicFlowOptions options;
    options.sources.listRealDisks = false;
    options.sources.images = {Harness::SampleCard()};
    options.workers = WorkerMode::Inline;
    options.log = &log;
    ScriptedPrompts prompts;
    BasicSearchFlow flow(prompts, std::move(options));
    flow.Start();
    const DriveItemId disk = flow.Drives().tree.Children(flow.Drives().physicalDrives).at(0);
    flow.SelectDrive(flow.Drives().tree.Children(disk).at(0));
    // Inline mode: the scan has finished when Next returns, so its results can be read without
    // Wait.
    ASSERT_EQ(flow.Next(), ButtonEffect::Started);
    // Node count and counts label are kept to compare with the tree rebuilt from the log.
    const std::uint64_t folders = flow.Results()->tree.NodeCount();
    const std::string counts = flow.CountsText();
    ASSERT_EQ(flow.SaveLog(), ButtonEffect::Started);
    EXPECT_EQ(prompts.shown, std::vector<std::string>{MsgLogSaved});
    EXPECT_TRUE(flow.LogSaved());
    ASSERT_EQ(flow.Back(), ButtonEffect::Done);

    prompts.shown.clear();
    // Back has returned the flow to the drive page, where Load Log is allowed again.
    ASSERT_EQ(flow.LoadLog(), ButtonEffect::Started);
    EXPECT_EQ(prompts.shown, std::vector<std::string>{MsgLogLoaded});
    ASSERT_EQ(flow.State(), BasicFlowState::Results);
    EXPECT_EQ(flow.Results()->tree.NodeCount(), folders);
    EXPECT_EQ(flow.CountsText(), counts);
    EXPECT_EQ(flow.ScanCount(), 1);
    EXPECT_FALSE(flow.LogSaved()); // closing offers to save it, as after a scan
    ASSERT_EQ(flow.Back(), ButtonEffect::Done);

    // Not a log.
    loadPath = dir / "not-a-log.VKD";
    // A file of 64 bytes that are all 'x' and do not form a log.
    test::WriteFile(loadPath, std::vector<std::uint8_t>(64, 'x'));
    prompts.shown.clear();
    flow.LoadLog();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{MsgLogInvalidSelectDrive});
    EXPECT_EQ(flow.State(), BasicFlowState::DriveChoice);
    EXPECT_EQ(flow.ScanCount(), 0);

    // A log cut short: the folders read before the cut stay, Back empties them.
    const std::vector<std::uint8_t> bytes = test::ReadFile(savePath);
    loadPath = dir / "cut.VKD";
    // Drops the last 60 bytes of the real log; the load keeps what it read before the cut and
    // reports the log as corrupted.
    test::WriteFile(loadPath, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 60));
    prompts.shown.clear();
    flow.LoadLog();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{MsgLogCorrupted});
    ASSERT_EQ(flow.State(), BasicFlowState::Results);
    EXPECT_GT(flow.Results()->tree.NodeCount(), 0u);
    // Some nodes are placed but fewer than the whole tree, so the partial result really lacks the
    // missing end.
    EXPECT_LT(flow.Results()->tree.NodeCount(), folders);
    EXPECT_EQ(flow.Back(), ButtonEffect::Done);
    EXPECT_EQ(flow.State(), BasicFlowState::DriveChoice);
    // Back empties the partial results and returns to the drive page; the next Back closes the
    // dialog.
    EXPECT_EQ(flow.Back(), ButtonEffect::CloseDialog);
}

// ---------------------------------------------------------------------------------------------
// Save, open, listings.

TEST(BasicSearchFlow, SaveWritesTheTreeBelowTheChosenFolder) {
    Harness h;
    h.ScanPartition();
    // The destination is chosen only after the scan, which the harness lambda allows.
    h.destination = h.dir / "out";
    h.prompts.noticeAnswers = {0}; // "Continue..."
    EXPECT_EQ(h.flow->Save(), ButtonEffect::Started);
    h.flow->Wait();
    // The information notice is the only question: the destination comes from the harness
    // callback, not from a prompt.
    ASSERT_EQ(h.prompts.shown.size(), 1u); // the information before the destination
    EXPECT_EQ(h.prompts.shown[0].rfind(MsgSaveInformation, 0), 0u);
    EXPECT_GT(h.flow->LastSave().filesSaved, 0u);
    EXPECT_EQ(h.flow->LastSave().filesFailed, 0u);
    EXPECT_TRUE(std::filesystem::is_directory(h.dir / "out" / "DCIM"));
    const SaveSummary& saved = h.flow->LastSave();
    ASSERT_GE(h.view.statuses.size(), 2u);
    // The next-to-last status is the totals line before saving and the last is the totals line
    // after, built from the same summary the flow reports.
    EXPECT_EQ(h.view.statuses.end()[-2], SaveTotalsBefore(saved.filesToSave, saved.foldersToSave));
    EXPECT_EQ(h.view.statuses.back(), SaveTotalsAfter(saved.filesSaved, saved.foldersSaved));
}

TEST(BasicSearchFlow, SaveOfMarkedItemsWritesOnlyThem) {
    Harness h;
    h.ScanPartition();
    // Looks for DCIM among Root's direct children and yields NoTreeNode when it is missing, which
    // the assertion below catches.
    const TreeHandle dcim = [&] {
        for (TreeHandle c :
             h.flow->Results()->tree.GetNode(h.flow->Results()->tree.Root())->children)
            if (h.flow->Results()->tree.GetNode(c)->text == "DCIM") return c;
        return NoTreeNode;
    }();
    ASSERT_NE(dcim, NoTreeNode);
    h.destination = h.dir / "marked";
    h.prompts.noticeAnswers = {0};
    SaveSelection marked;
    // Only DCIM is marked, so Music, also a folder of the card, must not be written.
    marked.folders = {dcim};
    EXPECT_EQ(h.flow->Save(marked), ButtonEffect::Started);
    EXPECT_TRUE(std::filesystem::is_directory(h.dir / "marked" / "DCIM"));
    EXPECT_FALSE(std::filesystem::exists(h.dir / "marked" / "Music"));
    EXPECT_GT(h.flow->LastSave().foldersSaved, 0u);
}

TEST(BasicSearchFlow, SaveRefusesUnusableDestinationsAndStopsWhenTheInformationIsClosed) {
    Harness h;
    h.ScanPartition();
    // The information closed without "Continue...": nothing is asked or written.
    h.prompts.shown.clear();
    // -1 closes the information without "Continue...", so Save returns before any destination is
    // used.
    h.prompts.noticeAnswers = {-1};
    h.destination = h.dir / "never";
    EXPECT_EQ(h.flow->Save(), ButtonEffect::None);
    EXPECT_FALSE(std::filesystem::exists(h.dir / "never"));
    // A file where the folder should be.
    test::WriteFile(h.dir / "a-file", {1, 2, 3});
    // An existing file and an empty path are both refused; the two messages are the information
    // and then the invalid-destination notice.
    for (const std::filesystem::path& bad : {h.dir / "a-file", std::filesystem::path()}) {
        h.prompts.shown.clear();
        h.prompts.noticeAnswers = {0};
        h.destination = bad;
        EXPECT_EQ(h.flow->Save(), ButtonEffect::None);
        ASSERT_EQ(h.prompts.shown.size(), 2u);
        EXPECT_EQ(h.prompts.shown[1], MsgSaveInvalidDestination);
    }
}

TEST(BasicSearchFlow, OpenAFolderRowListsItAndAFileRowHandsACopyToTheDesktop) {
    Harness h;
    h.ScanPartition();
    // Root's listing after the scan; the DCIM folder row is found by name and its index passed to
    // OpenRow.
    const auto& rows = h.flow->Listing().Rows();
    const auto dcim = std::find_if(rows.begin(), rows.end(), [](const ListingRow& r) {
        return r.isFolder && r.Name == "DCIM";
    });
    ASSERT_NE(dcim, rows.end());
    ASSERT_TRUE(h.flow->OpenRow(static_cast<std::size_t>(dcim - rows.begin())));
    const SearchContext* results = h.flow->Results();
    ASSERT_NE(results->tree.GetNode(h.flow->SelectedFolder()), nullptr);
    EXPECT_EQ(results->tree.GetNode(h.flow->SelectedFolder())->text, "DCIM");
    // Opening a folder row selects that folder and refreshes the counts label from its listing.
    EXPECT_EQ(h.flow->CountsText(), h.flow->Listing().CountsText());

    // The first file with content anywhere below: opening it makes JXN0.<ext>.
    std::function<bool(TreeHandle)> findFile = [&](TreeHandle node) {
        h.flow->SelectFolder(node);
        const auto& list = h.flow->Listing().Rows();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!list[i].isFolder && list[i].sizeBytes > 0 && !list[i].deleted) {
                // Copied so its name and size stay usable after OpenRow, which may change the
                // listing.
                const ListingRow row = list[i];
                EXPECT_TRUE(h.flow->OpenRow(i));
                EXPECT_EQ(h.opened.size(), 1u);
                const std::filesystem::path copy =
                    h.copies.Folder() / TemporaryCopies::CopyName(0, row.Name);
                EXPECT_EQ(h.opened.at(0), copy.string());
                EXPECT_EQ(std::filesystem::file_size(copy), row.sizeBytes);
                return true;
            }
        for (TreeHandle child : h.flow->Results()->tree.GetNode(node)->children)
            if (findFile(child)) return true;
        return false;
    };
    EXPECT_TRUE(findFile(results->tree.Root()));
    EXPECT_TRUE(h.prompts.shown.empty());
    // An index beyond the listing is refused without showing a message.
    EXPECT_FALSE(h.flow->OpenRow(100000)); // no such row
}

// ---------------------------------------------------------------------------------------------
// Lost partition search.

TEST(BasicSearchFlow, SearchMorePartitionsOnTheSelectedDiskReportsWhatItFound) {
    Harness h;
    h.flow->SelectDrive(h.Disk());
    // -1 cancels the mode question, so nothing starts and only that question was shown.
    h.prompts.noticeAnswers = {-1}; // the mode dialog cancelled
    EXPECT_EQ(h.flow->SearchMorePartitions(), ButtonEffect::None);
    h.prompts.shown.clear();
    h.prompts.noticeAnswers = {0}; // Standard Mode
    EXPECT_EQ(h.flow->SearchMorePartitions(), ButtonEffect::Started);
    // Two messages: the mode question and the search report.
    ASSERT_EQ(h.prompts.shown.size(), 2u);
    EXPECT_EQ(h.prompts.shown[0].rfind(MsgSearchModeQuestion, 0), 0u);
    // The card's partition starts at sector 2048, off the track boundaries Standard mode reads.
    EXPECT_EQ(h.prompts.shown[1].rfind("No more partitions found in selected Disk", 0), 0u);
    // Completion selected the disk's first partition: Next scans it.
    EXPECT_EQ(h.flow->Selection().SelectionKind, KindPartition);
    EXPECT_EQ(h.flow->Next(), ButtonEffect::Started);
    EXPECT_EQ(h.flow->State(), BasicFlowState::Results);
}

TEST(BasicSearchFlow, ADiskWithoutPartitionsIsSearchedWhenTheTreeIsBuilt) {
    test::TempDir dir;
    const auto blank = dir / "blank.img";
    // An empty file grown by resize_file reads as zeros: 40000 sectors of 512 bytes, with no
    // partition table.
    test::WriteFile(blank, {});
    std::filesystem::resize_file(blank, 40000 * 512); // two cylinders of 255 x 63, all zeros
    {
        // start=false so the hook is in place before Start, which runs the automatic search inline
        // while building the tree.
        Harness h({blank.string()}, WorkerMode::Inline, /*automatic=*/true, /*start=*/false);
        // While the search runs, the drive page does not act.
        std::optional<ButtonEffect> next, loadLog, refresh;
        // Runs on the search's first sector report; Next, Load Log and Refresh must all be refused
        // while it runs.
        h.view.onSector = [&] {
            h.flow->SelectDrive(h.flow->Drives().myComputer);
            next = h.flow->Next();
            loadLog = h.flow->LoadLog();
            refresh = h.flow->RefreshTree();
        };
        h.flow->Start();
        ASSERT_TRUE(next.has_value()) << "the search reported no sector";
        EXPECT_EQ(*next, ButtonEffect::None);
        EXPECT_EQ(*loadLog, ButtonEffect::None);
        EXPECT_EQ(*refresh, ButtonEffect::None);
        // The search report is the only message the flow showed.
        ASSERT_EQ(h.prompts.shown.size(), 1u);
        EXPECT_EQ(h.prompts.shown[0].rfind("No more partitions found in selected Disk", 0), 0u);
        // The whole disk became its one partition, which can be scanned (nothing found).
        EXPECT_EQ(h.flow->Drives().tree.Children(h.Disk()).size(), 1u);
    }
    // With the automatic search off, the blank disk keeps no partitions and nothing is shown.
    Harness quiet({blank.string()}, WorkerMode::Inline, /*automatic=*/false);
    EXPECT_TRUE(quiet.prompts.shown.empty());
    EXPECT_TRUE(quiet.flow->Drives().tree.Children(quiet.Disk()).empty());
}

TEST(BasicSearchFlow, ListingIsRefusedWhileAScanRuns) {
    Harness h;
    bool listed = true;
    // Records whether selecting a folder was accepted during the scan's first sector report.
    h.view.onSector = [&] { listed = h.flow->SelectFolder(1); };
    h.ScanPartition();
    EXPECT_FALSE(listed);
    // Once the scan has ended, selecting Root succeeds.
    EXPECT_TRUE(h.flow->SelectFolder(h.flow->Results()->tree.Root()));
}

} // namespace
} // namespace vos

namespace vos {
namespace {

// A disk with no partition table and no boot record where a whole-disk NTFS scan starts: the
// scan hands over to the lost partition search, which finds the NTFS partition one cylinder in,
// and the scan reads that partition instead.
TEST(BasicSearchFlow, AnNtfsScanWithoutABootRecordSearchesForThePartitionFirst) {
    test::TempDir dir;
    const auto ntfsImage = test::UnpackBasicFixture(dir, "ntfs");
    const std::vector<std::uint8_t> ntfs = test::ReadFile(ntfsImage);
    // With 255 heads and 63 sectors per track, cylinder 1 head 1 begins at (1 × 255 + 1) × 63 =
    // 16128.
    constexpr std::uint64_t PartitionStart = (1 * 255 + 1) * 63; // cylinder 1, head 1
    // Large enough that the whole disk is taken for NTFS; sparse, so it costs no space.
    const auto disk = dir / "disk.img";
    {
        // Writes the NTFS image at byte 16128 × 512 = 8257536; the block closes the stream so the
        // data is flushed before the resize.
        std::ofstream out(disk, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(PartitionStart * 512));
        out.write(reinterpret_cast<const char*>(ntfs.data()),
                  static_cast<std::streamsize>(ntfs.size()));
    }
    // Extends the file to 36 GiB (36 << 30 bytes); the part never written reads as zeros.
    std::filesystem::resize_file(disk, 36ULL << 30);

    // With the automatic search off the disk lists no partitions, so only the whole-disk scan can
    // find the NTFS one.
    Harness h({disk.string()}, WorkerMode::Inline, /*automatic=*/false);
    ASSERT_TRUE(h.flow->Drives().tree.Children(h.Disk()).empty());
    h.flow->SelectDrive(h.Disk());
    h.prompts.noticeAnswers = {0}; // the whole drive as one partition
    ASSERT_EQ(h.flow->Next(), ButtonEffect::Started);
    EXPECT_EQ(h.flow->State(), BasicFlowState::Results);
    EXPECT_EQ(h.flow->Selection().CurrentFileSystem, FileSystemKind::Ntfs);
    // The selection and the results both move to the found partition's start, not the disk's.
    EXPECT_EQ(h.flow->Selection().StartSector, PartitionStart);
    ASSERT_NE(h.flow->Results(), nullptr);
    EXPECT_EQ(h.flow->Results()->selection.startSector, PartitionStart);

    int error = 0;
    auto image = OpenReadOnly(ntfsImage.string(), error);
    ASSERT_TRUE(image);
    // The reference scan covers the NTFS image alone, from sector 0 to its last sector, size / 512
    // - 1.
    SearchContext direct(*image, {FileSystemKind::Ntfs, 0, ntfs.size() / 512 - 1},
                         MakeFileSystemReader);
    RunBasicScan(direct, NullObserver());
    EXPECT_GT(direct.tree.NodeCount(), 0u);
    // The flow's tree from the large disk must match the tree from the image read on its own.
    EXPECT_EQ(h.flow->Results()->tree.NodeCount(), direct.tree.NodeCount());
    EXPECT_EQ(h.flow->Listing().Rows().size() > 0, true);
}

} // namespace
} // namespace vos
