// Long operations run without a progress window when none could be opened.
#include <gtest/gtest.h>

#include "image/ProgressRequester.h"

namespace {

TEST(ProgressRequester, WithoutAWindowEveryUpdateGoesOn)
{
    for (int32_t row = 0; row < 3; row++)
        EXPECT_EQ(UpdateProgress(nullptr, row, 3, nullptr), 1);
    EXPECT_EQ(UpdateProgress(nullptr, 0, 0, "label"), 1);
    CloseProgress(nullptr);
}

}  // namespace
