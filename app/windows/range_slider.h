// The two-handle sector range slider of the Deep, Photo, Video and Signature drive pages: limits
// 0 and Max, a low and a high handle that never cross; dragging a handle moves the nearer one.
#pragma once

#include <QWidget>
#include <cstdint>

namespace vos::app {

class RangeSlider : public QWidget {
    Q_OBJECT
public:
    explicit RangeSlider(QWidget* parent = nullptr);

    void SetLimits(std::uint64_t minimum, std::uint64_t maximum);
    // Clamped to the limits; the low value never exceeds the high one.
    void SetRange(std::uint64_t low, std::uint64_t high);
    std::uint64_t Minimum() const { return min_; }
    std::uint64_t Maximum() const { return max_; }
    std::uint64_t Low() const { return low_; }
    std::uint64_t High() const { return high_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void RangeChanged(quint64 low, quint64 high);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int HandleRadius() const;
    double XOf(std::uint64_t value) const;
    std::uint64_t ValueAt(double x) const;
    void MoveHandle(bool high, std::uint64_t value);

    std::uint64_t min_ = 0, max_ = 0, low_ = 0, high_ = 0;
    bool draggingHigh_ = false;
};

} // namespace vos::app
