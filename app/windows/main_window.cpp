/*
 * Shows the program's main window with a Go button for each search mode, and opens the chosen
 * mode's SearchDialog, holding at most one in dialog_ while this window waits disabled. Go shows a
 * LoadingPopup, creates the dialog without a parent and points prompts_ at it. RetireMode points
 * prompts_ back here, hides the dialog and defers its deletion, and retired_ tracks it until then.
 * The dialog's signals come back here to return, to switch mode with a log, or to exit. The close
 * box, Escape and Exit all go through AskExit.
 */
#include "app/windows/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <fmt/format.h>

#include "app/startup.h"
#include "app/windows/named_widgets.h"
#include "app/windows/search_dialog.h"
#include "app/windows/window_texts.h"
#include "engine/text/basic_messages.h"
#include "engine/text/log_messages.h"

namespace vos::app {
// This is a frameless tool window over the main window, and Tick advances its bar through the
// range 0 to 100.
LoadingPopup::LoadingPopup(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setAccessibleName(LoadingPopupText);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QString::fromUtf8(LoadingPopupText), this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setAccessibleName(LoadingPopupText);
    layout->addWidget(text);
    layout->addWidget(bar_);
}

void LoadingPopup::Tick() {
    ++ticks_;
    // The bar follows the tick count and stops at its maximum: tick 37 shows 37, and tick 130
    // still shows 100.
    if (ticks_ > bar_->value()) bar_->setValue(std::min(ticks_, bar_->maximum()));
}

MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)), prompts_(this) {
    setWindowTitle(ProductName);
    setAccessibleName(ProductName);
    setWindowIcon(QIcon(":/vosterine/vosterine-recovery.svg"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);

    struct Mode {
        SearchKind kind;
        const ModeTexts* texts;
    };
    // Each mode's value picks its Go slot as the value minus one in the five-entry go_, so the
    // kinds must number 1 to 5.
    const Mode standard[] = {{SearchKind::Basic, &ModeBasic}, {SearchKind::Deep, &ModeDeep}};
    const Mode specific[] = {{SearchKind::Photo, &ModePhoto},
                             {SearchKind::Video, &ModeVideo},
                             {SearchKind::Signature, &ModeSignature}};
    // Builds one group box with a row per mode: a bold caption and a wrapped description on the
    // left, Go on the right. Each Go button calls Go with its own kind.
    auto group = [this](const char* caption, const Mode* modes, int count) {
        auto* box = new QGroupBox(QString::fromUtf8(caption), this);
        box->setAccessibleName(caption);
        auto* grid = new QVBoxLayout(box);
        for (int i = 0; i < count; ++i) {
            const ModeTexts& t = *modes[i].texts;
            auto* row = new QHBoxLayout;
            auto* texts = new QVBoxLayout;
            auto* caption = new QLabel(QString::fromUtf8(t.caption), box);
            QFont f = caption->font();
            f.setBold(true);
            f.setPointSizeF(f.pointSizeF() * 1.15);
            caption->setFont(f);
            auto* description = new QLabel(QString::fromUtf8(t.description), box);
            description->setWordWrap(true);
            description->setMinimumWidth(380);
            texts->addWidget(caption);
            texts->addWidget(description);
            row->addLayout(texts, 1);
            QPushButton* go = Button(GoText, box);
            go->setToolTip(QString::fromUtf8(t.tooltip));
            go->setAccessibleDescription(QString::fromUtf8(t.tooltip));
            // The minimum width is the width of the text "Go" plus 48 pixels.
            go->setMinimumWidth(go->fontMetrics().horizontalAdvance("Go") + 48);
            const SearchKind kind = modes[i].kind;
            go_[int(kind) - 1] = go;
            connect(go, &QPushButton::clicked, this, [this, kind] { Go(kind); });
            row->addWidget(go, 0, Qt::AlignVCenter);
            grid->addLayout(row);
        }
        return box;
    };
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QString::fromUtf8(ProductName), this);
    QFont hf = heading->font();
    hf.setBold(true);
    hf.setPointSizeF(hf.pointSizeF() * 1.6);
    heading->setFont(hf);
    auto* headingRow = new QHBoxLayout;
    auto* logo = new QLabel(this);
    logo->setPixmap(QIcon(":/vosterine/vosterine-recovery.svg").pixmap(48, 48));
    headingRow->addWidget(logo);
    headingRow->addWidget(heading, 1);
    layout->addLayout(headingRow);
    layout->addWidget(group(StandardSearchesCaption, standard, 2));
    layout->addWidget(group(FileSpecificSearchesCaption, specific, 3));
    auto* periphery = new QHBoxLayout;
    QPushButton* about = Button(AboutUsText, this);
    QPushButton* help = Button(NeedHelpText, this);
    QPushButton* contact = Button(ContactUsText, this);
    exit_ = Button(ExitText, this);
    periphery->addWidget(about);
    periphery->addWidget(help);
    periphery->addWidget(contact);
    periphery->addStretch(1);
    periphery->addWidget(exit_);
    layout->addLayout(periphery);

    connect(about, &QPushButton::clicked, this, [this] {
        QMessageBox::about(this, QString::fromUtf8(AboutUsText), QString::fromUtf8(AboutText));
    });
    connect(help, &QPushButton::clicked, this, [this] {
        QMessageBox::information(this, QString::fromUtf8(NeedHelpText),
                                 QString::fromUtf8(HelpText));
    });
    connect(contact, &QPushButton::clicked, this, [this] {
        QMessageBox box(QMessageBox::Information, QString::fromUtf8(ContactUsText),
                        QStringLiteral("<a href=\"%1\">%1</a>").arg(QString::fromUtf8(ContactUrl)),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::RichText);
        box.exec();
    });
    connect(exit_, &QPushButton::clicked, this, &MainWindow::AskExit);

    // While started, this ticks the popup every 80 ms. popup_ is a QPointer, so it becomes null
    // once the popup is deleted, and the tick is then skipped.
    popupTimer_ = new QTimer(this);
    popupTimer_->setInterval(80);
    connect(popupTimer_, &QTimer::timeout, this, [this] {
        if (popup_) popup_->Tick();
    });
}

SearchDialog* MainWindow::ModeDialog() const {
    return dialog_.data();
}

MainWindow::~MainWindow() {
    // Mode dialogs have no parent, so they are deleted here. A QPointer that is already null,
    // because its deferred deletion has run, is skipped.
    if (dialog_) delete dialog_.data();
    for (const QPointer<SearchDialog>& d : retired_)
        if (d) delete d.data();
}

bool MainWindow::Go(SearchKind kind) {
    if (dialog_) return false; // one mode window at a time
    popup_ = new LoadingPopup(this);
    popup_->adjustSize();
    // Centres the popup on this window's geometry.
    popup_->move(geometry().center() - popup_->rect().center());
    popup_->show();
    popup_->raise();
    popupTimer_->start();
    // The main window stays disabled until ReturnFromMode enables it again.
    setEnabled(false);

    // With no parent the dialog is its own top-level window, and with WA_DeleteOnClose off,
    // closing it never deletes it. Deletion goes only through RetireMode or the destructor. Once
    // the dialog exists, prompts appear over it.
    dialog_ = new SearchDialog(kind, prompts_, options_.sources, options_.temporaryCopies, nullptr);
    dialog_->setAttribute(Qt::WA_DeleteOnClose, false);
    prompts_.SetWindow(dialog_);
    connect(dialog_, &SearchDialog::ReturnToMain, this, &MainWindow::ReturnFromMode);
    connect(dialog_, &SearchDialog::SwitchMode, this, &MainWindow::SwitchMode);
    connect(dialog_, &SearchDialog::ExitProgram, this, [this] {
        if (options_.exitProgram) options_.exitProgram();
    });
    // The mode window is open: the popup and its timer end.
    dialog_->show();
    popupTimer_->stop();
    popup_->hide();
    popup_->deleteLater();
    if (!dialog_->Start()) return true; // "Exit" of the no-media notice already returned
    return true;
}

void MainWindow::RetireMode() {
    // Prompts move back to this window even when no dialog is open.
    prompts_.SetWindow(this);
    if (!dialog_) return;
    dialog_->hide();
    retired_.push_back(dialog_);
    // Deletion is deferred because this runs from the dialog's own signals. retired_ keeps a
    // QPointer, so the destructor can still delete the dialog if the deferred deletion has not
    // run.
    dialog_->deleteLater();
    dialog_ = nullptr;
}

void MainWindow::SwitchMode(SearchKind kind, const QString& logPath) {
    // The main window stays disabled behind: it goes straight from one mode window to the other.
    RetireMode();
    if (!Go(kind) || !dialog_) return; // "Exit" of the no-media notice returned to this window
    dialog_->LoadLogWhenReady(logPath);
}

void MainWindow::ReturnFromMode() {
    RetireMode();
    setEnabled(true);
    showNormal();
    // After showNormal restores the window, it is centred on the available area of its screen.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    raise();
    activateWindow();
}

void MainWindow::OpenCommandLineLog(const QString& path) {
    const CommandLineLog log = ClassifyCommandLineLog(path.toStdString());
    switch (log) {
    case CommandLineLog::CannotOpen: {
        // The path is converted with the local 8-bit encoding for the message.
        prompts_.ShowMessage(fmt::format(MsgCannotReadLogFormat, path.toLocal8Bit().toStdString()));
        return;
    }
    case CommandLineLog::Invalid:
        prompts_.ShowMessage(MsgLogCorrupted);
        return;
    case CommandLineLog::Basic:
    case CommandLineLog::Deep: {
        // Straight into the search the log was saved in, with the splash up while it loads.
        const SearchKind kind = log == CommandLineLog::Deep ? SearchKind::Deep : SearchKind::Basic;
        if (!Go(kind) || !dialog_) return;
        ShowSplashWhileLoading();
        dialog_->LoadLogWhenReady(path);
        return;
    }
    }
}

void MainWindow::ShowSplashWhileLoading() {
    // The splash stays while the log loads, and at least one 2-second tick.
    auto* splash = new QDialog(dialog_, Qt::SplashScreen | Qt::FramelessWindowHint);
    splash->setWindowTitle(ProductName);
    splash->setAccessibleName(ProductName);
    auto* layout = new QVBoxLayout(splash);
    auto* name = new QLabel(QString::fromUtf8(ProductName), splash);
    QFont f = name->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.4);
    name->setFont(f);
    layout->addWidget(name);
    layout->addWidget(new QLabel(QString::fromUtf8(SplashText), splash));
    splash->show();
    auto* timer = new QTimer(splash);
    timer->setInterval(2000);
    // The timer is the splash's child, so deleting the splash ends the timer too. Each 2-second
    // tick deletes the splash once the dialog is gone or has finished loading.
    connect(timer, &QTimer::timeout, splash, [this, splash] {
        if (!dialog_ || !dialog_->LoadingLog()) splash->deleteLater();
    });
    timer->start();
}

void MainWindow::AskExit() {
    showNormal();
    // Only Yes reaches exitProgram; with no callback set, nothing ends.
    if (!prompts_.AskYesNo(MsgAskExit, true)) return;
    if (options_.exitProgram) options_.exitProgram();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close is always refused; the window goes away only through exitProgram.
    event->ignore();
    AskExit();
}

void MainWindow::reject() {
    // Escape, which calls reject, asks the exit question too instead of closing the dialog.
    AskExit();
}

} // namespace vos::app
