// The colour conversions, the map formulas and the colour editor without a
// display: known values, both ends of every hue sector, a round trip over a
// grid, the "#RRGGBB" field, the hue kept through a saturation of 0, one
// announcement per outside change, and bad input (high bits, long kind
// names, 1-pixel maps, odd hexadecimal texts).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kt/core/Notify.h"
#include "kt/widgets/ColourBox.h"
#include "kt/widgets/ColourEdit.h"
#include "kt/widgets/ColourSpace.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/ValueAttributes.h"
#include "tests/kt/GadgetFixture.h"
#include "tests/support/NotifyRecorder.h"

namespace {

// Signed 32-bit channels, so the round trip test can subtract two of them and take the absolute
// value without wrapping.
struct RGB {
    int32_t r, g, b;
};

// Red sits in the lowest byte, then green, then blue; anything above bit 23 is dropped. For
// example 0x123456 gives r 0x56, g 0x34, b 0x12, the reverse of the order in a "#RRGGBB" text.
RGB Unpack(uint32_t c)
{
    return {int32_t(c & 0xff), int32_t(c >> 8 & 0xff), int32_t(c >> 16 & 0xff)};
}

TEST(ColourConversion, RGBToHSVKnownValues)
{
    struct Case {
        RGB rgb;
        HSVColour hsv;
    };
    // Results are whole numbers rounded down. For 10,20,30 the value is the maximum 30, the
    // saturation (30 - 10) * 255 / 30 = 170 and the hue 240 - 60 * 10 / 20 = 210. For 255,0,1 the
    // hue is a fraction below 360 and must come out as 359, never 360. Greys have no hue, so
    // theirs is fixed at 0.
    const Case cases[] = {
        {{10, 20, 30}, {210, 170, 30}},
        {{255, 0, 1}, {359, 255, 255}},
        {{0, 0, 0}, {0, 0, 0}},
        {{255, 255, 255}, {0, 0, 255}},
        {{77, 77, 77}, {0, 0, 77}},
        {{0, 255, 0}, {120, 255, 255}},
        {{0, 0, 255}, {240, 255, 255}},
        {{255, 128, 0}, {30, 255, 255}},
    };
    for (const Case& c : cases) {
        const HSVColour hsv = RGBToHSV(c.rgb.r, c.rgb.g, c.rgb.b);
        EXPECT_EQ(hsv.hue, c.hsv.hue) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
        EXPECT_EQ(hsv.saturation, c.hsv.saturation) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
        EXPECT_EQ(hsv.value, c.hsv.value) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
    }
    // Channels are bytes: the bits above them are not part of the colour.
    const HSVColour high = RGBToHSV(0x10a, 0x214, 0x31e);
    // The low bytes of the three arguments are 10, 20 and 30, so the answer must match the first
    // row of the table.
    EXPECT_EQ(high.hue, 210);
    EXPECT_EQ(high.value, 30);
}

TEST(ColourConversion, HSVToRGBAtBothEndsOfEverySector)
{
    // Worked by hand from the integer formula at full saturation and value:
    // f is 0 at a sector's start and 251 at its last degree, so the rising
    // channel t goes 0 .. 250 and the falling channel q 254 .. 4.
    struct Case {
        int32_t hue;
        RGB rgb;
    };
    // The values are exact on purpose: a falling channel starts at 254, so hue 60 is 254,255,0 and
    // not pure yellow. In the wrapped rows 840 is 120 after two full turns and -1 is 359; a bare
    // C++ % would leave -1 negative.
    const Case cases[] = {
        {0, {255, 0, 0}},     {59, {255, 250, 0}},  {60, {254, 255, 0}},  {119, {4, 255, 0}},
        {120, {0, 255, 0}},   {179, {0, 255, 250}}, {180, {0, 254, 255}}, {239, {0, 4, 255}},
        {240, {0, 0, 255}},   {299, {250, 0, 255}}, {300, {255, 0, 254}}, {359, {255, 0, 4}},
        // Hues outside 0..359 are taken modulo 360.
        {360, {255, 0, 0}},   {-1, {255, 0, 4}},    {840, {0, 255, 0}},   {-360, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        const RGB rgb = Unpack(HSVToRGB(c.hue, 255, 255));
        EXPECT_EQ(rgb.r, c.rgb.r) << "hue " << c.hue;
        EXPECT_EQ(rgb.g, c.rgb.g) << "hue " << c.hue;
        EXPECT_EQ(rgb.b, c.rgb.b) << "hue " << c.hue;
    }
    // Without saturation the hue has no say, and the grey comes back as exactly 77, with none of
    // the rounding loss seen at the sector edges.
    EXPECT_EQ(HSVToRGB(0, 0, 77), PackRGB(77, 77, 77));
    EXPECT_EQ(HSVToRGB(123, 0, 77), PackRGB(77, 77, 77));
    EXPECT_EQ(HSVToRGB(120, 255, 255), PackRGB(0, 255, 0));
    // Negative saturation and value count as 0; above 255 as 255.
    EXPECT_EQ(HSVToRGB(0, -5, 77), PackRGB(77, 77, 77));
    // A value of 0 is black whatever the saturation, so the clamped -9 must give the packed word
    // 0.
    EXPECT_EQ(HSVToRGB(0, 255, -9), 0u);
    EXPECT_EQ(HSVToRGB(120, 999, 999), PackRGB(0, 255, 0));
}

TEST(ColourConversion, RoundTripOverAGridStaysWithinFivePerChannel)
{
    // Steps of 15 hit both 0 and 255, which makes 18 levels per channel and 5832 colours. ASSERT
    // is used instead of EXPECT so that a broken formula stops at the first colour and does not
    // print thousands of failures.
    for (int r = 0; r <= 255; r += 15)
        for (int g = 0; g <= 255; g += 15)
            for (int b = 0; b <= 255; b += 15) {
                const HSVColour hsv = RGBToHSV(r, g, b);
                ASSERT_GE(hsv.hue, 0);
                ASSERT_LE(hsv.hue, 359);
                const RGB back = Unpack(HSVToRGB(hsv.hue, hsv.saturation, hsv.value));
                // The hue is kept in whole degrees, and one degree moves a fully saturated, bright
                // channel by about 255 / 60 = 4.25, so an exact return cannot be asked for.
                ASSERT_LE(std::abs(back.r - r), 5) << r << "," << g << "," << b;
                ASSERT_LE(std::abs(back.g - g), 5) << r << "," << g << "," << b;
                ASSERT_LE(std::abs(back.b - b), 5) << r << "," << g << "," << b;
            }
}

TEST(ColourConversion, HexTexts)
{
    struct Case {
        const char* text;
        uint32_t colour;
    };
    // The digits are read as one number whose last two digits are blue, so short texts fill from
    // the blue end: "#12ZZ" is the number 0x12 and gives blue 0x12 with no red or green. The
    // leading # is optional, letter case does not matter, and a text without any digit is black.
    const Case cases[] = {
        {"#FF8000", PackRGB(255, 128, 0)},
        {"FF8000", PackRGB(255, 128, 0)},
        {"#ff8000", PackRGB(255, 128, 0)},
        {"#", 0},
        {"", 0},
        {"#zz", 0},
        // Seven digits: only the low 24 bits, never blue above 255.
        {"#FFFFFFF", PackRGB(255, 255, 255)},
        {"#1234567", PackRGB(0x23, 0x45, 0x67)},
        // Junk ends the number where it starts.
        {"#12ZZ", PackRGB(0, 0, 0x12)},
        {"#FFFFFFFFFFFFFFFFFFFFFFFF", PackRGB(255, 255, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColourFromHexText(c.text), c.colour) << c.text;
    // A null text is a valid argument and gives black, like the empty one.
    EXPECT_EQ(ColourFromHexText(nullptr), 0u);
}

// ---- Maps

const ColourMapKind kKinds[] = {ColourMapKind::HS, ColourMapKind::HSV, ColourMapKind::HSV2,
                                ColourMapKind::HK, ColourMapKind::HW,  ColourMapKind::SV};

// Names are matched with their case, so "hs" is not a kind, and null gives Unknown. HV is a known
// name although it has no map of its own.
TEST(ColourMaps, KindNames)
{
    EXPECT_EQ(ColourMapKindNamed("HS"), ColourMapKind::HS);
    EXPECT_EQ(ColourMapKindNamed("HSV2"), ColourMapKind::HSV2);
    EXPECT_EQ(ColourMapKindNamed("SV"), ColourMapKind::SV);
    EXPECT_EQ(ColourMapKindNamed("HV"), ColourMapKind::HV);
    EXPECT_EQ(ColourMapKindNamed("hs"), ColourMapKind::Unknown);
    EXPECT_EQ(ColourMapKindNamed(nullptr), ColourMapKind::Unknown);
}

TEST(ColourMaps, CornersShowWhatEachKindMeans)
{
    // Row 0 is hue 0 (red); a 100 x 90 map.
    const int w = 100, h = 90;
    // Black is the packed word 0. The first column alone separates several kinds: HS starts with
    // the full colour, while HK, HSV and HSV2 start with black.
    const uint32_t red = PackRGB(255, 0, 0), white = PackRGB(255, 255, 255), black = 0;
    EXPECT_EQ(ColourMapPixel(ColourMapKind::HS, w, h, 0, 0, 0), red);
    // The last column stops one step short of the end of the range: 99 * 255 / 100 rounds down to
    // 252, so pure white is not reached.
    EXPECT_EQ(Unpack(ColourMapPixel(ColourMapKind::HS, w, h, 0, w - 1, 0)).g, 252) << "almost white at the right";
    EXPECT_EQ(ColourMapPixel(ColourMapKind::HK, w, h, 0, 0, 0), black);
    EXPECT_EQ(ColourMapPixel(ColourMapKind::HSV2, w, h, 0, 0, 0), black);
    EXPECT_EQ(ColourMapPixel(ColourMapKind::HSV, w, h, 0, 0, 0), black);
    // HSV packs two ramps into one row, black to full colour in the left half and full colour to
    // white in the right half, so the pure colour sits at w / 2.
    EXPECT_EQ(ColourMapPixel(ColourMapKind::HSV, w, h, 0, w / 2, 0), red);
    // The right half covers the whole range in 50 columns: 49 * 510 / 100 rounds down to 249.
    EXPECT_EQ(Unpack(ColourMapPixel(ColourMapKind::HSV, w, h, 0, w - 1, 0)).b, 249) << "towards white";
    // Row 30 of 90 is hue 120: green in the full-colour column.
    EXPECT_EQ(ColourMapPixel(ColourMapKind::HS, w, h, 0, 0, 30), PackRGB(0, 255, 0));
    // "SV" has one hue: full colour at the top right, black at the bottom,
    // white at the top left.
    EXPECT_EQ(ColourMapPixel(ColourMapKind::SV, w, h, 240, 0, 0), white);
    // Full saturation is not quite reached in the last column either, so a little red remains
    // beside the full blue of hue 240.
    EXPECT_EQ(Unpack(ColourMapPixel(ColourMapKind::SV, w, h, 240, w - 1, 0)).r, 2);
    EXPECT_EQ(Unpack(ColourMapPixel(ColourMapKind::SV, w, h, 240, w - 1, 0)).b, 255);
    // The bottom row, 89 of 90, is nearly black but not fully: 255 - 89 * 255 / 90 leaves about 3.
    // The column does not matter much here, since blue is the strongest channel of hue 240.
    EXPECT_LE(Unpack(ColourMapPixel(ColourMapKind::SV, w, h, 240, 50, h - 1)).b, 3);
    // Kinds without a map are black everywhere.
    EXPECT_EQ(ColourMapPixel(ColourMapKind::HV, w, h, 0, 10, 10), black);
    EXPECT_EQ(ColourMapPixel(ColourMapKind::Unknown, w, h, 0, 10, 10), black);
}

// The buffer filler and the single-pixel formula must agree on each pixel, because a pick is
// checked against the formula while the filler produces whole maps. The widths 1, 2 and 3 exercise
// divisions by very small sizes, and 37 x 23 is neither square nor a multiple of 4.
TEST(ColourMaps, FilledBufferMatchesThePixelFormulaEverywhere)
{
    for (const ColourMapKind kind : kKinds)
        for (const int w : {1, 2, 3, 37}) {
            const int h = w == 37 ? 23 : w;
            // Rows are padded to a multiple of 4 bytes: width 1 takes 3 bytes and gets 4, width 37
            // takes 111 and gets 112.
            const int stride = (w * 3 + 3) & ~3;
            // The buffer starts as 0xee, so a pixel that the filler skips keeps that value and
            // fails the comparison unless the formula happens to give the same.
            std::vector<uint8_t> pixels(size_t(stride) * h, 0xee);
            FillColourMap(kind, w, h, 200, pixels.data(), stride);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Rows are found through the stride and not through w * 3, which would drift
                    // by the padding on each row. Within a pixel the bytes run blue, green, red,
                    // the opposite of the packed colour, hence p[2] against red.
                    const uint8_t* p = &pixels[size_t(y) * stride + size_t(x) * 3];
                    const RGB want = Unpack(ColourMapPixel(kind, w, h, 200, x, y));
                    ASSERT_EQ(p[2], want.r) << int(kind) << " " << w << " at " << x << "," << y;
                    ASSERT_EQ(p[1], want.g) << int(kind) << " " << w << " at " << x << "," << y;
                    ASSERT_EQ(p[0], want.b) << int(kind) << " " << w << " at " << x << "," << y;
                }
        }
}

TEST(ColourMaps, MarkerPlaces)
{
    // A 100 x 90 map at (10, 20).
    const HSVColour green{120, 255, 255}, half{120, 128, 200};
    // HS has full saturation at its left edge, so the marker's x is the box's own 10. Its y is 20
    // + 120 * 90 / 360 = 50.
    EXPECT_EQ(ColourMarkerPlace(ColourMapKind::HS, 10, 20, 100, 90, green).x, 10);
    EXPECT_EQ(ColourMarkerPlace(ColourMapKind::HS, 10, 20, 100, 90, green).y, 50);
    // The value 200 sets the column: 200 * 100 / 255 is 78, so x is 88.
    EXPECT_EQ(ColourMarkerPlace(ColourMapKind::HK, 10, 20, 100, 90, half).x, 10 + 200 * 100 / 255);
    EXPECT_EQ(ColourMarkerPlace(ColourMapKind::SV, 10, 20, 100, 90, half).x, 10 + 128 * 100 / 255);
    // Rows run from full value at the top down to 0, so it is the missing 255 - 200 = 55 that
    // moves the marker: 90 * 55 / 255 is 19, giving y 39.
    EXPECT_EQ(ColourMarkerPlace(ColourMapKind::SV, 10, 20, 100, 90, half).y, 20 + 90 * 55 / 255);
    // Below full saturation the marker belongs to the right half, and the missing 255 - 128 = 127
    // moves it on from the middle: 10 + 50 + 24 = 84. At full saturation the value places it in
    // the left half instead, and 255 lands on the middle, x 60.
    EXPECT_EQ(ColourMarkerPlace(ColourMapKind::HSV, 10, 20, 100, 90, half).x, 10 + 50 + 100 * 127 / 510);
    EXPECT_EQ(ColourMarkerPlace(ColourMapKind::HSV, 10, 20, 100, 90, green).x, 10 + 255 * 100 / 510);
}

// ---- Objects

class ColourWidgetsTest : public GadgetTest {
protected:
    static int32_t Value(KtObject* slider) { return static_cast<int32_t>(DoMethod(slider, Kt_GetValue)); }
    // The answer is a pointer to the field's text, so it is copied into a string at once; a later
    // change to the field then cannot alter what a test has already read.
    static std::string Hex(KtObject* edit)
    {
        return KtWordPointer<const char>(DoMethod(ColourEditHexField(edit), Kt_GetString));
    }
    // R, G, B, H, S, V as the sliders show them.
    static std::vector<int32_t> Sliders(KtObject* edit)
    {
        // The position in this vector is also the index for ColourEditSlider, so in the tests
        // below 0 is red, 2 blue, 3 hue and 4 saturation.
        std::vector<int32_t> values;
        for (int i = 0; i < ColourEditSliderCount; ++i)
            values.push_back(Value(ColourEditSlider(edit, i)));
        return values;
    }
    // Reads the three channels one by one and packs them again, so the result can be compared
    // directly with PackRGB and HSVToRGB.
    static uint32_t Swatch(KtObject* edit)
    {
        KtObject* swatch = ColourEditSwatch(edit);
        return PackRGB(uint32_t(DoMethod(swatch, Kt_GetSwatchRed)), uint32_t(DoMethod(swatch, Kt_GetSwatchGreen)),
                       uint32_t(DoMethod(swatch, Kt_GetSwatchBlue)));
    }
};

TEST_F(ColourWidgetsTest, EveryPartOfTheEditorFollowsEachWayOfSettingTheColour)
{
    KtObject* edit = Own(NewObject("ColourEdit", TAG_DONE));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(Sliders(edit), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));

    // The colour goes back to black before each text. Without that the second text could do
    // nothing and still pass, because the first one leaves the same colour behind.
    for (const char* text : {"#FF8000", "FF8000"}) {
        DoMethod(edit, Kt_SetEditRGB, 0);
        DoMethod(edit, Kt_SetEditHex, text);
        EXPECT_EQ(Sliders(edit), (std::vector<int32_t>{255, 128, 0, 30, 255, 255})) << text;
        EXPECT_EQ(Hex(edit), "#FF8000") << text;
        EXPECT_EQ(Swatch(edit), PackRGB(255, 128, 0)) << text;
        // The maps must hold the exact colour set, not the nearest one that their own formula
        // could show.
        for (int i = 0; i < ColourEditMapCount; ++i)
            EXPECT_EQ(DoMethod(ColourEditMap(edit, i), Kt_GetColourMapRGB), PackRGB(255, 128, 0)) << i;
    }

    // A slider moved as a person would move it: through its own value.
    DoMethod(ColourEditSlider(edit, 2), Kt_SetValue, 64);
    // Moving one RGB slider must recompute the other three: the hue is 60 * (128 - 64) / (255 -
    // 64) = 20 and the saturation (255 - 64) * 255 / 255 = 191.
    EXPECT_EQ(Sliders(edit), (std::vector<int32_t>{255, 128, 64, 20, 191, 255}));
    EXPECT_EQ(Hex(edit), "#FF8040");
    EXPECT_EQ(Swatch(edit), PackRGB(255, 128, 64));

    // A pick in a large map reaches the editor through the map's announcement.
    DoMethod(ColourEditMap(edit, 0), Kt_SetColourMapRGB, PackRGB(10, 20, 30));
    EXPECT_EQ(Sliders(edit), (std::vector<int32_t>{10, 20, 30, 210, 170, 30}));
    EXPECT_EQ(Hex(edit), "#0A141E");

    // High bits (a pen flag, a stray byte) do not reach any channel.
    DoMethod(edit, Kt_SetEditRGB, KtWord(0x2123456));
    // Only the low 24 bits, 0x123456, count. Red is the low byte, so blue is 0x12 and the text
    // reads in the reverse order of the number.
    EXPECT_EQ(Sliders(edit)[2], 0x12);
    EXPECT_EQ(Hex(edit), "#563412");
    DoMethod(edit, Kt_SetEditRed, 0x1ff);
    // Setting one channel keeps its low byte, 0xff, and leaves green and blue as they were.
    EXPECT_EQ(Sliders(edit)[0], 0xff);
    EXPECT_EQ(Hex(edit), "#FF3412");

    // Bad hexadecimal texts give their documented colour.
    DoMethod(edit, Kt_SetEditHex, "#FFFFFFF");
    EXPECT_EQ(Hex(edit), "#FFFFFF");
    // White set as a whole colour puts the hue slider back to 0. The hue is kept only when the
    // saturation itself is taken to 0, as a later test shows.
    EXPECT_EQ(Sliders(edit), (std::vector<int32_t>{255, 255, 255, 0, 0, 255}));
    DoMethod(edit, Kt_SetEditHex, "#12ZZ");
    EXPECT_EQ(Hex(edit), "#000012");
    DoMethod(edit, Kt_SetEditHex, "junk");
    // "junk" has no digit at its start, so it is black, and the field shows the colour in full
    // form and not the text that was passed in.
    EXPECT_EQ(Hex(edit), "#000000");
}

TEST_F(ColourWidgetsTest, EachOutsideChangeIsAnnouncedOnceAndEchoesAreQuiet)
{
    KtObject* edit = Own(NewObject("ColourEdit", TAG_DONE));
    ASSERT_NE(edit, nullptr);
    // One recorder is enough: whichever part is changed, the editor announces the whole packed
    // colour under Kt_SetEditRGB.
    NotifyRecorder heard(edit, Kt_SetEditRGB);
    DoMethod(edit, Kt_SetEditRGB, PackRGB(1, 2, 3));
    DoMethod(edit, Kt_SetEditHex, "#FF8000");
    // The colour before this is #FF8000 with full saturation and value, so changing only the hue
    // to 120 gives pure green. The red slider then adds 9 to that, which explains the fourth
    // expected entry.
    DoMethod(edit, Kt_SetEditHue, 120);
    DoMethod(ColourEditSlider(edit, 0), Kt_SetValue, 9);
    DoMethod(ColourEditMap(edit, 4), Kt_SetColourMapRGB, PackRGB(0, 0, 200));
    const std::vector<int32_t> expected = {int32_t(PackRGB(1, 2, 3)), int32_t(PackRGB(255, 128, 0)),
                                           int32_t(HSVToRGB(120, 255, 255)), int32_t(PackRGB(9, 255, 0)),
                                           int32_t(PackRGB(0, 0, 200))};
    // Comparing the whole list checks the count as well as the values. Each change also updates
    // the other sliders, the field and the maps, and an echo from one of them would show up as an
    // extra entry.
    EXPECT_EQ(heard.Values(), expected);
}

TEST_F(ColourWidgetsTest, TheHueSurvivesASaturationOfZero)
{
    KtObject* edit = Own(NewObject("ColourEdit", TAG_DONE));
    ASSERT_NE(edit, nullptr);
    // This colour is hue 210, saturation 170, value 30, so the steps below start from known slider
    // places.
    DoMethod(edit, Kt_SetEditRGB, PackRGB(10, 20, 30));
    DoMethod(ColourEditSlider(edit, 4), Kt_SetValue, 0);
    EXPECT_EQ(Swatch(edit), PackRGB(30, 30, 30)) << "grey without saturation";
    // The grey alone cannot give this answer, since RGBToHSV reports hue 0 for greys. The editor
    // has to keep the hue apart from the colour.
    EXPECT_EQ(Value(ColourEditSlider(edit, 3)), 210) << "the hue slider keeps its place";
    DoMethod(ColourEditSlider(edit, 4), Kt_SetValue, 255);
    EXPECT_EQ(Value(ColourEditSlider(edit, 3)), 210);
    // With saturation back, the kept hue returns to the colour itself and not just to the slider.
    EXPECT_EQ(RGBToHSV(Swatch(edit)).hue, 210);
    EXPECT_EQ(Swatch(edit), HSVToRGB(210, 255, 30));
    // The hue chosen is what the slider shows, not what RGB rounds it to.
    DoMethod(ColourEditSlider(edit, 3), Kt_SetValue, 77);
    // At value 30 a channel has so few levels that one of them is worth about 2 degrees of hue.
    // Reading the hue back from the colour could therefore move the slider away from 77.
    EXPECT_EQ(Value(ColourEditSlider(edit, 3)), 77);
    EXPECT_EQ(Swatch(edit), HSVToRGB(77, 255, 30));
}

TEST_F(ColourWidgetsTest, TheMapsAreHiddenOnceOnADisplayWithoutTrueColour)
{
    KtObject* edit = Own(NewObject("ColourEdit", TAG_DONE));
    ASSERT_NE(edit, nullptr);
    // Set before the first layout, as the editor is expected to look at the display while it is
    // being laid out.
    info_.trueColour = 0;
    // Hides are counted, so a hide on each layout would pile up 300 of them and the single show
    // below would no longer bring the maps back.
    for (int i = 0; i < 300; ++i)
        LayOut(edit, 0, 0, 200, 300);
    KtObject* maps = ColourEditMapPages(edit);
    EXPECT_NE(DoMethod(maps, Kt_IsHidden), 0u);
    DoMethod(edit, Kt_ShowColourMaps);
    EXPECT_EQ(DoMethod(maps, Kt_IsHidden), 0u) << "one show undoes the one hide";
    // The swatch and the sliders still work.
    DoMethod(edit, Kt_SetEditHex, "#102030");
    EXPECT_EQ(Swatch(edit), PackRGB(0x10, 0x20, 0x30));
    EXPECT_EQ(Value(ColourEditSlider(edit, 1)), 0x20);
}

TEST_F(ColourWidgetsTest, ColourSpaceKindsSizesAndAnnouncements)
{
    KtObject* map = Own(NewObject("ColourSpace", TAG_DONE));
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(map, Kt_GetColourMapKind)), "HS");
    EXPECT_EQ(DoMethod(map, Kt_SetColourMapKind, "SV"), 1u);
    // A name that does not fit the 16-byte buffer is refused whole.
    EXPECT_EQ(DoMethod(map, Kt_SetColourMapKind, "HSVHSVHSVHSVHSVH"), 0u);
    // The name needs its closing zero as well, so 15 characters are the most that fit. The length
    // must be found out before anything is copied.
    EXPECT_EQ(DoMethod(map, Kt_SetColourMapKind, std::string(5000, 'H').c_str()), 0u);
    // A refused name leaves the earlier kind in place, with no shortened copy of the new one.
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(map, Kt_GetColourMapKind)), "SV");
    // The answer 1 depends on the length alone: this text is not one of the kind names, and the
    // map keeps working with it.
    EXPECT_EQ(DoMethod(map, Kt_SetColourMapKind, "HSVHSVHSVHSVHSV"), 1u) << "15 characters fit";

    NotifyRecorder heard(map, Kt_SetColourMapRGB);
    DoMethod(map, Kt_SetColourMapRGB, KtWord(0x7f102030));
    DoMethod(map, Kt_SetColourMapRGB, KtWord(0x102030));
    // The byte above the colour is gone from the announcement as well as from the stored value.
    // The second set repeats the same colour and is still announced, so a listener must not take
    // an announcement as proof of a change.
    EXPECT_EQ(heard.Values(), (std::vector<int32_t>{0x102030, 0x102030})) << "every set is announced";
    EXPECT_EQ(DoMethod(map, Kt_GetColourMapRGB), 0x102030u);

    LayOut(map, 0, 0, 300, 300);
    // Without a fixed size the map may shrink to a single pixel, which is why the formulas have to
    // cope with a width of 1.
    EXPECT_EQ(Box(map)->minWidth, 1);
    EXPECT_EQ(Box(map)->maxWidth, 1280);
    DoMethod(map, Kt_SetFixedHeight, 16);
    LayOut(map, 0, 0, 300, 300);
    // A fixed height shows up as equal minimum and maximum, and only after the next layout has
    // been run.
    EXPECT_EQ(Box(map)->minHeight, 16);
    EXPECT_EQ(Box(map)->maxHeight, 16);

    // A 1 x 1 map of every kind is laid out, drawn and picked in.
    for (const char* kind : {"HS", "HSV", "HSV2", "HK", "HW", "SV", "HV", "nonsense"}) {
        KtObject* tiny = Own(NewObject("ColourSpace", Kt_SetColourMapKind, kind, Kt_SetFixedWidth, 1,
                                       Kt_SetFixedHeight, 1, TAG_DONE));
        // The box covers just the point 5,5, so the press can only hit column 0 and row 0 of the
        // map.
        LayOut(tiny, 5, 5, 1, 1);
        DoMethod(tiny, Kt_DrawObject);
        Press(tiny, 5, 5);
        Release(tiny, 5, 5);
        // The name goes through ColourMapKindNamed, so HV and "nonsense" are covered too: both
        // have no map, and a pick in them gives black.
        EXPECT_EQ(DoMethod(tiny, Kt_GetColourMapRGB), ColourMapPixel(ColourMapKindNamed(kind), 1, 1, 0, 0, 0))
            << kind;
    }
}

TEST_F(ColourWidgetsTest, APickTakesTheMapFormulaAtThePointer)
{
    KtObject* map = Own(NewObject("ColourSpace", Kt_SetColourMapKind, "HSV", TAG_DONE));
    ASSERT_NE(map, nullptr);
    LayOut(map, 10, 20, 120, 90);
    const LayoutBox box = *Box(map);
    // The expected colours below are computed for 120 x 90, so another size from the layout must
    // stop the test here.
    ASSERT_EQ(box.width, 120);
    ASSERT_EQ(box.height, 90);
    Press(map, 10 + 30, 20 + 45);
    // The pointer is in display coordinates and the formula in map coordinates, so the box's
    // corner 10,20 has to be taken off first. Row 45 of 90 is hue 180, and column 30 lies halfway
    // along the dark half: a half-bright cyan.
    EXPECT_EQ(DoMethod(map, Kt_GetColourMapRGB), ColourMapPixel(ColourMapKind::HSV, 120, 90, 0, 30, 45));
    // Dragging outside keeps to the map's edge; a move after the release
    // picks nothing.
    Move(map, 500, -40);
    // 500,-40 is held to the last column, 119, and the first row, 0. Reading one column further
    // would leave the map.
    EXPECT_EQ(DoMethod(map, Kt_GetColourMapRGB), ColourMapPixel(ColourMapKind::HSV, 120, 90, 0, 119, 0));
    Release(map, 500, -40);
    Move(map, 40, 40);
    // The point 40,40 lies inside the map, so only the release can be what stops this pick.
    EXPECT_EQ(DoMethod(map, Kt_GetColourMapRGB), ColourMapPixel(ColourMapKind::HSV, 120, 90, 0, 119, 0));
    // A press outside does not start a pick.
    Press(map, 5, 5);
    EXPECT_EQ(DoMethod(map, Kt_GetColourMapRGB), ColourMapPixel(ColourMapKind::HSV, 120, 90, 0, 119, 0));
}

TEST_F(ColourWidgetsTest, ColourBoxChannels)
{
    KtObject* swatch = Own(NewObject("ColourBox", TAG_DONE));
    ASSERT_NE(swatch, nullptr);
    // Both recorders are attached before the first change. The list for red later holds a single
    // entry, which also shows that setting the whole colour does not announce the red channel.
    NotifyRecorder red(swatch, Kt_SetSwatchRed);
    NotifyRecorder rgb(swatch, Kt_SetSwatchRGB);
    DoMethod(swatch, Kt_SetSwatchRGB, KtWord(0xff405060));
    EXPECT_EQ(rgb.Values(), std::vector<int32_t>{0x405060});
    DoMethod(swatch, Kt_SetSwatchRed, 0x1aa);
    EXPECT_EQ(red.Values(), std::vector<int32_t>{0x1aa}) << "the whole word is announced";
    // The stored channel is the low byte, 0xaa, although the announcement carried 0x1aa; a
    // listener that wants the channel must mask it or ask for it.
    EXPECT_EQ(DoMethod(swatch, Kt_GetSwatchRed), 0xaau);
    EXPECT_EQ(DoMethod(swatch, Kt_GetSwatchGreen), 0x50u);
    EXPECT_EQ(DoMethod(swatch, Kt_GetSwatchBlue), 0x40u);
    DoMethod(swatch, Kt_SetSwatchHeight, 20);
    EXPECT_EQ(DoMethod(swatch, Kt_GetSwatchHeight), 20u);
    LayOut(swatch, 0, 0, 100, 100);
    EXPECT_EQ(Box(swatch)->minHeight, 20);
    EXPECT_EQ(Box(swatch)->maxHeight, 20);
    // Only the height is fixed by Kt_SetSwatchHeight; the width stays free between these limits.
    EXPECT_EQ(Box(swatch)->minWidth, 16);
    EXPECT_EQ(Box(swatch)->maxWidth, 1280);
}

TEST(InterfaceClasses, RegisterInTheirFixedOrder)
{
    // This test does not use the fixture, so it opens the library itself and has to close it again
    // at the end.
    OpenKtLibrary();
    const std::vector<std::string> order = {
        "App", "Root", "Group", "Button", "Text", "Space", "LinkedList", "BitMap", "CheckBox", "CompactSlider",
        "Pages", "PopUp", "Scroller", "Slider", "VectorImage", "StringEdit", "PopUpList", "ColourBox",
        "ColourEdit", "ColourSpace", "Menu", "MenuBar", "MenuItem", "MutualExclude", "ListTree", "ListTreeItem",
        "ListTreeNode", "ToolButton", "ShortcutKey", "VerticalPages", "ProgressBar", "Thread", "Window",
        "VirtualGroup", "Knob", "Angle", "LUTEdit", "DirTree", "DirTreeNode", "FileRequester", "TipOfTheDay",
        "Screen"};
    // These must exist. The comparison below skips names that are not registered, so it would not
    // notice their absence.
    for (const char* name : {"ColourBox", "ColourEdit", "ColourSpace", "LUTEdit", "TipOfTheDay"})
        EXPECT_NE(FindClass(name), nullptr) << name;
    std::vector<std::string> registered;
    // Collects names in the order the library walks its classes, leaving out classes that are not
    // in the list above.
    ForEachClass([&](KtClass* cls) {
        for (const std::string& name : order)
            if (name == cls->name)
                registered.emplace_back(cls->name);
    });
    // The same names, but in list order. Both vectors hold only registered classes, so a
    // difference means a wrong order or a class met twice.
    std::vector<std::string> expected;
    for (const std::string& name : order)
        if (FindClass(name.c_str()))
            expected.push_back(name);
    EXPECT_EQ(registered, expected);
    CloseKtLibrary();
}

}  // namespace
