/*
 * Runs the results window's folder listings and file opens on one std::jthread worker, and starts
 * saves through the backend, each under its own popup or window. List and Open refuse while that
 * worker is joinable. The worker calls the backend and then posts WorkerEnded back to the
 * controller's thread, which joins it, hides the popup, and either drops the opening popup or
 * hands the refilled listing rows to the view. Saves reuse the backend's single progress object,
 * whose signals feed one SavingDialog at a time, tracked through a QPointer.
 */
#include "app/windows/results_controller.h"

#include <QDateTime>
#include <QTimer>

#include "app/bridge/results_backend.h"
#include "app/windows/result_views.h"
#include "app/windows/save_dialogs.h"
#include "app/windows/wait_popup.h"
#include "engine/core/format_size.h"
#include "engine/text/basic_messages.h"

namespace vos::app {

ResultsController::ResultsController(QWidget* window, ResultsBackend& backend, ResultTreeView* tree,
                                     FileListView* list)
    : window_(window), backend_(backend), tree_(tree), list_(list) {
    // Parented to the window, so Qt deletes the popup with it.
    popup_ = new WaitPopup(window);
    connect(popup_, &WaitPopup::Cancelled, this, [this] {
        // Only the flag is set here; the worker still ends through the queued WorkerEnded like any
        // other listing.
        if (SearchContext* results = backend_.Results()) results->CancelRequested = true;
    });
    connect(tree_, &ResultTreeView::FolderSelected, this, &ResultsController::List);
    connect(list_, &FileListView::OpenRequested, this, &ResultsController::Open);
    connect(list_, &FileListView::SaveRequested, this, &ResultsController::SaveRows);
    // Both listing actions share SaveRows and differ only in the row numbers the view passes.
    connect(list_, &FileListView::SaveAllRequested, this, &ResultsController::SaveRows);
    connect(tree_, &ResultTreeView::SaveRequested, this, &ResultsController::SaveFromTree);
    // The tree's menu is offered only while Idle holds, so its "Save" cannot start during a
    // listing, an open or a running save.
    tree_->SetMenuAllowed([this] { return Idle(); });
}

bool ResultsController::Idle() const {
    // saving_ is a QPointer, so a dialog deleted elsewhere reads as null and counts as no save
    // running.
    return !Busy() && backend_.Results() && !(saving_ && !saving_->Ended());
}

SavingDialog* ResultsController::Saving() const {
    return saving_.data();
}

ResultsController::~ResultsController() {
    // Setting the cancel flag before the join lets a running listing stop early instead of the
    // destruction waiting for it to finish.
    Finish();
}

void ResultsController::Finish() {
    // With no worker there is nothing to cancel, and the flag is left untouched.
    if (!worker_.joinable()) return;
    if (SearchContext* results = backend_.Results()) results->CancelRequested = true;
    // Blocks the calling thread. The WorkerEnded the worker already queued may still arrive, and
    // its joinable check then skips a second join.
    worker_.join();
}

void ResultsController::List(quint64 node) {
    if (Busy()) return;
    if (!backend_.Results()) return; // selection changes wait for the scan
    // The worker refills the listing the view reads: the view lets go of it first.
    list_->Model().SetRows(nullptr);
    // Start of the span that WorkerEnded stores in lastListingMs_.
    listingStarted_ = QDateTime::currentMSecsSinceEpoch();
    // A folder that lists at once never flashes the popup.
    QTimer::singleShot(150, popup_, [this] {
        // The timer is parented to the popup and fires after 150 ms. The text shows only if a
        // worker still runs and it is not an open, because an open uses its own popup. A listing
        // that ends at 100 ms has already been joined by then, so Busy is false and nothing
        // flashes.
        if (Busy() && !opening_) popup_->ShowText(QString::fromUtf8(StatusPopulatingList));
    });
    worker_ = std::jthread([this, node] {
        backend_.ListFolder(node); // refused: the listing stays as it was
        // Queued, so the view and popups are touched only on the controller's thread, never on the
        // worker.
        QMetaObject::invokeMethod(
            this, [this] { WorkerEnded(); }, Qt::QueuedConnection);
    });
}

void ResultsController::WorkerEnded() {
    // The worker's last act was posting this call, so the join returns at once. The check covers a
    // worker that Finish has already joined.
    if (worker_.joinable()) worker_.join();
    popup_->hide();
    // A non-null opening_ marks the ended work as an open. The listing view is left as it was, and
    // the popup is deleted by the event loop rather than inside this call.
    if (opening_) {
        opening_->deleteLater();
        opening_ = nullptr;
        emit OpenEnded();
        return;
    }
    // The rows are reattached only after the worker has ended, so the view never reads the listing
    // while it is being refilled.
    list_->Model().SetRows(&backend_.Listing().Rows());
    list_->AutoSizeColumns();
    lastListingMs_ = QDateTime::currentMSecsSinceEpoch() - listingStarted_;
    emit ListingShown();
}

void ResultsController::Open(int row) {
    if (Busy()) return;
    // A null row or no results ends the call with no effect.
    const ListingRow* item = list_->Model().Row(row);
    SearchContext* results = backend_.Results();
    if (!item || !results) return;
    if (item->isFolder) {
        // A folder row opens as its folder: selecting it in the tree lists it.
        const QModelIndex i = tree_->Model().IndexOf(results->tree.FindNode(item->locator));
        // A locator the tree model has no index for makes the double-click do nothing.
        if (!i.isValid()) return;
        // Expanding the parent makes the selected folder visible in the tree.
        tree_->expand(i.parent());
        tree_->setCurrentIndex(i);
        return;
    }
    // Parented to the window. WorkerEnded deletes it and emits OpenEnded.
    auto* popup = new OpeningPopup(QString::fromStdString(item->Name),
                                   QString::fromStdString(FormatSize(item->sizeBytes)), window_);
    opening_ = popup;
    popup->show();
    // The worker captures the row index, not the row pointer. The backend opens by index into its
    // own listing.
    worker_ = std::jthread([this, row] {
        backend_.OpenRow(static_cast<std::size_t>(row));
        QMetaObject::invokeMethod(
            this, [this] { WorkerEnded(); }, Qt::QueuedConnection);
    });
}

void ResultsController::SaveChecked() {
    SaveSelection items;
    // An empty list of checked nodes is passed on to Save unchanged.
    items.folders = tree_->Model().CheckedNodes();
    Save(items);
}

void ResultsController::SaveFromTree(quint64 node) {
    SaveSelection items;
    items.folders = tree_->Model().CheckedNodes();
    // Checked folders take precedence, and the clicked node is used only when none is checked.
    if (items.folders.empty()) {
        if (node == NoTreeNode) return; // the menu was opened beside the folders
        items.folders.push_back(node);
    }
    Save(items);
}

void ResultsController::SaveRows(const std::vector<int>& rows) {
    SearchContext* results = backend_.Results();
    std::vector<ListingRow> chosen;
    for (int r : rows)
        if (const ListingRow* item = list_->Model().Row(r)) chosen.push_back(*item);
    if (results && chosen.empty()) return; // nothing selected: nothing to save
    // Without results, Save receives an empty SaveSelection and the backend decides what that
    // means.
    Save(results ? SelectionOfRows(results->tree, chosen) : SaveSelection{});
}

void ResultsController::Save(const SaveSelection& items) {
    if (Busy()) return;
    if (saving_ && !saving_->Ended()) return; // one save at a time
    // An ended dialog is released through the event loop, and the QPointer becomes null once it is
    // gone.
    if (saving_) saving_->deleteLater();
    // Connected before the save starts: its worker reports from its first step on.
    auto* saving = new SavingDialog(backend_.SaveDestination(), window_);
    saving->setWindowModality(Qt::WindowModal);
    QtSaveProgress& progress = backend_.SaveProgress();
    connect(&progress, &QtSaveProgress::CountedSignal, saving, &SavingDialog::OnCounted);
    connect(&progress, &QtSaveProgress::FileStartedSignal, saving, &SavingDialog::OnFileStarted);
    connect(&progress, &QtSaveProgress::BytesSignal, saving, &SavingDialog::OnBytes);
    connect(&progress, &QtSaveProgress::ItemsSignal, saving, &SavingDialog::OnItems);
    connect(&progress, &QtSaveProgress::EndedSignal, saving, &SavingDialog::OnEnded);
    ExtractionControl& control = backend_.SaveControl();
    // Captures the backend's control by reference. The save reads these flags, so the buttons only
    // raise them.
    connect(saving, &SavingDialog::StopPressed, this, [&control] { control.SaveCancelled = true; });
    connect(saving, &SavingDialog::SkipPressed, this,
            [&control] { control.SkipCurrentFile = true; });
    if (backend_.Save(items) != ResultsEffect::Started) {
        // On any result other than Started the dialog is deleted unshown, which also removes its
        // connections to the progress object.
        delete saving;
        return;
    }
    // The destination is read again after the save has started, so "Open Containing Folder" uses
    // the value the backend holds once the save is under way.
    saving->SetDestination(backend_.SaveDestination());
    saving_ = saving;
    saving->show();
}

} // namespace vos::app
