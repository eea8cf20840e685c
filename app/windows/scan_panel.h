// The progress of a Basic or Deep scan above its result views: "Searching from sectors" with the
// range, the scan's line ("Validating Partition ...", "sectors scanned of total N") with the
// "Sectors" counter, the status line ("Searching Lost Directories. Please wait...") and, while
// the partition parameters are estimated, "Calculating Partition Params: " with its two numbers.
#pragma once

#include <QMap>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace vos::app {

class QtFlowView;

class ScanPanel : public QWidget {
    Q_OBJECT
public:
    explicit ScanPanel(QWidget* parent = nullptr);
    // Follows the flow's range, status, sector and progress reports.
    void Follow(QtFlowView& view);
    // Shows or hides the parts that move while a scan runs; a scan that ended leaves no status.
    void SetRunning(bool running);

    void SetRange(const QString& text);
    void SetStatus(const QString& text);
    void SetSector(quint64 current, quint64 end);
    void SetProgress(int position, int maximum);
    // A bar that moves without a measure (a recovery log being loaded).
    void SetBusy();
    // A scan's counter ("Boot Sectors", "Directories", "Files" ...): shown by name, in the order
    // they first came.
    void SetCount(const QString& what, quint64 value);
    void ClearCounts();
    QString CountsText() const;

    QString RangeText() const;
    QString ScanLine() const;
    QString StatusLine() const;
    QString SectorText() const;

private:
    QLabel *range_, *scanLine_, *sectorsCaption_, *sectors_, *status_;
    QWidget* calculating_;
    QLabel *calcDone_, *calcTotal_;
    QProgressBar* progress_;
    QLabel* counters_;
    QStringList countOrder_;
    QMap<QString, quint64> counts_;
};

} // namespace vos::app
