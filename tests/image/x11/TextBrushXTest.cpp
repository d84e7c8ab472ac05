// Glyphs from the X server's own fonts.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/TextGlyphs.h"
#include "host/fonts.h"
#include "image/Image.h"
#include "image/ImageInstance.h"
#include "image/ImageLibrary.h"
#include "image/TextBrush.h"
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"

namespace {

// Holds one scalable charter record for the tests to render from; each test builds its fonts from
// it through Font and reads the resulting brushes back with Pixels.
class TextBrushXTest : public testing::Test {
  protected:
    void SetUp() override
    {
        OpenKtLibrary();
        InitImageEngineClasses();
        size_t count = 0;
        FontRecord* records = ServerFontRecords(&count);
        // The search ends at the first charter record whose pixel and point sizes are both zero,
        // which marks a scalable font. The fixture keeps a pointer into the returned array, not a
        // copy.
        for (size_t i = 0; i < count && !scalable; i++)
            if (records[i].PixelSize == 0 && records[i].PointSize == 0 && std::strcmp(records[i].Family, "charter") == 0)
                scalable = &records[i];
        ASSERT_TRUE(scalable) << "no scalable charter font on the server";
    }

    TextFontRecord* Font(int32_t size, int32_t oversampling, const FontRecord* record)
    {
        return GetTextFont("charter", size, 0, oversampling, record);
    }

    // Copies width bytes through each row pointer, so the result is exactly width * height bytes
    // in row order, whatever lies between the rows in memory.
    static std::vector<uint8_t> Pixels(ImageInstance* image)
    {
        std::vector<uint8_t> bytes;
        for (int32_t y = 0; y < image->height; y++)
            bytes.insert(bytes.end(), image->workGrey[y], image->workGrey[y] + image->width);
        return bytes;
    }

    const FontRecord* scalable = nullptr;
};

TEST_F(TextBrushXTest, GlyphsOfAWordHaveInkAndDifferFromOneAnother)
{
    TextFontRecord* font = Font(24, 1, scalable);
    std::set<std::vector<uint8_t>> seen;
    for (char ch : std::string("Lumivar")) {
        SCOPED_TRACE(std::string(1, ch));
        ImageInstance* glyph = RenderTextBrush(font, &ch, 1);
        ASSERT_TRUE(glyph);
        EXPECT_EQ(glyph->layerRect.width, glyph->width);
        EXPECT_EQ(glyph->layerRect.height, glyph->height);
        const std::vector<uint8_t> pixels = Pixels(glyph);
        size_t ink = 0;
        for (uint8_t v : pixels) {
            // Without oversampling a pixel is either fully set or clear, so counting the 255s
            // counts all the ink.
            ASSERT_TRUE(v == 0 || v == 255);
            ink += v == 255;
        }
        EXPECT_GT(ink, 0u);
        EXPECT_LT(ink, pixels.size());
        std::vector<uint8_t> key = pixels;
        // The bytes alone don't tell where rows end: 2 x 6 and 3 x 4 glyphs both give 12 bytes.
        // The width keeps such shapes apart. All seven letters of the word differ, so every insert
        // must succeed.
        key.push_back(uint8_t(glyph->width));
        EXPECT_TRUE(seen.insert(key).second) << "the same pixels as an earlier letter";
        DisposeObject(ImageObject(glyph));
    }
}

TEST_F(TextBrushXTest, OversamplingGivesAQuarterSizeGlyphWithSoftEdges)
{
    const char ch = 'O';
    ImageInstance* big = RenderTextBrush(Font(48, 1, scalable), &ch, 1);
    // Size 12 oversampled 4 times matches the 48 of the big glyph, so each side should be a
    // quarter as long. A big width of 38 gives 38 / 4 = 9, and 8 to 10 pass.
    ImageInstance* soft = RenderTextBrush(Font(12, 4, scalable), &ch, 1);
    ASSERT_TRUE(big && soft);
    EXPECT_NEAR(soft->width, big->width / 4, 1);
    EXPECT_NEAR(soft->height, big->height / 4, 1);
    bool between = false;
    for (uint8_t v : Pixels(soft))
        between = between || (v > 0 && v < 255);
    EXPECT_TRUE(between);
    DisposeObject(ImageObject(big));
    DisposeObject(ImageObject(soft));
}

TEST_F(TextBrushXTest, ASpaceIsEmptyButWide)
{
    const char ch = ' ';
    ImageInstance* space = RenderTextBrush(Font(24, 1, scalable), &ch, 1);
    ASSERT_TRUE(space);
    // Sizing the brush by its inked pixels alone would fail here, since a space has none.
    EXPECT_GT(space->width, 0);
    for (uint8_t v : Pixels(space))
        ASSERT_EQ(v, 0);
    DisposeObject(ImageObject(space));
}

TEST_F(TextBrushXTest, UnknownFontsAndHugeSizesGiveNoBrush)
{
    FontRecord unknown = *scalable;
    std::strcpy(unknown.Family, "no-such-family-here");
    const char ch = 'a';
    // The font is still requested as charter, so the refusal comes from the family in the record.
    EXPECT_EQ(RenderTextBrush(Font(24, 1, &unknown), &ch, 1), nullptr);
    EXPECT_EQ(RenderTextBrush(Font(24, 1, nullptr), &ch, 1), nullptr);
    // The cache clamps the key; a record past the bounds is refused outright.
    TextFontRecord* huge = Font(10000, 4, scalable);
    EXPECT_EQ(huge->size, kMaxTextSize);
    // Filled in by hand to get round the clamping in GetTextFont, so the renderer sees the size of
    // 10000 itself.
    TextFontRecord raw;
    raw.size = 10000;
    raw.oversampling = 4;
    raw.style = 0;
    raw.font = scalable;
    EXPECT_EQ(RenderTextBrush(&raw, &ch, 1), nullptr);
    // Zero is refused as well, at the other end of the range.
    raw.size = 0;
    EXPECT_EQ(RenderTextBrush(&raw, &ch, 1), nullptr);
}

TEST_F(TextBrushXTest, AFontThatCannotLoadFallsBackToTheDefaultFont)
{
    TextFontRecord* font = GetTextFont("no-such-family-here", 20, 0, 1, nullptr);
    // Unlike RenderTextBrush above, GetGlyph still delivers when the font has no record.
    const TextGlyph* glyph = GetGlyph(font, 'x');
    ASSERT_TRUE(glyph);
    EXPECT_GT(glyph->advance, 0);
    EXPECT_STREQ(font->loadName, "fixed");
    // A family named without its record is found among the server's fonts.
    TextFontRecord* byName = GetTextFont("charter", 20, 0, 1, nullptr);
    ASSERT_TRUE(GetGlyph(byName, 'x'));
    EXPECT_NE(std::string(byName->loadName).find("charter"), std::string::npos);
}

}  // namespace
