// A toolkit-free progress bar model. A range that fits in 31 bits is shown step by step;
// a larger one in percent, updated only when the percentage grows.
#pragma once

#include <cstdint>

namespace vos {

class ProgressBar {
public:
    // Sets the position to 0 and the range to 0..(end - start) with `step` when that difference
    // is at most 2^31 - 2, else 0..100 with step 1 (percent mode).
    void SetProgressRange(std::uint64_t start, std::uint64_t end, std::uint32_t step);
    // Advances once by the step in step mode; in percent mode sets the position to
    // (current - start) * 100 / (end - start) when that is above the last position shown.
    // Returns true when the position changed.
    bool StepProgress(std::uint64_t start, std::uint64_t end, std::uint64_t current);

    std::uint32_t Position() const { return position_; }
    std::uint32_t Maximum() const { return maximum_; }
    std::uint32_t Step() const { return step_; }
    bool PercentMode() const { return percent_; }
    // Position as a fraction 0..1 (for drawing).
    double Fraction() const;

private:
    std::uint32_t position_ = 0;
    std::uint32_t maximum_ = 100;
    std::uint32_t step_ = 1;
    bool percent_ = false;
};

} // namespace vos
