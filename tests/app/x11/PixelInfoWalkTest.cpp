// The inspection panel of the running editor, used as a person uses it: its
// tab is chosen in the layout's panel window, the pointer goes over a
// picture, and the panel shows the pixel under it as text and swatch, the
// pixels around it magnified with the pixel marked, and switches pages.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/panels/PixelInfoPlugin.h"
#include "app/panels/PluginContainer.h"
#include "app/panels/PluginContainerWindow.h"
#include "image/ImageCoordinates.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Pages.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

using InspectionWalk = EditorWalk;

// The sizes keep both colour ramps of PictureColour within one byte: 4 * 59 = 236 for red and 6 *
// 39 = 234 for green. A larger picture would carry red past its byte or green into red.
constexpr int kWidth = 60, kHeight = 40, kRedSide = 10;

// The picture: a red square in the top-left corner, elsewhere a colour
// that differs from each neighbour's.
unsigned long PictureColour(int x, int y)
{
    if (x < kRedSide && y < kRedSide)
        return 0xff0000;
    // Red grows by 4 a column and green by 6 a row, both more than the 3 that Near forgives, so a
    // view that is one pixel out is noticed. Pixel (30, 20) gives 120, 120, 96, which is 0x787860.
    return unsigned(4 * x) << 16 | unsigned(6 * y) << 8 | 96u;
}

// Compares red, green and blue apart, each within 3 steps, and ignores bits above the lower 24.
// The casts to int matter: unsigned differences would wrap instead of going negative.
bool Near(unsigned long seen, unsigned long want)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int(seen >> shift & 0xff) - int(want >> shift & 0xff)) > 3)
            return false;
    return true;
}

// All members are null or 0 when no panel was found, so callers test panel before they use the
// rest.
struct FoundPanel {
    KtObject* window;
    KtObject* container;
    uint32_t tab;
    KtObject* panel;
};

// The inspection panel in the panel windows: its window, container and tab.
FoundPanel FindInspection()
{
    for (KtObject* window : PanelWindows())
        for (KtObject* container : PluginContainersIn(GetPanelWindowColumn(window))) {
            PluginTabParts tab{};
            // The index runs until GetPluginTab reports no such tab. Among a page's members the
            // inspection panel is recognised by having a swatch, so its place in the layout and
            // its title do not matter.
            for (uint32_t index = 0; GetPluginTab(container, index, &tab); index++)
                for (KtObject* member = KtWordObject(DoMethod(tab.page, Kt_GetFirstGroupObject)); member;
                     member = KtWordObject(DoMethod(tab.page, Kt_GetNextGroupObject, member)))
                    if (GetInspectionParts(OutermostObject(member)).swatch)
                        return {window, container, index, OutermostObject(member)};
        }
    return {};
}

// Counts the buttons of the tab row from 0 and passes over members of other classes, which do not
// raise the count. Index 1 is thus the second button; an index past the last one gives null.
KtObject* PageTab(KtObject* pages, int index)
{
    KtObject* row = KtWordObject(DoMethod(pages, Kt_GetTabRow));
    int seen = 0;
    for (KtObject* m = KtWordObject(DoMethod(row, Kt_GetFirstGroupObject)); m;
         m = KtWordObject(DoMethod(row, Kt_GetNextGroupObject, m)))
        if (GetClassID(m) == ButtonClassWord && seen++ == index)
            return m;
    return nullptr;
}

// An object without a layout box, one flagged hidden and one with no width all count as not shown.
bool Shown(KtObject* obj)
{
    const LayoutBox* box = BoxOf(obj);
    return box && !(box->flags & LayoutBoxHidden) && box->width > 0;
}

TEST_F(InspectionWalk, ThePanelShowsThePixelUnderThePointerMagnifiedMarkedAndOnEachPage)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picturePath = scratch.file("pattern.ppm");
    NetpbmPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.channels = 3;
    // Writes three bytes a pixel, red first, row by row: 60 * 40 * 3 = 7200 bytes.
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            for (int shift : {16, 8, 0})
                picture.pixels.push_back(uint8_t(PictureColour(x, y) >> shift));
    ASSERT_TRUE(WriteNetpbm(picturePath, picture));

    // The walk stores its readings here and they are compared once RunWalking has returned. The
    // offsets and page numbers start at -1 and the flags at false, so a reading that was not taken
    // cannot pass for a good one.
    bool panelFits = false;
    std::string overRed, overPattern, overZoomed;
    unsigned long swatchPixel = 0;
    int markOffsetX = -1, markOffsetY = -1;
    std::vector<std::string> wrongPixels;
    unsigned long framePixel = 0, frameWant = 0;
    int pageAfterHsv = -1, pageAfterHtml = -1;
    bool hsvShown = false, rgbHidden = false, htmlShown = false;
    uint32_t factorAt400 = 0;
    unsigned long crossPixel = 0, crossWant = 0, offCrossPixel = 0, offCrossWant = 0;
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    const int status = RunWalking([&](Pointer& pointer, HostWindow*) {
        const FoundPanel found = FindInspection();
        if (!found.panel)
            return Fail("the layout holds no inspection panel");
        HostWindow* panelWin = OpenWindowOf(found.window);
        PluginTabParts tab{};
        if (!panelWin || !GetPluginTab(found.container, found.tab, &tab))
            return Fail("the inspection panel's window did not open");
        // Only the object pointers are used from this copy. The colour text and the factor change
        // as the pointer moves, so they are fetched with a new GetInspectionParts call each time.
        const InspectionParts parts = GetInspectionParts(found.panel);
        pointer.ClickOn(panelWin, tab.label);
        if (!WaitFor([&] { return Shown(parts.scroller); }))
            return Fail("the inspection tab did not show the panel");
        // The panel is no taller than its container's page, and the view
        // lies within the page's width.
        const LayoutBox* panelBox = BoxOf(found.panel);
        const LayoutBox* pageBox = BoxOf(tab.page);
        const LayoutBox* viewBox = BoxOf(parts.scroller);
        // The boxes are compared only after the tab's page is shown. Besides the page, the
        // window's own bottom and right edges are limits.
        panelFits = panelBox->minHeight <= pageBox->height &&
                    panelBox->top + panelBox->height <= int(panelWin->Height) &&
                    viewBox->left + viewBox->width <= pageBox->left + pageBox->width &&
                    viewBox->left + viewBox->width <= int(panelWin->Width);

        const OpenedPicture opened = OpenInView(picturePath);
        if (!opened.window)
            return Fail("the picture did not open in a view");
        ImageViewInstance* magnified = ImageViewFromObject(parts.view);
        if (!WaitFor([&] { return ImageViewImage(magnified) == opened.document; }))
            return Fail("the panel's view does not show the picture");
        // The wait above tells which image the view holds, not that its pixels have reached the
        // screen; the pause gives the drawing time. The later pauses before pixels are read serve
        // the same end.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Opened after the last early return of the walk, so the XCloseDisplay at its end is
        // reached. A new Fail below this point would have to close the display first.
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return Fail("no display for reading back");
        // Until the zoom changes below, picture pixel (x, y) is looked for at (left + x, top + y),
        // one window pixel to a picture pixel.
        const int left = opened.view->box->left, top = opened.view->box->top;

        // Over the red square.
        pointer.MoveTo(opened.window, left + 4, top + 5, 100);
        // The point (4, 5) lies inside the red square of side 10. The result of the wait is not
        // tested: after a timeout the text read next is simply wrong and its EXPECT fails.
        WaitFor([&] { return std::string(GetInspectionParts(found.panel).html) == "#FF0000"; });
        overRed = GetInspectionParts(found.panel).html;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const LayoutBox* swatch = BoxOf(parts.swatch);
        // The middle of the swatch is read, clear of whatever is drawn along its edges.
        swatchPixel = WindowPixel(display, panelWin, swatch->left + swatch->width / 2, swatch->top + swatch->height / 2);

        // Over the pattern: the pixel and its neighbours, six times as
        // large, the pixel in the middle of the view inside its frame.
        const int px = 30, py = 20;
        pointer.MoveTo(opened.window, left + px, top + py, 100);
        // Eight characters hold the number sign, six hex digits and the closing zero, with none to
        // spare.
        char want[8];
        std::snprintf(want, sizeof want, "#%06lX", PictureColour(px, py));
        WaitFor([&] { return std::string(GetInspectionParts(found.panel).html) == want; });
        overPattern = GetInspectionParts(found.panel).html;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const LayoutBox* scroller = BoxOf(parts.scroller);
        // The place of the pixel's top-left corner in the magnified view. With blocks of 6 by 6,
        // adding 3 reaches the middle of a block.
        const int vx = ImageToViewXInView(parts.view, px), vy = ImageToViewYInView(parts.view, py);
        markOffsetX = vx - scroller->left;
        markOffsetY = vy - scroller->top;
        // Checks a square of 5 by 5 blocks around the pixel. For dx = -2 and dy = 0 the window is
        // read at vx - 9, where column 28 must show red 112. The middle block is read inside its
        // frame, so it too must keep the picture's colour.
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++) {
                const unsigned long seen = WindowPixel(display, panelWin, vx + 6 * dx + 3, vy + 6 * dy + 3);
                if (!Near(seen, PictureColour(px + dx, py + dy)))
                    wrongPixels.push_back(std::to_string(dx) + "," + std::to_string(dy));
            }
        // The top row of the middle block belongs to the frame, which is expected in the inverse
        // of the pixel's colour: 0x787860 becomes 0x87879f.
        framePixel = WindowPixel(display, panelWin, vx + 3, vy);
        frameWant = PictureColour(px, py) ^ 0xffffff;

        // The pages.
        pointer.ClickOn(panelWin, PageTab(parts.pages, 1));
        WaitFor([&] { return DoMethod(parts.pages, Kt_GetPage) == 1; });
        pageAfterHsv = int(DoMethod(parts.pages, Kt_GetPage));
        // The first and last of texts 3 to 5 must have come into view, and text 0 must have gone
        // with the page that was left.
        hsvShown = Shown(parts.texts[3]) && Shown(parts.texts[5]);
        rgbHidden = !Shown(parts.texts[0]);
        pointer.ClickOn(panelWin, PageTab(parts.pages, 2));
        WaitFor([&] { return DoMethod(parts.pages, Kt_GetPage) == 2; });
        pageAfterHtml = int(DoMethod(parts.pages, Kt_GetPage));
        htmlShown = Shown(parts.htmlText);

        // The document shown at 400 %: the panel shows it at 100 % with a
        // cross-hair through the pixel.
        DoMethod(&opened.view->header, Kt_SetViewZoom, 400);
        WaitFor([&] { return GetInspectionParts(found.panel).factor == 1; });
        factorAt400 = GetInspectionParts(found.panel).factor;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int qx = 12, qy = 3;   // within the part of the picture the view window shows
        // At 400 % a picture pixel covers 4 by 4 window pixels, so the plain offset used before no
        // longer holds. The view converts the position, and adding 2 aims at the middle of the
        // block.
        pointer.MoveTo(opened.window, ImageToViewXInView(&opened.view->header, qx) + 2,
                       ImageToViewYInView(&opened.view->header, qy) + 2, 100);
        std::snprintf(want, sizeof want, "#%06lX", PictureColour(qx, qy));
        WaitFor([&] { return std::string(GetInspectionParts(found.panel).html) == want; });
        overZoomed = GetInspectionParts(found.panel).html;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // At factor 1 a step in the window equals a step in the picture, so 10 rows below the
        // pixel lies row 13. On the upright line the colour there, 0x304e60, is expected inverted
        // as 0xcfb19f.
        const int cx = ImageToViewXInView(parts.view, qx), cy = ImageToViewYInView(parts.view, qy);
        crossPixel = WindowPixel(display, panelWin, cx, cy + 10);
        crossWant = PictureColour(qx, qy + 10) ^ 0xffffff;
        // Five columns left and ten rows down is off both lines of the cross, so picture pixel (7,
        // 13) must show unchanged. It lies below the red square and has the pattern's colour
        // 0x1c4e60.
        offCrossPixel = WindowPixel(display, panelWin, cx - 5, cy + 10);
        offCrossWant = PictureColour(qx - 5, qy + 10);
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    // Stops here when the walk gave up, since the readings after that point still have their
    // starting values and would only add misleading failures.
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(panelFits) << "the inspection panel or its view does not fit the page";
    EXPECT_EQ(overRed, "#FF0000");
    EXPECT_TRUE(Near(swatchPixel, 0xff0000)) << std::hex << swatchPixel;
    // The expected text is written out rather than computed, so a mistake in PictureColour itself
    // would show.
    EXPECT_EQ(overPattern, "#787860");
    EXPECT_EQ(markOffsetX, InspectionViewSide / 2);
    EXPECT_EQ(markOffsetY, InspectionViewSide / 2);
    EXPECT_TRUE(wrongPixels.empty()) << "magnified neighbours not shown: " << testing::PrintToString(wrongPixels);
    EXPECT_TRUE(Near(framePixel, frameWant)) << std::hex << framePixel << " for " << frameWant;
    EXPECT_EQ(pageAfterHsv, 1);
    EXPECT_TRUE(hsvShown);
    EXPECT_TRUE(rgbHidden);
    EXPECT_EQ(pageAfterHtml, 2);
    EXPECT_TRUE(htmlShown);
    EXPECT_EQ(factorAt400, 1u);
    EXPECT_EQ(overZoomed, "#301260");
    EXPECT_TRUE(Near(crossPixel, crossWant)) << std::hex << crossPixel << " for " << crossWant;
    EXPECT_TRUE(Near(offCrossPixel, offCrossWant)) << std::hex << offCrossPixel << " for " << offCrossWant;
    std::vector<std::string> titles;
    for (const RequesterRecorder::Shown& shown : requesters.shown())
        titles.push_back(shown.title);
    // The whole list is compared, so an extra requester at any moment of the walk fails the test
    // as well.
    EXPECT_EQ(titles, std::vector<std::string>{"Lumivar"}) << "only the quit question is asked";
}

}  // namespace
