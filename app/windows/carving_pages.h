// The pages of Photo, Video and Signature Search after the drive page: the options page (the file
// types to search for in Video and Signature Search, the summary, the sector range, the
// destination and the thorough pass) and the scan page (thumbnails in Photo Search; the file-type
// table and the found files otherwise; progress, "Stop", "Open Containing Folder"). The search
// dialog shows them after its drive page and forwards "Next" and "Back" here.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/bridge/carving_session.h"
#include "app/windows/media_removed_dialog.h"
#include "engine/flows/carving_page_checks.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace vos::app {

class FoundFilesModel;
class PropertyPane;
class RangeSlider;
class ThumbnailList;

class CarvingPages : public QWidget {
    Q_OBJECT
public:
    CarvingPages(CarvingMode mode, QtPrompts& prompts, QWidget* parent = nullptr);
    ~CarvingPages() override;

    // After the drive page's "Next": shows the options page for the resolved selection, with
    // the range limits of the drive page. False (nothing shown) when the definition files
    // cannot be read.
    bool Enter(const CurrentSelection& selection, const RangeFields& range);
    // "Next" on the options page: starts the scan when the flow accepts the page.
    void PressNext();
    // "Back": from the scan page to the options page; true when the dialog returns to its drive
    // page. Ignored while a scan runs.
    bool PressBack();

    int Step() const { return step_; } // 1 options page, 2 scan page
    // From the start of a scan until the window has shown its end (the worker may have ended a
    // moment before: its last reports are still on their way).
    bool Scanning() const { return scanning_ || session_->Running(); }
    CarvingMode Mode() const { return mode_; }
    CarvingSession& Session() { return *session_; }
    QtMediaRemovedPrompt& MediaRemoved() { return mediaRemoved_; }

    // Replaces how folders and files are opened and how the destination is chosen (tests).
    void SetOpener(std::function<void(const QString&)> open) { open_ = std::move(open); }
    void SetFolderChooser(std::function<QString()> choose) { choose_ = std::move(choose); }

    QLineEdit* Destination() const { return destination_; }
    QPushButton* BrowseButton() const { return browse_; }
    QCheckBox* Thorough() const { return thorough_; }
    QCheckBox* KeepTails() const { return keepTails_; }
    QLineEdit* StartEdit() const { return start_; }
    QLineEdit* EndEdit() const { return end_; }
    PropertyPane* Summary() const { return summary_; }
    QTreeWidget* ExtensionView() const { return extensions_; }
    QPushButton* CheckAllButton() const { return checkAll_; }
    QPushButton* UncheckAllButton() const { return uncheckAll_; }
    ThumbnailList* Thumbnails() const { return thumbnails_; }
    QTreeWidget* TypeTable() const { return typeTable_; }
    QListView* FoundFiles() const { return foundFiles_; }
    FoundFilesModel* FoundModel() const { return foundModel_; }
    QPushButton* StopButton() const { return stop_; }
    QPushButton* OpenFolderButton() const { return openFolder_; }
    QLabel* StatusLine() const { return status_; }
    QLabel* PassLabel() const { return pass_; }
    QLabel* SectorLabel() const { return sector_; }
    QLabel* TotalLabel() const { return total_; }
    QLabel* ClearedNote() const { return clearedNote_; }
    QProgressBar* Progress() const { return progress_; }
    // The clearing notice while it is shown.
    QWidget* ClearingNotice() const { return notice_; }

signals:
    // "Back" and "Next" of the dialog are enabled or disabled.
    void NavigationChanged(bool backEnabled, bool nextEnabled);
    // The scan ended (completed, stopped or cancelled).
    void ScanFinished();

private:
    QWidget* BuildOptionsPage();
    QWidget* BuildScanPage();
    void FillExtensionList();
    void SyncExtensionMarks();
    void OnFileCarved(const CarvedFileInfo& file);
    void OnFinished();
    void ShowClearingNotice(const char* heading, const char* note);
    void OpenPath(const QString& path);
    void ShowScanControls(bool running);

    CarvingMode mode_;
    QtPrompts& prompts_;
    QtMediaRemovedPrompt mediaRemoved_;
    std::unique_ptr<CarvingSession> session_;
    CurrentSelection selection_;
    int step_ = 1;
    std::function<void(const QString&)> open_;
    std::function<QString()> choose_;

    QStackedWidget* stack_;
    // Options page.
    QTreeWidget* extensions_ = nullptr;
    QPushButton *checkAll_ = nullptr, *uncheckAll_ = nullptr;
    PropertyPane* summary_;
    QLineEdit *start_, *end_, *min_, *max_;
    RangeSlider* slider_;
    QLineEdit* destination_;
    QPushButton* browse_;
    QCheckBox *thorough_, *keepTails_;
    // Scan page.
    ThumbnailList* thumbnails_ = nullptr;
    QTreeWidget* typeTable_ = nullptr;
    QListView* foundFiles_ = nullptr;
    FoundFilesModel* foundModel_ = nullptr;
    QLabel *sector_, *total_, *pass_, *clearedNote_;
    QProgressBar* progress_;
    QPushButton *stop_, *openFolder_;
    QLabel* status_;
    QPointer<QWidget> notice_;
    bool updatingRange_ = false;
    bool scanning_ = false;
};

} // namespace vos::app
