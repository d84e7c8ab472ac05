// The bar's filled width: proportional, in unsigned 32-bit arithmetic,
// never past the bar.
#include <gtest/gtest.h>

#include "kt/widgets/ProgressBar.h"

namespace {

TEST(ProgressBarFill, FilledWidthIsProportionalAndBounded)
{
    struct Case {
        int32_t width;
        uint32_t current, total, filled;
    };
    const Case cases[] = {
        {100, 0, 100, 0},    {100, 50, 100, 50},  {100, 100, 100, 100},
        {100, 150, 100, 100},   // above the total: the whole bar and no more
        {100, 1, 3, 33},     {0, 5, 10, 0},       {-4, 5, 10, 0},
        {200, 7, 0, 200},       // a total of 0 counts as 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressFilledWidth(c.width, c.current, c.total), c.filled)
            << c.width << " " << c.current << "/" << c.total;
}

}  // namespace
