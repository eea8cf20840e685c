/*
 * SetProgressRange chooses step mode or percent mode from the span and resets the position.
 * StepProgress then advances the position and reports whether anything shown has changed.
 */
#include "engine/core/progress.h"

#include <algorithm>

namespace vos {

void ProgressBar::SetProgressRange(std::uint64_t start, std::uint64_t end, std::uint32_t step) {
    position_ = 0;
    const std::uint64_t span = end >= start ? end - start : 0;
    // A span of up to 0x7FFFFFFE fits the 32-bit maximum. A reversed range (end < start) gives a
    // span of 0 and also falls into percent mode.
    if (end >= start && span <= 0x7FFFFFFEULL) {
        percent_ = false;
        maximum_ = static_cast<std::uint32_t>(span);
        step_ = step;
    } else {
        percent_ = true;
        maximum_ = 100;
        step_ = 1;
    }
}

bool ProgressBar::StepProgress(std::uint64_t start, std::uint64_t end, std::uint64_t current) {
    if (!percent_) {
        // Clamped at the maximum: a scan that reports more steps than its range stays full.
        const std::uint64_t next = static_cast<std::uint64_t>(position_) + step_;
        const std::uint32_t before = position_;
        position_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(next, maximum_));
        return position_ != before;
    }
    // An empty or reversed range, or a current sector before start, leaves the shown percentage as
    // it is.
    if (end <= start || current < start) return false;
    // (current - start) * 100 may overflow for huge ranges; divide first where needed.
    const std::uint64_t done = std::min(current - start, end - start);
    const std::uint64_t span = end - start;
    // Example: start 0, end 2^63, current 2^62. Here done * 100 would overflow, so the code
    // computes 2^62 / (2^63 / 100) instead, which gives 50.
    const std::uint64_t pct = done <= UINT64_MAX / 100 ? done * 100 / span : done / (span / 100);
    if (pct > position_) {
        position_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(pct, 100));
        return true;
    }
    return false;
}

double ProgressBar::Fraction() const {
    // A zero maximum, from a step range where start equals end, yields 0 instead of a division by
    // zero.
    return maximum_ == 0 ? 0.0 : std::min(1.0, static_cast<double>(position_) / maximum_);
}

} // namespace vos
