// The window shown when the medium of a running carving search cannot be opened or read: its three
// texts, "Cancel Searching", "Retry and Continue..." and the check box that applies the choice
// until the search completes. QtMediaRemovedPrompt answers the search's worker with it: the window
// is shown on the windows' thread while the worker waits.
#pragma once

#include <QDialog>
#include <functional>

#include "app/bridge/qt_prompts.h"
#include "engine/carving/carving_engine.h"

class QCheckBox;
class QPushButton;

namespace vos::app {

class MediaRemovedDialog : public QDialog {
    Q_OBJECT
public:
    explicit MediaRemovedDialog(QWidget* parent = nullptr);

    // The answer after exec(): Closed when neither button was pressed.
    MediaRemovedAnswer Answer() const;

    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* RetryButton() const { return retry_; }
    QCheckBox* ApplyToAll() const { return apply_; }

private:
    QPushButton *cancel_, *retry_;
    QCheckBox* apply_;
    MediaRemovedChoice choice_ = MediaRemovedChoice::Closed;
};

class QtMediaRemovedPrompt : public MediaRemovedPrompt {
public:
    explicit QtMediaRemovedPrompt(QtPrompts& prompts) : prompts_(prompts) {}

    // Called on the search's worker; shows the window on the windows' thread and waits. While the
    // windows' thread joins the worker (the program is closing) the search is cancelled.
    MediaRemovedAnswer Ask(const std::string& device, std::uint64_t sector) override;

    // Replaces the window (tests): called on the windows' thread with the dialog already built,
    // to press its buttons; returns the answer.
    using Answerer = std::function<MediaRemovedAnswer(MediaRemovedDialog&)>;
    void SetAnswerer(Answerer answerer) { answerer_ = std::move(answerer); }
    int Asked() const { return asked_; }

private:
    QtPrompts& prompts_;
    Answerer answerer_;
    int asked_ = 0;
};

} // namespace vos::app
