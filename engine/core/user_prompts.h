// How the engine's flows talk to the user without a toolkit: messages, yes/no questions and the
// notices with several buttons. The desktop program answers with dialogs, the command line with
// its options or a terminal prompt, tests with scripted answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vos {

// What a message sends the user to do next. A dialog's text names its button; a front end
// without that button words the same advice its own way.
enum class SuggestedAction {
    None,
    SearchMorePartitions, // look for the partition elsewhere: another drive, or a deeper search
};

class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    // A message box titled "Message" with the information icon.
    virtual void ShowMessage(std::string_view text) = 0;
    // A message that advises `action`; `text` is the dialog's wording of it.
    virtual void ShowAdvice(SuggestedAction action, std::string_view text) {
        (void)action;
        ShowMessage(text);
    }
    // A Yes/No question; `defaultNo` makes No the default button. True for Yes.
    virtual bool AskYesNo(std::string_view text, bool defaultNo = false) = 0;
    // A notice with the given buttons; returns the index of the button pressed (or -1 when closed).
    virtual int ChooseNotice(std::string_view text, const std::vector<std::string>& buttons) {
        (void)text;
        (void)buttons;
        return -1;
    }
};

// Prompts that record what was shown and answer from a script (tests, non-interactive runs).
class ScriptedPrompts : public UserPrompts {
public:
    std::vector<std::string> shown; // every message and question, in order
    std::vector<bool> yesNoAnswers; // answers to AskYesNo, consumed in order (then `fallback`)
    std::vector<int> noticeAnswers; // answers to ChooseNotice, consumed in order (then -1)
    bool fallback = false;

    void ShowMessage(std::string_view text) override { shown.emplace_back(text); }
    bool AskYesNo(std::string_view text, bool /*defaultNo*/) override {
        shown.emplace_back(text);
        if (yesNoAnswers.empty()) return fallback;
        const bool a = yesNoAnswers.front();
        yesNoAnswers.erase(yesNoAnswers.begin());
        return a;
    }
    int ChooseNotice(std::string_view text, const std::vector<std::string>&) override {
        shown.emplace_back(text);
        if (noticeAnswers.empty()) return -1;
        const int a = noticeAnswers.front();
        noticeAnswers.erase(noticeAnswers.begin());
        return a;
    }
};

} // namespace vos
