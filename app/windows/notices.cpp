/*
 * Builds the drive page's notice dialogs and the partition search mode chooser, using one generic
 * NoticeDialog and one radio-button dialog. NoticeDialog stacks an optional bold heading, wrapped
 * selectable paragraphs, an optional support line with a contact link and a right-aligned row of
 * buttons. The index of the pressed button becomes exec()'s result, and an optional filter can
 * veto a press. The Show* functions fill it with fixed texts and run it modally. Both dialog kinds
 * finish construction with FitHeightToWidth, which measures the finished layout and so must run
 * after every widget has been added.
 */
#include "app/windows/notices.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/windows/window_texts.h"
#include "engine/discovery/drive_context.h"
#include "engine/discovery/selection.h"
#include "engine/partitions/lost_partition_search.h"

namespace vos::app {
namespace {

// Mouse-selectable text lets users copy the notes; the accessible name repeats the text for screen
// readers.
QLabel* WrappedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAccessibleName(text);
    return label;
}

// Wrapped texts make a dialog's own size hint guess its height; take the height the texts need at
// the chosen width instead.
void FitHeightToWidth(QDialog* dialog, int width) {
    // The minimum width is set first, so the dialog cannot shrink below the width its height is
    // measured for.
    dialog->setMinimumWidth(width);
    QLayout* layout = dialog->layout();
    // Layouts holding word-wrapped labels report height-for-width; the size hint is the fallback
    // for a layout with none.
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                   : layout->sizeHint().height();
    dialog->resize(width, height);
}

} // namespace

NoticeDialog::NoticeDialog(QWidget* parent, const QString& heading, const QStringList& paragraphs,
                           const QStringList& buttons, const QString& supportLine)
    : QDialog(parent) {
    setWindowTitle(ProductName);
    setAccessibleName(ProductName);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    // An empty heading, which the whole-disk notice passes, adds no label at all.
    if (!heading.isEmpty()) {
        QLabel* h = WrappedLabel(heading, this);
        QFont f = h->font();
        f.setBold(true);
        h->setFont(f);
        layout->addWidget(h);
    }
    for (const QString& p : paragraphs) layout->addWidget(WrappedLabel(p, this));
    if (!supportLine.isEmpty()) {
        // The support text is HTML-escaped because the label shows rich text once the link markup
        // is appended. The URL and the link text go in through arg().
        auto* support =
            new QLabel(supportLine.toHtmlEscaped() + QStringLiteral(" <a href=\"%1\">%2</a>")
                                                         .arg(QString::fromUtf8(ContactUrl),
                                                              QString::fromUtf8(ContactLinkText)),
                       this);
        // A click on the link opens it in the system browser, and the dialog needs no handler for
        // it.
        support->setOpenExternalLinks(true);
        support->setWordWrap(true);
        support->setAccessibleName(supportLine + QString::fromUtf8(ContactLinkText));
        layout->addWidget(support);
    }
    layout->addStretch(1); // spare height goes below the texts, not between them
    auto* row = new QHBoxLayout;
    row->addStretch();
    // Button i ends the dialog with done(i), so exec() returns that button's index, starting at 0
    // for the first.
    for (int i = 0; i < buttons.size(); ++i) {
        auto* b = new QPushButton(buttons[i], this);
        b->setAccessibleName(buttons[i]);
        // The first button is the default, so Enter presses it.
        if (i == 0) b->setDefault(true);
        connect(b, &QPushButton::clicked, this, [this, i] {
            // Without a filter every press closes the dialog. With a filter, a false return keeps
            // the dialog open and exec() keeps waiting.
            if (!filter_ || filter_(i)) done(i);
        });
        row->addWidget(b);
    }
    layout->addLayout(row);
    // Runs last, after every widget is in the layout, because it measures that layout.
    FitHeightToWidth(this, 560);
}

int ShowWholeDiskNotice(QWidget* parent) {
    NoticeDialog d(parent, {}, {QString::fromUtf8(MsgWholeDiskNotice)},
                   {QString::fromUtf8(WholeDiskGoButton), QString::fromUtf8(WholeDiskBackButton)});
    return d.exec();
}

int ShowLogicalScanNotice(QWidget* parent, const QString& heading) {
    NoticeDialog d(parent, heading, {QString::fromUtf8(LogicalScanMessage)},
                   {QString::fromUtf8(LogicalScanButton), QString::fromUtf8(PhysicalScanButton),
                    QString::fromUtf8(CancelText)});
    return d.exec();
}

void ShowNotPossibleNotice(QWidget* parent) {
    NoticeDialog d(parent, QString::fromUtf8(MsgNotPossibleInBasic),
                   {QString::fromUtf8(ImportantCaption), QString::fromUtf8(NotPossibleNote1),
                    QString::fromUtf8(NotPossibleNote2), QString::fromUtf8(NotPossibleNote3)},
                   {QString::fromUtf8(OkText)}, QString::fromUtf8(NotPossibleSupport));
    d.exec();
}

bool ShowNoDeviceNotice(QWidget* parent, const std::function<bool()>& retry) {
    NoticeDialog d(parent, QString::fromUtf8(MsgNoDeviceTitle),
                   {QString::fromUtf8(MsgNoDeviceMethods), QString::fromUtf8(MsgNoDeviceStep1),
                    QString::fromUtf8(MsgNoDeviceStep2), QString::fromUtf8(MsgNoDeviceStep3)},
                   {QString::fromUtf8(RetryText), QString::fromUtf8(ExitText)},
                   QString::fromUtf8(NoDeviceSupport));
    // Exit (index 1) always closes the notice. Retry (index 0) closes it only when retry() returns
    // true, so a failed retry leaves the notice up for another try. Capturing retry by reference
    // holds because exec() finishes before this function returns.
    d.SetButtonFilter([&](int button) { return button != 0 || retry(); });
    return d.exec() == 0;
}

PartitionModeDialog::PartitionModeDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(ProductName);
    setAccessibleName(ProductName);
    auto* layout = new QVBoxLayout(this);
    auto* question = WrappedLabel(QString::fromUtf8(MsgSearchModeQuestion), this);
    QFont f = question->font();
    f.setBold(true);
    question->setFont(f);
    layout->addWidget(question);
    layout->addWidget(WrappedLabel(QString::fromUtf8(MsgSearchModeHint), this));
    standard_ = new QRadioButton(QString::fromUtf8(StandardModeName), this);
    advanced_ = new QRadioButton(QString::fromUtf8(AdvancedModeName), this);
    standard_->setAccessibleName(StandardModeName);
    advanced_->setAccessibleName(AdvancedModeName);
    // Standard Mode is preselected, so pressing Continue without changing anything yields 0.
    standard_->setChecked(true);
    layout->addWidget(standard_);
    layout->addWidget(advanced_);
    // Each mode name is followed by its explanation, with spaces joining the later sentences, all
    // in one wrapped paragraph.
    const QString explanation =
        QString::fromUtf8(StandardModeName) + QString::fromUtf8(StandardModeExplanation) +
        QString::fromUtf8(AdvancedModeName) + QString::fromUtf8(AdvancedModeExplanation) +
        QStringLiteral(" ") + QString::fromUtf8(AdvancedModeName) +
        QString::fromUtf8(AdvancedSlowerExplanation) + QStringLiteral(" ") +
        QString::fromUtf8(StandardModeName) + QString::fromUtf8(StandardRecoverExplanation);
    layout->addWidget(WrappedLabel(explanation, this));
    layout->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* go =
        buttons->addButton(QString::fromUtf8(ContinueText), QDialogButtonBox::AcceptRole);
    QPushButton* cancel =
        buttons->addButton(QString::fromUtf8(CancelText), QDialogButtonBox::RejectRole);
    go->setAccessibleName(ContinueText);
    cancel->setAccessibleName(CancelText);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    FitHeightToWidth(this, 520);
}

int PartitionModeDialog::Choice() const {
    // The two radio buttons share a parent and are therefore exclusive, so an unchecked Advanced
    // means Standard.
    return advanced_->isChecked() ? 1 : 0;
}

int ChoosePartitionSearchMode(QWidget* parent) {
    PartitionModeDialog d(parent);
    // Cancel, or closing the window, rejects the dialog and gives -1; otherwise the radio choice,
    // 0 or 1, is returned.
    return d.exec() == QDialog::Accepted ? d.Choice() : -1;
}

} // namespace vos::app
