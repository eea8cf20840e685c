/*
 * Builds the warning dialog that asks whether a carving search should cancel or retry after its
 * medium fails, and carries that choice from the windows' thread back to the search's worker. The
 * constructor places an icon beside three wrapped texts, above a row with the check box and two
 * buttons. Each button records a MediaRemovedChoice in choice_ and accepts the dialog, and Answer
 * combines choice_ with the check box. QtMediaRemovedPrompt::Ask runs the dialog through
 * prompts_.OnWindowThread, or hands the built dialog to the answerer when one is set. It returns a
 * cancel whenever that call reports anything but 1.
 */
#include "app/windows/media_removed_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/windows/window_texts.h"

namespace vos::app {
namespace {

// The label's accessible name is its own text, so a screen reader reads each paragraph as it is
// shown.
QLabel* Text(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setWordWrap(true);
    label->setAccessibleName(QString::fromUtf8(text));
    return label;
}

} // namespace

MediaRemovedDialog::MediaRemovedDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(MsgMediaRemovedTitle));
    setAccessibleName(QString::fromUtf8(MsgMediaRemovedTitle));
    setModal(true);

    auto* icon = new QLabel(this);
    // The icon uses the style's message-box icon metric, so it has the same size as the platform's
    // standard warning boxes.
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);

    auto* heading = Text(MsgMediaRemovedHeading, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    auto* texts = new QVBoxLayout;
    texts->addWidget(heading);
    texts->addWidget(Text(MsgMediaRemovedText, this));
    texts->addWidget(Text(MsgMediaRemovedAdvice, this));
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    // Stretch factor 1 gives all spare width to the texts, so the icon stays at its pixmap width.
    top->addLayout(texts, 1);

    apply_ = new QCheckBox(QString::fromUtf8(MsgApplyUntilComplete), this);
    apply_->setAccessibleName(QString::fromUtf8(MsgApplyUntilComplete));
    cancel_ = new QPushButton(QString::fromUtf8(MsgCancelSearching), this);
    cancel_->setAccessibleName(QString::fromUtf8(MsgCancelSearching));
    retry_ = new QPushButton(QString::fromUtf8(MsgRetryAndContinue), this);
    retry_->setAccessibleName(QString::fromUtf8(MsgRetryAndContinue));
    // Retry is the default button, so Enter picks Retry and Continue.
    retry_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(apply_);
    buttons->addStretch(1);
    buttons->addWidget(retry_);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    setMinimumWidth(560);

    // Both buttons call accept(), so exec()'s result cannot tell them apart; the action is kept
    // only in choice_. Closing the window any other way leaves choice_ at Closed.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        choice_ = MediaRemovedChoice::CancelSearching;
        accept();
    });
    connect(retry_, &QPushButton::clicked, this, [this] {
        choice_ = MediaRemovedChoice::RetryAndContinue;
        accept();
    });
}

MediaRemovedAnswer MediaRemovedDialog::Answer() const {
    // The check box counts only together with Retry. For example, Cancel with the box ticked gives
    // {CancelSearching, false}.
    return {choice_, choice_ == MediaRemovedChoice::RetryAndContinue && apply_->isChecked()};
}

MediaRemovedAnswer QtMediaRemovedPrompt::Ask(const std::string& /*device*/,
                                             std::uint64_t /*sector*/) {
    // Starts as a cancel, so the worker still gets an answer that ends the search when the lambda
    // never runs.
    MediaRemovedAnswer answer{MediaRemovedChoice::CancelSearching, false};
    const int shown = prompts_.OnWindowThread([&] {
        // Incremented inside the lambda on the windows' thread, once for each prompt, including
        // prompts the answerer handles.
        ++asked_;
        QWidget* window = prompts_.Window();
        // A minimized parent is restored first, so the modal dialog parented to it can be seen.
        if (window && window->isMinimized()) window->showNormal();
        MediaRemovedDialog dialog(window);
        if (answerer_) {
            answer = answerer_(dialog);
        } else {
            dialog.exec();
            answer = dialog.Answer();
        }
        // The 1 tells Ask that the lambda actually ran and filled in answer.
        return 1;
    });
    // Not shown (the program is closing): the search ends.
    if (shown != 1) return {MediaRemovedChoice::CancelSearching, false};
    return answer;
}

} // namespace vos::app
