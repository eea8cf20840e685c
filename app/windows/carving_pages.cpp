/*
 * Builds two stacked pages for a carving search: an options page for file types, a sector range, a
 * destination and scan options, and a scan page that shows progress and carved results. Enter
 * fills the options page from a selection and shows it. PressNext checks the range, builds a
 * CarvingStart request, resets the scan page and starts the owned CarvingSession. From then on,
 * the session's signals drive the labels, the progress bar, OnFileCarved and OnFinished. The
 * fields step_, scanning_ and updatingRange_ are shared state that gate Next, Back and the two-way
 * range sync. Photo mode uses a thumbnail list, while the other modes use an extension list, a
 * type table and a found-files list, so the pointers of the unused kind stay null.
 */
#include "app/windows/carving_pages.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/models/found_files_model.h"
#include "app/windows/carving_texts.h"
#include "app/windows/named_widgets.h"
#include "app/windows/range_slider.h"
#include "app/windows/result_views.h"
#include "app/windows/thumbnail_list.h"
#include "app/windows/window_texts.h"
#include "engine/output/temporary_copies.h"

namespace vos::app {
namespace {

// Turns the UTF-8 text constants into QString; every caption in this file goes through it.
QString U(const char* text) {
    return QString::fromUtf8(text);
}

// Only non-empty text becomes the accessible name, so labels created empty and filled later by
// signals (status, pass, sector) get their names from the caller instead.
QLabel* Label(const QString& text, QWidget* parent, bool wrap = false) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(wrap);
    if (!text.isEmpty()) l->setAccessibleName(text);
    return l;
}

} // namespace

// mediaRemoved_ is declared before session_, so it is already built when its address is handed to
// the session here.
CarvingPages::CarvingPages(CarvingMode mode, QtPrompts& prompts, QWidget* parent)
    : QWidget(parent), mode_(mode), prompts_(prompts), mediaRemoved_(prompts) {
    session_ = std::make_unique<CarvingSession>(mode, prompts, &mediaRemoved_);
    open_ = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    // The chooser starts from whatever the destination field holds; destination_ is created later
    // in BuildOptionsPage, which is fine because this runs only on a Browse click.
    choose_ = [this] {
        return QFileDialog::getExistingDirectory(this, U(BrowseTitle), destination_->text(),
                                                 QFileDialog::ShowDirsOnly);
    };

    // Index 0 is the options page and index 1 the scan page; Enter, PressNext and PressBack switch
    // pages by these indices.
    stack_ = new QStackedWidget(this);
    stack_->addWidget(BuildOptionsPage());
    stack_->addWidget(BuildScanPage());
    status_ = Label({}, this, true);
    status_->setAccessibleName("Status");
    status_->setFrameShape(QFrame::StyledPanel);
    // Room for two wrapped lines plus 8 pixels of frame, so the window does not jump when a status
    // wraps; with a line spacing of 16 the minimum is 40.
    status_->setMinimumHeight(status_->fontMetrics().lineSpacing() * 2 + 8);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_, 1);
    layout->addWidget(status_);

    // These connections must come after both pages are built, because pass_, sector_, total_ and
    // progress_ only exist once BuildScanPage has run.
    CarvingSession* s = session_.get();
    connect(s, &CarvingSession::StatusLine, status_, &QLabel::setText);
    connect(s, &CarvingSession::PassDescription, pass_, &QLabel::setText);
    connect(s, &CarvingSession::Sector, this, [this](quint64 current, quint64 end) {
        sector_->setText(QString::number(current));
        // The format text carries a printf-style %llu placeholder, replaced here as plain text
        // with the end sector.
        total_->setText(QString::fromUtf8(FmtSectorsScannedOfTotal)
                            .replace(QLatin1String("%llu"), QString::number(end)));
    });
    connect(s, &CarvingSession::Progress, this, [this](int position, int maximum) {
        // Clamping keeps the range from being 0..0, which QProgressBar would show as a busy
        // indicator; for example, (5, 0) gives range 0..1 with value 1.
        progress_->setRange(0, std::max(1, maximum));
        progress_->setValue(std::min(position, std::max(1, maximum)));
    });
    connect(s, &CarvingSession::FileCarved, this, &CarvingPages::OnFileCarved);
    connect(s, &CarvingSession::Finished, this, &CarvingPages::OnFinished);
}

// Asks the session to stop and then blocks in Wait before the widgets its signals are connected to
// are deleted.
CarvingPages::~CarvingPages() {
    session_->Stop();
    session_->Wait();
}

QWidget* CarvingPages::BuildOptionsPage() {
    auto* page = new QWidget(stack_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    // Only Video and Signature Search offer a choice of file types; in Photo mode extensions_,
    // checkAll_ and uncheckAll_ stay null.
    if (mode_ != CarvingMode::Photo) {
        auto* box = new QVBoxLayout;
        extensions_ = new QTreeWidget(page);
        extensions_->setColumnCount(2);
        extensions_->setHeaderLabels({U(ExtensionColumn), U(DescriptionColumn)});
        extensions_->header()->resizeSection(0, 100);
        extensions_->header()->resizeSection(1, 240);
        extensions_->setRootIsDecorated(false);
        extensions_->setAlternatingRowColors(true);
        extensions_->setSelectionBehavior(QAbstractItemView::SelectRows);
        extensions_->setAccessibleName("File types");
        extensions_->setMinimumWidth(360);
        box->addWidget(extensions_, 1);
        auto* marks = new QHBoxLayout;
        checkAll_ = Button(CheckAllText, page);
        uncheckAll_ = Button(UncheckAllText, page);
        marks->addWidget(checkAll_);
        marks->addWidget(uncheckAll_);
        marks->addStretch(1);
        box->addLayout(marks);
        top->addLayout(box, 1);
        // The session's list is the source of truth: the buttons change it, then the view is
        // refreshed from it.
        connect(checkAll_, &QPushButton::clicked, this, [this] {
            session_->Extensions().CheckAll();
            FillExtensionList();
        });
        connect(uncheckAll_, &QPushButton::clicked, this, [this] {
            session_->Extensions().UncheckAll();
            FillExtensionList();
        });
        // Each toggle of a check box copies all marks back into the session's list;
        // FillExtensionList blocks this signal while it writes marks itself.
        connect(extensions_, &QTreeWidget::itemChanged, this, [this] { SyncExtensionMarks(); });
    }
    summary_ = new PropertyPane(page, mode_ == CarvingMode::Photo ? 160 : 200);
    summary_->setAccessibleName("Summary");
    top->addWidget(summary_, 1);
    layout->addLayout(top, 1);

    // The sector range.
    auto* range = new QGroupBox(U(RangeSliderCaption), page);
    auto* grid = new QGridLayout(range);
    start_ = RangeEdit(StartSectorCaption, range);
    end_ = RangeEdit(EndSectorCaption, range);
    min_ = RangeEdit(MinCaption, range);
    max_ = RangeEdit(MaxCaption, range);
    // Min and max show the drive page's limits and are not edited here.
    min_->setReadOnly(true);
    max_->setReadOnly(true);
    grid->addWidget(Label(U(MinCaption), range), 0, 0);
    grid->addWidget(min_, 0, 1);
    grid->addWidget(Label(U(StartSectorCaption), range), 0, 2);
    grid->addWidget(start_, 0, 3);
    grid->addWidget(Label(U(EndSectorCaption), range), 0, 4);
    grid->addWidget(end_, 0, 5);
    grid->addWidget(Label(U(MaxCaption), range), 0, 6);
    grid->addWidget(max_, 0, 7);
    slider_ = new RangeSlider(range);
    grid->addWidget(slider_, 1, 0, 1, 8);
    // Only the edit columns stretch; the caption columns keep their natural width.
    for (int c : {1, 3, 5, 7}) grid->setColumnStretch(c, 1);
    layout->addWidget(range);
    // updatingRange_ keeps the slider and the edits from echoing each other, and it also silences
    // this handler while Enter sets both sides itself.
    connect(slider_, &RangeSlider::RangeChanged, this, [this](quint64 low, quint64 high) {
        if (updatingRange_) return;
        updatingRange_ = true;
        start_->setText(QString::number(low));
        end_->setText(QString::number(high));
        updatingRange_ = false;
    });
    // Text that fails to parse leaves the slider at its old range; start below end is not checked
    // here but in PressNext.
    auto typed = [this] {
        if (updatingRange_) return;
        const auto s = ParseSectorText(start_->text().toStdString());
        const auto e = ParseSectorText(end_->text().toStdString());
        if (!s || !e) return;
        updatingRange_ = true;
        slider_->SetRange(*s, *e);
        updatingRange_ = false;
    };
    connect(start_, &QLineEdit::editingFinished, this, typed);
    connect(end_, &QLineEdit::editingFinished, this, typed);

    // The destination.
    auto* dest = new QGroupBox(page);
    auto* destLayout = new QGridLayout(dest);
    const char* browseLabel = mode_ == CarvingMode::Photo ? PhotoBrowseLabel : SignatureBrowseLabel;
    destLayout->addWidget(Label(U(browseLabel), dest, true), 0, 0, 1, 2);
    destination_ = new QLineEdit(dest);
    destination_->setAccessibleName("Destination");
    browse_ = Button(BrowseText, dest);
    destLayout->addWidget(destination_, 1, 0);
    destLayout->addWidget(browse_, 1, 1);
    destLayout->setColumnStretch(0, 1);
    layout->addWidget(dest);
    // An empty result from the chooser (a cancelled dialog) keeps the current destination.
    connect(browse_, &QPushButton::clicked, this, [this] {
        const QString chosen = choose_();
        if (!chosen.isEmpty()) destination_->setText(QDir::toNativeSeparators(chosen));
    });

    // The thorough pass, with the explanation of the two procedures.
    auto* procedures = new QGroupBox(page);
    auto* procLayout = new QVBoxLayout(procedures);
    thorough_ = new QCheckBox(U(ThoroughCheckText), procedures);
    thorough_->setAccessibleName(U(ThoroughCheckText));
    // The thorough pass starts checked, and Enter checks it again on every visit.
    thorough_->setChecked(true);
    auto* explanation = Label(U(ProceduresExplanation).trimmed(), procedures, true);
    explanation->setAccessibleName("Explanation");
    keepTails_ = new QCheckBox(U(KeepTailsText), procedures);
    keepTails_->setAccessibleName(U(KeepTailsText));
    procLayout->addWidget(thorough_);
    procLayout->addWidget(explanation);
    procLayout->addWidget(keepTails_);
    layout->addWidget(procedures);
    return page;
}

QWidget* CarvingPages::BuildScanPage() {
    auto* page = new QWidget(stack_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    if (mode_ == CarvingMode::Photo) {
        thumbnails_ = new ThumbnailList(page);
        layout->addWidget(thumbnails_, 1);
        connect(thumbnails_, &ThumbnailList::OpenRequested, this, &CarvingPages::OpenPath);
        // The thumbnail list reports its own periodic clearing; the notice explains it while the
        // scan goes on.
        connect(thumbnails_, &ThumbnailList::Cleared, this,
                [this] { ShowClearingNotice(ClearingPreviewText, PhotoClearedNote); });
    } else {
        auto* split = new QSplitter(Qt::Horizontal, page);
        typeTable_ = new QTreeWidget(split);
        typeTable_->setColumnCount(8);
        QStringList headings;
        for (const char* h : FileTypeColumns) headings << U(h);
        typeTable_->setHeaderLabels(headings);
        typeTable_->setRootIsDecorated(false);
        typeTable_->setAlternatingRowColors(true);
        typeTable_->setAccessibleName(U(FileTypeColumns[0]));
        const QFontMetrics fm = typeTable_->fontMetrics();
        // The classic widths (60 and 100 pixels) clip their headings; each is at least as wide as
        // its heading.
        typeTable_->header()->resizeSection(0,
                                            std::max(60, fm.horizontalAdvance(headings[0]) + 24));
        // For example, a heading 90 pixels wide gives max(100, 114), so the column is 114 pixels
        // wide.
        typeTable_->header()->resizeSection(1,
                                            std::max(100, fm.horizontalAdvance(headings[1]) + 24));
        // The hidden columns are per-type storage written by OnFileCarved: last name, path,
        // running number, a count, folder name and lowercase extension.
        for (int c = 2; c < 8; ++c) typeTable_->header()->hideSection(c);
        // The model is parented to this widget rather than to the view, and Clear is called on it
        // directly when a scan starts or the user goes back.
        foundModel_ = new FoundFilesModel(this);
        foundFiles_ = new QListView(split);
        foundFiles_->setModel(foundModel_);
        foundFiles_->setUniformItemSizes(true);
        foundFiles_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        foundFiles_->setAccessibleName(FoundFilesCaption);
        split->setStretchFactor(0, 1);
        split->setStretchFactor(1, 2);
        layout->addWidget(split, 1);
        connect(foundFiles_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
            if (!index.isValid()) return;
            // The model row alone is not a path; the list resolves it with the session's search
            // and destination.
            const auto path = foundModel_->List().PathOfItem(
                std::size_t(index.row()), session_->Search(), session_->Destination());
            OpenPath(QString::fromStdString(path.string()));
        });
    }
    // The cleared note stays hidden until results were cleared or a file could not be listed.
    const char* note = mode_ == CarvingMode::Photo ? PhotoClearedNote : MsgFoundFilesClearedNote;
    clearedNote_ = Label(U(note), page, true);
    clearedNote_->hide();
    layout->addWidget(clearedNote_);

    auto* progressRow = new QGridLayout;
    pass_ = Label({}, page);
    pass_->setAccessibleName("Pass");
    sector_ = Label({}, page);
    sector_->setAccessibleName(CurrentSectorCaption);
    total_ = Label({}, page);
    total_->setAccessibleName("Total");
    progress_ = new QProgressBar(page);
    progress_->setAccessibleName("Progress");
    stop_ = Button(StopText, page);
    openFolder_ = Button(OpenContainingFolderText, page);
    auto* sectorRow = new QHBoxLayout;
    sectorRow->addWidget(sector_);
    sectorRow->addWidget(total_);
    sectorRow->addStretch(1);
    progressRow->addWidget(pass_, 0, 0);
    progressRow->addLayout(sectorRow, 1, 0);
    progressRow->addWidget(progress_, 2, 0);
    progressRow->addWidget(stop_, 2, 1);
    progressRow->addWidget(openFolder_, 2, 2);
    progressRow->setColumnStretch(0, 1);
    layout->addLayout(progressRow);
    // The button is disabled at once so repeated clicks do nothing more; the end arrives later
    // through Finished and OnFinished.
    connect(stop_, &QPushButton::clicked, this, [this] {
        stop_->setEnabled(false);
        session_->Stop();
    });
    connect(openFolder_, &QPushButton::clicked, this,
            [this] { open_(QString::fromStdString(session_->OutputFolder().string())); });
    return page;
}

// Fails before touching any widget when the extension definitions cannot be loaded, so the dialog
// stays on its drive page.
bool CarvingPages::Enter(const CurrentSelection& selection, const RangeFields& range) {
    if (mode_ != CarvingMode::Photo) {
        if (!session_->LoadExtensions()) return false;
        FillExtensionList();
    }
    selection_ = selection;
    // Limits are set before the range, and both edits are written directly, because the guard
    // makes the slider's RangeChanged handler return early.
    updatingRange_ = true;
    slider_->SetLimits(range.min, range.max);
    slider_->SetRange(selection.StartSector, selection.EndSector);
    min_->setText(QString::number(range.min));
    max_->setText(QString::number(range.max));
    start_->setText(QString::number(selection.StartSector));
    end_->setText(QString::number(selection.EndSector));
    updatingRange_ = false;
    std::vector<PropertyRow> rows = CarvingSummaryRows(mode_, selection);
    summary_->SetRows(rows);
    thorough_->setChecked(true);
    status_->setText(QString::fromStdString(OutputFolderNote(mode_)));
    stack_->setCurrentIndex(0);
    step_ = 1;
    if (extensions_) extensions_->setFocus();
    // Both Back and Next are enabled on the options page.
    emit NavigationChanged(true, true);
    return true;
}

void CarvingPages::FillExtensionList() {
    // The blocker stops itemChanged from running SyncExtensionMarks while the marks are being
    // written from the very list it would write to.
    const QSignalBlocker block(extensions_);
    const auto& rows = session_->Extensions().Rows();
    // When the count matches, only check states are refreshed, so items, selection and the focused
    // row survive Check All and Uncheck All.
    if (extensions_->topLevelItemCount() == static_cast<int>(rows.size())) {
        // The same rows: only the marks change (items stay, and so does what a reader points at).
        for (std::size_t i = 0; i < rows.size(); ++i)
            extensions_->topLevelItem(int(i))->setCheckState(0, rows[i].checked ? Qt::Checked
                                                                                : Qt::Unchecked);
        return;
    }
    extensions_->clear();
    for (const ExtensionRow& row : session_->Extensions().Rows()) {
        auto* item = new QTreeWidgetItem(extensions_, {QString::fromStdString(row.extension),
                                                       QString::fromStdString(row.description)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
        item->setData(0, Qt::AccessibleTextRole, QString::fromStdString(row.extension));
    }
}

// Copies marks by position, bounded by both the view's and the list's counts, so a size mismatch
// never indexes past either one.
void CarvingPages::SyncExtensionMarks() {
    vos::ExtensionList& list = session_->Extensions();
    for (int i = 0; i < extensions_->topLevelItemCount() && i < list.Size(); ++i)
        list.SetChecked(i, extensions_->topLevelItem(i)->checkState(0) == Qt::Checked);
}

void CarvingPages::PressNext() {
    // Ignored unless the options page is shown and no scan is running or still reporting.
    if (step_ != 1 || Scanning()) return;
    const auto start = ParseSectorText(start_->text().toStdString());
    const auto end = ParseSectorText(end_->text().toStdString());
    // Equal sectors are rejected too: start 100 with end 100 shows the message and nothing starts.
    if (!start || !end || *start >= *end) {
        prompts_.ShowMessage(MsgEndSectorNotAboveStart);
        return;
    }
    // Marks are synced again so the request and the type table below see the view's current state.
    if (extensions_) SyncExtensionMarks();
    CarvingStart request;
    request.devicePath = selection_.CurrentDevicePath;
    request.start = *start;
    request.end = *end;
    // A range read through the disk never runs past it.
    if (selection_.CurrentDevicePath != selection_.CurrentVolumePath ||
        selection_.VolumeReadThroughDisk)
        request.mediumSectors = selection_.CurrentDiskTotalSectors;
    // Surrounding spaces are dropped from the destination before it goes to the session.
    request.destination = destination_->text().trimmed().toStdString();
    request.thorough = thorough_->isChecked();
    request.keepTails = keepTails_->isChecked();
    // The scan page comes first so that the first reports find it.
    if (thumbnails_) thumbnails_->Clear();
    if (foundModel_) foundModel_->Clear();
    // The type table gets one row per checked type, with the extension uppercased, the found and
    // number counters at "0", and the folder name set to the extension.
    if (typeTable_) {
        typeTable_->clear();
        for (const ExtensionRow& row : session_->Extensions().Rows()) {
            if (!row.checked) continue;
            const QString ext = QString::fromStdString(ToUpperAscii(row.extension));
            auto* item = new QTreeWidgetItem(typeTable_, {ext, "0", {}, {}, "0", "0", ext, {}});
            item->setData(0, Qt::AccessibleTextRole, ext);
        }
    }
    clearedNote_->hide();
    sector_->clear();
    total_->clear();
    pass_->clear();
    progress_->setValue(0);
    // When the session refuses to start, the options page stays shown with step_ still 1.
    if (!session_->Start(request)) return;
    scanning_ = true;
    stack_->setCurrentIndex(1);
    step_ = 2;
    ShowScanControls(true);
    status_->setText(U(MsgScanRunning));
    emit NavigationChanged(false, false);
}

// "Open Containing Folder" appears only on the scan page once no scan runs, so it never shows on
// the options page.
void CarvingPages::ShowScanControls(bool running) {
    progress_->setVisible(running);
    sector_->setVisible(running);
    total_->setVisible(running);
    pass_->setVisible(running);
    stop_->setVisible(running);
    stop_->setEnabled(running);
    openFolder_->setVisible(!running && step_ == 2);
}

// Photo mode only adds a thumbnail; the other modes update the found list, the cleared note, the
// type row and the scrolling.
void CarvingPages::OnFileCarved(const CarvedFileInfo& file) {
    if (mode_ == CarvingMode::Photo) {
        // The file pending when the search was stopped gets no thumbnail.
        if (file.stopping || session_->StopRequested()) return;
        // A file that was not written gets an empty path, so its thumbnail has nothing to open.
        thumbnails_->Add(file.name, file.written ? file.path : QString(), file.prefix,
                         file.preview);
        return;
    }
    // A file that arrives while stopping is passed as such, so the list can decide not to list it.
    const auto added =
        foundModel_->Add(file.name, file.thorough, file.stopping || session_->StopRequested());
    if (added == FoundFilesList::AddResult::NotListed) {
        clearedNote_->show();
        return;
    }
    if (added == FoundFilesList::AddResult::ClearedThenListed)
        ShowClearingNotice(MsgClearingFoundFiles, MsgFoundFilesClearedNote);
    // The row is found by a case-insensitive match of its uppercased extension against the file's
    // extension; files of unlisted types change no row.
    for (int i = 0; i < typeTable_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = typeTable_->topLevelItem(i);
        if (row->text(0).compare(file.extension, Qt::CaseInsensitive) != 0) continue;
        row->setText(1, QString::number(row->text(1).toULongLong() + 1));
        row->setText(2, file.name);
        row->setText(3, file.path);
        // "LastfileNo": the running number in the name (MP400007.MP4 after the type's prefix).
        const QString number = file.name.mid(row->text(0).size()).section('.', 0, 0);
        bool isNumber = false;
        // With a row text of MP4, mid(3) gives 00007.MP4 and section gives 00007, so column 4
        // becomes 7; a name with no digits there leaves the column unchanged.
        const qulonglong n = number.toULongLong(&isNumber);
        if (isNumber) row->setText(4, QString::number(n));
        // The lowercase extension is written only once, by the first file of that type.
        if (row->text(7).isEmpty()) row->setText(7, file.extension.toLower());
        break;
    }
    const int last = foundModel_->rowCount() - 1;
    // Scrolls only on rows 0, 10, 20 and so on, so a fast stream of finds does not scroll on every
    // row.
    if (last >= 0 && last % 10 == 0) foundFiles_->scrollTo(foundModel_->index(last));
}

void CarvingPages::ShowClearingNotice(const char* heading, const char* note) {
    clearedNote_->show();
    // notice_ is a QPointer, so it turns null once the dialog is deleted on close; until then
    // further clearings only show the note.
    if (notice_) return;
    // A small notice over the window for a second; the scan goes on meanwhile.
    auto* notice = new QDialog(window(), Qt::Tool | Qt::FramelessWindowHint);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setAccessibleName(U(heading));
    auto* layout = new QVBoxLayout(notice);
    auto* title = Label(U(heading), notice);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(Label(U(note), notice, true));
    notice->resize(420, notice->sizeHint().height());
    // The notice is centred on the top-level window, not on these pages.
    notice->move(window()->geometry().center() - notice->rect().center());
    notice->show();
    notice_ = notice;
    // Closing after 1000 ms also deletes the dialog, because of WA_DeleteOnClose set above.
    QTimer::singleShot(1000, notice, &QDialog::close);
}

void CarvingPages::OpenPath(const QString& path) {
    // An empty path, such as a thumbnail whose file was not written, is ignored without a message.
    if (path.isEmpty()) return;
    if (!QFileInfo::exists(path)) {
        prompts_.ShowMessage(MsgDoesNotExist);
        return;
    }
    open_(path);
}

void CarvingPages::OnFinished() {
    // scanning_ is cleared only here, so Scanning() stays true until the window has processed
    // Finished.
    scanning_ = false;
    if (thumbnails_) thumbnails_->ScanEnded();
    ShowScanControls(false);
    sector_->clear();
    status_->setText(U(MsgScanEnded));
    // After a scan, Back is enabled and Next stays disabled.
    emit NavigationChanged(true, false);
    emit ScanFinished();
}

bool CarvingPages::PressBack() {
    // Ignored until the window has shown the scan's end, not only until the worker has ended.
    if (Scanning()) return false;
    // From the scan page, the results are discarded and the options page shows again with its
    // previous choices; false tells the dialog to stay.
    if (step_ == 2) {
        if (thumbnails_) thumbnails_->Clear();
        if (foundModel_) foundModel_->Clear();
        if (typeTable_) typeTable_->clear();
        clearedNote_->hide();
        stack_->setCurrentIndex(0);
        step_ = 1;
        status_->setText(QString::fromStdString(OutputFolderNote(mode_)));
        emit NavigationChanged(true, true);
        return false;
    }
    // To the drive page; the extension list keeps its marks for the next visit.
    if (mode_ == CarvingMode::Photo) destination_->clear();
    return true;
}

} // namespace vos::app
