// Small windows shown while the program works for the user: the wait popup with its "Cancel"
// (filling a long listing), the opening popup (a file is copied to be opened) and "Open with"
// (nothing is set to open a kind of file).
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;

namespace vos::app {

// A busy bar under a line of text, with "Cancel". It stays in front of its window, which it
// blocks while it is shown.
class WaitPopup : public QDialog {
    Q_OBJECT
public:
    explicit WaitPopup(QWidget* parent = nullptr);
    void ShowText(const QString& text);
    QString Text() const;
    QPushButton* CancelButton() const { return cancel_; }

signals:
    void Cancelled();

protected:
    void reject() override; // Escape and the close box cancel

private:
    QLabel* text_;
    QPushButton* cancel_;
};

// "Opening File : " with the file's size, under its name, and "This may take a while, Please
// wait...".
class OpeningPopup : public QDialog {
    Q_OBJECT
public:
    OpeningPopup(const QString& name, const QString& sizeText, QWidget* parent = nullptr);

protected:
    void reject() override {} // it closes when the copy is made
};

// The programs that open `mimeType` (from the desktop entries), and a field for any command.
// Returns the command chosen ("" when cancelled).
QString ChooseProgramToOpen(QWidget* parent, const QString& path);

// Desktop entries (folders under XDG_DATA_DIRS/applications) that name `mimeType`: pairs of the
// program's name and the command of its Exec line, without field codes.
QList<QPair<QString, QString>> ProgramsFor(const QString& mimeType);

} // namespace vos::app
