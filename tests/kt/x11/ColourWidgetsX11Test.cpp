// The colour widgets and the tip window on the display, as a person meets
// them: a click in the editor's map sets the colour that the swatch and the
// sliders then show, with one marker; every map kind read back from the
// window against its formula; the tip window's Next and Close clicked.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kt/core/ObjectTree.h"
#include "kt/widgets/ColourBox.h"
#include "kt/widgets/ColourEdit.h"
#include "kt/widgets/ColourSpace.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/TipOfTheDay.h"
#include "kt/widgets/ValueAttributes.h"
#include "kt/widgets/Window.h"
#include "tests/kt/x11/WidgetX11Support.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/ScratchDir.h"

namespace {

// Compares window contents with the colours and marker places that the widgets' own formula
// functions give. ScreenPixel turns a packed colour, with red in its low byte, into the window's
// order with red on top, so 0x0000ff becomes 0xff0000. Mismatches applies it to a whole map and
// lists the pixels that differ, which lets a test wait for an empty list. The tests build a
// window, start it, wait until it has opened and settled, and only then read boxes, click or grab
// pixels. The tip window tests check the state file as well as the window.
uint32_t ScreenPixel(uint32_t packed)
{
    return (packed & 0xff) << 16 | (packed & 0xff00) | (packed >> 16 & 0xff);
}

class ColourWidgetsX11Test : public WidgetX11Test {
protected:
    // Where the map's pixels differ from its formula (with `svHue` for the
    // "SV" kind), as "x,y" texts; the ring of a marker at `marker` is
    // expected complemented.
    std::vector<std::string> Mismatches(HostWindow* win, const LayoutBox& box, ColourMapKind kind, int32_t svHue,
                                        const ColourMarkerPoint* marker)
    {
        const std::vector<unsigned long> pixels = Grab(win, box.left, box.top, box.width, box.height);
        std::vector<std::string> wrong;
        // A grab of the wrong size is reported as a mismatch, so a waiting caller tries again and
        // the loop below never indexes past the end.
        if (pixels.size() != size_t(box.width) * size_t(box.height)) {
            wrong.push_back("no pixels");
            return wrong;
        }
        for (int y = 0; y < box.height; ++y)
            for (int x = 0; x < box.width; ++x) {
                uint32_t want = ScreenPixel(ColourMapPixel(kind, box.width, box.height, svHue, x, y));
                if (marker) {
                    const int dx = std::abs(box.left + x - marker->x), dy = std::abs(box.top + y - marker->y);
                    // The ring is twelve pixels: three on each side at distance 2 from the centre,
                    // without the corners. The marker is in window coordinates, which is why the
                    // box's origin is added to x and y above.
                    if ((dx == 2 && dy <= 1) || (dy == 2 && dx <= 1))
                        want ^= 0xffffff;
                }
                if (pixels[size_t(y) * size_t(box.width) + size_t(x)] != want)
                    wrong.push_back(std::to_string(x) + "," + std::to_string(y));
            }
        return wrong;
    }
};

TEST_F(ColourWidgetsX11Test, AClickInTheEditorsMapSetsTheColourEverywhereWithOneMarker)
{
    RequesterRecorder requesters;
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Colour", Kt_SetWindowX, 60, Kt_SetWindowY, 60,
                                 Kt_SetWindowW, 260, Kt_SetWindowH, 360, TAG_DONE);
    KtObject* edit = NewObject("ColourEdit", TAG_DONE);
    ASSERT_TRUE(window && edit);
    DoMethod(window, Kt_AddTail, edit);
    // The colour is set before the window starts, so the first drawing already has its marker at
    // the place worked out for 10, 20, 30 below.
    DoMethod(edit, Kt_SetEditRGB, PackRGB(10, 20, 30));
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    Settle(win);

    KtObject* map = ColourEditMap(edit, 0);
    const LayoutBox box = *Box(map);
    // The size keeps the click well inside the map: at 41 x 41 it would land on 30,13.
    ASSERT_GT(box.width, 40);
    ASSERT_GT(box.height, 40);
    const ColourMarkerPoint before =
        ColourMarkerPlace(ColourMapKind::HSV, box.left, box.top, box.width, box.height, RGBToHSV(10, 20, 30));
    EXPECT_TRUE(WaitUntil([&] { return Mismatches(win, box, ColourMapKind::HSV, 0, &before).empty(); }))
        << "the map and its one marker are drawn";

    // A click in the saturated half, a third of the way down.
    const int px = box.width * 3 / 4, py = box.height / 3;
    ClickAt(win, box.left + px, box.top + py);
    // The expected colour comes from the formula at the clicked pixel and not from the screen, so
    // it doesn't depend on what was drawn there.
    const uint32_t picked = ColourMapPixel(ColourMapKind::HSV, box.width, box.height, 0, px, py);
    KtObject* swatch = ColourEditSwatch(edit);
    auto swatchColour = [&] {
        return PackRGB(uint32_t(DoMethod(swatch, Kt_GetSwatchRed)), uint32_t(DoMethod(swatch, Kt_GetSwatchGreen)),
                       uint32_t(DoMethod(swatch, Kt_GetSwatchBlue)));
    };
    ASSERT_TRUE(WaitUntil([&] { return swatchColour() == picked; }))
        << std::hex << swatchColour() << " instead of " << picked;
    const HSVColour hsv = RGBToHSV(picked);
    // In slider order: red, green and blue from the low byte upwards, then hue, saturation and
    // value. The blue shift has no mask, so it relies on the top byte of picked being zero.
    const int32_t expected[ColourEditSliderCount] = {int32_t(picked & 0xff), int32_t(picked >> 8 & 0xff),
                                                     int32_t(picked >> 16), hsv.hue, hsv.saturation, hsv.value};
    for (int i = 0; i < ColourEditSliderCount; ++i)
        EXPECT_EQ(int32_t(DoMethod(ColourEditSlider(edit, i), Kt_GetValue)), expected[i]) << "slider " << i;

    // The swatch shows it on the screen.
    const LayoutBox swatchBox = *Box(swatch);
    EXPECT_TRUE(WaitUntil([&] {
        return PixelAt(win, swatchBox.left + swatchBox.width / 2, swatchBox.top + swatchBox.height / 2) ==
               ScreenPixel(picked);
    }));

    // The old marker is gone and the new one drawn once.
    const ColourMarkerPoint after =
        ColourMarkerPlace(ColourMapKind::HSV, box.left, box.top, box.width, box.height, hsv);
    // Declared outside the lambda so that the failure message can show the list from the last
    // attempt.
    std::vector<std::string> wrong;
    EXPECT_TRUE(WaitUntil([&] { return (wrong = Mismatches(win, box, ColourMapKind::HSV, 0, &after)).empty(); }))
        << wrong.size() << " pixels differ, first " << (wrong.empty() ? "" : wrong[0]);

    // The same colour set twice from outside leaves one marker.
    DoMethod(edit, Kt_SetEditRGB, picked);
    // The second call is the point: complementing the ring again without first restoring the old
    // one would erase the marker.
    DoMethod(edit, Kt_SetEditRGB, picked);
    Settle(win);
    wrong = Mismatches(win, box, ColourMapKind::HSV, 0, &after);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " pixels differ, first " << (wrong.empty() ? "" : wrong[0]);

    // Hiding the marker takes it off the map and showing it brings it back.
    DoMethod(map, Kt_HideColourMarker);
    // Read back without waiting, so the map has to be redrawn by the time the method returns; the
    // same holds for showing the marker.
    EXPECT_TRUE(Mismatches(win, box, ColourMapKind::HSV, 0, nullptr).empty());
    DoMethod(map, Kt_ShowColourMarker);
    EXPECT_TRUE(Mismatches(win, box, ColourMapKind::HSV, 0, &after).empty());

    DisposeObject(window);
    EXPECT_EQ(requesters.count(), 0u);
}

TEST_F(ColourWidgetsX11Test, EveryMapKindShowsItsFormulaAtItsSize)
{
    RequesterRecorder requesters;
    struct Placed {
        const char* kind;
        int32_t width, height;
        KtObject* map;
    };
    // The order matters, because the end of the test takes the "SV" map by its index 5. The last
    // entry covers the smallest map, a single pixel.
    Placed maps[] = {{"HS", 64, 48, nullptr},  {"HSV", 63, 40, nullptr}, {"HSV2", 50, 61, nullptr},
                     {"HK", 31, 45, nullptr},  {"HW", 70, 36, nullptr},  {"SV", 57, 57, nullptr},
                     {"HSV", 1, 1, nullptr}};
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Maps", Kt_SetWindowX, 40, Kt_SetWindowY, 40,
                                 TAG_DONE);
    KtObject* row = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE);
    ASSERT_TRUE(window && row);
    for (Placed& p : maps) {
        p.map = NewObject("ColourSpace", Kt_SetColourMapKind, p.kind, Kt_SetFixedWidth, p.width, Kt_SetFixedHeight,
                          p.height, TAG_DONE);
        ASSERT_NE(p.map, nullptr);
        // With the marker hidden, the maps can be compared with the plain formula, which is why
        // Mismatches gets a null marker below.
        DoMethod(p.map, Kt_HideColourMarker);
        // Pure green has hue 120, the value handed to Mismatches for the "SV" map; the other kinds
        // take no notice of it.
        DoMethod(p.map, Kt_SetColourMapRGB, PackRGB(0, 255, 0));
        DoMethod(row, Kt_AddTail, p.map);
    }
    DoMethod(window, Kt_AddTail, row);
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    Settle(win);
    for (const Placed& p : maps) {
        const LayoutBox box = *Box(p.map);
        // Mismatches works from the box it is given, so a map laid out at another size could still
        // match its formula; the size needs its own check.
        ASSERT_EQ(box.width, p.width) << p.kind;
        ASSERT_EQ(box.height, p.height) << p.kind;
        std::vector<std::string> wrong;
        EXPECT_TRUE(WaitUntil([&] {
            return (wrong = Mismatches(win, box, ColourMapKindNamed(p.kind), 120, nullptr)).empty();
        })) << p.kind << ": " << wrong.size() << " pixels differ, first " << (wrong.empty() ? "" : wrong[0]);
    }
    // A colour of another hue redraws the "SV" map in that hue.
    KtObject* sv = maps[5].map;
    // Pure blue has hue 240, so a map still drawn in the green hue would not match.
    DoMethod(sv, Kt_SetColourMapRGB, PackRGB(0, 0, 255));
    const LayoutBox box = *Box(sv);
    std::vector<std::string> wrong;
    EXPECT_TRUE(WaitUntil([&] { return (wrong = Mismatches(win, box, ColourMapKind::SV, 240, nullptr)).empty(); }))
        << wrong.size() << " pixels differ";
    DisposeObject(window);
    EXPECT_EQ(requesters.count(), 0u);
}

TEST_F(ColourWidgetsX11Test, TheTipWindowShowsTipsAndCloseWritesTheState)
{
    RequesterRecorder requesters;
    ScratchDir scratch;
    const std::string state = scratch.Path() + "/TipState";
    // The first number is the tip to show and the second says whether the window opens at all. The
    // temporary stream closes the file before the object reads it.
    std::ofstream(state) << "3,1";
    KtObject* tips = NewObject("TipOfTheDay", TAG_DONE);
    ASSERT_NE(tips, nullptr);
    // The path is relative, so the test depends on the directory it is run from.
    ASSERT_EQ(DoMethod(tips, Kt_SetTipsFile, "Data/Tips.KtStr"), 1u);
    ASSERT_EQ(DoMethod(tips, Kt_SetTipsStateFile, state.c_str()), 1u);
    DoMethod(tips, Kt_Start);
    HostWindow* win = WaitOpen(tips);
    ASSERT_NE(win, nullptr);
    Settle(win);
    ASSERT_NE(TipOfTheDayTips(tips), nullptr);
    EXPECT_EQ(TipIndex(tips), 3);
    KtObject* shown = KtWordObject(DoMethod(TipOfTheDayTips(tips), Kt_GetPageObject));
    ASSERT_NE(shown, nullptr);
    const LayoutBox textBox = *Box(shown);
    EXPECT_GT(textBox.width, 100) << "the tip has room";
    // Grabbed before Next is clicked, as the text that must no longer be on the screen afterwards.
    const std::vector<unsigned long> tip3 = Grab(win, textBox.left, textBox.top, textBox.width, textBox.height);

    ClickOn(win, TipOfTheDayNextButton(tips));
    // The page is fetched only after the index has moved on; asked earlier, the object could still
    // answer the old one.
    ASSERT_TRUE(WaitUntil([&] { return TipIndex(tips) == 4; }));
    KtObject* next = KtWordObject(DoMethod(TipOfTheDayTips(tips), Kt_GetPageObject));
    EXPECT_NE(next, shown);
    const LayoutBox nextBox = *Box(next);
    EXPECT_TRUE(WaitUntil([&] {
        return Grab(win, nextBox.left, nextBox.top, nextBox.width, nextBox.height) != tip3;
    })) << "another text is on the screen";

    ClickOn(win, TipOfTheDayCloseButton(tips));
    auto stateText = [&] {
        std::ifstream in(state);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // Closing stores the tip after the one shown: the window opened on 3, Next led to 4, and 5 is
    // written. The 1 for showing the window is kept.
    EXPECT_TRUE(WaitUntil([&] { return stateText() == "5,1"; })) << stateText();
    EXPECT_TRUE(WaitUntil([&] { return !IsOpen(tips); })) << "Close closes the window";
    DisposeObject(tips);
    EXPECT_EQ(requesters.count(), 0u);
    // Checked after the object is disposed of, when no thread started for the window may be left
    // running.
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

TEST_F(ColourWidgetsX11Test, ATipWindowTheStateSaysNotToShowStaysClosed)
{
    ScratchDir scratch;
    const std::string state = scratch.Path() + "/TipState";
    // The zero is what keeps the window closed; the test above starts the same way with a 1.
    std::ofstream(state) << "2,0";
    KtObject* tips = NewObject("TipOfTheDay", TAG_DONE);
    ASSERT_NE(tips, nullptr);
    DoMethod(tips, Kt_SetTipsFile, "Data/Tips.KtStr");
    DoMethod(tips, Kt_SetTipsStateFile, state.c_str());
    DoMethod(tips, Kt_Start);
    // Here the null result is the pass, so the wait has to run out and is given its own limit.
    EXPECT_EQ(WaitOpen(tips, 800), nullptr);
    // The state file was read even though no window opened.
    EXPECT_EQ(TipIndex(tips), 2);
    DisposeObject(tips);
}

}  // namespace
