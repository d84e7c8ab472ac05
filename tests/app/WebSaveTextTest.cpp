// The sizes and download times the Web Save window shows.
#include <gtest/gtest.h>

#include <string>

#include "app/WebSave.h"

namespace {

// Feeds tables of byte counts to the Web Save formatters and compares the exact text or seconds.
TEST(WebSaveText, SizesReadInKilobytesWithAThousandsCommaAboveOneMegabyte)
{
    // Above 1048576 bytes the comma parts whole megabytes from leftover kilobytes: 1572864 is 1
    // and 512, hence "1,512KB". Both round down, with 1KB the least.
    const struct {
        uint64_t bytes;
        const char* shown;
    } cases[] = {
        {0, "1KB"},          {1200, "1KB"},       {2047, "1KB"},
        {2048, "2KB"},       {1048576, "1024KB"}, {1048577, "1,000KB"},
        {1572864, "1,512KB"}, {uint64_t(6000) * 4000 * 3, "68,680KB"},
        // Past 4 GiB the count stays whole.
        {uint64_t(5) << 32, "20480,000KB"},
    };
    for (const auto& c : cases) {
        char text[48];
        WebSaveSizeText(c.bytes, text, sizeof text);
        EXPECT_EQ(std::string(text), c.shown) << c.bytes << " bytes";
    }
}

TEST(WebSaveText, DownloadTimesRoundUpAndTakeAtLeastASecond)
{
    // Steps sit just past a speed's multiple: 2600 bytes take one second on the first line, 2601
    // take two.
    const struct {
        uint64_t bytes;
        uint64_t seconds[3];
    } cases[] = {
        {0, {1, 1, 1}},
        {2600, {1, 1, 1}},
        {2601, {2, 1, 1}},
        {5301, {3, 2, 1}},
        {30001, {12, 6, 2}},
        {uint64_t(1) << 40, {422889088, 207455025, 36650388}},
    };
    for (const auto& c : cases)
        for (int line = 0; line < 3; ++line)
            EXPECT_EQ(WebSaveDownloadSeconds(c.bytes, kWebSaveSpeeds[line]), c.seconds[line])
                << c.bytes << " bytes, line " << line;
}

}  // namespace
