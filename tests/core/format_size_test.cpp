/*
 * Checks that FormatSize writes counts under 1024 as whole bytes and larger ones with two decimals
 * in the largest unit that keeps the number at least 1, padded to a fixed width, while
 * FormatSizeTrimmed drops the padding. It also checks that ProgressBar counts fixed steps for
 * ranges under 2^31 - 1 and switches to 0–100 percent from there on.
 */
#include <gtest/gtest.h>

#include "engine/core/format_size.h"
#include "engine/core/progress.h"

namespace vos {
namespace {

TEST(FormatSize, Boundaries) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // 1048575 / 1024 = 1023.999 rounds to "1024.00 KB" because it is still under 1 MiB; 4005560320
    // / 2^30 = 3.730 gives "3.73 GB"; 2^64 - 1 reaches "16.00 EB".
    const Case cases[] = {
        {0, "0 Byte"},
        {1023, "1023 Byte"},
        {1024, "  1.00 KB"},
        {1536, "  1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "  1.00 MB"},
        {1610612736, "  1.50 GB"},
        {4005560320ULL, "  3.73 GB"},
        {~0ULL, " 16.00 EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(FormatSizeTrimmed(1536), "1.50 KB");
    EXPECT_EQ(FormatSizeTrimmed(5), "5 Byte");
}

TEST(ProgressBar, StepModeAndPercentMode) {
    ProgressBar bar;
    // A span of 10 with step 2 gives Maximum 10, and each StepProgress adds 2 to Position.
    bar.SetProgressRange(100, 110, 2);
    EXPECT_FALSE(bar.PercentMode());
    EXPECT_EQ(bar.Maximum(), 10u);
    EXPECT_EQ(bar.Position(), 0u);
    EXPECT_TRUE(bar.StepProgress(100, 110, 0));
    EXPECT_EQ(bar.Position(), 2u);
    for (int i = 0; i < 10; ++i) bar.StepProgress(100, 110, 0);
    EXPECT_EQ(bar.Position(), 10u); // stays full

    // 2^31 - 2 still steps; 2^31 - 1 switches to percent.
    bar.SetProgressRange(0, 0x7FFFFFFE, 1);
    EXPECT_FALSE(bar.PercentMode());
    bar.SetProgressRange(0, 0x7FFFFFFF, 7);
    EXPECT_TRUE(bar.PercentMode());
    EXPECT_EQ(bar.Maximum(), 100u);
    EXPECT_EQ(bar.Step(), 1u);
    // 1073741823 * 100 / 2147483647 is 49.99…, which the test expects to be cut down to 49 rather
    // than rounded up.
    EXPECT_TRUE(bar.StepProgress(0, 0x7FFFFFFF, 0x7FFFFFFF / 2));
    EXPECT_EQ(bar.Position(), 49u);
    EXPECT_FALSE(bar.StepProgress(0, 0x7FFFFFFF, 0x7FFFFFFF / 4)); // never moves back
    EXPECT_EQ(bar.Position(), 49u);

    // Huge ranges do not overflow (current - start) * 100.
    bar.SetProgressRange(0, ~0ULL, 1);
    EXPECT_TRUE(bar.StepProgress(0, ~0ULL, ~0ULL / 2));
    EXPECT_EQ(bar.Position(), 50u);
    // A reversed range is shown in percent and never divides by zero.
    bar.SetProgressRange(10, 5, 1);
    EXPECT_FALSE(bar.StepProgress(10, 5, 7));
}

} // namespace
} // namespace vos
