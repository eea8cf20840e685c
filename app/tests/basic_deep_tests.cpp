// Wiring of the search windows' results under the offscreen platform: a save from the window gives
// the same bytes as the command line's, the saving window's counts, Stop and the replace question,
// the refusals before a save, the wait popup's Cancel, opening a file with "Open with" when nothing
// is set to open it, and a recovery log saved, loaded back and giving the same tree.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/bridge/deep_backend.h"
#include "app/bridge/drive_page_backend.h"
#include "app/windows/drive_page.h"
#include "app/windows/result_views.h"
#include "app/windows/results_controller.h"
#include "app/windows/save_dialogs.h"
#include "app/windows/scan_panel.h"
#include "app/windows/search_dialog.h"
#include "app/windows/wait_popup.h"
#include "engine/output/save_destination.h"
#include "engine/output/temporary_copies.h"
#include "engine/text/basic_messages.h"
#include "engine/text/log_messages.h"
#include "engine/text/save_messages.h"

using namespace vos;
using namespace vos::app;
namespace fs = std::filesystem;

// How long a check waits for a worker (partition search, scan, listing, log) before it fails. The
// suite also runs under the sanitizers on busy machines, where Qt's default five seconds were not
// always enough; a passing check returns as soon as its condition holds.
constexpr int WorkerWaitMs = 30000;

namespace {

// Every file below `root` by its path relative to it, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[fs::relative(e.path(), root).string()] = bytes.str();
    }
    return files;
}

struct AskedPrompt {
    PromptKind kind;
    std::string text;
};

// The folder tree's texts in pre-order, indented one blank per level.
QStringList TreeTexts(ResultTreeModel& m) {
    QStringList out;
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& i, int depth) {
        for (int r = 0; r < m.rowCount(i); ++r) {
            const QModelIndex c = m.index(r, 0, i);
            out << QString(depth, ' ') + c.data().toString();
            walk(c, depth + 1);
        }
    };
    walk({}, 0);
    return out;
}

// A Basic Search window on the FAT16 fixture (or a Deep Search window on the card whose boot
// sector is zeroed, searched as FAT16), scanned, with every prompt answered `answer` (the
// information before a save is "Continue...") and recorded.
class ScannedWindow {
public:
    // The window's workers ask through the prompts and record into `asked`: it goes first.
    ~ScannedWindow() { dialog.reset(); }
    explicit ScannedWindow(const QString& image, int answer = 0,
                           SearchKind kind = SearchKind::Basic)
        : prompts_(nullptr) {
        prompts_.SetAnswerer([this, answer](PromptKind kind, const std::string& text,
                                            const std::vector<std::string>&) {
            asked.push_back({kind, text});
            return answer;
        });
        DriveSources s;
        s.listRealDisks = false;
        s.images = {image.toStdString()};
        s.roots.mountinfo = "/dev/null";
        dialog = std::make_unique<SearchDialog>(kind, prompts_, s, &copies);
        dialog->show();
    }
    bool Scan(const QString& partition = "Partition - 1 ( FAT16 )") {
        if (!dialog->Start()) return false;
        if (!QTest::qWaitFor([this] { return !dialog->Backend().PartitionSearchRunning(); }))
            return false;
        DrivePage* page = dialog->Page();
        if (dialog->Kind() == SearchKind::Deep) {
            if (!QTest::qWaitFor([page] { return page->Model().FindText(DeepDisk).isValid(); }))
                return false;
            page->Tree()->setCurrentIndex(page->Model().FindText(DeepDisk));
            if (!QTest::qWaitFor([page] { return page->RangeControls()->isVisible(); }))
                return false;
            page->findChild<QComboBox*>()->setCurrentText("FAT16");
        } else {
            page->Tree()->setCurrentIndex(page->Model().FindText(partition));
        }
        dialog->PressNext();
        return QTest::qWaitFor([this] { return ShowsResults(); }, 60000);
    }
    // The results page is shown, "Root" is listed and nothing runs.
    bool ShowsResults() { return Results()->Idle() && dialog->FileList()->Model().rowCount() > 0; }
    // The file dialogs of "Save Log" and "Load Log".
    void SetLogChoosers(std::function<QString()> save, std::function<QString()> load) {
        if (dialog->Kind() == SearchKind::Deep) {
            auto& deep = static_cast<DeepDriveBackend&>(dialog->Backend());
            deep.SetLogPathChooser(save);
            deep.SetLoadPathChooser(load);
        } else {
            Backend().SetLogPathChooser(save);
            Backend().SetLoadPathChooser(load);
        }
    }
    static constexpr const char* DeepDisk = "Removable Media (Disk0 - 16.00 MB)";
    BasicSearchFlow& Flow() { return Backend().Flow(); }
    BasicDriveBackend& Backend() { return static_cast<BasicDriveBackend&>(dialog->Backend()); }
    ResultsController* Results() { return dialog->Results(); }
    bool Asked(const std::string& text) const {
        for (const auto& a : asked)
            if (a.text == text) return true;
        return false;
    }
    // What was asked, one per line (for a failure's report).
    std::string AskedTexts() const {
        std::string all;
        for (const auto& a : asked) all += a.text + "\n";
        return all;
    }
    // Waits for the save to end and returns its window.
    SavingDialog* WaitForSave() {
        if (!QTest::qWaitFor([this] { return Results()->Saving() && Results()->Saving()->Ended(); },
                             30000))
            return nullptr;
        return Results()->Saving();
    }

    std::vector<AskedPrompt> asked;
    QTemporaryDir temp;
    TemporaryCopies copies{temp.filePath("copies").toStdString()};
    std::unique_ptr<SearchDialog> dialog;

private:
    QtPrompts prompts_;
};

} // namespace

class BasicDeepTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void SaveFromTheWindowIsByteIdenticalToTheCommandLine();
    void ReplaceQuestionAnswersApplyToLaterConflicts_data();
    void ReplaceQuestionAnswersApplyToLaterConflicts();
    void SaveIsRefusedBeforeAScanAndForABadDestination();
    void StopWhileSavingEndsTheSave();
    void ListingRowsSaveTheirFoldersAndFiles();
    void WaitPopupCancelStopsTheListing();
    void OpenOffersOpenWithWhenNothingIsAssociated();
    void SavedLogLoadsBackTheSameTree();
    void DeepNextChecksThenSavesTheCommandLinesBytes();
    void LargeFolderListsWithoutFreezing();
    void LogWorkersLeaveTheWindowFreeAndSaveLogStaysOff_data();
    void LogWorkersLeaveTheWindowFreeAndSaveLogStaysOff();
    void TreeMenuSavesTheFolderOrTheCheckedOnes_data();
    void TreeMenuSavesTheFolderOrTheCheckedOnes();

private:
    QTemporaryDir dir_;
    QString fat16_, noboot_;
};

void BasicDeepTests::initTestCase() {
    QVERIFY(dir_.isValid());
    fat16_ = dir_.filePath("fat16.img");
    QCOMPARE(
        QProcess::execute("sh", {"-c", QString("gzip -dc '%1' > '%2'")
                                           .arg(VOS_FIXTURE_DIR "/basic/fat16.img.gz", fat16_)}),
        0);
    noboot_ = dir_.filePath("fat16-noboot.img");
    QCOMPARE(QProcess::execute(
                 "sh", {"-c", QString("gzip -dc '%1' > '%2'")
                                  .arg(VOS_FIXTURE_DIR "/deep/fat16-noboot.img.gz", noboot_)}),
             0);
}

void BasicDeepTests::SaveFromTheWindowIsByteIdenticalToTheCommandLine() {
    const QString cli = dir_.filePath("cli-save"), gui = dir_.filePath("gui-save");
    QCOMPARE(QProcess::execute(VOS_CLI_PATH, {"basic", fat16_, "--partition", "1", "--save", cli}),
             0);
    ScannedWindow w(fat16_);
    QVERIFY(w.Scan());
    w.Backend().SetDestinationChooser([gui] { return gui; });
    w.Results()->SaveChecked(); // nothing ticked: the whole tree
    SavingDialog* saving = w.WaitForSave();
    QVERIFY(saving);
    QVERIFY(w.Asked(std::string(MsgSaveInformation) + "\n\n" + MsgSaveNote1 + "\n\n" +
                    MsgSaveNote2 + "\n\n" + MsgSaveNote3));
    const auto expected = FilesBelow(cli.toStdString());
    const auto saved = FilesBelow(gui.toStdString());
    QVERIFY(expected.size() > 10);
    QCOMPARE(saved.size(), expected.size());
    for (const auto& [path, bytes] : expected) {
        QVERIFY2(saved.count(path), path.c_str());
        QVERIFY2(saved.at(path) == bytes, path.c_str());
    }
    // The totals before and after, and the last file's counters, as the window shows them.
    const SaveSummary& s = w.Flow().LastSave();
    QCOMPARE(saving->TotalsText(),
             QString::fromStdString(SaveTotalsBefore(s.filesToSave, s.foldersToSave) + "\n" +
                                    SaveTotalsAfter(s.filesSaved, s.foldersSaved)));
    QCOMPARE(saving->FilesText(), QString("%1 / %1").arg(s.filesToSave));
    QCOMPARE(saving->FoldersText(), QString("%1 / %1").arg(s.foldersSaved));
    QVERIFY(saving->BytesText().endsWith(" Bytes"));
    QVERIFY(saving->OpenFolderButton()->isVisible());
    QVERIFY(!saving->StopButton()->isVisible());
}

void BasicDeepTests::ReplaceQuestionAnswersApplyToLaterConflicts_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("applyToAll");
    QTest::addColumn<int>("questions"); // how often the question is asked in the second save
    QTest::addColumn<bool>("renamed");  // "_qv_0" copies were written
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("rename all") << int(ReplaceButton::Rename) << true << 1 << true << false;
    QTest::newRow("skip all") << int(ReplaceButton::Skip) << true << 1 << false << false;
    QTest::newRow("overwrite each")
        << int(ReplaceButton::Overwrite) << false << -1 << false << false;
    QTest::newRow("cancel") << int(ReplaceButton::Cancel) << false << 1 << false << true;
}

void BasicDeepTests::ReplaceQuestionAnswersApplyToLaterConflicts() {
    QFETCH(int, button);
    QFETCH(bool, applyToAll);
    QFETCH(int, questions);
    QFETCH(bool, renamed);
    QFETCH(bool, cancelled);
    ScannedWindow w(fat16_);
    QVERIFY(w.Scan());
    const QString to = w.temp.filePath("twice");
    w.Backend().SetDestinationChooser([to] { return to; });
    w.Results()->SaveChecked();
    QVERIFY(w.WaitForSave());
    const std::uint64_t files = w.Flow().LastSave().filesSaved;
    int asked = 0;
    bool shownRight = true;
    w.Backend().Replace().SetAnswerer([&](const fs::path& existing, const fs::path& proposed) {
        ++asked;
        // The existing file and the first free "_qv_" name.
        shownRight = shownRight && fs::exists(existing) &&
                     proposed.filename().string().find("_qv_0") != std::string::npos;
        return ReplaceChoice{ReplaceButton(button), applyToAll, {}};
    });
    w.Results()->SaveChecked();
    SavingDialog* second = w.WaitForSave();
    QVERIFY(second);
    QCOMPARE(asked, questions < 0 ? int(files) : questions);
    QVERIFY(shownRight);
    bool anyRenamed = false;
    for (const auto& [path, bytes] : FilesBelow(to.toStdString()))
        anyRenamed = anyRenamed || path.find("_qv_0") != std::string::npos;
    QCOMPARE(anyRenamed, renamed);
    QCOMPARE(w.Flow().LastSave().cancelled, cancelled);
}

void BasicDeepTests::SaveIsRefusedBeforeAScanAndForABadDestination() {
    ScannedWindow w(fat16_);
    QVERIFY(w.dialog->Start());
    QTRY_VERIFY_WITH_TIMEOUT(!w.Backend().PartitionSearchRunning(), WorkerWaitMs);
    w.Results()->SaveChecked();
    QVERIFY(w.Asked(MsgSaveNotAvailable));
    QVERIFY(!w.Results()->Saving());
    QVERIFY(w.Scan());
    // A file where the folder should be cannot hold the save.
    const QString file = w.temp.filePath("a-file");
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    w.Backend().SetDestinationChooser([file] { return file; });
    w.Results()->SaveChecked();
    QVERIFY(w.Asked(MsgSaveInvalidDestination));
    QVERIFY(!w.Results()->Saving());
}

void BasicDeepTests::StopWhileSavingEndsTheSave() {
    ScannedWindow w(fat16_);
    QVERIFY(w.Scan());
    const QString to = w.temp.filePath("stopped");
    w.Backend().SetDestinationChooser([to] { return to; });
    // Stop pressed at the first replace question keeps the save from going on.
    QVERIFY(QDir().mkpath(to));
    QFile(to + "/README.TXT").open(QIODevice::WriteOnly);
    w.Backend().Replace().SetAnswerer([&w](const fs::path&, const fs::path&) {
        w.Results()->Saving()->StopButton()->click();
        return ReplaceChoice{ReplaceButton::Skip, false, {}};
    });
    w.Results()->SaveChecked();
    SavingDialog* saving = w.WaitForSave();
    QVERIFY(saving);
    QVERIFY(w.Flow().LastSave().cancelled);
    QVERIFY(w.Flow().LastSave().filesSaved < w.Flow().LastSave().filesToSave);
    QVERIFY(!saving->StopButton()->isVisible());
    QVERIFY(saving->CloseButton()->isVisible());
}

void BasicDeepTests::ListingRowsSaveTheirFoldersAndFiles() {
    ScannedWindow w(fat16_);
    QVERIFY(w.Scan());
    FileListView* list = w.dialog->FileList();
    QTRY_VERIFY_WITH_TIMEOUT(list->Model().rowCount() > 0, WorkerWaitMs);
    // "Trash" (a deleted folder) and "README.TXT" from the listing of Root.
    std::vector<int> rows;
    for (int r = 0; r < list->Model().rowCount(); ++r) {
        const std::string& name = list->Model().Row(r)->Name;
        if (name == "Trash" || name == "README.TXT") rows.push_back(r);
    }
    QCOMPARE(rows.size(), std::size_t(2));
    const QString to = w.temp.filePath("rows");
    w.Backend().SetDestinationChooser([to] { return to; });
    w.Results()->SaveRows(rows);
    QVERIFY(w.WaitForSave());
    const auto saved = FilesBelow(to.toStdString());
    QVERIFY(saved.count("README.TXT"));
    QVERIFY(saved.count("Trash/Old photo.jpg"));
    QVERIFY(saved.count("Trash/Inner/_ATA.BIN"));
    QVERIFY(!saved.count("ONE.BIN"));
}

void BasicDeepTests::WaitPopupCancelStopsTheListing() {
    ScannedWindow w(fat16_);
    QVERIFY(w.Scan());
    SearchContext* results = w.Flow().Results();
    QVERIFY(results);
    results->CancelRequested = false;
    w.Results()->Popup()->ShowText(QString::fromUtf8(StatusPopulatingList));
    QCOMPARE(w.Results()->Popup()->Text(), QString::fromUtf8(StatusPopulatingList));
    w.Results()->Popup()->CancelButton()->click();
    QVERIFY(results->CancelRequested.load());
    QVERIFY(!w.Results()->Popup()->CancelButton()->isEnabled());
    // A listing started after a cancel lists the whole folder again.
    const QModelIndex root = w.dialog->ResultTree()->Model().index(0, 0);
    w.dialog->ResultTree()->clearSelection();
    w.dialog->ResultTree()->setCurrentIndex(root);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Results()->Busy() && w.dialog->FileList()->Model().rowCount() > 10,
                             WorkerWaitMs);
}

void BasicDeepTests::OpenOffersOpenWithWhenNothingIsAssociated() {
    // An xdg-open that finds nothing to open the file with, and a program the user names.
    QTemporaryDir bin;
    const QString marker = bin.filePath("opened");
    auto script = [&](const QString& name, const QString& body) {
        QFile f(bin.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    };
    script("xdg-open", "exit 3");
    script("viewer", QString("cp \"$1\" '%1'").arg(marker));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + path);
    ScannedWindow w(fat16_);
    QVERIFY(w.Scan());
    FileListView* list = w.dialog->FileList();
    QTRY_VERIFY_WITH_TIMEOUT(list->Model().rowCount() > 0, WorkerWaitMs);
    int readme = -1;
    for (int r = 0; r < list->Model().rowCount(); ++r)
        if (list->Model().Row(r)->Name == "README.TXT") readme = r;
    QVERIFY(readme >= 0);
    bool chooserShown = false;
    std::function<void()> answer = [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QComboBox* programs = dialog ? dialog->findChild<QComboBox*>() : nullptr;
        if (!programs) {
            QTimer::singleShot(20, answer);
            return;
        }
        chooserShown = dialog->windowTitle() == "Open with";
        programs->setEditText(bin.filePath("viewer"));
        dialog->accept();
    };
    QTimer::singleShot(0, answer);
    w.Results()->Open(readme);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Results()->Busy(), 20000);
    qputenv("PATH", path);
    QVERIFY(chooserShown);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), WorkerWaitMs);
    QFile copy(marker);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.size(), qint64(700));
    // The copy is "JXN0.TXT" in the private folder; nothing was said since a program opened it.
    QVERIFY(fs::exists(w.copies.Folder() / "JXN0.TXT"));
    QVERIFY(!w.Asked(MsgNoProgramToOpen));
}

void BasicDeepTests::SavedLogLoadsBackTheSameTree() {
    ScannedWindow w(fat16_, 1);
    QVERIFY(w.Scan());
    auto texts = [&w] { return TreeTexts(w.dialog->ResultTree()->Model()); };
    const QStringList scanned = texts();
    QVERIFY(scanned.contains(" Trash"));
    const QString logPath = w.temp.filePath("card.VKD");
    w.Backend().SetLogPathChooser([logPath] { return logPath; });
    QVERIFY(w.Flow().Press(BasicButton::SaveLog) == ButtonEffect::Started);
    QTRY_VERIFY_WITH_TIMEOUT(w.Asked(MsgLogSaved), 20000);
    QVERIFY(w.Flow().LogSaved());
    w.dialog->PressBack();
    QTRY_VERIFY_WITH_TIMEOUT(w.Flow().State() == BasicFlowState::DriveChoice, WorkerWaitMs);
    QVERIFY(w.dialog->LoadLog(logPath));
    QTRY_VERIFY_WITH_TIMEOUT(w.Asked(MsgLogLoaded), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(w.Flow().State() == BasicFlowState::Results, WorkerWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(texts(), scanned, WorkerWaitMs);
}

// Deep Search on the card whose boot sector is zeroed: "Next" refuses the "Unknown" file system
// and a range whose end is not above its start, then scans; the save of the whole tree gives the
// bytes the command line's Deep Search saves.
void BasicDeepTests::DeepNextChecksThenSavesTheCommandLinesBytes() {
    const QString noboot = dir_.filePath("fat16-noboot.img");
    QCOMPARE(QProcess::execute(
                 "sh", {"-c", QString("gzip -dc '%1' > '%2'")
                                  .arg(VOS_FIXTURE_DIR "/deep/fat16-noboot.img.gz", noboot)}),
             0);
    const QString cli = dir_.filePath("cli-deep"), gui = dir_.filePath("gui-deep");
    QCOMPARE(QProcess::execute(VOS_CLI_PATH, {"deep", noboot, "--fs", "FAT16", "--save", cli}), 0);
    QtPrompts prompts(nullptr);
    std::vector<AskedPrompt> asked;
    prompts.SetAnswerer(
        [&asked](PromptKind kind, const std::string& text, const std::vector<std::string>&) {
            asked.push_back({kind, text});
            return 0;
        });
    DriveSources s;
    s.listRealDisks = false;
    s.images = {noboot.toStdString()};
    s.roots.mountinfo = "/dev/null";
    SearchDialog dialog(SearchKind::Deep, prompts, s, nullptr);
    dialog.show();
    QVERIFY(dialog.Start());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Backend().PartitionSearchRunning(), 30000);
    auto& deep = static_cast<DeepDriveBackend&>(dialog.Backend());
    // The instruction line under the pages, apart from the scan's status line, in Deep Search's
    // words (its message header shares names with the saving texts').
    const QString InstructionDrivePage =
        "Select the Drive (from which you want to recover data) from the List of available "
        "Physical or Logical Drives in the left Panel. In case of Deleted or missing Partitions, "
        "click on 'Search More Partitions' button to find lost drives. Select the Drive and click "
        "'Next' Button to continue...";
    const QString InstructionResults = "Select Files and Folders from left Panel Directories Tree "
                                       "and Click on 'Save' button to save recovered Files and "
                                       "Folders.";
    QVERIFY(dialog.Instruction() && dialog.Instruction()->isVisible());
    QCOMPARE(dialog.Instruction()->text(), InstructionDrivePage);
    DrivePage* page = dialog.Page();
    QTRY_VERIFY_WITH_TIMEOUT(page->Model().FindText("Removable Media (Disk0 - 16.00 MB)").isValid(),
                             WorkerWaitMs);
    page->Tree()->setCurrentIndex(page->Model().FindText("Removable Media (Disk0 - 16.00 MB)"));
    QTRY_VERIFY_WITH_TIMEOUT(page->RangeControls()->isVisible(), WorkerWaitMs);
    auto combo = page->findChild<QComboBox*>();
    QVERIFY(combo);
    // Deep Search's own words for the two refusals.
    const char* MsgSelectFileSystem = "Select file system type for recovery of selected drive.";
    const char* MsgEndNotAboveStart = "The value of \xE2\x80\x98"
                                      "End Sector\xE2\x80\x99 cannot be less than or equal to the "
                                      "\xE2\x80\x98"
                                      "Start Sector\xE2\x80\x99 of the Drive.";
    auto said = [&asked](const char* text) {
        for (const auto& a : asked)
            if (a.text == text) return true;
        return false;
    };
    combo->setCurrentText("Unknown");
    dialog.PressNext();
    QVERIFY(said(MsgSelectFileSystem));
    combo->setCurrentText("FAT16");
    const QString end = page->EndEdit()->text();
    page->EndEdit()->setText(page->StartEdit()->text());
    dialog.PressNext();
    QVERIFY(said(MsgEndNotAboveStart));
    QCOMPARE(deep.Flow().State(), DeepFlowState::DriveChoice);
    page->EndEdit()->setText(end);
    dialog.PressNext();
    QTRY_VERIFY_WITH_TIMEOUT(deep.Flow().State() == DeepFlowState::Results &&
                                 dialog.FileList()->Model().rowCount() > 0 &&
                                 !dialog.Results()->Busy(),
                             60000);
    QCOMPARE(dialog.ResultTree()->Model().rowCount(), 1); // "Root"
    QCOMPARE(dialog.Instruction()->text(), InstructionResults);
    // Deep Search's own hidden columns, "FILE_SYS" last.
    ListingModel& listing = dialog.FileList()->Model();
    QCOMPARE(listing.columnCount(), 10);
    QCOMPARE(listing.headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(),
             QString("Sector-Debug Info 1"));
    QCOMPARE(listing.headerData(9, Qt::Horizontal, Qt::DisplayRole).toString(),
             QString("FILE_SYS"));
    QVERIFY(dialog.FileList()->header()->isSectionHidden(9));
    QVERIFY(dialog.Scan()->StatusLine().isEmpty()); // no "Please wait..." once it has ended
    QVERIFY(dialog.Scan()->RangeText().startsWith(QString::fromUtf8(SearchRangePrefix)));
    deep.SetDestinationChooser([gui] { return gui; });
    dialog.Results()->SaveChecked();
    QVERIFY(QTest::qWaitFor(
        [&] { return dialog.Results()->Saving() && dialog.Results()->Saving()->Ended(); }, 60000));
    const auto expected = FilesBelow(cli.toStdString());
    const auto saved = FilesBelow(gui.toStdString());
    QVERIFY(expected.size() > 10);
    QCOMPARE(saved.size(), expected.size());
    for (const auto& [path, bytes] : expected) {
        QVERIFY2(saved.count(path), path.c_str());
        QVERIFY2(saved.at(path) == bytes, path.c_str());
    }
    // Back empties the results; the drive page comes back.
    dialog.PressBack();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.NextButton()->isVisible(), WorkerWaitMs);
    QCOMPARE(dialog.ResultTree()->Model().rowCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.Instruction()->text(), InstructionDrivePage, WorkerWaitMs);
}

// A measurement rather than a test (bench/listing_bench.sh runs it): how long a folder of many
// files takes to appear, and the longest the window's thread went without handling events.
void BasicDeepTests::LargeFolderListsWithoutFreezing() {
    const QString image = qEnvironmentVariable("VOS_LISTING_IMAGE");
    if (image.isEmpty()) QSKIP("set VOS_LISTING_IMAGE to an NTFS image with a folder \"Many\"");
    ScannedWindow w(image);
    QVERIFY(w.Scan("Partition - 1 ( NTFS )"));
    ResultTreeModel& tree = w.dialog->ResultTree()->Model();
    QModelIndex many;
    const QModelIndex root = tree.index(0, 0);
    for (int r = 0; r < tree.rowCount(root); ++r)
        if (tree.index(r, 0, root).data().toString() == "Many") many = tree.index(r, 0, root);
    QVERIFY(many.isValid());
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    bool popupSeen = false;
    clock.start();
    tick.start();
    w.dialog->ResultTree()->setCurrentIndex(many);
    QVERIFY(QTest::qWaitFor(
        [&] {
            popupSeen = popupSeen || w.Results()->Popup()->isVisible();
            return !w.Results()->Busy() && w.dialog->FileList()->Model().rowCount() > 1000;
        },
        120000));
    const qint64 shown = clock.elapsed();
    QTest::qWait(300); // the first paint of the rows
    tick.stop();
    qInfo("%d rows listed in %lld ms (the view's part %lld ms); the window's thread was busy at "
          "most %lld ms at a time; wait popup %s",
          w.dialog->FileList()->Model().rowCount(), shown, w.Results()->LastListingMilliseconds(),
          longest, popupSeen ? "shown" : "not shown");
}

// Save Log and Load Log in both searches: the writer and the loader run on workers that ask for
// the file through the window's thread, so the button press returns at once; Save Log stays off
// from the press until the log is written (a second press asks nothing); the load shows its
// title, answers Back with the still-scanning message and gives the scanned tree back.
void BasicDeepTests::LogWorkersLeaveTheWindowFreeAndSaveLogStaysOff_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("Basic Search") << int(SearchKind::Basic);
    QTest::newRow("Deep Search") << int(SearchKind::Deep);
}

void BasicDeepTests::LogWorkersLeaveTheWindowFreeAndSaveLogStaysOff() {
    QFETCH(int, kind);
    const bool deep = SearchKind(kind) == SearchKind::Deep;
    // Basic Search's questions answered Yes; Deep Search's notice before a whole disk "Go".
    ScannedWindow w(deep ? noboot_ : fat16_, deep ? 0 : 1, SearchKind(kind));
    QVERIFY2(w.Scan(), w.AskedTexts().c_str());
    const QStringList scanned = TreeTexts(w.dialog->ResultTree()->Model());
    QVERIFY(scanned.size() > 2);
    const QString logPath = w.temp.filePath("card.VKD");
    QPushButton* saveLog = w.dialog->SaveLogButton();
    int saveAsked = 0;
    bool offWhileAsked = false, loadingWhileAsked = false;
    auto save = [&] {
        ++saveAsked;
        offWhileAsked = !saveLog->isEnabled();
        saveLog->click(); // a second press while the dialog is open
        return logPath;
    };
    auto load = [&] {
        loadingWhileAsked = w.dialog->LoadingLog();
        w.dialog->PressBack(); // refused while the log loads
        return logPath;
    };
    w.SetLogChoosers(save, load);
    QVERIFY(saveLog->isVisible() && saveLog->isEnabled());
    saveLog->click();
    QVERIFY(!saveLog->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(w.Asked(MsgLogSaved), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(saveLog->isEnabled(), WorkerWaitMs);
    QCOMPARE(saveAsked, 1);
    QVERIFY(offWhileAsked);

    w.dialog->PressBack();
    QTRY_VERIFY_WITH_TIMEOUT(w.dialog->NextButton()->isVisible(), WorkerWaitMs);
    QStringList titles;
    QObject::connect(w.dialog.get(), &QWidget::windowTitleChanged, w.dialog.get(),
                     [&titles](const QString& t) { titles << t; });
    w.dialog->LoadLogButton()->click();
    // The press returned before the file was chosen: the loader waits on its worker.
    QVERIFY(w.dialog->LoadingLog());
    QVERIFY(w.asked.empty() || !w.Asked(MsgLogLoaded));
    QTRY_VERIFY_WITH_TIMEOUT(w.Asked(MsgLogLoaded), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(w.ShowsResults(), 20000);
    QVERIFY(loadingWhileAsked);
    QVERIFY(w.Asked(MsgScanRunningBack));
    QCOMPARE(TreeTexts(w.dialog->ResultTree()->Model()), scanned);
    QVERIFY(titles.contains(QString::fromUtf8(MsgLogLoadingTree)));
    QCOMPARE(w.dialog->windowTitle(), QString::fromUtf8(SearchModeName(SearchKind(kind))));
}

// "Save" of the result tree's right-click menu saves the folder it was opened on, or the ticked
// folders when some are ticked.
void BasicDeepTests::TreeMenuSavesTheFolderOrTheCheckedOnes_data() {
    QTest::addColumn<QString>("ticked");
    QTest::addColumn<QString>("savedFile");
    QTest::addColumn<QString>("notSaved");
    QTest::newRow("the folder clicked") << ""
                                        << "Trash/Old photo.jpg"
                                        << "Docs/notes.txt";
    QTest::newRow("the ticked folder") << "Docs"
                                       << "Docs/notes.txt"
                                       << "Trash/Old photo.jpg";
}

void BasicDeepTests::TreeMenuSavesTheFolderOrTheCheckedOnes() {
    QFETCH(QString, ticked);
    QFETCH(QString, savedFile);
    QFETCH(QString, notSaved);
    ScannedWindow w(fat16_);
    QVERIFY(w.Scan());
    ResultTreeView* tree = w.dialog->ResultTree();
    ResultTreeModel& m = tree->Model();
    auto folder = [&m](const QString& name) {
        const QModelIndex root = m.index(0, 0);
        for (int r = 0; r < m.rowCount(root); ++r)
            if (m.index(r, 0, root).data().toString() == name) return m.index(r, 0, root);
        return QModelIndex();
    };
    const QModelIndex trash = folder("Trash");
    QVERIFY(trash.isValid());
    if (!ticked.isEmpty()) m.SetCheckState(ResultTreeModel::NodeOf(folder(ticked)), Qt::Checked);
    const QString to = w.temp.filePath("menu");
    w.Backend().SetDestinationChooser([to] { return to; });
    QStringList entries;
    QTimer::singleShot(50, [&entries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions()) entries << a->text();
        menu->actions().first()->trigger();
        menu->close();
    });
    tree->scrollTo(trash);
    const QPoint at = tree->visualRect(trash).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &event);
    QCOMPARE(entries, QStringList{"Save"});
    QVERIFY(w.WaitForSave());
    const auto saved = FilesBelow(to.toStdString());
    QVERIFY(saved.count(savedFile.toStdString()));
    QVERIFY(!saved.count(notSaved.toStdString()));
}

QTEST_MAIN(BasicDeepTests)
#include "basic_deep_tests.moc"
