#include "app/windows/search_dialog.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/bridge/deep_backend.h"
#include "app/windows/carving_pages.h"
#include "app/windows/drive_page.h"
#include "app/windows/named_widgets.h"
#include "app/windows/result_views.h"
#include "app/windows/results_controller.h"
#include "app/windows/scan_panel.h"
#include "app/windows/window_texts.h"
#include "engine/text/basic_messages.h"
#include "engine/text/deep_messages.h"

namespace vos::app {
SearchDialog::SearchDialog(SearchKind kind, QtPrompts& prompts, DriveSources sources,
                           TemporaryCopies* copies, QWidget* parent)
    : QDialog(parent) {
    backend_ = MakeDrivePageBackend(kind, prompts, std::move(sources), copies);
    // The Basic flow hands a log over from its loading worker: the switch is made on the
    // windows' thread, after the button or worker that found it has returned.
    backend_->SetModeSwitch([this](SearchKind other, const std::string& path) {
        const QString logPath = QString::fromStdString(path);
        QMetaObject::invokeMethod(
            this, [this, other, logPath] { emit SwitchMode(other, logPath); },
            Qt::QueuedConnection);
    });
    const QString title = QString::fromUtf8(SearchModeName(kind));
    setWindowTitle(title);
    setAccessibleName(title);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(920, 600);

    pages_ = new QStackedWidget(this);
    page_ = new DrivePage(*backend_, pages_);
    pages_->addWidget(page_);

    // The scan and its results (Basic Search); the other modes show the range Next resolved.
    scanPage_ = new QWidget(pages_);
    auto* scanLayout = new QVBoxLayout(scanPage_);
    rangeLabel_ = new QLabel(scanPage_);
    statusLabel_ = new QLabel(scanPage_);
    statusLabel_->setWordWrap(true);
    progress_ = new QProgressBar(scanPage_);
    progress_->setAccessibleName("Progress");
    scanLayout->addWidget(rangeLabel_);
    scanLayout->addWidget(statusLabel_);
    scanLayout->addWidget(progress_);
    resultsBackend_ = dynamic_cast<ResultsBackend*>(backend_.get());
    if (resultsBackend_) {
        // Basic and Deep Search show their scan's labels in a panel of their own.
        rangeLabel_->hide();
        statusLabel_->hide();
        progress_->hide();
        scanPanel_ = new ScanPanel(scanPage_);
        scanPanel_->Follow(backend_->View());
        scanLayout->addWidget(scanPanel_);
        auto* split = new QSplitter(Qt::Horizontal, scanPage_);
        resultTree_ = new ResultTreeView(split);
        fileList_ = new FileListView(split);
        if (kind == SearchKind::Deep) fileList_->SetDeepColumns();
        split->setStretchFactor(0, 1);
        split->setStretchFactor(1, 2);
        scanLayout->addWidget(split, 1);
        countsLabel_ = new QLabel(scanPage_);
        countsLabel_->setAccessibleName("Counts");
        scanLayout->addWidget(countsLabel_);
        results_ =
            std::make_unique<ResultsController>(this, *resultsBackend_, resultTree_, fileList_);
    } else {
        countsLabel_ = new QLabel(scanPage_);
        scanLayout->addWidget(countsLabel_);
        scanLayout->addStretch(1);
        progress_->hide();
    }
    pages_->addWidget(scanPage_);
    if (const auto mode = CarvingModeOf(kind)) {
        carving_ = new CarvingPages(*mode, prompts, pages_);
        pages_->addWidget(carving_);
        // The drive page's status line (the carving pages show their own).
        carvingDriveStatus_ = new QLabel(QString::fromUtf8(InstructionDrivePage), this);
        carvingDriveStatus_->setWordWrap(true);
        carvingDriveStatus_->setFrameShape(QFrame::StyledPanel);
        carvingDriveStatus_->setAccessibleName("Status");
        connect(pages_, &QStackedWidget::currentChanged, carvingDriveStatus_,
                [this] { carvingDriveStatus_->setVisible(pages_->currentWidget() == page_); });
    }

    auto* buttons = new QHBoxLayout;
    back_ = Button(BackText, this);
    next_ = Button(NextText, this);
    loadLog_ = Button("Load Log", this);
    stop_ = Button("Stop", this);
    save_ = Button("Save", this);
    saveLog_ = Button("Save Log", this);
    buttons->addWidget(loadLog_);
    buttons->addStretch(1);
    for (QPushButton* b : {stop_, save_, saveLog_}) {
        buttons->addWidget(b);
        b->hide();
    }
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    next_->setDefault(true);
    loadLog_->setVisible(backend_->HasLogs());

    if (kind == SearchKind::Deep) {
        // The instruction line under both pages: what to do on the page shown.
        instruction_ = new QLabel(QString::fromUtf8(InstructionDrivePage), this);
        instruction_->setWordWrap(true);
        instruction_->setFrameShape(QFrame::StyledPanel);
        instruction_->setAccessibleName("Instruction");
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    if (carvingDriveStatus_) layout->addWidget(carvingDriveStatus_);
    if (instruction_) layout->addWidget(instruction_);
    layout->addLayout(buttons);

    if (carving_)
        connect(carving_, &CarvingPages::NavigationChanged, this, [this](bool back, bool next) {
            back_->setEnabled(back);
            next_->setEnabled(next);
        });
    connect(next_, &QPushButton::clicked, this, &SearchDialog::PressNext);
    connect(back_, &QPushButton::clicked, this, &SearchDialog::PressBack);
    connect(page_, &DrivePage::ExitRequested, this, [this] { emit ReturnToMain(); });
    if (resultsBackend_) {
        connect(loadLog_, &QPushButton::clicked, this, [this] { Handle(backend_->LoadLog()); });
        connect(stop_, &QPushButton::clicked, this, [this] { Handle(backend_->StopScan()); });
        connect(save_, &QPushButton::clicked, this, [this] { results_->SaveChecked(); });
        connect(saveLog_, &QPushButton::clicked, this, &SearchDialog::PressSaveLog);
        // The button comes back when the log writer has ended.
        connect(&backend_->View(), &QtFlowView::LogSaveEnded, saveLog_,
                [this] { saveLog_->setEnabled(true); });
    }
    QtFlowView& view = backend_->View();
    connect(&view, &QtFlowView::StateChanged, this, &SearchDialog::OnStateChanged);
    connect(&view, &QtFlowView::RangeText, rangeLabel_, &QLabel::setText);
    // The flow retitles the window while it stops a scan or loads a log; empty restores it.
    connect(&view, &QtFlowView::Title, this,
            [this, title](const QString& text) { setWindowTitle(text.isEmpty() ? title : text); });
    connect(&view, &QtFlowView::Status, statusLabel_, &QLabel::setText);
    if (instruction_) connect(&view, &QtFlowView::Instruction, instruction_, &QLabel::setText);
    connect(&view, &QtFlowView::CountsText, countsLabel_, &QLabel::setText);
    connect(&view, &QtFlowView::Progress, this, [this](int bar, int position, int maximum) {
        if (bar != 0 || pages_->currentIndex() != 1) return;
        progress_->setRange(0, std::max(1, maximum));
        progress_->setValue(std::min(position, std::max(1, maximum)));
    });
}

SearchDialog::~SearchDialog() {
    // The file list and the folder tree show rows and folders the search's flow owns, and the
    // flow goes with backend_ before QDialog's own destructor hides the views (which asks their
    // models for them again): the views let go of them first.
    if (fileList_) fileList_->Model().SetRows(nullptr);
    if (resultTree_) resultTree_->Model().SetTree(nullptr);
}

bool SearchDialog::Start() {
    return page_->Build();
}

bool SearchDialog::LoadLog(const QString& path) {
    if (Kind() == SearchKind::Basic) {
        auto* basic = static_cast<BasicDriveBackend*>(backend_.get());
        return basic->LoadLog(path.toStdString()) == ButtonEffect::Started;
    }
    if (Kind() == SearchKind::Deep) {
        auto* deep = static_cast<DeepDriveBackend*>(backend_.get());
        return deep->LoadLog(path.toStdString()) == ButtonEffect::Started;
    }
    return false;
}

void SearchDialog::PressSaveLog() {
    // The writer asks for the file on its worker: the button stays off while the file dialog is
    // open and the log is written, so a second press cannot start a second one.
    if (backend_->SaveLog() == ButtonEffect::Started) saveLog_->setEnabled(false);
}

void SearchDialog::LoadLogWhenReady(const QString& path) {
    // The first try comes after the window (and a splash in front of it) has been drawn.
    logPending_ = true;
    QTimer::singleShot(0, this, [this, path] { LoadPendingLog(path); });
}

void SearchDialog::LoadPendingLog(const QString& path) {
    if (backend_->PartitionSearchRunning()) {
        QTimer::singleShot(100, this, [this, path] { LoadPendingLog(path); });
        return;
    }
    logPending_ = false;
    LoadLog(path);
}

bool SearchDialog::LoadingLog() {
    if (logPending_) return true;
    if (Kind() == SearchKind::Deep)
        return static_cast<DeepDriveBackend*>(backend_.get())->LoadingLog();
    if (Kind() != SearchKind::Basic) return false;
    return static_cast<BasicDriveBackend*>(backend_.get())->Flow().State() ==
           BasicFlowState::LoadingLog;
}

void SearchDialog::PressNext() {
    if (carving_) {
        if (pages_->currentWidget() == carving_) {
            carving_->PressNext();
        } else if (backend_->Next(page_->Inputs()) == ButtonEffect::Started &&
                   carving_->Enter(backend_->Selection(), page_->Inputs().range)) {
            pages_->setCurrentWidget(carving_);
        }
        return;
    }
    const ButtonEffect effect = backend_->Next(page_->Inputs());
    if (effect == ButtonEffect::Started && !resultsBackend_) {
        rangeLabel_->setText(QString::fromStdString(backend_->RangeText()));
        statusLabel_->setText(QString::fromUtf8(SearchModeName(Kind())));
        pages_->setCurrentIndex(1);
        next_->setEnabled(false);
    }
    Handle(effect);
}

void SearchDialog::PressBack() {
    if (carving_ && pages_->currentWidget() == carving_) {
        if (carving_->PressBack()) {
            pages_->setCurrentIndex(0);
            back_->setEnabled(true);
            next_->setEnabled(true);
        }
        return;
    }
    if (!resultsBackend_ && pages_->currentIndex() == 1) {
        pages_->setCurrentIndex(0);
        next_->setEnabled(true);
        return;
    }
    Handle(backend_->Back());
}

void SearchDialog::Handle(ButtonEffect effect) {
    switch (effect) {
    case ButtonEffect::CloseDialog:
        hide();
        emit ReturnToMain();
        break;
    case ButtonEffect::ExitProgram:
        emit ExitProgram();
        break;
    default:
        break;
    }
}

void SearchDialog::OnStateChanged(int state) {
    const auto s = static_cast<BasicFlowState>(state);
    const bool drivePage = s == BasicFlowState::DriveChoice;
    pages_->setCurrentIndex(drivePage ? 0 : 1);
    next_->setVisible(drivePage);
    loadLog_->setVisible(drivePage && backend_->HasLogs());
    stop_->setVisible(s == BasicFlowState::Scanning);
    save_->setVisible(s == BasicFlowState::Results);
    saveLog_->setVisible(s == BasicFlowState::Results && backend_->HasLogs());
    if (scanPanel_) {
        scanPanel_->SetRunning(s != BasicFlowState::Results);
        // A log being loaded has no sectors to count: the bar only says it works.
        if (s == BasicFlowState::LoadingLog) scanPanel_->SetBusy();
    } else
        progress_->setVisible(s != BasicFlowState::Results);
    if (s == BasicFlowState::Results) ShowResults();
    if (drivePage) {
        if (resultTree_) resultTree_->Model().SetTree(nullptr);
        if (fileList_) fileList_->Model().SetRows(nullptr);
        page_->ReloadTree();
    }
}

void SearchDialog::ShowResults() {
    if (!resultsBackend_) return;
    results_->Finish(); // a listing of the results before these lets go of them
    SearchContext* results = resultsBackend_->Results();
    resultTree_->Model().SetTree(results ? &results->tree : nullptr);
    resultTree_->expandToDepth(0);
    fileList_->Model().SetRows(nullptr);
    if (results && results->tree.Root() != NoTreeNode)
        resultTree_->setCurrentIndex(resultTree_->Model().IndexOf(results->tree.Root()));
}

void SearchDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    Handle(backend_->Close());
}

void SearchDialog::reject() {
    // Escape is not a way out of a search; closing asks as the window's close box does.
    Handle(backend_->Close());
}

} // namespace vos::app
