/*
 * Shows the flows' messages, Yes/No questions and notices as Qt dialogs, always on the thread that
 * owns the windows. Every public prompt goes through Dialog, which wraps its dialog code in
 * OnWindowThread. On the windows' thread that code runs at once. From a worker it is queued with
 * invokeMethod, and the worker blocks on a condition variable until the answer is stored. Joining
 * counts, under the same mutex, the stretches in which the windows' thread joins workers; while
 * that count is above zero, requests that have not started are dropped with -1.
 */
#include "app/bridge/qt_prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include "app/windows/notices.h"
#include "app/windows/save_dialogs.h"
#include "app/windows/window_texts.h"
#include "engine/partitions/lost_partition_search.h"
#include "engine/text/save_messages.h"

namespace vos::app {

// Without a QCoreApplication instance the object stays on the thread that made it.
QtPrompts::QtPrompts(QWidget* window) : window_(window) {
    // The prompts live on the thread of the windows whatever thread makes them.
    if (QCoreApplication::instance()) moveToThread(QCoreApplication::instance()->thread());
}

namespace {

// One worker's request to the window's thread.
struct Request {
    // Shared through a shared_ptr by the waiting worker and the queued lambda, so it outlives
    // whichever side finishes first; its flags are read and written only under mutex_.
    std::function<int()> ask;
    bool started = false;
    bool done = false;
    bool dropped = false;
    int answer = -1;
};

} // namespace

int QtPrompts::OnWindowThread(const std::function<int()>& ask) {
    if (QThread::currentThread() == thread()) return ask();
    auto request = std::make_shared<Request>();
    request->ask = ask;
    {
        std::lock_guard lock(mutex_);
        // A request made while the windows' thread is already joining would never be served, so it
        // answers -1 without being queued.
        if (joining_ > 0) return -1;
    }
    QMetaObject::invokeMethod(
        this,
        [this, request] {
            {
                std::lock_guard lock(mutex_);
                if (request->dropped) return; // the worker stopped waiting: `ask` is gone
                request->started = true;
            }
            const int answer = request->ask();
            std::lock_guard lock(mutex_);
            request->answer = answer;
            request->done = true;
            changed_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    // Wakes on the answer, or on a Joining that begins before the lambda started; a started
    // request is always waited for to the end, because its `ask` refers into this caller's frame.
    changed_.wait(lock, [&] { return request->done || (joining_ > 0 && !request->started); });
    if (!request->done) {
        // Set under the lock, so the queued lambda, which checks it under the same lock, never
        // calls `ask` after this frame is gone.
        request->dropped = true;
        return -1;
    }
    return request->answer;
}

QtPrompts::Joining::Joining(QtPrompts& prompts) : prompts_(prompts) {
    std::lock_guard lock(prompts_.mutex_);
    // Wakes every waiting worker so that those whose requests have not started drop them.
    ++prompts_.joining_;
    prompts_.changed_.notify_all();
}

QtPrompts::Joining::~Joining() {
    std::lock_guard lock(prompts_.mutex_);
    --prompts_.joining_;
}

int QtPrompts::Dialog(PromptKind kind, const std::string& text,
                      const std::vector<std::string>& buttons, bool defaultNo) {
    // The lambda captures the arguments by reference; OnWindowThread returns only after it ran or
    // once it can no longer start.
    return OnWindowThread([&]() -> int {
        // The answerer replaces every dialog below, the special notices included.
        if (answerer_) return answerer_(kind, text, buttons);
        const QString qtext = QString::fromStdString(text);
        switch (kind) {
        case PromptKind::Message: {
            // This one message text gets its own notice window instead of a message box.
            if (text == MsgNotPossibleInBasic) {
                ShowNotPossibleNotice(window_);
                return 0;
            }
            QMessageBox box(QMessageBox::Information, QString::fromUtf8(MessageTitle), qtext,
                            QMessageBox::Ok, window_);
            box.setAccessibleName(MessageTitle);
            box.exec();
            return 0;
        }
        case PromptKind::YesNo: {
            QMessageBox box(QMessageBox::Question, QString::fromUtf8(MessageTitle), qtext,
                            QMessageBox::Yes | QMessageBox::No, window_);
            box.setAccessibleName(MessageTitle);
            box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
            // Yes gives 1, No or closing the box gives 0; AskYesNo compares with 1.
            return box.exec() == QMessageBox::Yes ? 1 : 0;
        }
        case PromptKind::Notice:
            break;
        }
        // Notices are told apart by their first button's text: buttons starting with
        // WholeDiskGoButton show the whole-disk notice, whose result SearchEntireDrive compares
        // with 0.
        if (!buttons.empty() && buttons[0] == WholeDiskGoButton)
            return ShowWholeDiskNotice(window_);
        if (!buttons.empty() && buttons[0] == LogicalScanButton) {
            const int choice = ShowLogicalScanNotice(window_, qtext);
            // Any result other than 0 or 1 becomes -1.
            return choice == 0 || choice == 1 ? choice : -1;
        }
        if (!buttons.empty() && buttons[0] == StandardModeName)
            return ChoosePartitionSearchMode(window_);
        if (!buttons.empty() && buttons[0] == SaveContinueButton) {
            SaveInformationDialog information(window_);
            // Accepted reads as button 0, anything else as -1.
            return information.exec() == QDialog::Accepted ? 0 : -1;
        }
        QStringList labels;
        for (const std::string& b : buttons) labels << QString::fromStdString(b);
        NoticeDialog notice(window_, {}, {qtext}, labels);
        // exec's result is taken as the index of the chosen label.
        return notice.exec();
    });
}

void QtPrompts::ShowMessage(std::string_view text) {
    Dialog(PromptKind::Message, std::string(text), {}, false);
}

// The suggested action is ignored; the text is shown as a plain message.
void QtPrompts::ShowAdvice(SuggestedAction /*action*/, std::string_view text) {
    Dialog(PromptKind::Message, std::string(text), {}, false);
}

bool QtPrompts::AskYesNo(std::string_view text, bool defaultNo) {
    return Dialog(PromptKind::YesNo, std::string(text), {}, defaultNo) == 1;
}

int QtPrompts::ChooseNotice(std::string_view text, const std::vector<std::string>& buttons) {
    return Dialog(PromptKind::Notice, std::string(text), buttons, false);
}

bool QtPrompts::SearchEntireDrive() {
    return ChooseNotice(MsgWholeDiskNotice, {WholeDiskGoButton, WholeDiskBackButton}) == 0;
}

int QtPrompts::ChooseScan(const std::string& drive) {
    const int choice =
        ChooseNotice(LogicalScanHeading(drive), {LogicalScanButton, PhysicalScanButton});
    // Maps the notice's index to the scan code: button 0 (logical) gives 1, button 1 (physical)
    // gives 2, and -1 from a dropped or closed notice gives 0.
    return choice == 0 ? 1 : choice == 1 ? 2 : 0;
}

void QtPrompts::ShowNotPossibleInBasic() {
    ShowMessage(MsgNotPossibleInBasic);
}

} // namespace vos::app
