// X font names taken apart into their fields and a style label.
#include <gtest/gtest.h>

#include <string>

#include "host/fonts.h"

namespace {

// The expected labels show how Label is put together: the weight, a space, a slant word with its
// own trailing space, then the set width unless that is "normal". So "demibold", 'o' and "narrow"
// give "demibold oblique narrow", while "medium", 'r' and "normal" give "medium " with the space
// kept. Slant keeps one letter, so "ri" is stored as 'r' and adds no word, and the '*' sizes read
// as 0.
TEST(FontNames, FieldsSizesAndLabels) {
  struct Case {
    const char *name;
    const char *foundry, *family, *weight;
    char slant;
    const char *setWidth;
    uint32_t pixels, points;
    const char *label;
  };
  const Case cases[] = {
      {"-adobe-times-bold-i-normal--0-0-0-0-p-0-iso8859-1", "adobe", "times", "bold", 'i',
       "normal", 0, 0, "bold italic "},
      {"-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso8859-1", "adobe", "helvetica",
       "medium", 'r', "normal", 12, 120, "medium "},
      {"-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1", "misc", "fixed",
       "medium", 'r', "semicondensed", 13, 120, "medium semicondensed"},
      {"-bitstream-charter-bold-o-normal--0-0-0-0-p-0-iso8859-1", "bitstream", "charter", "bold",
       'o', "normal", 0, 0, "bold oblique "},
      // An empty foundry shifts nothing.
      {"--courier 10 pitch-regular-r-normal--0-0-0-0-m-0-iso8859-1", "", "courier 10 pitch",
       "regular", 'r', "normal", 0, 0, "regular "},
      // An add-style is kept out of the sizes.
      {"-b&h-lucida-medium-r-normal-sans-14-140-75-75-p-80-iso8859-1", "b&h", "lucida", "medium",
       'r', "normal", 14, 140, "medium "},
      // Reverse italic and other slants show their letter.
      {"-x-y-light-ri-normal--0-0-0-0-p-0-iso8859-1", "x", "y", "light", 'r', "normal", 0, 0, "light "},
      {"-x-y-demibold-ot-narrow--10-100-75-75-p-0-iso8859-1", "x", "y", "demibold", 'o', "narrow",
       10, 100, "demibold oblique narrow"},
      {"-x-y-bold-k-normal--*-*-*-*-p-0-iso8859-1", "x", "y", "bold", 'k', "normal", 0, 0, "bold k "},
  };
  for (const Case &c : cases) {
    FontRecord record;
    // An assertion rather than an expectation, because the field checks below mean nothing once
    // the name has been refused.
    ASSERT_EQ(ParseXFontName(c.name, &record), 1) << c.name;
    EXPECT_STREQ(record.FullName, c.name);
    EXPECT_STREQ(record.Foundry, c.foundry) << c.name;
    EXPECT_STREQ(record.Family, c.family) << c.name;
    EXPECT_STREQ(record.Weight, c.weight) << c.name;
    EXPECT_EQ(record.Slant, c.slant) << c.name;
    EXPECT_STREQ(record.SetWidth, c.setWidth) << c.name;
    EXPECT_EQ(record.PixelSize, c.pixels) << c.name;
    EXPECT_EQ(record.PointSize, c.points) << c.name;
    EXPECT_STREQ(record.Label, c.label) << c.name;
    EXPECT_EQ(record.Used, 0u);
  }
}

TEST(FontNames, AliasesAndBrokenNamesAreNotDescriptions) {
  // Two aliases without a leading dash, an empty name, one with too few fields, and one with 15
  // fields where a full description has 14.
  const char *names[] = {"fixed", "6x13", "", "-adobe-times-bold", "-a-b-c-d-e-f-g-h-i-j-k-l-m-n-o"};
  for (const char *name : names) {
    FontRecord record;
    EXPECT_EQ(ParseXFontName(name, &record), 0) << name;
    // A refused name is still copied to FullName, while the family stays empty and the pixel size
    // zero, so a caller can go on using the record as a plain alias.
    EXPECT_STREQ(record.FullName, name);
    EXPECT_STREQ(record.Family, "");
    EXPECT_EQ(record.PixelSize, 0u);
  }
  FontRecord record;
  EXPECT_EQ(ParseXFontName(nullptr, &record), 0);
  EXPECT_EQ(ParseXFontName("fixed", nullptr), 0);
}

TEST(FontNames, OverlongFieldsAreCutToTheirRoom) {
  // The family alone runs past the 255 characters kept in FullName, so weight and set width must
  // be parsed from the incoming name, not from the shortened copy. Label is built from the cut
  // fields: 31 + 8 + 66 = 105 characters.
  std::string family(300, 'f');
  std::string weight(40, 'w');
  std::string setWidth(100, 's');
  std::string name = "-foundry-" + family + "-" + weight + "-i-" + setWidth + "--0-0-0-0-p-0-iso8859-1";
  FontRecord record;
  ASSERT_EQ(ParseXFontName(name.c_str(), &record), 1);
  EXPECT_EQ(std::string(record.FullName), name.substr(0, 255));
  EXPECT_EQ(std::string(record.Family), family.substr(0, 127));
  EXPECT_EQ(std::string(record.Weight), weight.substr(0, 31));
  EXPECT_EQ(std::string(record.SetWidth), setWidth.substr(0, 66));
  EXPECT_EQ(std::string(record.Label), weight.substr(0, 31) + " italic " + setWidth.substr(0, 66));
}

}  // namespace
