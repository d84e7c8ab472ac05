// The server's own font names go through the parser.
#include "host/fonts.h"
#include "tests/host/x11/XHostFixture.h"

namespace {

// Lists the server's iso8859-1 fonts and runs the names through ParseXFontName, which must accept
// them and find a family. Records with pixel and point size both zero count as scalable, and
// charter must be among those.
TEST_F(XHostTest, ServerFontNamesParseAndScalableFamiliesAreThere) {
  int count = 0;
  char **names = XListFonts(test_, "-*-*-*-*-*-*-*-*-*-*-*-*-iso8859-1", 0xffff, &count);
  ASSERT_NE(names, nullptr);
  ASSERT_GT(count, 0);
  int scalable = 0;
  bool charter = false;
  for (int i = 0; i < count; ++i) {
    FontRecord record;
    ASSERT_EQ(ParseXFontName(names[i], &record), 1) << names[i];
    EXPECT_NE(record.Family[0], '\0') << names[i];
    if (record.PixelSize == 0 && record.PointSize == 0) {
      ++scalable;
      charter = charter || std::string(record.Family) == "charter";
    }
  }
  XFreeFontNames(names);
  EXPECT_GT(scalable, 0);
  EXPECT_TRUE(charter);
}

}  // namespace
