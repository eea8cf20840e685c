/*
 * Lays out the drive page of a search dialog and keeps it in step with a DrivePageBackend: the
 * drive tree on the left, and on the right a stacked pane holding a property list or an overview
 * list, with sector-range edits and a slider below. User actions go to the backend, and the page
 * redraws from its answers: Select returns a SelectionView for ShowView, and Drives() feeds
 * ReloadTree. While the backend's partition search runs, the page stays busy and a 100 ms timer
 * polls until it ends, when SearchEnded redraws both sides. The updatingRange_ flag stops the
 * slider and the edits from echoing each other's updates.
 */
#include "app/windows/drive_page.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "app/windows/named_widgets.h"
#include "app/windows/notices.h"
#include "app/windows/range_slider.h"
#include "app/windows/result_views.h"
#include "app/windows/window_texts.h"
#include "engine/partitions/lost_partition_search.h"
#include "engine/text/basic_messages.h"
#include "engine/text/deep_messages.h"

namespace vos::app {
DrivePage::DrivePage(DrivePageBackend& backend, QWidget* parent)
    : QWidget(parent), backend_(backend), model_(this) {
    const bool basic = backend_.Kind() == SearchKind::Basic;
    auto* splitter = new QSplitter(Qt::Horizontal, this);

    // Left: the tree and its buttons.
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    tree_ = new QTreeView(left);
    tree_->setModel(&model_);
    tree_->setHeaderHidden(true);
    // One column: selecting items rather than rows lets a screen reader select the item it names
    // (its row select counts rows of the whole tree, not of the item's parent).
    tree_->setSelectionBehavior(QAbstractItemView::SelectItems);
    tree_->setAccessibleName(DriveTreeCaption);
    tree_->setMinimumWidth(260);
    leftLayout->addWidget(tree_, 1);
    auto* row1 = new QHBoxLayout;
    refresh_ = Button(RefreshTreeText, left);
    addImage_ = Button(AddDiskImageText, left);
    row1->addWidget(refresh_);
    row1->addWidget(addImage_);
    leftLayout->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    // Only one of the two search buttons is visible at a time: WatchSearch swaps in the stop
    // button, and SearchEnded swaps search-more back.
    searchMore_ = Button(SearchMorePartitionsText, left);
    stopSearch_ = Button(StopSearchingPartitionsText, left);
    stopSearch_->hide();
    row2->addWidget(searchMore_);
    row2->addWidget(stopSearch_);
    leftLayout->addLayout(row2);
    // Grid row 0 holds the caption with the position and total labels that the Sector signal
    // fills, and row 1 holds the bar across all three columns. The row stays hidden until
    // WatchSearch, and the Progress handler ignores updates while it is hidden.
    progressRow_ = new QWidget(left);
    auto* progressLayout = new QGridLayout(progressRow_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    searchingLabel_ = new QLabel(QString::fromUtf8(StatusSearchingPartitions), progressRow_);
    positionLabel_ = new QLabel(progressRow_);
    totalLabel_ = new QLabel(progressRow_);
    positionLabel_->setAccessibleName("Position");
    totalLabel_->setAccessibleName("Total");
    progress_ = new QProgressBar(progressRow_);
    progress_->setAccessibleName(StatusSearchingPartitions);
    progressLayout->addWidget(searchingLabel_, 0, 0);
    progressLayout->addWidget(positionLabel_, 0, 1, Qt::AlignRight);
    progressLayout->addWidget(totalLabel_, 0, 2);
    progressLayout->addWidget(progress_, 1, 0, 1, 3);
    progressLayout->setColumnStretch(0, 1);
    progressRow_->hide();
    leftLayout->addWidget(progressRow_);

    // Right: properties or overview, then the range controls.
    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    // Page 0 is the property list and page 1 the overview with its hint. ShowView, WatchSearch,
    // OnRefresh and OnAddImage switch between them by these indexes, so the order of the two
    // addWidget calls below matters.
    right_ = new QStackedWidget(right);
    properties_ = new PropertyPane(right_, 160);
    properties_->header()->resizeSection(1, 250);
    auto* overviewPage = new QWidget(right_);
    auto* overviewLayout = new QVBoxLayout(overviewPage);
    overviewLayout->setContentsMargins(0, 0, 0, 0);
    hint_ = new QLabel(QString::fromUtf8(HintSelectDrive), overviewPage);
    hint_->setAccessibleName(HintSelectDrive);
    hint_->setWordWrap(true);
    overview_ = new QTreeWidget(overviewPage);
    overview_->setColumnCount(4);
    overview_->setHeaderLabels({OverviewNumberColumn, OverviewDiskColumn, NameColumn, ValueColumn});
    overview_->setRootIsDecorated(false);
    overview_->setAlternatingRowColors(true);
    overview_->header()->hideSection(0); // "No." has width 0: it only numbers the rows
    overview_->header()->resizeSection(1, 100);
    overview_->header()->resizeSection(2, 180);
    overview_->setAccessibleName(PhysicalDrivesText);
    overviewLayout->addWidget(hint_);
    overviewLayout->addWidget(overview_, 1);
    overview_->hide(); // shown for "Physical Drives"; the hint otherwise
    right_->addWidget(properties_);
    right_->addWidget(overviewPage);
    right_->setCurrentIndex(1);
    rightLayout->addWidget(right_, 1);

    // The range box stays hidden until ShowView receives a range in a search that is not Basic.
    rangeBox_ = new QWidget(right);
    auto* grid = new QGridLayout(rangeBox_);
    grid->setContentsMargins(0, 4, 0, 0);
    start_ = RangeEdit(StartSectorCaption, rangeBox_);
    end_ = RangeEdit(EndSectorCaption, rangeBox_);
    min_ = RangeEdit(MinCaption, rangeBox_);
    max_ = RangeEdit(MaxCaption, rangeBox_);
    // Min and max only show the limits that SetRangeFields writes, although Inputs still reads
    // them back.
    min_->setReadOnly(true);
    max_->setReadOnly(true);
    // r counts grid rows, so the two Deep-only rows push the rest down: in Deep the start/end
    // edits sit on row 2, min/max on row 3 and the slider on row 4; otherwise they use rows 0, 1
    // and 2.
    int r = 0;
    if (backend_.Kind() == SearchKind::Deep) {
        fileSystem_ = new QComboBox(rangeBox_);
        // ShowView selects from these names by exact text and falls back to "Unknown", so a file
        // system outside this list is shown as "Unknown".
        fileSystem_->addItems({"FAT16", "FAT32", "NTFS", "exFAT", "Unknown"});
        fileSystem_->setCurrentIndex(1); // "FAT32" when the dialog opens
        fileSystem_->setAccessibleName(DeepFileSystemCaption);
        grid->addWidget(new QLabel(DeepFileSystemCaption, rangeBox_), r, 0, 1, 2);
        grid->addWidget(fileSystem_, r++, 2, 1, 2);
        auto* rangeRow = new QHBoxLayout;
        rangeRow->addWidget(new QLabel(DeepRangeCaption, rangeBox_), 1);
        auto* help = new QPushButton("?", rangeBox_);
        help->setAccessibleName(RangeHelpCaption);
        help->setToolTip(RangeHelpCaption);
        // Setting the width to the hint's height makes the "?" button square.
        help->setFixedWidth(help->sizeHint().height());
        rangeRow->addWidget(help);
        grid->addLayout(rangeRow, r++, 0, 1, 4);
        connect(help, &QPushButton::clicked, this, [this] {
            QMessageBox box(QMessageBox::Question, QString::fromUtf8(MessageTitle),
                            QString::fromUtf8(MsgSectorRangeHelp), QMessageBox::Ok, this);
            box.setAccessibleName(MessageTitle);
            box.exec();
        });
    }
    grid->addWidget(new QLabel(StartSectorCaption, rangeBox_), r, 0);
    grid->addWidget(start_, r, 1);
    grid->addWidget(new QLabel(EndSectorCaption, rangeBox_), r, 2);
    grid->addWidget(end_, r++, 3);
    grid->addWidget(new QLabel(MinCaption, rangeBox_), r, 0);
    grid->addWidget(min_, r, 1);
    grid->addWidget(new QLabel(MaxCaption, rangeBox_), r, 2);
    grid->addWidget(max_, r++, 3);
    slider_ = new RangeSlider(rangeBox_);
    grid->addWidget(slider_, r, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    rangeBox_->hide();
    rightLayout->addWidget(rangeBox_);
    // The right side gets three parts of the spare width to the left's two, and neither side can
    // be collapsed to nothing.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    splitter->setChildrenCollapsible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    (void)basic;

    // Selection, not the current item: a screen reader selects a cell without moving the focus.
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                // With a single column and SelectItems, the first selected index is the item
                // itself. A selection change that only deselects has no selected indexes and is
                // ignored.
                if (!selected.indexes().isEmpty()) OnSelected(selected.indexes().first());
            });
    connect(refresh_, &QPushButton::clicked, this, &DrivePage::OnRefresh);
    connect(addImage_, &QPushButton::clicked, this, &DrivePage::OnAddImage);
    connect(searchMore_, &QPushButton::clicked, this, &DrivePage::OnSearchMore);
    connect(stopSearch_, &QPushButton::clicked, this, &DrivePage::OnStopSearch);
    connect(slider_, &RangeSlider::RangeChanged, this, [this](quint64 low, quint64 high) {
        // Slider drags write both bounds into the edits. The flag skips this when the slider moved
        // because SetRangeFields or the typed handler set it.
        if (updatingRange_) return;
        updatingRange_ = true;
        start_->setText(QString::number(low));
        end_->setText(QString::number(high));
        updatingRange_ = false;
    });
    // On editingFinished both edits are trimmed and parsed as unsigned 64-bit numbers. If either
    // fails, for example "100" with "1e3", the slider is left as it was. The flag stops the
    // slider's own RangeChanged from rewriting the edits that were just typed.
    auto typed = [this] {
        if (updatingRange_) return;
        bool okStart = false, okEnd = false;
        const quint64 s = start_->text().trimmed().toULongLong(&okStart);
        const quint64 e = end_->text().trimmed().toULongLong(&okEnd);
        if (!okStart || !okEnd) return;
        updatingRange_ = true;
        slider_->SetRange(s, e);
        updatingRange_ = false;
    };
    connect(start_, &QLineEdit::editingFinished, this, typed);
    connect(end_, &QLineEdit::editingFinished, this, typed);

    QtFlowView& view = backend_.View();
    connect(&view, &QtFlowView::Sector, this, [this](quint64 current, quint64 end) {
        // The pair reads as position over total: current 2048 and end 409600 show "2048" and " /
        // 409600 reading".
        positionLabel_->setText(QString::number(current));
        totalLabel_->setText(QStringLiteral(" / %1 reading").arg(end));
    });
    connect(&view, &QtFlowView::Progress, this, [this](int bar, int position, int maximum) {
        // Only bar 0 drives this page's bar, and only while the progress row is shown. The maximum
        // is raised to at least 1 and the position capped to it: maximum 0 with position 5 gives
        // range 0 to 1 and value 1.
        if (bar != 0 || !progressRow_->isVisible()) return;
        progress_->setRange(0, std::max(1, maximum));
        progress_->setValue(std::min(position, std::max(1, maximum)));
    });

    // While started, this polls the backend every 100 ms. The first tick that finds the search
    // stopped calls SearchEnded, which stops the timer.
    watch_ = new QTimer(this);
    watch_->setInterval(100);
    connect(watch_, &QTimer::timeout, this, [this] {
        if (!backend_.PartitionSearchRunning()) SearchEnded();
    });
}

bool DrivePage::Build() {
    // Start runs before the first reload so the tree shows the drives the backend found.
    // Unreadable devices are then reported, at most once per page.
    backend_.Start();
    ReloadTree();
    ReportUnreadableDevices();
    // A search that is already running is watched and the no-media check is skipped; the tree is
    // drawn when that search ends.
    if (backend_.PartitionSearchRunning()) {
        WatchSearch();
        return true;
    }
    if (!NoMedia(backend_.Drives())) return true;
    // The retry callback checks for media again and redraws the tree, returning whether media
    // appeared. When the notice returns false the page asks its dialog to close and Build returns
    // false.
    const bool retried = ShowNoDeviceNotice(this, [this] {
        const bool found = backend_.RetryNoMedia();
        ReloadTree();
        return found;
    });
    if (!retried) {
        emit ExitRequested();
        return false;
    }
    // Media appeared: build again so disks without partitions are searched.
    backend_.Start();
    ReloadTree();
    if (backend_.PartitionSearchRunning()) WatchSearch();
    return true;
}

void DrivePage::ReloadTree() {
    if (backend_.PartitionSearchRunning()) {
        // The tree is drawn when the search ends. Callers start the search and then ask whether
        // it runs, and a quick search (an unreadable disk) may end in between: whoever finds it
        // running here makes sure its end is watched, so the tree is never left undrawn.
        if (!watch_->isActive()) WatchSearch();
        return;
    }
    const DriveTree& tree = backend_.Drives().tree;
    {
        // Selection-model signals are blocked while the model reloads and the current index is
        // restored. These changes therefore never reach OnSelected and never call the backend's
        // Select again.
        QSignalBlocker block(tree_->selectionModel());
        model_.Reload(tree);
        for (std::size_t i = 0; i < tree.Size(); ++i) {
            const auto id = static_cast<DriveItemId>(i);
            // An item is expanded when it is flagged expanded or sits at depth 0 or 1, so the
            // first two levels always open.
            if (tree.Item(id).expanded || tree.Depth(id) < 2) tree_->expand(model_.IndexOf(id));
        }
        // If the backend's selected item is not in the model, the index is invalid and no current
        // item is set.
        const QModelIndex current = model_.IndexOf(backend_.Selection().SelectedItem);
        if (current.isValid()) tree_->setCurrentIndex(current);
    }
    tree_->setFocus();
}

void DrivePage::SelectItem(DriveItemId item) {
    const QModelIndex i = model_.IndexOf(item);
    // Unlike ReloadTree, nothing is blocked here, so a selection change caused by setCurrentIndex
    // reaches OnSelected and from there the backend.
    if (i.isValid()) tree_->setCurrentIndex(i);
}

void DrivePage::OnSelected(const QModelIndex& index) {
    // Selections are ignored while the partition search runs; the tree is disabled then and is
    // redrawn when the search ends.
    if (!index.isValid() || backend_.PartitionSearchRunning()) return;
    ShowView(backend_.Select(DriveTreeModel::ItemOf(index)));
}

void DrivePage::ShowView(const SelectionView& view) {
    // When the backend reports the view as unchanged, the right pane keeps what it shows.
    if (view.unchanged) return;
    const bool basic = backend_.Kind() == SearchKind::Basic;
    // An overview view replaces everything on the right. Page 1 shows, its list is rebuilt from
    // view.overview, the hint shows instead of the list when there are no rows, and the range box
    // hides.
    if (view.showOverview) {
        right_->setCurrentIndex(1);
        overview_->clear();
        for (const OverviewRow& r : view.overview)
            new QTreeWidgetItem(overview_,
                                {QString::number(r.number), QString::fromStdString(r.diskName),
                                 QString::fromStdString(r.model),
                                 QString::fromStdString(r.capacityAndMedia)});
        overview_->setVisible(!view.overview.empty());
        hint_->setVisible(view.overview.empty());
        rangeBox_->hide();
        return;
    }
    if (!view.recognisedRows.empty()) {
        // A recognised file system: its rows of the found-file-system list, column by column.
        std::vector<PropertyRow> rows;
        for (const RecognisedFileSystem& r : view.recognisedRows) {
            // Each recognised file system adds one property row per field, in this order. Each row
            // is labelled by the RecognisedColumns entry of the same index, so RecognisedColumns
            // needs at least these thirteen entries. Two file systems give 26 rows.
            const std::string* cells[] = {&r.FoundFileSystem,
                                          &r.FileSystemName,
                                          &r.StartSector,
                                          &r.EndSector,
                                          &r.Size,
                                          &r.RootSec,
                                          &r.RootStartSec,
                                          &r.ReserveSecStart,
                                          &r.Cluster0Start,
                                          &r.firstFAT,
                                          &r.secondFAT,
                                          &r.TotalSectors,
                                          &r.partType};
            for (std::size_t c = 0; c < std::size(cells); ++c)
                rows.push_back({RecognisedColumns[c], *cells[c]});
        }
        properties_->SetRows(rows);
        right_->setCurrentIndex(0);
    }
    // Plain properties are set after the recognised rows, so in a view that has both they form the
    // last SetRows call.
    if (!view.properties.empty()) {
        properties_->SetRows(view.properties);
        right_->setCurrentIndex(0);
    }
    // Basic searches never show the range box. A view without a range leaves the box's visibility
    // as it was.
    if (view.range && !basic) {
        SetRangeFields(*view.range);
        rangeBox_->show();
    }
    // fileSystem_ exists only in Deep searches. The backend's name is matched by exact text, and a
    // name missing from the combo selects "Unknown".
    if (view.deepFileSystem && fileSystem_) {
        const int i = fileSystem_->findText(
            QString::fromStdString(std::string(FileSystemName(*view.deepFileSystem))));
        fileSystem_->setCurrentIndex(i >= 0 ? i : fileSystem_->findText("Unknown"));
    }
}

void DrivePage::SetRangeFields(const RangeFields& fields) {
    // The flag stops RangeChanged from the slider calls below from writing the edits a second
    // time. The slider's lower limit is always 0 and its upper limit is fields.max; fields.min
    // only fills its edit.
    updatingRange_ = true;
    start_->setText(QString::number(fields.start));
    end_->setText(QString::number(fields.end));
    min_->setText(QString::number(fields.min));
    max_->setText(QString::number(fields.max));
    slider_->SetLimits(0, fields.max);
    slider_->SetRange(fields.start, fields.end);
    updatingRange_ = false;
}

DrivePageInputs DrivePage::Inputs() const {
    DrivePageInputs in;
    // The raw, untrimmed texts are kept next to the parsed numbers.
    in.startText = start_->text().toStdString();
    in.endText = end_->text().toStdString();
    // toULongLong gives 0 for text that is not a plain unsigned number, such as "12a" or "-5".
    in.range.start = start_->text().trimmed().toULongLong();
    in.range.end = end_->text().trimmed().toULongLong();
    in.range.min = min_->text().trimmed().toULongLong();
    in.range.max = max_->text().trimmed().toULongLong();
    // The file-system name stays empty in searches that have no combo.
    if (fileSystem_) in.fileSystem = fileSystem_->currentText().toStdString();
    return in;
}

void DrivePage::SetBusy(bool busy) {
    // The stop button is not touched, so a running search can still be stopped.
    tree_->setEnabled(!busy);
    refresh_->setEnabled(!busy);
    addImage_->setEnabled(!busy);
    searchMore_->setEnabled(!busy);
    rangeBox_->setEnabled(!busy);
}

void DrivePage::WatchSearch() {
    SetBusy(true);
    searchMore_->hide();
    stopSearch_->show();
    // Focus moves to the stop button because SetBusy has just disabled the tree.
    stopSearch_->setFocus();
    positionLabel_->clear();
    totalLabel_->clear();
    progress_->setValue(0);
    // Showing the progress row is what lets the Progress handler update the bar.
    progressRow_->show();
    right_->setCurrentIndex(0);
    watch_->start();
}

void DrivePage::SearchEnded() {
    // The timer is stopped first, so a later tick cannot end the same search twice.
    watch_->stop();
    progressRow_->hide();
    stopSearch_->hide();
    searchMore_->show();
    SetBusy(false);
    // The view is read before the redraw and shown after it. ReloadTree restores the selection
    // with signals blocked, so it does not show a view itself.
    const SelectionView view = backend_.CurrentView();
    ReloadTree();
    ShowView(view);
}

void DrivePage::OnSearchMore() {
    // Only a search that has actually started is watched.
    if (backend_.SearchMorePartitions() == ButtonEffect::Started) {
        WatchSearch();
    } else {
        // A refusal may have moved the selection to "Physical Drives".
        SelectItem(backend_.Selection().SelectedItem);
    }
}

void DrivePage::OnStopSearch() {
    backend_.StopSearchingPartitions();
}

void DrivePage::OnRefresh() {
    // Anything but Done leaves the page untouched. After a refresh the right pane returns to page
    // 1 with the range box hidden, and a search that the refresh started is watched.
    if (backend_.RefreshTree() != ButtonEffect::Done) return;
    ReloadTree();
    right_->setCurrentIndex(1);
    rangeBox_->hide();
    if (backend_.PartitionSearchRunning()) WatchSearch();
}

void DrivePage::OnAddImage() {
    const QString path = QFileDialog::getOpenFileName(
        this, QString::fromUtf8(AddDiskImageText), QString(), QString::fromUtf8(DiskImageFilter));
    // A cancelled file dialog returns an empty path, and nothing is added. The path goes to the
    // backend as UTF-8 through toStdString.
    if (path.isEmpty()) return;
    backend_.AddImage(path.toStdString());
    ReloadTree();
    right_->setCurrentIndex(1);
    rangeBox_->hide();
    if (backend_.PartitionSearchRunning()) WatchSearch();
}

void DrivePage::ReportUnreadableDevices() {
    // The flag is set only when there is something to report, so earlier calls that found no
    // failed device do not use up the single report.
    if (reportedUnreadable_) return;
    QStringList failed;
    // Each disk whose open failed with a nonzero error number adds "path: message". The entries
    // are joined with "; " into the %s of the notice, so two disks give "a: m1; b: m2".
    for (const DiskRecord& d : backend_.Drives().disks)
        if (d.info.OpenError != 0)
            failed << QStringLiteral("%1: %2").arg(
                QString::fromStdString(d.info.Path),
                QString::fromUtf8(std::strerror(d.info.OpenError)));
    if (failed.isEmpty()) return;
    reportedUnreadable_ = true;
    QString text = QString::fromUtf8(MsgDevicesNotReadable);
    text.replace("%s", failed.join("; "));
    backend_.Prompts().ShowMessage(text.toStdString());
}

} // namespace vos::app
