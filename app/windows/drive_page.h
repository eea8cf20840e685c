// The drive page every search dialog starts on: the drive tree (disk images and the dark-green
// partitions a search found included) with "Refresh Tree", "Add disk image…" and "Search More
// Partitions" under it, the properties list or the overview panel beside it, and, in the Deep,
// Photo, Video and Signature dialogs, the sector range edits with their slider.
#pragma once

#include <QWidget>
#include <memory>

#include "app/bridge/drive_page_backend.h"
#include "app/models/drive_tree_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QTreeView;
class QTreeWidget;

namespace vos::app {

class PropertyPane;
class RangeSlider;

class DrivePage : public QWidget {
    Q_OBJECT
public:
    DrivePage(DrivePageBackend& backend, QWidget* parent = nullptr);

    // Builds the tree as the dialog starts; false when the no-media notice ended with "Exit".
    bool Build();
    // Shows the tree as the backend holds it now, keeping the selection's item selected.
    void ReloadTree();
    void SelectItem(DriveItemId item);
    DrivePageInputs Inputs() const;
    void SetBusy(bool busy);

    QTreeView* Tree() const { return tree_; }
    DriveTreeModel& Model() { return model_; }
    PropertyPane* Properties() const { return properties_; }
    QTreeWidget* Overview() const { return overview_; }
    QPushButton* SearchMoreButton() const { return searchMore_; }
    QPushButton* StopSearchButton() const { return stopSearch_; }
    QPushButton* RefreshButton() const { return refresh_; }
    QPushButton* AddImageButton() const { return addImage_; }
    QWidget* RangeControls() const { return rangeBox_; }
    RangeSlider* Slider() const { return slider_; }
    QLineEdit* StartEdit() const { return start_; }
    QLineEdit* EndEdit() const { return end_; }
    QWidget* SearchProgress() const { return progressRow_; }

signals:
    // The no-media notice ended with "Exit": the dialog closes.
    void ExitRequested();

private:
    void OnSelected(const QModelIndex& index);
    void ShowView(const SelectionView& view);
    void SetRangeFields(const RangeFields& fields);
    void OnSearchMore();
    void OnStopSearch();
    void OnRefresh();
    void OnAddImage();
    void WatchSearch();
    void SearchEnded();
    void ReportUnreadableDevices();

    DrivePageBackend& backend_;
    DriveTreeModel model_;
    QTreeView* tree_;
    QStackedWidget* right_;
    PropertyPane* properties_;
    QTreeWidget* overview_;
    QLabel* hint_;
    QWidget* rangeBox_;
    QLineEdit *start_, *end_, *min_, *max_;
    QComboBox* fileSystem_ = nullptr;
    RangeSlider* slider_;
    QPushButton *refresh_, *addImage_, *searchMore_, *stopSearch_;
    QWidget* progressRow_;
    QLabel *searchingLabel_, *positionLabel_, *totalLabel_;
    QProgressBar* progress_;
    QTimer* watch_;
    bool updatingRange_ = false;
    bool reportedUnreadable_ = false;
};

} // namespace vos::app
