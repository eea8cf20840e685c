// The window of one search mode: the drive page first, then (Basic Search) the scan and its
// results in the shared result views. It forwards every button to its flow and shows what the
// flow reports; "Back" on the drive page returns to the main window.
#pragma once

#include <QDialog>
#include <memory>

#include "app/bridge/drive_page_backend.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace vos::app {

class CarvingPages;
class ResultsBackend;
class ResultsController;
class DrivePage;
class FileListView;
class ResultTreeView;
class ScanPanel;

class SearchDialog : public QDialog {
    Q_OBJECT
public:
    SearchDialog(SearchKind kind, QtPrompts& prompts, DriveSources sources, TemporaryCopies* copies,
                 QWidget* parent = nullptr);
    ~SearchDialog() override;

    // Builds the drive page; false when the no-media notice ended with "Exit".
    bool Start();
    // Loads a recovery log as the dialog's "Load Log" does with that file chosen (Basic and Deep
    // Search); false when the load did not start (Basic) or did not load (Deep).
    bool LoadLog(const QString& path);
    // Loads the log once the automatic lost partition search of the drive page has ended (the
    // load reads and changes the drive tree that search fills).
    void LoadLogWhenReady(const QString& path);

    SearchKind Kind() const { return backend_->Kind(); }
    DrivePageBackend& Backend() { return *backend_; }
    DrivePage* Page() const { return page_; }
    QPushButton* NextButton() const { return next_; }
    QPushButton* BackButton() const { return back_; }
    ResultTreeView* ResultTree() const { return resultTree_; }
    QPushButton* SaveLogButton() const { return saveLog_; }
    QPushButton* LoadLogButton() const { return loadLog_; }
    // Deep Search's instruction line under the pages (nullptr in the other modes).
    QLabel* Instruction() const { return instruction_; }
    // Photo, Video and Signature Search: the pages after the drive page.
    CarvingPages* Carving() const { return carving_; }
    FileListView* FileList() const { return fileList_; }
    ScanPanel* Scan() const { return scanPanel_; }
    // Listing, opening and saving of the results (nullptr in modes without result views).
    ResultsController* Results() const { return results_.get(); }

    // A recovery log is being loaded, or waits for the partition search to end.
    bool LoadingLog();
    void PressNext();
    void PressBack();

signals:
    // "Back" on the drive page: the main window comes back.
    void ReturnToMain();
    // The exit question was answered Yes.
    void ExitProgram();
    // A loaded log belongs to the other search mode and the user chose to switch: this window
    // closes and the window of `kind` loads `logPath`.
    void SwitchMode(vos::SearchKind kind, const QString& logPath);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void OnStateChanged(int state);
    void ShowResults();
    void Handle(ButtonEffect effect);
    void PressSaveLog();
    void LoadPendingLog(const QString& path);

    std::unique_ptr<DrivePageBackend> backend_;
    // Declared after the backend: destroyed first, joining its workers while the flow still lives.
    std::unique_ptr<ResultsController> results_;
    ResultsBackend* resultsBackend_ = nullptr; // the backend's result side (Basic and Deep)
    QStackedWidget* pages_;
    DrivePage* page_;
    QWidget* scanPage_;
    QLabel *rangeLabel_, *statusLabel_, *countsLabel_;
    QProgressBar* progress_;
    ScanPanel* scanPanel_ = nullptr;
    ResultTreeView* resultTree_ = nullptr;
    FileListView* fileList_ = nullptr;
    CarvingPages* carving_ = nullptr;
    bool logPending_ = false; // LoadLogWhenReady waits for the partition search
    QLabel* carvingDriveStatus_ = nullptr;
    QLabel* instruction_ = nullptr;
    QPushButton *back_, *next_, *loadLog_, *stop_, *save_, *saveLog_;
};

} // namespace vos::app
