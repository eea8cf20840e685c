// The windows of a save: the information read before choosing where to save, "Save As" for the
// destination folder, the counting and saving progress with "Stop" and "Skip" (which ends with the
// totals and "Open Containing Folder"), and the replace question for a name that exists already.
// They only show and ask; the save itself runs in the engine on the flow's worker.
#pragma once

#include <QDialog>
#include <QString>
#include <filesystem>

#include "engine/output/save_target.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace vos::app {

// The information before a save, with its three numbered notes; exec() is Accepted for
// "Continue...".
class SaveInformationDialog : public QDialog {
    Q_OBJECT
public:
    explicit SaveInformationDialog(QWidget* parent = nullptr);
    QPushButton* ContinueButton() const { return continue_; }

private:
    QPushButton* continue_;
};

// "Save As": a destination path edit with "Browse", "OK" and "Cancel".
class SaveAsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SaveAsDialog(QWidget* parent = nullptr, const QString& initial = {});
    QString Path() const;
    QLineEdit* PathEdit() const { return path_; }
    QPushButton* OkButton() const { return ok_; }

private:
    QLineEdit* path_;
    QPushButton* ok_;
};

// The counting page, then the saving page, then the totals with "Open Containing Folder".
class SavingDialog : public QDialog {
    Q_OBJECT
public:
    explicit SavingDialog(const QString& destination, QWidget* parent = nullptr);

    // The folder "Open Containing Folder" opens.
    void SetDestination(const QString& destination) { destination_ = destination; }
    bool Counting() const;
    bool Ended() const { return ended_; }
    QString FileName() const;
    QString FilePath() const;
    QString FilesText() const;
    QString FoldersText() const;
    QString BytesText() const;
    QString TotalsText() const;
    QPushButton* StopButton() const { return stop_; }
    QPushButton* SkipButton() const { return skip_; }
    QPushButton* OpenFolderButton() const { return openFolder_; }
    QPushButton* CloseButton() const { return close_; }

public slots:
    void OnCounted(quint64 files, quint64 folders, bool done);
    void OnFileStarted(const QString& name, const QString& path, quint64 saved, quint64 total);
    void OnBytes(quint64 written, quint64 total);
    void OnItems(quint64 files, quint64 filesTotal, quint64 folders, quint64 foldersTotal);
    // The save ended: the totals, and what was not saved whole (one line each).
    void OnEnded(const QString& before, const QString& after, const QStringList& notWhole,
                 bool cancelled);

signals:
    void StopPressed();
    void SkipPressed();

protected:
    void reject() override; // Escape or the close box: "Stop" while the save runs

private:
    QString destination_;
    QStackedWidget* pages_;
    QLabel *countFiles_, *countFolders_;
    QLabel *fileName_, *filePath_, *bytes_, *files_, *folders_, *totals_, *result_;
    QProgressBar *fileBar_, *filesBar_, *foldersBar_;
    QPushButton *stop_, *skip_, *openFolder_, *close_;
    bool ended_ = false;
};

// The replace question: the existing file, the proposed new name (editable), "Apply the answer to
// all the files", and "Overwrite", "Rename", "Skip", "Cancel".
class ReplaceDialog : public QDialog {
    Q_OBJECT
public:
    ReplaceDialog(const std::filesystem::path& existing, const std::filesystem::path& rename,
                  QWidget* parent = nullptr);
    ReplaceChoice Choice() const { return choice_; }
    QCheckBox* ApplyToAll() const { return applyToAll_; }

protected:
    void reject() override; // the close box is "Cancel"

private:
    void Answer(ReplaceButton button);
    QLineEdit *existing_, *rename_;
    QCheckBox* applyToAll_;
    ReplaceChoice choice_;
};

} // namespace vos::app
