// The Qt side of the flows' UserPrompts and SelectionPrompts: message boxes titled "Message"
// (information icon), Yes/No questions (question icon) and the notices titled with the product
// name. A call from a worker thread is carried to the window's thread and the worker waits for the
// answer, so every dialog is shown by the thread that owns the windows.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/user_prompts.h"
#include "engine/discovery/selection.h"

namespace vos::app {

enum class PromptKind { Message, YesNo, Notice };

class QtPrompts : public QObject, public UserPrompts, public SelectionPrompts {
    Q_OBJECT
public:
    explicit QtPrompts(QWidget* window);

    void ShowMessage(std::string_view text) override;
    // The desktop has the buttons the dialog texts name: advice is shown as worded.
    void ShowAdvice(SuggestedAction action, std::string_view text) override;
    bool AskYesNo(std::string_view text, bool defaultNo = false) override;
    int ChooseNotice(std::string_view text, const std::vector<std::string>& buttons) override;

    bool SearchEntireDrive() override;
    int ChooseScan(const std::string& drive) override;
    void ShowNotPossibleInBasic() override;

    // Replaces the dialogs (tests, scripted runs): called on the window's thread with what would
    // be shown; returns the button index (Yes is 1, No 0 for questions).
    using Answerer = std::function<int(PromptKind, const std::string& text,
                                       const std::vector<std::string>& buttons)>;
    void SetAnswerer(Answerer answerer) { answerer_ = std::move(answerer); }

    void SetWindow(QWidget* window) { window_ = window; }
    QWidget* Window() const { return window_; }

    // Runs `ask` on the thread of this object; from another thread the caller waits for it.
    // While the window's thread waits for workers to end (see Joining), a worker's request that
    // has not started is dropped and answers -1, so a worker never waits on a thread that waits
    // on it.
    int OnWindowThread(const std::function<int()>& ask);

    // Marks the stretch in which the window's thread joins workers.
    class Joining {
    public:
        explicit Joining(QtPrompts& prompts);
        ~Joining();
        Joining(const Joining&) = delete;
        Joining& operator=(const Joining&) = delete;

    private:
        QtPrompts& prompts_;
    };

private:
    int Dialog(PromptKind kind, const std::string& text, const std::vector<std::string>& buttons,
               bool defaultNo);

    QPointer<QWidget> window_;
    Answerer answerer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int joining_ = 0;
};

} // namespace vos::app
