/*
 * Turns a save's progress callbacks, made on the saving worker, into Qt signals that the saving
 * window receives queued. It keeps its own file counts for the items signal and throttles byte
 * updates to one per 50 ms unless forced. Finished turns the end summary into display texts. The
 * replace question and the "Open with" choice both run through QtPrompts::OnWindowThread, so the
 * worker waits while the dialog is shown on the windows' thread.
 */
#include "app/bridge/qt_save_progress.h"

#include <QProcess>
#include <QWidget>

#include "app/windows/save_dialogs.h"
#include "app/windows/wait_popup.h"
#include "engine/output/save_destination.h"
#include "engine/output/save_target.h"

namespace vos::app {

void QtSaveProgress::Counted(std::uint64_t files, std::uint64_t folders, bool done) {
    // Only the final count resets the totals and the handled files; intermediate counts are just
    // forwarded.
    if (done) {
        filesToSave_ = files;
        foldersToSave_ = folders;
        filesHandled_ = 0;
    }
    emit CountedSignal(files, folders, done);
}

void QtSaveProgress::FileStarted(const std::string& name, const std::filesystem::path& target,
                                 std::uint64_t filesSaved, std::uint64_t filesToSave) {
    emit FileStartedSignal(QString::fromStdString(name),
                           QString::fromStdString(ShowSavePath(target.string())), filesSaved,
                           filesToSave);
    // Resetting the time lets the first unforced byte update of the new file pass the 50 ms check.
    lastBytes_ = {};
}

void QtSaveProgress::ItemDone(const SavedItem& item, const SaveSummary& sofar) {
    // Files are counted here and folders taken from the summary; filesHandled_ restarts at 0 with
    // each final Counted.
    if (!item.isFolder) ++filesHandled_;
    emit ItemsSignal(filesHandled_, filesToSave_, sofar.foldersSaved, foldersToSave_);
}

void QtSaveProgress::Begin(std::uint64_t total, std::uint32_t) {
    Bytes(0, total, true);
}
void QtSaveProgress::Advance(std::uint64_t written, std::uint64_t total) {
    Bytes(written, total, false);
}
void QtSaveProgress::ShowBytes(std::uint64_t written, std::uint64_t total) {
    Bytes(written, total, false);
}
void QtSaveProgress::Complete(std::uint64_t total) {
    Bytes(total, total, true);
}

void QtSaveProgress::Bytes(std::uint64_t written, std::uint64_t total, bool force) {
    const auto now = std::chrono::steady_clock::now();
    // Begin and Complete always emit; an Advance 20 ms after the last emit is dropped, one 60 ms
    // after is emitted.
    if (!force && now - lastBytes_ < std::chrono::milliseconds(50)) return;
    lastBytes_ = now;
    emit BytesSignal(written, total);
}

void QtSaveProgress::Finished(const SaveSummary& s) {
    QStringList notWhole;
    for (const SavedItem& item : s.notSavedWhole)
        notWhole << QString::fromStdString(item.treePath + ": " + item.problem);
    emit EndedSignal(QString::fromStdString(SaveTotalsBefore(s.filesToSave, s.foldersToSave)),
                     QString::fromStdString(SaveTotalsAfter(s.filesSaved, s.foldersSaved)),
                     notWhole, s.cancelled);
}

ReplaceChoice QtReplacePrompt::AskReplace(const std::filesystem::path& existing,
                                          const std::filesystem::path& proposedRename) {
    ReplaceChoice choice;
    // Both the answerer and the dialog path return 1, so any other answer means the request was
    // dropped and `choice` was never set.
    choice.button = ReplaceButton::Cancel;
    const int answered = prompts_.OnWindowThread([&] {
        if (answerer_) {
            choice = answerer_(existing, proposedRename);
            return 1;
        }
        ReplaceDialog dialog(existing, proposedRename, prompts_.Window());
        dialog.exec();
        choice = dialog.Choice();
        return 1;
    });
    // A question dropped while the window closes cancels the save.
    if (answered != 1) choice = {ReplaceButton::Cancel, false, {}};
    return choice;
}

ProgramRunner MakeDesktopOpener(QtPrompts& prompts) {
    return [&prompts](const std::string& program, const std::string& argument) -> int {
        const int status =
            QProcess::execute(QString::fromStdString(program), {QString::fromStdString(argument)});
        // xdg-open: 3 no tool to open it, 4 nothing associated with the kind of file.
        if (status != 3 && status != 4) return status;
        QString command;
        prompts.OnWindowThread([&] {
            command = ChooseProgramToOpen(prompts.Window(), QString::fromStdString(argument));
            return 0;
        });
        // An empty choice (Cancel) keeps xdg-open's status.
        if (command.isEmpty()) return status;
        // The first word is the program and the file goes last: "viewer --new" starts viewer with
        // --new and the file.
        QStringList words = QProcess::splitCommand(command);
        if (words.isEmpty()) return status;
        const QString exe = words.takeFirst();
        words << QString::fromStdString(argument);
        // startDetached does not wait for the program; having started it counts as 0.
        return QProcess::startDetached(exe, words) ? 0 : status;
    };
}

} // namespace vos::app
