// The notices of the drive page (whole disk, logical-or-physical scan, not possible in Basic
// Search, no media) and the mode choice of "Search More Partitions": small dialogs titled with the
// product name whose buttons carry the product's texts. Each returns the index of the button
// pressed.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

namespace vos::app {

// A notice: an optional heading, paragraphs, an optional support line with a contact link and a
// row of buttons. exec() returns the index of the button pressed, -1 when closed.
class NoticeDialog : public QDialog {
    Q_OBJECT
public:
    NoticeDialog(QWidget* parent, const QString& heading, const QStringList& paragraphs,
                 const QStringList& buttons, const QString& supportLine = {});
    // Runs after each button press; returning false keeps the notice open (Retry that found
    // nothing). Without it every button closes the notice.
    void SetButtonFilter(std::function<bool(int)> filter) { filter_ = std::move(filter); }

private:
    std::function<bool(int)> filter_;
};

// "Search Entire Drive as a single Partition" (0) or "OK, Go Back" (1).
int ShowWholeDiskNotice(QWidget* parent);
// "Perform Logical Scan" (0), "Perform Physical Scan" (1), "Cancel" (2, or -1 when closed).
int ShowLogicalScanNotice(QWidget* parent, const QString& heading);
// "Recovery is not possible in Basic Search Mode ..." with its notes; "OK".
void ShowNotPossibleNotice(QWidget* parent);
// No media: "Retry" runs `retry` and closes the notice when it returns true; "Exit" returns false.
bool ShowNoDeviceNotice(QWidget* parent, const std::function<bool()>& retry);

// The mode choice of "Search More Partitions": 0 Standard Mode, 1 Advanced Mode, -1 cancelled.
class PartitionModeDialog : public QDialog {
    Q_OBJECT
public:
    explicit PartitionModeDialog(QWidget* parent);
    int Choice() const;

private:
    QRadioButton* standard_;
    QRadioButton* advanced_;
};
int ChoosePartitionSearchMode(QWidget* parent);

} // namespace vos::app
