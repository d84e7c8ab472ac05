// What the file requester shows and how it moves between drawers, without a
// display: the size texts of the listing, the parent drawer, and the order
// of the names.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "host/dos.h"
#include "kt/widgets/FileRequester.h"

namespace {

TEST(FileRequesterText, SizeTextsInKiBAndMiB)
{
    struct Case {
        uint64_t size;
        const char* text;
    };
    const Case cases[] = {
        {0, "File Size: 1KB"},
        {1500, "File Size: 1KB"},
        {5000, "File Size: 4KB"},
        {0x100000, "File Size: 1024KB"},
        {0x100001, "File Size: 1,000KB"},
        {3 * 1048576ull + 100 * 1024, "File Size: 3,100KB"},
        {5ull << 32, "File Size: 20480,000KB"},
    };
    for (const Case& c : cases) {
        char text[128];
        FileSizeText(c.size, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.size;
    }
}

TEST(FileRequesterText, SizeTextIsCutToItsBuffer)
{
    char text[8];
    FileSizeText(5000, text, sizeof text);
    EXPECT_STREQ(text, "File Si");
}

// "(Parent)": the drawer is cut, then joined with the empty name as every
// chosen entry is.
TEST(FileRequesterDrawers, ParentDrawer)
{
    struct Case {
        const char* drawer;
        const char* parent;
    };
    const Case cases[] = {
        {"/home/user", "/home/"},
        {"/home", "/"},
        {"/home/user/", "/home/"},
        {"/", "/"},
        {"work:pictures", "work:pictures/"},
        {"work:pictures/old", "work:pictures/"},
        {"work:/old", "work:/"},
        {"a\\b\\c", "a\\b/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string drawer = c.drawer;
        drawer.resize(256);
        CutToParentDrawer(drawer.data());
        ASSERT_EQ(AddPart(drawer.data(), "", uint32_t(drawer.size())), 1);
        EXPECT_STREQ(drawer.c_str(), c.parent) << c.drawer;
    }
}

TEST(FileRequesterOrder, NamesSortCaseBlind)
{
    std::setlocale(LC_COLLATE, "C");
    std::vector<std::string> names = {"c.txt", "b.jpg", "A.png", "a2", "B.gif"};
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return CompareEntryNames(a.c_str(), b.c_str()) < 0;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"A.png", "a2", "B.gif", "b.jpg", "c.txt"}));
    EXPECT_EQ(CompareEntryNames("Same", "same"), 0);
}

}  // namespace
