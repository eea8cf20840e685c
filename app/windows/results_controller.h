// What a search window does with its results: a selected folder is listed on a worker under the
// wait popup (its "Cancel" ends the listing with the rows read so far); Open copies a file on a
// worker under the opening popup and hands it to the desktop, or selects a folder row's folder;
// Save, "Save" of the tree's menu, and "Save" / "Save All" of the listing, go to the search, whose
// save runs under the saving window. Every rule stays in the engine; this only runs its calls off
// the window's thread and shows the windows around them.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <thread>
#include <vector>

#include "engine/output/save_items.h"

class QWidget;

namespace vos::app {

class ResultsBackend;
class FileListView;
class ResultTreeView;
class SavingDialog;
class WaitPopup;

class ResultsController : public QObject {
    Q_OBJECT
public:
    ResultsController(QWidget* window, ResultsBackend& backend, ResultTreeView* tree,
                      FileListView* list);
    ~ResultsController() override; // joins the listing and opening workers

    // The listing or an open is running on its worker.
    bool Busy() const { return worker_.joinable(); }
    // Ends a running listing (the popup's "Cancel") and waits for the worker.
    void Finish();
    // The popup of the running listing, the saving window of the last save (or nullptr).
    WaitPopup* Popup() const { return popup_; }
    SavingDialog* Saving() const;

    // Save with the tree's check marks (none: the whole tree); "Save" of the listing's rows.
    void SaveChecked();
    // "Save" of the tree's menu on folder `node`: the checked folders, or that folder when none
    // is checked.
    void SaveFromTree(quint64 node);
    // Results are shown and neither a listing, an open nor a save runs.
    bool Idle() const;
    void SaveRows(const std::vector<int>& rows);
    // Open of listing row `row` (a double-click or the menu).
    void Open(int row);
    // Lists folder `node` of the result tree.
    void List(quint64 node);

    // How long the last listing took to appear, from the selection to the rows in the view.
    qint64 LastListingMilliseconds() const { return lastListingMs_; }

signals:
    void ListingShown();
    void OpenEnded();

private:
    void Save(const SaveSelection& items);
    void WorkerEnded();

    QWidget* window_;
    ResultsBackend& backend_;
    ResultTreeView* tree_;
    FileListView* list_;
    WaitPopup* popup_;
    QWidget* opening_ = nullptr;
    QPointer<SavingDialog> saving_;
    std::jthread worker_;
    qint64 listingStarted_ = 0;
    qint64 lastListingMs_ = 0;
};

} // namespace vos::app
