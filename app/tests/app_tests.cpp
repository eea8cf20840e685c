// Wiring of the desktop program under the offscreen platform: the main window's dispatch, the exit
// question, the notices' buttons, prompts from workers, the drive page on a real card image, the
// result views' check boxes and sorting, and the start-up helpers.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/models/file_icons.h"
#include "app/models/result_tree_model.h"
#include "app/startup.h"
#include "app/windows/drive_page.h"
#include "app/windows/main_window.h"
#include "app/windows/notices.h"
#include "app/windows/range_slider.h"
#include "app/windows/result_views.h"
#include "app/windows/search_dialog.h"
#include "app/windows/window_texts.h"
#include "engine/discovery/selection.h"
#include "engine/partitions/lost_partition_search.h"
#include "engine/text/basic_messages.h"
#include "engine/text/log_messages.h"

using namespace vos;
using namespace vos::app;

// How long a check waits for a worker (partition search, scan, listing, log) before it fails. The
// suite also runs under the sanitizers on busy machines, where Qt's default five seconds were not
// always enough; a passing check returns as soon as its condition holds.
constexpr int WorkerWaitMs = 30000;

namespace {

// The fixture card image. Later checks rely on its "Partition - 1 ( FAT16 )" item and its 16.00 MB
// disk label.
const std::string SampleCard = std::string(VOS_FIXTURE_DIR) + "/images/sample-card.img";

// Only the given images are listed. Real disks are off and mountinfo reads /dev/null, so nothing
// on the test machine appears. Passing an empty list leaves no media at all.
DriveSources ImageSources(std::vector<std::string> images = {SampleCard}) {
    DriveSources s;
    s.listRealDisks = false;
    s.images = std::move(images);
    s.roots.mountinfo = "/dev/null";
    return s;
}

// Clicks the button labelled `text` of the next modal dialog that opens.
void ClickInNextDialog(const QString& text) {
    // The zero-delay timer fires once an event loop turns, which happens inside the dialog's own
    // modal loop. When no modal widget is active yet, the lambda schedules itself again, so it
    // keeps polling until a dialog opens. It must be called before the call that opens and blocks
    // on the dialog.
    QTimer::singleShot(0, [text] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            ClickInNextDialog(text);
            return;
        }
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
            if (b->text() == text) {
                b->click();
                return;
            }
        // QFAIL inside this lambda returns from the lambda, not from the test function that called
        // ClickInNextDialog.
        QFAIL(qPrintable("no button " + text));
    });
}

// One prompt as the answerer received it: its kind, its text and its button labels.
struct Recorded {
    PromptKind kind;
    std::string text;
    std::vector<std::string> buttons;
};

// Answers every prompt with `answer` and records what was asked.
void Script(QtPrompts& prompts, std::vector<Recorded>& log, int answer) {
    // The log is captured by reference and must outlive every prompt asked while this answerer is
    // set. Calling Script again replaces the answerer, and with it the answer and the log.
    prompts.SetAnswerer([&log, answer](PromptKind kind, const std::string& text,
                                       const std::vector<std::string>& buttons) {
        log.push_back({kind, text, buttons});
        return answer;
    });
}

// The head of a recovery log: selection kind, magic, identity and the search mode.
void WriteLogHead(const std::string& path, const std::u16string& magic, std::uint32_t mode) {
    // Writes only as much as ReadHead reads: three strings, then the mode as four little-endian
    // bytes (mode 2 is written 02 00 00 00). Each string is a three-byte marker, one byte holding
    // the character count, then the UTF-16 code units, low byte first.
    std::ofstream out(path, std::ios::binary);
    auto text = [&out](const std::u16string& t) {
        out.put(char(0xFF)).put(char(0xFE)).put(char(0xFF)).put(char(t.size()));
        for (char16_t c : t) out.put(char(c & 0xFF)).put(char(c >> 8));
    };
    text(u"part");
    text(magic);
    text(u"Disk0");
    for (int i = 0; i < 4; ++i) out.put(char((mode >> (8 * i)) & 0xFF));
}

} // namespace

class AppTests : public QObject {
    Q_OBJECT
public:
    // Registers the built-in resources once, before any test builds a window or reads the
    // registration files.
    AppTests() { InitResources(); }

private slots:
    void MainWindowShowsTheFiveModes();
    void GoTwiceOpensOneModeWindowAndBackReturns();
    void ExitQuestionEndsOnlyOnYes();
    void PopupBarFillsAndStaysFull();
    void NoticesReturnTheButtonPressed_data();
    void NoticesReturnTheButtonPressed();
    void NoDeviceRetryClosesOnlyWhenMediaAppear();
    void NoMediaNoticeExitReturnsToTheMainWindow();
    void WorkerPromptIsAnsweredOnTheWindowThread();
    void WorkerPromptDuringAJoinIsDropped();
    void DrivePageShowsTheImageAndPartitionProperties();
    void DrivePageOfDeepShowsTheRange();
    void NextOnAGroupAsksForADrive();
    void SearchMorePartitionsAsksTheModeAndReportsOnTheWindowThread();
    void FoundPartitionsAreDarkGreen();
    void UnreadableDisksSayWhatToDo();
    void DiskWithoutPartitionsIsSearchedAutomatically();
    void OtherFileSystemsAreShownButCannotBeSelected();
    void BasicScanShowsTheResultViews();
    void ClosingAModeWindowAsksToExit();
    void TreeChecksPropagateBothWays();
    void FileListSortingToggles();
    void FileListHidesDebugColumnsAndMenuSignals();
    void IconsAreCachedPerExtension();
    void RangeSliderKeepsHandlesInOrder();
    void CommandLinePathIsTrimmedAndUnquoted_data();
    void CommandLinePathIsTrimmedAndUnquoted();
    void MissingDataFileIsNamed();
    void CommandLineLogsAreClassified();
    void LogTypeIsRegisteredOnce();
    void CommandLineLogOfAnotherModeIsRefused();
    void CommandLineLogOpensStraightIntoItsSearch();
    void LogOpensInTheWindowOfItsMode_data();
    void LogOpensInTheWindowOfItsMode();
};

// The Go buttons are looked up as SearchKind 1 to 5 and matched against tips in the order Basic,
// Deep, Photo, Video, Signature, so the cast relies on the kinds being numbered that way. The
// captions are found through the accessible names of all child widgets.
void AppTests::MainWindowShowsTheFiveModes() {
    MainWindow w({ImageSources(), nullptr, {}});
    QCOMPARE(w.windowTitle(), QString(ProductName));
    const char* tips[] = {ModeBasic.tooltip, ModeDeep.tooltip, ModePhoto.tooltip, ModeVideo.tooltip,
                          ModeSignature.tooltip};
    for (int k = 1; k <= 5; ++k) {
        QPushButton* go = w.GoButton(static_cast<SearchKind>(k));
        QVERIFY(go);
        QCOMPARE(go->text(), QString("Go"));
        QCOMPARE(go->toolTip(), QString(tips[k - 1]));
    }
    QStringList labels;
    for (QWidget* c : w.findChildren<QWidget*>()) labels << c->accessibleName();
    for (const char* t : {StandardSearchesCaption, FileSpecificSearchesCaption, AboutUsText,
                          NeedHelpText, ExitText, ContactUsText})
        QVERIFY2(labels.contains(t), t);
}

// While a mode window is open, the main window is disabled and Go returns false without replacing
// it, whatever the mode. The test waits for the partition search to end before pressing Back.
void AppTests::GoTwiceOpensOneModeWindowAndBackReturns() {
    MainWindow w({ImageSources(), nullptr, {}});
    std::vector<Recorded> log;
    Script(w.Prompts(), log, 0);
    w.show();
    QVERIFY(w.Go(SearchKind::Basic));
    SearchDialog* first = w.ModeDialog();
    QVERIFY(first);
    QVERIFY(!w.isEnabled());
    QVERIFY(!w.Go(SearchKind::Basic));
    QVERIFY(!w.Go(SearchKind::Deep));
    QCOMPARE(w.ModeDialog(), first);
    QTRY_VERIFY_WITH_TIMEOUT(!first->Backend().PartitionSearchRunning(), WorkerWaitMs);
    first->PressBack();
    QVERIFY(w.isEnabled());
    QVERIFY(!w.ModeDialog());
    // Another mode works again after Back.
    QVERIFY(w.Go(SearchKind::Photo));
    QCOMPARE(w.ModeDialog()->Kind(), SearchKind::Photo);
    w.ModeDialog()->PressBack();
    QVERIFY(w.isEnabled());
}

// Answer 0 is No and 1 is Yes. The exit callback counts calls, so after each round exits equals
// that round's answer: 0 after No, then 1 after Yes.
void AppTests::ExitQuestionEndsOnlyOnYes() {
    int exits = 0;
    MainWindow w({ImageSources(), nullptr, [&exits] { ++exits; }});
    for (int answer : {0, 1}) {
        std::vector<Recorded> log;
        Script(w.Prompts(), log, answer);
        w.ExitButton()->click();
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log[0].kind, PromptKind::YesNo);
        QCOMPARE(log[0].text, std::string(MsgAskExit));
        QCOMPARE(exits, answer);
    }
    // The close box asks the same question.
    std::vector<Recorded> log;
    // The close box is answered No, so the window must still be visible afterwards.
    Script(w.Prompts(), log, 0);
    w.show();
    w.close();
    QCOMPARE(log.size(), std::size_t(1));
    QVERIFY(w.isVisible());
}

// Each of the first 99 ticks adds one; the following 50 ticks take the bar to 100 and hold it
// there.
void AppTests::PopupBarFillsAndStaysFull() {
    LoadingPopup popup(nullptr);
    for (int i = 0; i < 99; ++i) popup.Tick();
    QCOMPARE(popup.Bar()->value(), 99);
    for (int i = 0; i < 50; ++i) popup.Tick();
    QCOMPARE(popup.Bar()->value(), 100);
}

// notice picks the function to call, and expected is the index that function returns for the
// clicked button; cancelling the partition-mode choice gives -1.
void AppTests::NoticesReturnTheButtonPressed_data() {
    QTest::addColumn<int>("notice");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("expected");
    QTest::newRow("whole disk: search entire drive") << 0 << WholeDiskGoButton << 0;
    QTest::newRow("whole disk: go back") << 0 << WholeDiskBackButton << 1;
    QTest::newRow("logical: logical scan") << 1 << LogicalScanButton << 0;
    QTest::newRow("logical: physical scan") << 1 << PhysicalScanButton << 1;
    QTest::newRow("logical: cancel") << 1 << CancelText << 2;
    QTest::newRow("not possible: ok") << 2 << OkText << 0;
    QTest::newRow("partition mode: continue") << 3 << ContinueText << 0;
    QTest::newRow("partition mode: cancel") << 3 << CancelText << -1;
}

// result starts at -5, a value no row expects, so a notice that is never shown fails the
// comparison. The click is queued first because each notice blocks in its own event loop.
void AppTests::NoticesReturnTheButtonPressed() {
    QFETCH(int, notice);
    QFETCH(QString, button);
    QFETCH(int, expected);
    ClickInNextDialog(button);
    int result = -5;
    switch (notice) {
    case 0:
        result = ShowWholeDiskNotice(nullptr);
        break;
    case 1:
        result = ShowLogicalScanNotice(nullptr, QString::fromStdString(LogicalScanHeading("E:")));
        break;
    case 2:
        // This notice returns nothing, so result is set to 0 by hand to match its row.
        ShowNotPossibleNotice(nullptr);
        result = 0;
        break;
    case 3:
        result = ChoosePartitionSearchMode(nullptr);
        break;
    }
    QCOMPARE(result, expected);
}

// The first Retry runs the callback once (retries becomes 1, false), so the notice stays open. The
// click queued 50 ms later runs it again (retries becomes 2, true), which closes the notice with a
// true result.
void AppTests::NoDeviceRetryClosesOnlyWhenMediaAppear() {
    int retries = 0;
    // Retry finds nothing (the notice stays), then finds media (the notice closes with Retry).
    ClickInNextDialog(RetryText);
    QTimer::singleShot(50, [] { ClickInNextDialog(RetryText); });
    QVERIFY(ShowNoDeviceNotice(nullptr, [&retries] { return ++retries == 2; }));
    QCOMPARE(retries, 2);
    // Exit returns false even though the callback would report media.
    ClickInNextDialog(ExitText);
    QVERIFY(!ShowNoDeviceNotice(nullptr, [] { return true; }));
}

// With no images the drive list is empty. Go still opens the Deep window, then the no-media notice
// shows, and Exit on it closes that window and re-enables the main one.
void AppTests::NoMediaNoticeExitReturnsToTheMainWindow() {
    MainWindow w({ImageSources({}), nullptr, {}});
    w.show();
    ClickInNextDialog(ExitText);
    QVERIFY(w.Go(SearchKind::Deep));
    QTRY_VERIFY_WITH_TIMEOUT(!w.ModeDialog(), WorkerWaitMs);
    QVERIFY(w.isEnabled());
}

// The worker blocks in AskYesNo while the question is answered on the GUI thread. QTRY_COMPARE
// turns the event loop, which lets the posted request run. The answerer returns 1 only for a YesNo
// prompt with the exact text, so a wrong kind or text fails the check.
void AppTests::WorkerPromptIsAnsweredOnTheWindowThread() {
    QWidget window;
    QtPrompts prompts(&window);
    std::atomic<bool> onWindowThread{false};
    prompts.SetAnswerer(
        [&](PromptKind kind, const std::string& text, const std::vector<std::string>&) {
            onWindowThread = QThread::currentThread() == qApp->thread();
            return kind == PromptKind::YesNo && text == "stop?" ? 1 : 0;
        });
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = prompts.AskYesNo("stop?", true) ? 1 : 0; });
    QTRY_COMPARE_WITH_TIMEOUT(answer.load(), 1, WorkerWaitMs);
    worker.join();
    QVERIFY(onWindowThread);
}

// While Joining is alive, a prompt from a worker returns No at once instead of waiting for the GUI
// thread, which is blocked in join and could never answer it. Twenty rounds vary the timing
// between the ask and the join.
void AppTests::WorkerPromptDuringAJoinIsDropped() {
    QWidget window;
    QtPrompts prompts(&window);
    int asked = 0;
    prompts.SetAnswerer([&](PromptKind, const std::string&, const std::vector<std::string>&) {
        ++asked;
        return 1;
    });
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> answer{-5};
        std::thread worker([&] { answer = prompts.AskYesNo("still there?") ? 1 : 0; });
        {
            // The window's thread joins the worker: the worker must not wait for it.
            QtPrompts::Joining joining(prompts);
            worker.join();
        }
        QCOMPARE(answer.load(), 0);
        // Events posted before the join are processed here; asked must stay 0, so such a request
        // is not answered late.
        QCoreApplication::processEvents(); // a request posted before the join is not run
    }
    QCOMPARE(asked, 0);
}

// With the sample card under Basic, the tree has the three group items. The partition's parent row
// text contains "(Disk". The property labels are matched with their numbering and trailing " : ".
void AppTests::DrivePageShowsTheImageAndPartitionProperties() {
    QtPrompts prompts(nullptr);
    std::vector<Recorded> log;
    Script(prompts, log, 0);
    SearchDialog dialog(SearchKind::Basic, prompts, ImageSources(), nullptr);
    QVERIFY(dialog.Start());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Backend().PartitionSearchRunning(), WorkerWaitMs);
    DriveTreeModel& model = dialog.Page()->Model();
    for (const char* text : {MyComputerText, PhysicalDrivesText, "Logical Drives"})
        QVERIFY2(model.FindText(text).isValid(), text);
    const QModelIndex partition = model.FindText("Partition - 1 ( FAT16 )");
    QVERIFY(partition.isValid());
    QVERIFY(model.parent(partition).data().toString().contains("(Disk"));
    dialog.Page()->Tree()->setCurrentIndex(partition);
    PropertyPane* properties = dialog.Page()->Properties();
    QCOMPARE(properties->Value("3. Partition Type : "), QString("FAT16"));
    QCOMPARE(properties->Value("4. Search Mode : "), QString("Basic Search"));
    QCOMPARE(properties->headerItem()->text(0), QString("Name"));
    QCOMPARE(properties->headerItem()->text(1), QString("Value"));
    // Basic Search has no range controls.
    QVERIFY(dialog.Page()->RangeControls()->isHidden());
    // "Physical Drives" shows the overview, one row per disk.
    dialog.Page()->Tree()->setCurrentIndex(model.FindText(PhysicalDrivesText));
    QCOMPARE(dialog.Page()->Overview()->topLevelItemCount(), 1);
}

// Deep adds the range controls. The edits hold the start and end as whole numbers, and the
// slider's handles equal them. Moving the slider in by one updates the start edit to match.
void AppTests::DrivePageOfDeepShowsTheRange() {
    QtPrompts prompts(nullptr);
    std::vector<Recorded> log;
    Script(prompts, log, 0);
    SearchDialog dialog(SearchKind::Deep, prompts, ImageSources(), nullptr);
    dialog.show();
    QVERIFY(dialog.Start());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Backend().PartitionSearchRunning(), WorkerWaitMs);
    DriveTreeModel& model = dialog.Page()->Model();
    const QModelIndex partition = model.FindText("Partition - 1 ( FAT16 )");
    QVERIFY(partition.isValid());
    dialog.Page()->Tree()->setCurrentIndex(partition);
    QVERIFY(dialog.Page()->RangeControls()->isVisible());
    const QString start = dialog.Page()->StartEdit()->text();
    const QString end = dialog.Page()->EndEdit()->text();
    QVERIFY(start.toULongLong() < end.toULongLong());
    QCOMPARE(dialog.Page()->Slider()->Low(), start.toULongLong());
    QCOMPARE(dialog.Page()->Slider()->High(), end.toULongLong());
    // Moving the slider writes the edits.
    dialog.Page()->Slider()->SetRange(start.toULongLong() + 1, end.toULongLong() - 1);
    QCOMPARE(dialog.Page()->StartEdit()->text().toULongLong(), start.toULongLong() + 1);
}

// After Start the "My Computer" group is current. Next on it must give exactly one message; the
// shared log is cleared for each kind.
void AppTests::NextOnAGroupAsksForADrive() {
    QtPrompts prompts(nullptr);
    std::vector<Recorded> log;
    Script(prompts, log, 0);
    for (SearchKind kind : {SearchKind::Basic, SearchKind::Photo}) {
        log.clear();
        SearchDialog dialog(kind, prompts, ImageSources(), nullptr);
        QVERIFY(dialog.Start());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Backend().PartitionSearchRunning(), WorkerWaitMs);
        dialog.PressNext(); // "My Computer" is selected
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log[0].text, std::string(MsgSelectDriveFirst));
    }
}

// On a partition, Search More gives one message. On its disk, the first prompt is a notice
// offering the standard and advanced modes, and answer 0 picks the standard one. When the search
// ends, a second message reports that nothing more was found. allOnWindowThread confirms the
// worker's prompts reached the GUI thread.
void AppTests::SearchMorePartitionsAsksTheModeAndReportsOnTheWindowThread() {
    for (SearchKind kind : {SearchKind::Basic, SearchKind::Video}) {
        QtPrompts prompts(nullptr);
        std::vector<Recorded> log;
        bool allOnWindowThread = true;
        prompts.SetAnswerer(
            [&](PromptKind k, const std::string& text, const std::vector<std::string>& buttons) {
                allOnWindowThread = allOnWindowThread && QThread::currentThread() == qApp->thread();
                log.push_back({k, text, buttons});
                return 0; // Standard Mode
            });
        SearchDialog dialog(kind, prompts, ImageSources(), nullptr);
        dialog.show();
        QVERIFY(dialog.Start());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Backend().PartitionSearchRunning(), WorkerWaitMs);
        DrivePage* page = dialog.Page();
        // On a partition the button says to select a physical disk.
        page->Tree()->setCurrentIndex(page->Model().FindText("Partition - 1 ( FAT16 )"));
        page->SearchMoreButton()->click();
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log[0].text, std::string(MsgSelectPhysicalDisk));
        log.clear();
        const QModelIndex disk =
            page->Model().parent(page->Model().FindText("Partition - 1 ( FAT16 )"));
        page->Tree()->setCurrentIndex(disk);
        page->SearchMoreButton()->click();
        QVERIFY(!log.empty());
        QCOMPARE(log[0].kind, PromptKind::Notice);
        QCOMPARE(log[0].buttons, std::vector<std::string>({StandardModeName, AdvancedModeName}));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Backend().PartitionSearchRunning(), WorkerWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(page->SearchMoreButton()->isVisible(), WorkerWaitMs);
        QVERIFY(page->StopSearchButton()->isHidden());
        QVERIFY(page->Tree()->isEnabled());
        QCOMPARE(log.size(), std::size_t(2));
        QCOMPARE(log[1].text,
                 std::string("No more partitions found in selected Disk ( Disk - 0 )"));
        QVERIFY(allOnWindowThread);
        // The completion selects the disk's first partition and shows it.
        QCOMPARE(page->Properties()->Value("3. Partition Type : "), QString("FAT16"));
    }
}

// Next on the FAT16 partition starts the scan. The result tree gets a single top-level row,
// "Root", with children, and the Next button is hidden while results are shown.
void AppTests::BasicScanShowsTheResultViews() {
    QtPrompts prompts(nullptr);
    std::vector<Recorded> log;
    Script(prompts, log, 0);
    SearchDialog dialog(SearchKind::Basic, prompts, ImageSources(), nullptr);
    dialog.show();
    QVERIFY(dialog.Start());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Backend().PartitionSearchRunning(), WorkerWaitMs);
    DrivePage* page = dialog.Page();
    page->Tree()->setCurrentIndex(page->Model().FindText("Partition - 1 ( FAT16 )"));
    dialog.PressNext();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.ResultTree()->Model().rowCount() == 1, 30000);
    QVERIFY(dialog.NextButton()->isHidden());
    const QModelIndex root = dialog.ResultTree()->Model().index(0, 0);
    QCOMPARE(root.data().toString(), QString("Root"));
    QVERIFY(dialog.ResultTree()->Model().rowCount(root) > 0);
    // Selecting "Root" lists its folders and files with their types.
    dialog.ResultTree()->setCurrentIndex(root);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.FileList()->Model().rowCount() > 0, WorkerWaitMs);
    // A folder row is expected among Root's entries, so the listing covers folders as well as
    // files.
    bool folderRow = false;
    for (int r = 0; r < dialog.FileList()->Model().rowCount(); ++r)
        folderRow = folderRow || dialog.FileList()->Model().Row(r)->Type() == "FOLDER";
    QVERIFY(folderRow);
    // Back empties the results and returns to the drive page.
    dialog.PressBack();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.NextButton()->isVisible(), WorkerWaitMs);
    QCOMPARE(dialog.ResultTree()->Model().rowCount(), 0);
}

void AppTests::DiskWithoutPartitionsIsSearchedAutomatically() {
    QTemporaryDir dir;
    const std::string blank = dir.filePath("blank.img").toStdString();
    std::ofstream(blank).close();
    // 8 << 20 is 8,388,608 bytes. The line before creates an empty file, and resize_file extends
    // it with zeros.
    std::filesystem::resize_file(blank, 8 << 20); // 8 MiB of zeros: no table, no boot sector
    QtPrompts prompts(nullptr);
    std::vector<Recorded> log;
    Script(prompts, log, 0);
    SearchDialog dialog(SearchKind::Basic, prompts, ImageSources({blank}), nullptr);
    dialog.show();
    QVERIFY(dialog.Start());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Backend().PartitionSearchRunning(), WorkerWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.Page()->SearchMoreButton()->isVisible(), WorkerWaitMs);
    // Only the "none found" message is expected: the search starts without asking for a mode, and
    // the whole disk then shows up as one FAT32 partition item.
    QCOMPARE(log.size(), std::size_t(1));
    QCOMPARE(log[0].text, std::string("No more partitions found in selected Disk ( Disk - 0 )"));
    // The whole disk became one partition item.
    const QModelIndex whole = dialog.Page()->Model().FindText("Partition - 1 ( FAT32 )");
    QVERIFY(whole.isValid());
}

void AppTests::OtherFileSystemsAreShownButCannotBeSelected() {
    // The disks the lost partition tests make with sfdisk, mkfs.ext4, mkswap and mkfs.vfat.
    QTemporaryDir dir;
    const QString script =
        QStringLiteral(VOS_FIXTURE_DIR) + "/partitions/make_lost_partition_images.sh";
    // The script must exit 0. When a tool is missing, linux-gpt.img is not made and the test is
    // skipped. QTRY_VERIFY below uses Qt's default timeout.
    QCOMPARE(QProcess::execute(script, {dir.path()}), 0);
    if (!QFile::exists(dir.filePath("linux-gpt.img"))) QSKIP("mkfs.ext4 or mkswap is missing");
    for (SearchKind kind : {SearchKind::Basic, SearchKind::Deep}) {
        QtPrompts prompts(nullptr);
        std::vector<Recorded> log;
        Script(prompts, log, 0);
        SearchDialog dialog(kind, prompts,
                            ImageSources({dir.filePath("linux-gpt.img").toStdString()}), nullptr);
        dialog.show();
        QVERIFY(dialog.Start());
        QTRY_VERIFY(!dialog.Backend().PartitionSearchRunning());
        QVERIFY(log.empty()); // a FAT32 partition is listed: no automatic search
        DriveTreeModel& model = dialog.Page()->Model();
        const QModelIndex fat = model.FindText("Partition - 1 ( FAT32 )");
        QVERIFY(fat.isValid());
        struct Other {
            const char* text;
            const char* note;
        };
        // Each item that is not searched has its list text and the start of its tooltip.
        const Other others[] = {
            {"ext4 (not searched)", "not searched: ext4 is not a file system this program reads"},
            {"Linux swap (not searched)", "not searched: swap space holds no files"},
            {"Linux LVM (E6D6D379-F507-44C2-A23C-238F2A3DF928) (not searched)",
             "not searched: no FAT12, FAT16, FAT32, NTFS or exFAT boot sector at its start"},
        };
        QTreeView* tree = dialog.Page()->Tree();
        tree->setCurrentIndex(fat);
        QCOMPARE(dialog.Page()->Properties()->Value("3. Partition Type : "), QString("FAT32"));
        // Each such item must be a sibling of the FAT32 partition, unselectable, with a tooltip
        // and a foreground colour. Clicking it must leave the FAT32 partition selected both in the
        // view and in the backend's selection.
        for (const Other& o : others) {
            const QModelIndex item = model.FindText(o.text);
            QVERIFY2(item.isValid(), o.text);
            QCOMPARE(model.parent(item), model.parent(fat));
            QVERIFY(!(model.flags(item) & Qt::ItemIsSelectable));
            QVERIFY(item.data(Qt::ToolTipRole).toString().startsWith(o.note));
            QVERIFY(item.data(Qt::ForegroundRole).isValid()); // drawn as disabled text
            // A click leaves the FAT32 partition selected, with its properties.
            tree->scrollTo(item);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tree->visualRect(item).center());
            QVERIFY(!tree->selectionModel()->isSelected(item));
            QCOMPARE(dialog.Page()->Properties()->Value("3. Partition Type : "), QString("FAT32"));
            QCOMPARE(dialog.Backend().Selection().SelectedItem, DriveTreeModel::ItemOf(fat));
        }
        QVERIFY(model.flags(fat) & Qt::ItemIsSelectable);
        QVERIFY(!fat.data(Qt::ToolTipRole).isValid());
    }
}

// Every open fails with EACCES. The disk must stay listed with its size, and one message must name
// the image path, the system's text for EACCES and the "disk" group.
void AppTests::UnreadableDisksSayWhatToDo() {
    QtPrompts prompts(nullptr);
    std::vector<Recorded> log;
    Script(prompts, log, 0);
    DriveSources sources = ImageSources();
    sources.open = [](const std::string&, int& error) -> std::unique_ptr<SectorSource> {
        error = EACCES;
        return nullptr;
    };
    SearchDialog dialog(SearchKind::Basic, prompts, sources, nullptr);
    dialog.show();
    QVERIFY(dialog.Start());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Backend().PartitionSearchRunning(), WorkerWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.Page()->SearchMoreButton()->isVisible(), WorkerWaitMs);
    // The disk stays listed (once the page has taken the tree the search left), and one message
    // names it, the reason and the fix.
    QTRY_VERIFY_WITH_TIMEOUT(
        dialog.Page()->Model().FindText("Removable Media (Disk0 - 16.00 MB)").isValid(),
        WorkerWaitMs);
    QCOMPARE(log.size(), std::size_t(1));
    QVERIFY(log[0].text.find(SampleCard) != std::string::npos);
    QVERIFY(log[0].text.find(std::strerror(EACCES)) != std::string::npos);
    QVERIFY(log[0].text.find("\"disk\" group") != std::string::npos);
}

// The tree is built directly, without a search. Only the coloured item answers ForegroundRole,
// with (0, 128, 0); the root item gives no colour.
void AppTests::FoundPartitionsAreDarkGreen() {
    DriveTree tree;
    const DriveItemId root = tree.Insert(NoDriveItem, MyComputerText, ImageComputer);
    const DriveItemId found = tree.Insert(root, "Partition - 2 ( FAT32 )", ImagePartition);
    tree.SetColour(found, FoundPartitionColour);
    DriveTreeModel model;
    model.Reload(tree);
    QCOMPARE(model.IndexOf(found).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 128, 0));
    QVERIFY(!model.IndexOf(root).data(Qt::ForegroundRole).isValid());
    QVERIFY(!model.IndexOf(found).data(Qt::DecorationRole).value<QIcon>().isNull());
}

// The answerer is set only after the partition search, so log holds only the close questions. The
// first close is answered No: the window stays and ExitProgram is not emitted. The second is
// answered Yes and emits it once.
void AppTests::ClosingAModeWindowAsksToExit() {
    for (SearchKind kind : {SearchKind::Basic, SearchKind::Deep}) {
        QtPrompts prompts(nullptr);
        std::vector<Recorded> log;
        SearchDialog dialog(kind, prompts, ImageSources(), nullptr);
        QVERIFY(dialog.Start());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Backend().PartitionSearchRunning(), WorkerWaitMs);
        int exits = 0;
        connect(&dialog, &SearchDialog::ExitProgram, this, [&exits] { ++exits; });
        Script(prompts, log, 0);
        dialog.show();
        dialog.close();
        QCOMPARE(exits, 0);
        QVERIFY(dialog.isVisible());
        QCOMPARE(log.back().text, std::string(MsgAskExit));
        Script(prompts, log, 1);
        dialog.close();
        QCOMPARE(exits, 1);
    }
}

// Root holds A and B, and A holds f1, f2 and f3. Checking f1 leaves A and Root partly checked, and
// f3 completes A. Checking B completes Root. Unchecking f2 makes A partial again, unchecking A
// clears f1 with it, and checking Root checks all.
void AppTests::TreeChecksPropagateBothWays() {
    ResultTree tree;
    const TreeHandle a = tree.AddFolderNode(NoTreeNode, "A", 10, 0, 0, 0, 0, 0);
    const TreeHandle b = tree.AddFolderNode(NoTreeNode, "B", 11, 0, 0, 0, 0, 0);
    const TreeHandle f1 = tree.AddFolderNode(a, "f1", 12, 0, 0, 10, 0, 0);
    const TreeHandle f2 = tree.AddFolderNode(a, "f2", 13, 0, 0, 10, 0, 0);
    const TreeHandle f3 = tree.AddFolderNode(a, "f3", 14, 0, 0, 10, 0, 0);
    const TreeHandle root = tree.Root();
    ResultTreeModel model;
    model.SetTree(&tree);
    struct Step {
        TreeHandle node;
        Qt::CheckState set;
        Qt::CheckState a, root, f1;
    };
    const Step steps[] = {
        {f1, Qt::Checked, Qt::PartiallyChecked, Qt::PartiallyChecked, Qt::Checked},
        {f2, Qt::Checked, Qt::PartiallyChecked, Qt::PartiallyChecked, Qt::Checked},
        {f3, Qt::Checked, Qt::Checked, Qt::PartiallyChecked, Qt::Checked},
        {b, Qt::Checked, Qt::Checked, Qt::Checked, Qt::Checked},
        {f2, Qt::Unchecked, Qt::PartiallyChecked, Qt::PartiallyChecked, Qt::Checked},
        {a, Qt::Unchecked, Qt::Unchecked, Qt::PartiallyChecked, Qt::Unchecked},
        {b, Qt::Unchecked, Qt::Unchecked, Qt::Unchecked, Qt::Unchecked},
        {root, Qt::Checked, Qt::Checked, Qt::Checked, Qt::Checked},
    };
    // i numbers the steps in the failure messages.
    int i = 0;
    for (const Step& s : steps) {
        model.SetCheckState(s.node, s.set);
        QVERIFY2(model.CheckState(a) == s.a, qPrintable(QString("step %1: A").arg(i)));
        QVERIFY2(model.CheckState(root) == s.root, qPrintable(QString("step %1: Root").arg(i)));
        QVERIFY2(model.CheckState(f1) == s.f1, qPrintable(QString("step %1: f1").arg(i)));
        ++i;
    }
    // A click on the box goes through setData; a partly checked box becomes checked.
    model.SetCheckState(f1, Qt::Unchecked);
    QVERIFY(model.setData(model.IndexOf(a), Qt::PartiallyChecked, Qt::CheckStateRole));
    QCOMPARE(model.CheckState(f1), Qt::Checked);
    QCOMPARE(model.CheckedNodes().size(), std::size_t(6));
}

// The sizes must sort as numbers, 9, 10, 100; as text "100" would come first. Values are read
// through the sort model, so they follow the view's order. A second click on the same header
// reverses the order.
void AppTests::FileListSortingToggles() {
    std::vector<ListingRow> rows(3);
    rows[0].Name = "beta.jpg", rows[0].sizeBytes = 9;
    rows[1].Name = "Alpha.JPG", rows[1].sizeBytes = 10;
    rows[2].Name = "gamma.txt", rows[2].sizeBytes = 100;
    FileListView view;
    view.Model().SetRows(&rows);
    auto column = [&view](int c) {
        QStringList out;
        for (int r = 0; r < view.SortModel().rowCount(); ++r)
            out << view.SortModel().index(r, c).data().toString();
        return out;
    };
    view.ClickHeader(ListingModel::Column(ListingColumn::Size));
    QCOMPARE(column(ListingModel::Column(ListingColumn::Size)), QStringList({"9", "10", "100"}));
    view.ClickHeader(ListingModel::Column(ListingColumn::Size));
    QCOMPARE(column(ListingModel::Column(ListingColumn::Size)), QStringList({"100", "10", "9"}));
    view.ClickHeader(
        ListingModel::Column(ListingColumn::Name)); // another column starts ascending, without case
    QCOMPARE(column(ListingModel::Column(ListingColumn::Name)),
             QStringList({"Alpha.JPG", "beta.jpg", "gamma.txt"}));
    view.ClickHeader(ListingModel::Column(ListingColumn::Name));
    QCOMPARE(column(ListingModel::Column(ListingColumn::Name)),
             QStringList({"gamma.txt", "beta.jpg", "Alpha.JPG"}));
    QVERIFY(view.alternatingRowColors());
}

// The model has nine columns. Those from FirstHiddenColumn on start hidden, and ShowColumn reveals
// one of them at width 50. SaveAll emits every row index in model order.
void AppTests::FileListHidesDebugColumnsAndMenuSignals() {
    std::vector<ListingRow> rows(2);
    rows[0].Name = "a.jpg";
    rows[1].Name = "b.jpg";
    FileListView view;
    view.Model().SetRows(&rows);
    QStringList headings;
    for (int c = 0; c < view.Model().columnCount(); ++c)
        headings << view.Model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(headings,
             QStringList({"Name", "Type", "Size", "Date", "Time", "SelfCluster-Debug Info 1",
                          "ParentCluster-Debug Info 2", "TreeItem-Debug Info 3", "SFN"}));
    for (int c = 0; c < view.Model().columnCount(); ++c)
        QCOMPARE(view.isColumnHidden(c), c >= ListingModel::FirstHiddenColumn);
    view.ShowColumn(ListingModel::Column(ListingColumn::Sfn), 50);
    QVERIFY(!view.isColumnHidden(ListingModel::Column(ListingColumn::Sfn)));
    std::vector<int> savedAll;
    connect(&view, &FileListView::SaveAllRequested, this,
            [&savedAll](std::vector<int> r) { savedAll = r; });
    view.SaveAll();
    QCOMPARE(savedAll, std::vector<int>({0, 1}));
    // Ctrl+keypad plus sizes the shown columns to their contents.
    view.show();
    view.setColumnWidth(ListingModel::Column(ListingColumn::Name), 3);
    QTest::keyClick(&view, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    QVERIFY(view.columnWidth(ListingModel::Column(ListingColumn::Name)) > 3);
}

// Lookups counts cache misses. a.jpg, b.JPG and c.jpg share one lookup, so the extension is
// compared without case; movie.mp4 adds the second. A name without an extension still gets an
// icon.
void AppTests::IconsAreCachedPerExtension() {
    FileIconCache icons;
    icons.ForFile("a.jpg");
    icons.ForFile("b.JPG");
    icons.ForFile("c.jpg");
    QCOMPARE(icons.Lookups(), 1);
    icons.ForFile("movie.mp4");
    QCOMPARE(icons.Lookups(), 2);
    QVERIFY(!icons.ForFile("noextension").isNull());
}

// A reversed range is swapped to 200..700. A high handle past the limit is pulled to 1000.
// Shrinking the limits to 0..100 pulls the high handle to 100, and the low handle stays at 5.
void AppTests::RangeSliderKeepsHandlesInOrder() {
    RangeSlider s;
    s.SetLimits(0, 1000);
    s.SetRange(700, 200);
    QCOMPARE(s.Low(), quint64(200));
    QCOMPARE(s.High(), quint64(700));
    s.SetRange(5, 5000);
    QCOMPARE(s.High(), quint64(1000));
    s.SetLimits(0, 100); // a smaller disk pulls both handles in
    QCOMPARE(s.Low(), quint64(5));
    QCOMPARE(s.High(), quint64(100));
}

void AppTests::CommandLinePathIsTrimmedAndUnquoted_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("quoted") << "\"/logs/card.VKD\""
                            << "/logs/card.VKD";
    QTest::newRow("blanks around") << "  /logs/card.VKD \n"
                                   << "/logs/card.VKD";
    QTest::newRow("only a leading quote") << "\"/logs/card.VKD"
                                          << "/logs/card.VKD";
    QTest::newRow("empty") << "   "
                           << "";
}

void AppTests::CommandLinePathIsTrimmedAndUnquoted() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(TrimCommandLinePath(in), out);
}

// The real data folder passes. Five of the six files are copied, so the message must name the one
// left out.
void AppTests::MissingDataFileIsNamed() {
    QTemporaryDir dir;
    QVERIFY(!CheckDataFiles(VOS_DATA_DIR).has_value());
    for (const char* f :
         {"VKDExt2.dll", "VKDExt2Adv.dll", "VKDVideo.dll", "VKDSig.dll", "VKDSigAdv.dll"})
        QFile::copy(QString(VOS_DATA_DIR) + "/" + f, dir.filePath(f));
    const auto message = CheckDataFiles(dir.path().toStdString());
    QVERIFY(message.has_value());
    QVERIFY(message->starts_with("Couldn't open source file: "));
    QVERIFY(message->find("VKDVideoAdv.dll") != std::string::npos);
}

// The same head.VKD is rewritten for each case, since ofstream truncates it. The right magic with
// mode 1 or 2 classifies; mode 3 or a wrong magic is Invalid.
void AppTests::CommandLineLogsAreClassified() {
    QTemporaryDir dir;
    struct Case {
        std::u16string magic;
        std::uint32_t mode;
        CommandLineLog expected;
    };
    const Case cases[] = {{u"VosterineWIN7SR2013", 1, CommandLineLog::Basic},
                          {u"VosterineWIN7SR2013", 2, CommandLineLog::Deep},
                          {u"VosterineWIN7SR2013", 3, CommandLineLog::Invalid},
                          {u"SomethingElse", 1, CommandLineLog::Invalid}};
    for (const Case& c : cases) {
        const std::string path = dir.filePath("head.VKD").toStdString();
        WriteLogHead(path, c.magic, c.mode);
        QCOMPARE(ClassifyCommandLineLog(path), c.expected);
    }
    // Plain text fails the head read, which gives Invalid; a file that does not exist gives
    // CannotOpen.
    const std::string garbage = dir.filePath("garbage.VKD").toStdString();
    std::ofstream(garbage) << "this is not a recovery log";
    QCOMPARE(ClassifyCommandLineLog(garbage), CommandLineLog::Invalid);
    QCOMPARE(ClassifyCommandLineLog(dir.filePath("missing.VKD").toStdString()),
             CommandLineLog::CannotOpen);
}

// The temporary folder stands in as the data home, and runTools is false so no desktop tool runs.
// The second call, for the same path, writes nothing; a different path rewrites the files.
void AppTests::LogTypeIsRegisteredOnce() {
    QTemporaryDir dir;
    const std::filesystem::path home = dir.path().toStdString();
    const Registration first = RegisterLogFileType("/opt/v/bin/vosterine-recovery", home, false);
    QVERIFY(first.written && !first.failed);
    QVERIFY(std::filesystem::exists(home / "mime/packages/vosterine-recovery.xml"));
    QVERIFY(std::filesystem::exists(home / "icons/hicolor/scalable/apps/vosterine-recovery.svg"));
    QFile desktop(
        QString::fromStdString((home / "applications/vosterine-recovery.desktop").string()));
    QVERIFY(desktop.open(QIODevice::ReadOnly));
    const QByteArray entry = desktop.readAll();
    QVERIFY(entry.contains("Exec=\"/opt/v/bin/vosterine-recovery\" %f"));
    QVERIFY(entry.contains("MimeType=application/x-vosterine-recovery-log;"));
    QVERIFY(!RegisterLogFileType("/opt/v/bin/vosterine-recovery", home, false).written);
    // Another program path takes the association over.
    QVERIFY(RegisterLogFileType("/usr/bin/vosterine-recovery", home, false).written);
}

// A well-formed head with mode 3 is refused with one corrupted-log message, and no mode window
// opens. For a file that does not exist, the message contains its name.
void AppTests::CommandLineLogOfAnotherModeIsRefused() {
    QTemporaryDir dir;
    MainWindow w({ImageSources(), nullptr, {}});
    std::vector<Recorded> log;
    Script(w.Prompts(), log, 0);
    const std::string photoLog = dir.filePath("photo.VKD").toStdString();
    WriteLogHead(photoLog, u"VosterineWIN7SR2013", 3);
    w.OpenCommandLineLog(QString::fromStdString(photoLog));
    QCOMPARE(log.size(), std::size_t(1));
    QCOMPARE(log[0].kind, PromptKind::Message);
    QCOMPARE(log[0].text, std::string(MsgLogCorrupted));
    QVERIFY(!w.ModeDialog());
    QVERIFY(w.isEnabled());
    // A log that cannot be read says which file, and the main window stays usable.
    log.clear();
    w.OpenCommandLineLog(dir.filePath("missing.VKD"));
    QCOMPARE(log.size(), std::size_t(1));
    QVERIFY(log[0].text.find("missing.VKD") != std::string::npos);
    QVERIFY(!w.ModeDialog());
}

// The command-line program writes a real Basic log of partition 1. Opening it goes straight to a
// Basic window whose result tree shows Root, and the main window stays disabled meanwhile.
void AppTests::CommandLineLogOpensStraightIntoItsSearch() {
    QTemporaryDir dir;
    const QString logPath = dir.filePath("card.VKD");
    // The command-line program writes the log of a Basic scan of the card.
    QCOMPARE(QProcess::execute(VOS_CLI_PATH, {"basic", QString::fromStdString(SampleCard),
                                              "--partition", "1", "--save-log", logPath}),
             0);
    MainWindow w({ImageSources(), nullptr, {}});
    std::vector<Recorded> log;
    Script(w.Prompts(), log, 1);
    w.show();
    w.OpenCommandLineLog(logPath);
    QVERIFY(w.ModeDialog());
    QCOMPARE(w.ModeDialog()->Kind(), SearchKind::Basic);
    QTRY_VERIFY_WITH_TIMEOUT(w.ModeDialog()->ResultTree()->Model().rowCount() == 1, 30000);
    QCOMPARE(w.ModeDialog()->ResultTree()->Model().index(0, 0).data().toString(), QString("Root"));
    QVERIFY(!w.isEnabled());
}

// Each row gives a log kind, the window that loads it, the answer and the expected question and
// end window. The SearchKind values are stored as ints so that 0 can mean none.
void AppTests::LogOpensInTheWindowOfItsMode_data() {
    QTest::addColumn<QString>("log");      // "basic" or "deep": the scan that wrote it
    QTest::addColumn<int>("window");       // the window that loads it; 0: the command line
    QTest::addColumn<int>("answer");       // to every question (1 Yes, 0 No)
    QTest::addColumn<QString>("question"); // the switch question asked, if any
    QTest::addColumn<int>("endsIn");       // the window that shows the log's results at the end
    const int basic = int(SearchKind::Basic), deep = int(SearchKind::Deep);
    QTest::newRow("basic log into the Deep window, Yes")
        << "basic" << deep << 1 << MsgLogSwitchToBasic << basic;
    QTest::newRow("deep log into the Basic window, Yes")
        << "deep" << basic << 1 << MsgLogSwitchToDeep << deep;
    QTest::newRow("basic log into the Deep window, No")
        << "basic" << deep << 0 << MsgLogSwitchToBasic << 0;
    QTest::newRow("deep log into the Basic window, No")
        << "deep" << basic << 0 << MsgLogSwitchToDeep << 0;
    QTest::newRow("deep log on the command line") << "deep" << 0 << 1 << QString() << deep;
}

// A log of the other mode, answered Yes, closes the window that loaded it and opens the other
// mode's window on the log's results; No leaves the window on its drive page. A Deep log given on
// the command line opens straight into Deep Search behind the splash.
void AppTests::LogOpensInTheWindowOfItsMode() {
    QFETCH(QString, log);
    QFETCH(int, window);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(int, endsIn);
    QTemporaryDir dir;
    const QString logPath = dir.filePath(log + ".VKD");
    // A deep scan also needs the file system named, so --fs FAT16 is added only for the deep log.
    QStringList args{log, QString::fromStdString(SampleCard), "--partition", "1"};
    if (log == "deep")
        args << "--fs"
             << "FAT16";
    QCOMPARE(QProcess::execute(VOS_CLI_PATH, args << "--save-log" << logPath), 0);

    MainWindow w({ImageSources(), nullptr, {}});
    std::vector<Recorded> asked;
    Script(w.Prompts(), asked, answer);
    w.show();
    // The QPointer becomes null when the first window is deleted, which the Yes rows wait for.
    QPointer<SearchDialog> first;
    if (window == 0) {
        w.OpenCommandLineLog(logPath);
        QVERIFY(w.ModeDialog());
        QCOMPARE(int(w.ModeDialog()->Kind()), endsIn);
        QDialog* splash = nullptr;
        // The splash is found among the mode window's child dialogs by its SplashScreen flag.
        for (QDialog* d : w.ModeDialog()->findChildren<QDialog*>())
            if (d->windowFlags().testFlag(Qt::SplashScreen)) splash = d;
        QVERIFY(splash && splash->isVisible());
        QVERIFY(w.ModeDialog()->LoadingLog());
    } else {
        QVERIFY(w.Go(SearchKind(window)));
        first = w.ModeDialog();
        QTRY_VERIFY_WITH_TIMEOUT(!first->Backend().PartitionSearchRunning(), WorkerWaitMs);
        first->LoadLog(logPath);
    }
    if (endsIn == 0) {
        // No: the same window stays on its drive page with nothing loaded, once the load that
        // asked has ended (logs load on a worker; the window hears of its end through a queued
        // state change).
        QTRY_VERIFY_WITH_TIMEOUT(!asked.empty() && !first->LoadingLog() &&
                                     first->NextButton()->isVisible(),
                                 WorkerWaitMs);
        QCOMPARE(w.ModeDialog(), first.data());
        QCOMPARE(first->ResultTree()->Model().rowCount(), 0);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(w.ModeDialog() && int(w.ModeDialog()->Kind()) == endsIn &&
                                     w.ModeDialog()->ResultTree()->Model().rowCount() == 1,
                                 30000);
        QCOMPARE(w.ModeDialog()->ResultTree()->Model().index(0, 0).data().toString(),
                 QString("Root"));
        // The window that handed the log over is deleted later through the event loop, so the
        // check is retried.
        QTRY_VERIFY_WITH_TIMEOUT(!first,
                                 WorkerWaitMs); // the window that handed the log over is gone
        QVERIFY(!w.isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w.ModeDialog()->LoadingLog(), WorkerWaitMs);
    }
    // Only YesNo prompts are compared. The command-line row expects none, and each other row
    // expects exactly its switch question.
    std::vector<std::string> questions;
    for (const Recorded& r : asked)
        if (r.kind == PromptKind::YesNo) questions.push_back(r.text);
    if (question.isEmpty())
        QVERIFY(questions.empty());
    else
        QCOMPARE(questions, std::vector<std::string>{question.toStdString()});
    // When a window ends with results, the last prompt is the message that the log has loaded.
    if (endsIn != 0) QCOMPARE(asked.back().text, std::string(MsgLogLoaded));
}

// QTEST_MAIN builds the QApplication the widgets need and runs each private slot. The moc include
// after it is needed because AppTests declares Q_OBJECT inside this .cpp.
QTEST_MAIN(AppTests)
#include "app_tests.moc"
