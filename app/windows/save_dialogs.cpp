/*
 * Builds the windows shown around a save: an information notice, a destination picker, a progress
 * window, and a question for names that already exist. The progress window is a two-page stack,
 * counting then saving, changed only by its On… slots and its buttons. Once OnEnded has run,
 * ended_ stops a late OnCounted from resetting the saving page and turns Escape or the close box
 * into a plain close. Stop and Skip only emit signals. The replace question records its answer in
 * a ReplaceChoice that the caller reads after the dialog closes.
 */
#include "app/windows/save_dialogs.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/windows/named_widgets.h"
#include "app/windows/recovery_texts.h"
#include "app/windows/window_texts.h"
#include "engine/text/save_messages.h"

namespace vos::app {
namespace {

// Converts the UTF-8 text constants used throughout.
QString Q(const char* text) {
    return QString::fromUtf8(text);
}

QLabel* Label(const QString& text, QWidget* parent, bool wrap = false) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(wrap);
    // Every label is mouse-selectable, so shown values such as paths can be copied.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// A value label named after its caption, so a screen reader reads "File Name :" and the name.
QLabel* Value(const char* caption, const QString& text, QWidget* parent) {
    QLabel* l = Label(text, parent, true);
    // The accessible name is the caption trimmed of surrounding whitespace.
    l->setAccessibleName(Q(caption).trimmed());
    // A minimum width of 360 keeps long names from squeezing the value column.
    l->setMinimumWidth(360);
    return l;
}

// Keeps a 64-bit count on a bar whose range is an int.
void SetBar(QProgressBar* bar, quint64 done, quint64 total) {
    constexpr quint64 Max = 1'000'000;
    // With no total, the bar gets range 0..1 at value 0 and shows empty. A 0..0 range would
    // instead switch the bar to its busy animation.
    if (total == 0) {
        bar->setRange(0, 1);
        bar->setValue(0);
        return;
    }
    // Totals above one million are shown on a 0..1,000,000 scale. For example, a total of
    // 5,000,000 with 2,500,000 done gives 2,500,000 × 1,000,000 / 5,000,000 = 500,000, half the
    // bar.
    bar->setRange(0, int(std::min(total, Max)));
    const quint64 scaled = total <= Max ? done : done * Max / total;
    // The value is clamped to the range, so a done count above the total keeps the bar full. For
    // example, total 10 with done 12 shows 10.
    bar->setValue(int(std::min(scaled, std::min(total, Max))));
}

} // namespace

SaveInformationDialog::SaveInformationDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Q(ProductName));
    setAccessibleName(Q(MsgSaveInformation));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    // A 32×32 information icon taken from the current style.
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    QLabel* heading = Label(Q(MsgSaveInformation), this, true);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    top->addWidget(heading, 1);
    layout->addLayout(top);
    // Each of the three notes is trimmed, wrapped and indented 40 pixels on the left.
    for (const char* note : {MsgSaveNote1, MsgSaveNote2, MsgSaveNote3}) {
        QLabel* l = Label(Q(note).trimmed(), this, true);
        l->setContentsMargins(40, 4, 0, 4);
        layout->addWidget(l);
    }
    layout->addStretch(1); // the notes stay together when the window is taller
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    continue_ = Button(SaveContinueButton, this);
    // Enter presses "Continue" and accepts the dialog.
    continue_->setDefault(true);
    row->addWidget(continue_);
    layout->addLayout(row);
    connect(continue_, &QPushButton::clicked, this, &QDialog::accept);
    setMinimumWidth(560);
    // The width is fixed at 560 and the height comes from the laid-out contents.
    resize(560, sizeHint().height());
}

SaveAsDialog::SaveAsDialog(QWidget* parent, const QString& initial) : QDialog(parent) {
    setWindowTitle(Q(SaveAsTitle));
    setAccessibleName(Q(SaveAsTitle));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label(Q(SaveAsNote), this, true));
    auto* row = new QHBoxLayout;
    // The edit starts with the caller's initial path.
    path_ = new QLineEdit(initial, this);
    path_->setAccessibleName(Q(DestinationCaption));
    path_->setMinimumWidth(380);
    QPushButton* browse = Button(BrowseText, this);
    row->addWidget(path_, 1);
    row->addWidget(browse);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ok_ = Button(SaveAsOkText, this);
    QPushButton* cancel = Button(SaveAsCancelText, this);
    ok_->setDefault(true);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(browse, &QPushButton::clicked, this, [this] {
        // Opens Qt's own directory picker, not the native one, starting at whatever the edit
        // currently holds.
        const QString chosen = QFileDialog::getExistingDirectory(
            this, Q(SaveAsTitle), path_->text(), QFileDialog::DontUseNativeDialog);
        // Cancelling the picker returns an empty string, and the typed path is then kept.
        if (!chosen.isEmpty()) path_->setText(chosen);
    });
    // "OK" accepts without checking the path. Path() trims it for the caller.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString SaveAsDialog::Path() const {
    return path_->text().trimmed();
}

SavingDialog::SavingDialog(const QString& destination, QWidget* parent)
    : QDialog(parent), destination_(destination) {
    setWindowTitle(Q(SavingTitle));
    setAccessibleName(Q(SavingTitle));
    auto* layout = new QVBoxLayout(this);
    pages_ = new QStackedWidget(this);

    // Page 0, the counting page, is shown first.
    auto* counting = new QWidget(pages_);
    auto* c = new QGridLayout(counting);
    c->addWidget(Label(Q(CountingText), counting), 0, 0, 1, 2);
    c->addWidget(Label(Q(TotalFilesCaption), counting), 1, 0);
    countFiles_ = Value(TotalFilesCaption, "0", counting);
    c->addWidget(countFiles_, 1, 1);
    c->addWidget(Label(Q(TotalFoldersCaption), counting), 2, 0);
    countFolders_ = Value(TotalFoldersCaption, "0", counting);
    c->addWidget(countFolders_, 2, 1);
    c->addWidget(Label(Q(GatheringText), counting, true), 3, 0, 1, 2);
    c->setColumnStretch(1, 1);
    c->setRowStretch(4, 1);
    pages_->addWidget(counting);

    // Page 1, the saving page, is reached from OnCounted once counting is done, or from OnEnded.
    auto* saving = new QWidget(pages_);
    auto* s = new QGridLayout(saving);
    int r = 0;
    s->addWidget(Label(Q(FileNameCaption), saving), r, 0);
    fileName_ = Value(FileNameCaption, {}, saving);
    s->addWidget(fileName_, r++, 1, 1, 2);
    // The path label is top-aligned because a long path wraps over several lines.
    s->addWidget(Label(Q(FilePathCaption), saving), r, 0, Qt::AlignTop);
    filePath_ = Value(FilePathCaption, {}, saving);
    s->addWidget(filePath_, r++, 1, 1, 2);
    // Adds one row per call: a caption, a text-less bar in column 1, and its right-aligned number
    // in column 2. r advances so each row lands below the previous one.
    auto bar = [&](const char* caption, QProgressBar*& out, QLabel*& text, const char* initial) {
        s->addWidget(Label(Q(caption), saving), r, 0);
        out = new QProgressBar(saving);
        out->setAccessibleName(Q(caption).trimmed());
        out->setTextVisible(false);
        text = Value(caption, Q(initial), saving);
        text->setMinimumWidth(150);
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        s->addWidget(out, r, 1);
        s->addWidget(text, r++, 2);
    };
    bar(CurrentFileCaption, fileBar_, bytes_, NoBytesText);
    bar(FilesRecoveredCaption, filesBar_, files_, NoCountText);
    bar(FoldersRecoveredCaption, foldersBar_, folders_, NoCountText);
    // Stays empty until OnEnded writes the before and after totals.
    totals_ = Label({}, saving, true);
    s->addWidget(totals_, r++, 0, 1, 3);
    // Shows the gathering text until OnEnded replaces it with the outcome.
    result_ = Label(Q(GatheringText), saving, true);
    s->addWidget(result_, r++, 0, 1, 3);
    s->setColumnStretch(1, 1);
    s->setRowStretch(r, 1);
    pages_->addWidget(saving);
    layout->addWidget(pages_, 1);

    auto* buttons = new QHBoxLayout;
    openFolder_ = Button(OpenContainingFolderText, this);
    // Hidden until the save has ended.
    openFolder_->hide();
    buttons->addWidget(openFolder_);
    buttons->addStretch(1);
    skip_ = Button(SkipText, this);
    stop_ = Button(StopText, this);
    close_ = Button(CloseText, this);
    // Skip stays disabled while counting and is enabled when OnCounted reports counting is done.
    skip_->setEnabled(false);
    close_->hide();
    buttons->addWidget(skip_);
    buttons->addWidget(stop_);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    connect(stop_, &QPushButton::clicked, this, [this] {
        // Disabling both buttons makes Stop a one-time press. reject() checks this state before
        // pressing Stop.
        stop_->setEnabled(false);
        skip_->setEnabled(false);
        emit StopPressed();
    });
    connect(skip_, &QPushButton::clicked, this, &SavingDialog::SkipPressed);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    connect(openFolder_, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(destination_)); });
    setMinimumWidth(620);
}

bool SavingDialog::Counting() const {
    return pages_->currentIndex() == 0;
}

QString SavingDialog::FileName() const {
    return fileName_->text();
}
QString SavingDialog::FilePath() const {
    return filePath_->text();
}
QString SavingDialog::FilesText() const {
    return files_->text();
}
QString SavingDialog::FoldersText() const {
    return folders_->text();
}
QString SavingDialog::BytesText() const {
    return bytes_->text();
}
QString SavingDialog::TotalsText() const {
    return totals_->text();
}

// The two counters update on every call. The switch to the saving page happens only on the done
// call, and never after the save has ended.
void SavingDialog::OnCounted(quint64 files, quint64 folders, bool done) {
    countFiles_->setText(QString::number(files));
    countFolders_->setText(QString::number(folders));
    if (!done || ended_) return;
    pages_->setCurrentIndex(1);
    skip_->setEnabled(true);
    // For example, a finished count of 12 files and 3 folders shows "0 / 12" and "0 / 3", with
    // both bars empty out of those totals.
    files_->setText(QStringLiteral("0 / %1").arg(files));
    folders_->setText(QStringLiteral("0 / %1").arg(folders));
    SetBar(filesBar_, 0, files);
    SetBar(foldersBar_, 0, folders);
}

void SavingDialog::OnFileStarted(const QString& name, const QString& path, quint64 saved,
                                 quint64 total) {
    fileName_->setText(name);
    filePath_->setText(path);
    // The engine's SavedFilesText formats the files-saved-of-total line.
    files_->setText(QString::fromStdString(SavedFilesText(saved, total)));
    bytes_->setText(Q(NoBytesText));
    // The current file's bar is reset to empty with range 0..1 until its first OnBytes.
    SetBar(fileBar_, 0, 1);
}

void SavingDialog::OnBytes(quint64 written, quint64 total) {
    // For example, 4096 written of 8192 shows "4096 / 8192 Bytes" with the bar half full.
    bytes_->setText(QStringLiteral("%1 / %2 Bytes").arg(written).arg(total));
    SetBar(fileBar_, written, total);
}

void SavingDialog::OnItems(quint64 files, quint64 filesTotal, quint64 folders,
                           quint64 foldersTotal) {
    SetBar(filesBar_, files, filesTotal);
    SetBar(foldersBar_, folders, foldersTotal);
    // Only the folder count is written as text here. The files text comes from OnFileStarted.
    folders_->setText(QStringLiteral("%1 / %2").arg(folders).arg(foldersTotal));
}

void SavingDialog::OnEnded(const QString& before, const QString& after, const QStringList& notWhole,
                           bool cancelled) {
    // Set first, so any later OnCounted leaves the saving page as it is.
    ended_ = true;
    // Forces the saving page even when the save ended while still counting.
    pages_->setCurrentIndex(1);
    totals_->setText(before + "\n" + after);
    QString result = Q(cancelled ? SaveStoppedText : SaveDoneText);
    if (!notWhole.isEmpty())
        result += "\n" + Q(NotSavedWholeCaption) + "\n" + notWhole.mid(0, 20).join("\n") +
                  (notWhole.size() > 20 ? QStringLiteral("\n…") : QString());
    result_->setText(result);
    stop_->hide();
    skip_->hide();
    close_->show();
    close_->setDefault(true);
    // Close becomes the default button and takes focus, so Enter dismisses the ended window.
    close_->setFocus();
    openFolder_->show();
}

void SavingDialog::reject() {
    // After the end, Escape and the close box close the window normally.
    if (ended_) {
        QDialog::reject();
        return;
    }
    // While the save runs, the close is turned into Stop. Once Stop has been pressed and disabled,
    // Escape does nothing until the save ends.
    if (stop_->isEnabled()) stop_->click();
}

ReplaceDialog::ReplaceDialog(const std::filesystem::path& existing,
                             const std::filesystem::path& rename, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(Q(ReplaceTitle));
    setAccessibleName(Q(ReplaceTitle));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    existing_ = new QLineEdit(QString::fromStdString(existing.string()), this);
    // The existing name is shown read-only. Only the proposed new name can be edited.
    existing_->setReadOnly(true);
    existing_->setAccessibleName(Q(ReplaceFileNameCaption).trimmed());
    rename_ = new QLineEdit(QString::fromStdString(rename.string()), this);
    rename_->setAccessibleName(Q(ReplaceNewNameCaption).trimmed());
    grid->addWidget(new QLabel(Q(ReplaceFileNameCaption), this), 0, 0);
    grid->addWidget(existing_, 0, 1);
    grid->addWidget(new QLabel(Q(ReplaceNewNameCaption), this), 1, 0);
    grid->addWidget(rename_, 1, 1);
    grid->setColumnStretch(1, 1);
    existing_->setMinimumWidth(420);
    layout->addLayout(grid);
    applyToAll_ = new QCheckBox(Q(MsgReplaceApplyToAll), this);
    applyToAll_->setAccessibleName(Q(MsgReplaceApplyToAll));
    layout->addWidget(applyToAll_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The four answers in button order. Rename is the default, so Enter proposes the new name.
    const std::pair<const char*, ReplaceButton> kinds[] = {
        {OverwriteText, ReplaceButton::Overwrite},
        {RenameText, ReplaceButton::Rename},
        {SkipText, ReplaceButton::Skip},
        {CancelText, ReplaceButton::Cancel}};
    for (const auto& [text, kind] : kinds) {
        QPushButton* b = Button(text, this);
        buttons->addWidget(b);
        // The init-capture copies the structured binding into the lambda.
        connect(b, &QPushButton::clicked, this, [this, kind = kind] { Answer(kind); });
        if (kind == ReplaceButton::Rename) b->setDefault(true);
    }
    layout->addLayout(buttons);
}

void ReplaceDialog::Answer(ReplaceButton button) {
    choice_.button = button;
    // The "apply to all" box is read for every answer, not only for Rename.
    choice_.applyToAll = applyToAll_->isChecked();
    if (button == ReplaceButton::Rename) {
        // A bare name typed over the proposal stays in the folder of the existing file.
        std::filesystem::path typed = rename_->text().trimmed().toStdString();
        if (!typed.empty() && typed.is_relative())
            typed = std::filesystem::path(existing_->text().toStdString()).parent_path() / typed;
        // Only Rename sets target. Other answers leave it as it was.
        choice_.target = typed;
    }
    accept();
}

void ReplaceDialog::reject() {
    // Escape or the close box is recorded as Cancel, keeping the state of the checkbox.
    choice_.button = ReplaceButton::Cancel;
    choice_.applyToAll = applyToAll_->isChecked();
    QDialog::reject();
}

} // namespace vos::app
