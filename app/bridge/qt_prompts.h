// The Qt side of the flows' UserPrompts and SelectionPrompts: message boxes titled "Message"
// (information icon), Yes/No questions (question icon) and the notices titled with the product
// name. A call from a worker thread is carried to the window's thread and the worker waits for the
// answer, so every dialog is shown by the thread that owns the windows.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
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
    int OnWindowThread(const std::function<int()>& ask);

private:
    int Dialog(PromptKind kind, const std::string& text, const std::vector<std::string>& buttons,
               bool defaultNo);

    QPointer<QWidget> window_;
    Answerer answerer_;
};

} // namespace vos::app
