// The Qt side of a save and of opening a file: the save's progress as queued signals for the
// saving window (byte updates at most every 50 ms, so a large file does not flood the window's
// thread), the replace question asked on the window's thread while the saving worker waits, and
// the opener that offers "Open with" when nothing is set to open a kind of file.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>

#include "app/bridge/qt_prompts.h"
#include "engine/output/save_items.h"
#include "engine/output/temporary_copies.h"

namespace vos::app {

class QtSaveProgress : public QObject, public SaveProgress {
    Q_OBJECT
public:
    using QObject::QObject;

    void Counted(std::uint64_t files, std::uint64_t folders, bool done) override;
    void FileStarted(const std::string& name, const std::filesystem::path& target,
                     std::uint64_t filesSaved, std::uint64_t filesToSave) override;
    void ItemDone(const SavedItem& item, const SaveSummary& sofar) override;
    void Begin(std::uint64_t total, std::uint32_t step) override;
    void Advance(std::uint64_t written, std::uint64_t total) override;
    void ShowBytes(std::uint64_t written, std::uint64_t total) override;
    void Complete(std::uint64_t total) override;
    // The save ended with these totals (completed, stopped or cancelled).
    void Finished(const SaveSummary& summary);

signals:
    void CountedSignal(quint64 files, quint64 folders, bool done);
    void FileStartedSignal(QString name, QString path, quint64 saved, quint64 total);
    void BytesSignal(quint64 written, quint64 total);
    void ItemsSignal(quint64 files, quint64 filesTotal, quint64 folders, quint64 foldersTotal);
    // The totals before and after copying, and what was not saved whole.
    void EndedSignal(QString before, QString after, QStringList notWhole, bool cancelled);

private:
    void Bytes(std::uint64_t written, std::uint64_t total, bool force);
    std::chrono::steady_clock::time_point lastBytes_{};
    std::uint64_t filesToSave_ = 0, foldersToSave_ = 0, filesHandled_ = 0;
};

// The replace question as a dialog on the window's thread.
class QtReplacePrompt : public ReplacePrompt {
public:
    explicit QtReplacePrompt(QtPrompts& prompts) : prompts_(prompts) {}
    ReplaceChoice AskReplace(const std::filesystem::path& existing,
                             const std::filesystem::path& proposedRename) override;

    // Tests answer without a dialog.
    using Answerer = std::function<ReplaceChoice(const std::filesystem::path& existing,
                                                 const std::filesystem::path& proposed)>;
    void SetAnswerer(Answerer answerer) { answerer_ = std::move(answerer); }

private:
    QtPrompts& prompts_;
    Answerer answerer_;
};

// Runs the desktop's opener (xdg-open) and, when it says nothing is set to open the file, offers
// "Open with" on the window's thread and starts the chosen program. The exit status is xdg-open's
// (0 when the chosen program started).
ProgramRunner MakeDesktopOpener(QtPrompts& prompts);

} // namespace vos::app
