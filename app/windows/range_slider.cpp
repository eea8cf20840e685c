/*
 * Implements a two-handle slider over a 64-bit range, drawn and driven entirely by hand. Every
 * change goes through SetRange, which clamps both values into [min_, max_], puts them in order and
 * emits RangeChanged only when a value changed. XOf and ValueAt convert between a value and a
 * pixel x on a track inset by the handle radius. Mouse presses, drags and arrow keys all become
 * MoveHandle calls on the low or the high handle.
 */
#include "app/windows/range_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vos::app {

RangeSlider::RangeSlider(QWidget* parent) : QWidget(parent) {
    // StrongFocus lets the slider take focus by Tab or by click, which the arrow keys need.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName("Sector range");
}

QSize RangeSlider::sizeHint() const {
    return {240, fontMetrics().height() + 10};
}
QSize RangeSlider::minimumSizeHint() const {
    return {80, fontMetrics().height() + 10};
}

int RangeSlider::HandleRadius() const {
    return std::max(5, fontMetrics().height() / 2 - 1);
}

void RangeSlider::SetLimits(std::uint64_t minimum, std::uint64_t maximum) {
    // Reversed limits are swapped, not rejected, and the current range is then clamped into the
    // new limits.
    min_ = std::min(minimum, maximum);
    max_ = std::max(minimum, maximum);
    SetRange(low_, high_);
}

void RangeSlider::SetRange(std::uint64_t low, std::uint64_t high) {
    low = std::clamp(low, min_, max_);
    high = std::clamp(high, min_, max_);
    // Callers may pass low above high. For example, (50, 10) becomes low 10 and high 50.
    if (low > high) std::swap(low, high);
    const bool changed = low != low_ || high != high_;
    low_ = low;
    high_ = high;
    // Repaints on every call, but the signal fires only on a change.
    update();
    if (changed) emit RangeChanged(low_, high_);
}

double RangeSlider::XOf(std::uint64_t value) const {
    const double left = HandleRadius() + 1, right = width() - HandleRadius() - 1;
    // When max_ equals min_, every value sits at the left end, and the division by zero is
    // avoided.
    if (max_ <= min_) return left;
    return left + (right - left) * (double(value - min_) / double(max_ - min_));
}

std::uint64_t RangeSlider::ValueAt(double x) const {
    const double left = HandleRadius() + 1, right = width() - HandleRadius() - 1;
    // Also covers a widget too narrow for a track. Example: min 0 and max 1000 on a track from 6
    // to 206; x 106 gives f 0.5 and the value 500.
    if (max_ <= min_ || right <= left) return min_;
    const double f = std::clamp((x - left) / (right - left), 0.0, 1.0);
    return min_ + static_cast<std::uint64_t>(std::llround(f * double(max_ - min_)));
}

void RangeSlider::MoveHandle(bool high, std::uint64_t value) {
    // A handle stops at the other one instead of crossing it; moving high below low pins it at
    // low.
    if (high)
        SetRange(low_, std::max(value, low_));
    else
        SetRange(std::min(value, high_), high_);
}

void RangeSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int cy = height() / 2, r = HandleRadius();
    const QPalette& pal = palette();
    p.setPen(Qt::NoPen);
    p.setBrush(pal.color(QPalette::Mid));
    // The track spans the width minus one radius on each side, and the highlighted part runs
    // between the two handle centres.
    p.drawRoundedRect(QRectF(r, cy - 2, width() - 2 * r, 4), 2, 2);
    p.setBrush(isEnabled() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Dark));
    p.drawRect(QRectF(XOf(low_), cy - 2, XOf(high_) - XOf(low_), 4));
    p.setPen(QPen(pal.color(QPalette::Dark), 1));
    p.setBrush(pal.color(QPalette::Button));
    for (std::uint64_t v : {low_, high_}) p.drawEllipse(QPointF(XOf(v), cy), r, r);
    if (hasFocus()) {
        p.setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void RangeSlider::mousePressEvent(QMouseEvent* event) {
    const double x = event->position().x();
    // Picks the handle nearer the press, and the low one on a tie. The exception is when both
    // handles coincide and the press is to their right, where only the high handle can move.
    draggingHigh_ =
        std::abs(x - XOf(high_)) < std::abs(x - XOf(low_)) || (x > XOf(high_) && high_ == low_);
    MoveHandle(draggingHigh_, ValueAt(x));
}

void RangeSlider::mouseMoveEvent(QMouseEvent* event) {
    // Moves only while the left button is held, and keeps the handle chosen at press time.
    if (event->buttons() & Qt::LeftButton)
        MoveHandle(draggingHigh_, ValueAt(event->position().x()));
}

void RangeSlider::keyPressEvent(QKeyEvent* event) {
    // A step is one hundredth of the span, but at least 1: a span of 1000 steps by 10, a span of
    // 50 by 1.
    const std::uint64_t step = std::max<std::uint64_t>(1, (max_ - min_) / 100);
    // Shift moves the high handle; plain arrows move the low one.
    const bool high = event->modifiers() & Qt::ShiftModifier;
    const std::uint64_t v = high ? high_ : low_;
    if (event->key() == Qt::Key_Left)
        MoveHandle(high, v > min_ + step ? v - step : min_);
    else if (event->key() == Qt::Key_Right)
        MoveHandle(high, std::min(max_, v + step));
    else
        QWidget::keyPressEvent(event);
}

} // namespace vos::app
