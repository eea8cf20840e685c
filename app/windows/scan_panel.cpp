/*
 * Shows a running scan's progress from the signals of a QtFlowView: the searched range, a scan
 * line with the current sector, a progress bar, a status line, a parameters counter row and named
 * counters. SetStatus sends each status text to one of these by its prefix, and that choice also
 * controls where SetSector writes. Counters keep the order in which their names first arrive.
 * SetRunning hides the scan-only widgets at the end and clears the counters at the start.
 */
#include "app/windows/scan_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <fmt/format.h>

#include "app/bridge/qt_flow_view.h"
#include "engine/partitions/boot_record.h"
#include "engine/text/basic_messages.h"

namespace vos::app {
namespace {

// Each caption serves as both the visible label text and the accessible name of its value.
inline constexpr const char* SearchingFromCaption = "Searching from sectors";
inline constexpr const char* SectorsCaption = "Sectors";

// Creates an empty label with a screen-reader name, to be filled in later by the setters.
QLabel* Named(const QString& name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setAccessibleName(name);
    return l;
}

bool StartsWith(const QString& text, const char* prefix) {
    return text.startsWith(QString::fromUtf8(prefix));
}

} // namespace

ScanPanel::ScanPanel(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(SearchingFromCaption, this), 0, 0);
    range_ = Named(SearchingFromCaption, this);
    grid->addWidget(range_, 0, 1, 1, 3);
    scanLine_ = Named("Scan", this);
    grid->addWidget(scanLine_, 1, 0, 1, 2);
    sectorsCaption_ = new QLabel(SectorsCaption, this);
    sectors_ = Named(SectorsCaption, this);
    // The width fits eleven digits plus 8 pixels, so the sector number does not resize the row as
    // it grows.
    sectors_->setMinimumWidth(sectors_->fontMetrics().horizontalAdvance("99999999999") + 8);
    sectors_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(sectorsCaption_, 1, 2, Qt::AlignRight);
    grid->addWidget(sectors_, 1, 3);
    progress_ = new QProgressBar(this);
    progress_->setAccessibleName("Progress");
    grid->addWidget(progress_, 2, 0, 1, 4);
    status_ = Named("Status", this);
    status_->setWordWrap(true);
    grid->addWidget(status_, 3, 0, 1, 4);
    // "Calculating Partition Params: " "0" "/ 0" while the parameters are estimated.
    calculating_ = new QWidget(this);
    auto* calc = new QHBoxLayout(calculating_);
    calc->setContentsMargins(0, 0, 0, 0);
    calc->addWidget(new QLabel(QString::fromUtf8(StatusCalculatingParams), calculating_));
    calcDone_ = Named("Calculated", calculating_);
    calcTotal_ = Named("Total", calculating_);
    calcDone_->setText("0");
    calcTotal_->setText("/ 0");
    calc->addWidget(calcDone_);
    calc->addWidget(calcTotal_);
    calc->addStretch(1);
    // Hidden until a status starting with the calculating text arrives.
    calculating_->hide();
    grid->addWidget(calculating_, 4, 0, 1, 4);
    counters_ = Named("Counters", this);
    counters_->setWordWrap(true);
    grid->addWidget(counters_, 5, 0, 1, 4);
    grid->setColumnStretch(1, 1);
}

void ScanPanel::Follow(QtFlowView& view) {
    connect(&view, &QtFlowView::RangeText, this, &ScanPanel::SetRange);
    connect(&view, &QtFlowView::Status, this, &ScanPanel::SetStatus);
    connect(&view, &QtFlowView::Sector, this, &ScanPanel::SetSector);
    connect(&view, &QtFlowView::Progress, this, [this](int bar, int position, int maximum) {
        // Only bar 0 drives this panel, and progress for other bar numbers is ignored.
        if (bar == 0) SetProgress(position, maximum);
    });
    connect(&view, &QtFlowView::Count, this, &ScanPanel::SetCount);
}

void ScanPanel::SetRunning(bool running) {
    progress_->setVisible(running);
    scanLine_->setVisible(running);
    sectorsCaption_->setVisible(running);
    sectors_->setVisible(running);
    // The calculating row is hidden when the scan stops, whichever status came last.
    if (!running) calculating_->hide();
    // The status lines say what the scan is doing ("... Please wait..."): none is left once it
    // has ended.
    if (!running) status_->clear();
    // Counters are cleared when a run starts, so the last run's counts stay visible after it ends.
    if (running) ClearCounts();
}

void ScanPanel::SetRange(const QString& text) {
    range_->setText(text);
    // A new range starts a new sweep, so the older scan, sector and status texts are cleared.
    scanLine_->clear();
    sectors_->clear();
    status_->clear();
}

void ScanPanel::SetStatus(const QString& text) {
    // The listing's text belongs to the wait popup, which shows it while the rows are read.
    if (StartsWith(text, StatusPopulatingList)) return;
    // The scan's own line takes the validation and the sweep; the rest is the status line.
    if (StartsWith(text, StatusValidatingPartition) ||
        text.startsWith(QString::fromUtf8(StatusSectorsScannedFormat).section('{', 0, 0))) {
        scanLine_->setText(text);
        calculating_->hide();
        return;
    }
    // Only the row is shown. Its text comes from the row's own label, and the numbers come from
    // SetSector.
    if (StartsWith(text, StatusCalculatingParams)) {
        calculating_->show();
        return;
    }
    status_->setText(text);
}

void ScanPanel::SetSector(quint64 current, quint64 end) {
    // While the calculating row is visible, both numbers go to it. Otherwise only current is shown
    // and end is unused.
    if (calculating_->isVisible()) {
        calcDone_->setText(QString::number(current));
        calcTotal_->setText(QStringLiteral("/ %1").arg(end));
        return;
    }
    sectors_->setText(QString::number(current));
}

void ScanPanel::SetProgress(int position, int maximum) {
    // A maximum of zero or below becomes 1, and position is clamped to it. For example, position 0
    // with maximum 0 gives range 0..1 at value 0.
    progress_->setRange(0, std::max(1, maximum));
    progress_->setValue(std::min(position, std::max(1, maximum)));
}

void ScanPanel::SetBusy() {
    // A 0..0 range switches Qt's bar to its busy animation.
    progress_->setRange(0, 0);
}

void ScanPanel::SetCount(const QString& what, quint64 value) {
    // A new name is added at the end, and a repeated name updates its value in place.
    if (!counts_.contains(what)) countOrder_ << what;
    counts_[what] = value;
    counters_->setText(CountsText());
}

void ScanPanel::ClearCounts() {
    counts_.clear();
    countOrder_.clear();
    counters_->clear();
}

QString ScanPanel::CountsText() const {
    QStringList parts;
    for (const QString& what : countOrder_)
        parts << QStringLiteral("%1: %2").arg(what).arg(counts_.value(what));
    // Entries are joined by four spaces, for example "Files: 12    Folders: 3".
    return parts.join("    ");
}

QString ScanPanel::RangeText() const {
    return range_->text();
}
QString ScanPanel::ScanLine() const {
    return scanLine_->text();
}
QString ScanPanel::StatusLine() const {
    return status_->text();
}
QString ScanPanel::SectorText() const {
    return sectors_->text();
}

} // namespace vos::app
