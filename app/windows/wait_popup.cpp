/*
 * Builds small modal windows for long waits and for choosing a program to open a recovered file.
 * WaitPopup pairs a busy bar and a text with a Cancel button that reports once per shown text.
 * OpeningPopup names the file and its size while it opens. ProgramsFor reads desktop entry files
 * in the standard application locations and collects the programs that declare a given MIME type.
 * ChooseProgramToOpen lists those programs in an editable box and returns the command to run.
 */
#include "app/windows/wait_popup.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QVBoxLayout>

#include "app/windows/recovery_texts.h"
#include "app/windows/window_texts.h"
#include "engine/output/temporary_copies.h"

namespace vos::app {

WaitPopup::WaitPopup(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(ProductName));
    setAccessibleName(QString::fromUtf8(ProductName));
    // Window-modal blocks only the parent's window, not the whole application.
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setMinimumWidth(340);
    layout->addWidget(text_);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0); // busy: a listing does not know its length beforehand
    bar->setTextVisible(false);
    layout->addWidget(bar);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancel_ = new QPushButton(QString::fromUtf8(CancelText), this);
    cancel_->setAccessibleName(QString::fromUtf8(CancelText));
    row->addWidget(cancel_);
    layout->addLayout(row);
    // Cancel disables itself before emitting, so repeated presses give one Cancelled; ShowText
    // enables it again.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        cancel_->setEnabled(false);
        emit Cancelled();
    });
}

void WaitPopup::ShowText(const QString& text) {
    text_->setText(text);
    text_->setAccessibleName(text);
    cancel_->setEnabled(true);
    show();
    raise();
}

QString WaitPopup::Text() const {
    return text_->text();
}

// Escape and the close box go through Cancel instead of closing the dialog: the popup stays up
// until its owner hides it, and once Cancel is disabled they do nothing.
void WaitPopup::reject() {
    if (cancel_->isEnabled()) cancel_->click();
}

OpeningPopup::OpeningPopup(const QString& name, const QString& sizeText, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(ProductName));
    // The same text is joined directly to sizeText in the line below; on its own as the name, it
    // is trimmed.
    setAccessibleName(QString::fromUtf8(StatusOpeningFile).trimmed());
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* file = new QLabel(name, this);
    QFont bold = file->font();
    bold.setBold(true);
    file->setFont(bold);
    layout->addWidget(file);
    layout->addWidget(new QLabel(QString::fromUtf8(StatusOpeningFile) + sizeText, this));
    layout->addWidget(new QLabel(QString::fromUtf8(StatusPleaseWait), this));
    auto* bar = new QProgressBar(this);
    // A 0..0 range makes the bar move without a measure.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    layout->addWidget(bar);
    setMinimumWidth(340);
}

// Returns pairs of (name shown, command with field codes removed), in location order and then in
// directory order.
QList<QPair<QString, QString>> ProgramsFor(const QString& mimeType) {
    QList<QPair<QString, QString>> found;
    QStringList seen;
    for (const QString& dir :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        for (const QFileInfo& entry : QDir(dir).entryInfoList({"*.desktop"}, QDir::Files)) {
            QFile f(entry.filePath());
            if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
            QString name, exec, types;
            bool inEntry = false, hidden = false;
            QTextStream in(&f);
            while (!in.atEnd()) {
                const QString line = in.readLine().trimmed();
                if (line.startsWith('[')) {
                    // Only keys inside the [Desktop Entry] group count, so action groups cannot
                    // override Name or Exec.
                    inEntry = line == "[Desktop Entry]";
                    continue;
                }
                if (!inEntry) continue;
                // Localised keys such as "Name[de]=" do not match the "Name=" prefix; a later key
                // of the same name overwrites an earlier one.
                if (line.startsWith("Name=")) name = line.mid(5);
                if (line.startsWith("Exec=")) exec = line.mid(5);
                if (line.startsWith("MimeType=")) types = line.mid(9);
                if (line == "NoDisplay=true" || line == "Hidden=true") hidden = true;
            }
            // A file name already accepted from an earlier location is skipped, so the first
            // matching copy wins.
            if (hidden || exec.isEmpty() || seen.contains(entry.fileName())) continue;
            // MimeType is a semicolon-separated list and must contain the type exactly.
            if (!types.split(';', Qt::SkipEmptyParts).contains(mimeType)) continue;
            seen << entry.fileName();
            // Field codes (%f, %U …) are where the file goes; the file is given as the argument.
            QStringList words;
            // For example, "eog %U" becomes the command "eog", and "eog" is also the name shown
            // when Name is missing.
            for (const QString& w : exec.split(' ', Qt::SkipEmptyParts))
                if (!(w.size() == 2 && w[0] == '%')) words << w;
            found.append({name.isEmpty() ? words.value(0) : name, words.join(' ')});
        }
    }
    return found;
}

QString ChooseProgramToOpen(QWidget* parent, const QString& path) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QString::fromUtf8(OpenWithTitle));
    dialog.setAccessibleName(QString::fromUtf8(OpenWithTitle));
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel(QString::fromUtf8(OpenWithText), &dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addWidget(new QLabel(QDir::toNativeSeparators(path), &dialog));
    auto* programs = new QComboBox(&dialog);
    programs->setEditable(true);
    programs->setAccessibleName(QString::fromUtf8(OpenWithCommandCaption));
    // The MIME type comes from Qt's database, which looks at the file's name and contents.
    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    for (const auto& [name, command] : ProgramsFor(type)) programs->addItem(name, command);
    // With no programs found, the edit field starts empty for typing a command.
    programs->setCurrentIndex(programs->count() ? 0 : -1);
    programs->setMinimumWidth(320);
    layout->addWidget(programs);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = new QPushButton(QString::fromUtf8(OkText), &dialog);
    auto* cancel = new QPushButton(QString::fromUtf8(CancelText), &dialog);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // Cancel, Escape or the close box return an empty string.
    if (dialog.exec() != QDialog::Accepted) return {};
    // A listed program runs its own command; anything typed runs as typed.
    const int i = programs->findText(programs->currentText());
    return i >= 0 ? programs->itemData(i).toString() : programs->currentText().trimmed();
}

} // namespace vos::app
