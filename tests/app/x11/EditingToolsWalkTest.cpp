// The fill, colour-picker, magnify and position tools, dragging a stroke's
// point, cancelling an open polygon, and the shape tools in both their
// forms, as a person meets them in the running editor: tools chosen on the
// tool bar, pointer driven with XTest, the layer's coverage and the view's
// pixels read back.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/panels/UndoRedoPlugin.h"
#include "edit/actions/ImageActions.h"
#include "edit/tools/ImageTools.h"
#include "edit/tools/RootTool.h"
#include "image/ActionProtocol.h"
#include "image/History.h"
#include "image/HubMethods.h"
#include "image/ImageLock.h"
#include "kt/core/Notify.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/ValueAttributes.h"
#include "kt/widgets/ListTree.h"
#include "kt/widgets/MutualExclude.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/ObjectTree.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

using EditingToolsWalk = EditorWalk;

// 100 pixels wide, so that a zoom step of n pixels is n percent; left half
// red, right half blue, a green square in the middle of the left half.
constexpr int kWidth = 100, kHeight = 80;

NetpbmPicture MakeHalves()
{
    NetpbmPicture p;
    p.width = kWidth, p.height = kHeight, p.channels = 3;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            uint8_t rgb[3] = {200, 30, 30};
            if (x >= 50)
                rgb[0] = 20, rgb[2] = 210;
            else if (x >= 20 && x < 30 && y >= 30 && y < 40)
                rgb[0] = 10, rgb[1] = 180, rgb[2] = 40;
            p.pixels.insert(p.pixels.end(), rgb, rgb + 3);
        }
    return p;
}

struct Editor {
    Display* display;
    Pointer* pointer;
    HostWindow* main;
    ImageInstance* document;
    ImageViewInstance* view;
    HostWindow* viewWin;

    int Left() const { return view->box->left; }
    int Top() const { return view->box->top; }
    uint8_t Coverage(int x, int y)
    {
        uint8_t value = 0;
        if (!LockImage(document, ImageLockRead))
            return 0;
        ImageInstance* layer = document->currentLayer;
        if (layer && layer->workGrey && x >= 0 && y >= 0 && x < layer->width && y < layer->height)
            value = layer->workGrey[y][x];
        UnlockImage(document, ImageLockRead);
        return value;
    }
    std::vector<unsigned long> ViewPixels(int width, int height)
    {
        std::vector<unsigned long> pixels;
        XImage* image = XGetImage(display, viewWin->XWindow, Left(), Top(), width, height, AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                pixels.push_back(image->f.get_pixel(image, x, y) & 0xffffff);
        image->f.destroy_image(image);
        return pixels;
    }
    unsigned long ViewPixel(int x, int y)
    {
        XImage* image = XGetImage(display, viewWin->XWindow, Left() + x, Top() + y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const unsigned long pixel = image->f.get_pixel(image, 0, 0) & 0xffffff;
        image->f.destroy_image(image);
        return pixel;
    }
    void At(int x, int y, int pause = 30) { pointer->MoveTo(viewWin, Left() + x, Top() + y, pause); }
    void Button(int button, bool press)
    {
        XTestFakeButtonEvent(display, unsigned(button), press ? True : False, 0);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    void Click(int x, int y, int button = 1)
    {
        At(x, y, 80);
        Button(button, true);
        Button(button, false);
    }
    // A drag with the left (1) or right (3) button in steps of 2 pixels;
    // `during` runs before the release.
    // The drag keeps to the window pixels under the view as it was at the
    // press, as a hand does while the view scrolls or zooms under it.
    void Drag(int x0, int y0, int x1, int y1, int button = 1, const std::function<void()>& during = {})
    {
        const int left = Left(), top = Top();
        auto at = [&](int x, int y, int pause) { pointer->MoveTo(viewWin, left + x, top + y, pause); };
        at(x0, y0, 100);
        Button(button, true);
        const int steps = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1}) / 2;
        for (int i = 1; i <= steps; i++)
            at(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, 20);
        at(x1, y1, 150);
        if (during)
            during();
        Button(button, false);
    }
    void Settle(int ms = 300) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    KtObject* Newest()
    {
        KtObject* history = GetImageHistory(document);
        return history ? KtWordObject(DoMethod(history, Kt_GetFirstGroupObject)) : nullptr;
    }
    int32_t Displayed() const { return view->displayedWidth; }
    // The scroll position as the view's scrolling group keeps it: its
    // getter reads it atomically, where the view's own copy belongs to the
    // window's thread.
    int32_t ScrollX() const { return int32_t(intptr_t(DoMethod(view->virtualGroup, Kt_GetScrollX))); }
    int32_t ScrollY() const { return int32_t(intptr_t(DoMethod(view->virtualGroup, Kt_GetScrollY))); }
};

TEST_F(EditingToolsWalk, FillPickMagnifyPositionDragAPointAndCancelAPolygon)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = scratch.file("halves.ppm");
    ASSERT_TRUE(WriteNetpbm(picture, MakeHalves()));
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    std::vector<std::string> seen;
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok)
            seen.push_back(what);
    };

    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        const OpenedPicture opened = OpenInView(picture);
        ImageInstance* document = opened.document;
        ImageViewInstance* view = opened.view;
        HostWindow* viewWin = opened.window;
        if (!viewWin)
            return Fail("the picture did not open in a view");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Display* display = XOpenDisplay(nullptr);
        Editor ed{display, &pointer, main, document, view, viewWin};
        UndoRedoPluginParts parts{};
        GetUndoRedoPluginParts(RunningToolBar().undoRedoPanel, &parts);

        // Fill: the red half (and the green square inside it stays out).
        if (!ChooseTool(pointer, main, "FillTool"))
            return XCloseDisplay(display), Fail("the fill tool is not on the tool bar");
        ed.Click(10, 10);
        WaitFor([&] { return ed.Coverage(10, 60) == 255; });
        ed.Settle();
        expect(ed.Coverage(10, 60) == 255 && ed.Coverage(49, 0) == 255, "the fill covers the red half");
        expect(ed.Coverage(25, 35) == 0 && ed.Coverage(50, 10) == 0, "the fill stops at other colours");
        KtObject* fill = ed.Newest();
        expect(fill && GetClassID(fill) == 0x13910000, "the fill is the newest step");
        // The right button fills the same region away again.
        ed.Click(30, 60, 3);
        WaitFor([&] { return ed.Coverage(10, 60) == 0; });
        KtObject* unfill = ed.Newest();
        expect(unfill != fill && unfill && DoMethod(unfill, Kt_GetActionQualifier) == 2 && ed.Coverage(10, 60) == 0,
               "a right press fills with the other button's qualifier and takes the coverage");
        if (parts.undoButton) {
            pointer.ClickOn(main, parts.undoButton);
            WaitFor([&] { return ed.Coverage(10, 60) == 255; });
            expect(ed.Coverage(10, 60) == 255, "undo gives the coverage back");
            pointer.ClickOn(main, parts.undoButton);
            WaitFor([&] { return ed.Coverage(10, 60) == 0; });
            expect(ed.Coverage(10, 60) == 0, "undo takes the fill off");
        }
        ed.Settle();

        // Colour picker: the green square becomes the colour the next
        // stroke paints with.
        if (!ChooseTool(pointer, main, "ColourPickerTool"))
            return XCloseDisplay(display), Fail("the colour picker is not on the tool bar");
        ed.Click(25, 35);
        // The global colour is read under the lock the picker sets it under.
        WaitFor([&] { return (GlobalColourRGB() >> 8 & 0xff) == 180; });
        expect(GlobalColourRGB() == (10u | 180u << 8 | 40u << 16),
               "the picker takes the green");
        ChooseTool(pointer, main, "LineTool");
        ed.Drag(60, 60, 90, 60);
        WaitFor([&] { return ed.Coverage(75, 60) > 0; });
        ed.Settle();
        bool picked = false;
        if (LockImage(document, ImageLockRead)) {
            const ImageInstance* layer = document->currentLayer;
            picked = layer && layer->colour[0] == 10 && layer->colour[1] == 180 && layer->colour[2] == 40;
            UnlockImage(document, ImageLockRead);
        }
        expect(picked, "the next stroke paints in the picked colour");
        KtObject* line = ed.Newest();

        // A stroke's point grabbed and moved: the layer shows the stroke
        // along its new path, the view too.
        KtObject* mover = NewObject("PositionActionTool", TAG_DONE);
        if (mover && line) {
            DoMethod(line, Kt_Select);
            DoMethod(mover, Kt_Select);
            ed.Settle();
            const unsigned long before = ed.ViewPixel(75, 70);
            ed.Drag(90, 60, 90, 75);
            WaitFor([&] { return ed.Coverage(88, 74) > 0; });
            ed.Settle(500);
            expect(ed.Coverage(88, 74) > 0 && ed.Coverage(75, 67) > 0, "the stroke lies along its new path");
            expect(ed.Coverage(85, 60) == 0, "the stroke left its old path");
            expect(ed.ViewPixel(75, 67) != before || ed.ViewPixel(75, 68) != before, "the view shows the moved stroke");
            if (parts.undoButton) {
                pointer.ClickOn(main, parts.undoButton);
                WaitFor([&] { return ed.Coverage(88, 74) == 0; });
                expect(ed.Coverage(88, 74) == 0 && ed.Coverage(75, 67) == 0, "undo takes the moved stroke off");
            }
            DoMethod(line, Kt_Deselect);
        } else {
            expect(false, "a position-action tool and a line");
        }
        ChooseTool(pointer, main, "DrawTool");
        DisposeObject(mover);
        ed.Settle();

        // Cancelling an open polygon leaves the view as it was.
        if (!ChooseTool(pointer, main, "PolygonTool"))
            return XCloseDisplay(display), Fail("the polygon tool is not on the tool bar");
        ed.At(40, 40);
        ed.Settle(300);
        const std::vector<unsigned long> untouched = ed.ViewPixels(kWidth, kHeight);
        ed.Click(10, 10);
        ed.At(30, 20);
        ed.Click(40, 15);
        ed.At(45, 40);
        ed.Click(20, 50);
        ed.At(15, 60);
        ed.Button(3, true);
        ed.Button(3, false);
        ed.At(40, 40);
        ed.Settle(500);
        const std::vector<unsigned long> after = ed.ViewPixels(kWidth, kHeight);
        size_t differing = 0;
        for (size_t i = 0; i < std::min(after.size(), untouched.size()); i++)
            differing += after[i] != untouched[i];
        expect(!untouched.empty() && after.size() == untouched.size() && differing == 0,
               "cancelling the polygon gives the view back (" + std::to_string(differing) + " pixels differ)");
        ChooseTool(pointer, main, "DrawTool");

        // Magnify: right 10 and down 5 grow the display by 45 pixels; left
        // by as much shrinks it by 45; far right stops at 800 %, far left
        // at the fit zoom.
        if (!ChooseTool(pointer, main, "MagnifyTool"))
            return XCloseDisplay(display), Fail("the magnify tool is not on the tool bar");
        const int32_t start = ed.Displayed();
        ed.Drag(40, 40, 50, 45);
        ed.Settle();
        expect(ed.Displayed() == start + 45, "the drag grew the view by 45: " + std::to_string(ed.Displayed()));
        ed.Drag(40, 40, 30, 45);
        ed.Settle();
        expect(ed.Displayed() == start, "the drag back shrank it by 45: " + std::to_string(ed.Displayed()));
        ed.Drag(10, 10, 70, 60);
        ed.Drag(10, 10, 70, 60);
        ed.Drag(10, 10, 70, 60);
        ed.Drag(10, 10, 70, 60);
        ed.Settle();
        expect(ed.Displayed() == 8 * kWidth, "zoom stops at 800 %: " + std::to_string(ed.Displayed()));
        // The right button pans: the picture follows the pointer.
        const int32_t scrollX = ed.ScrollX(), scrollY = ed.ScrollY();
        ed.Drag(60, 60, 40, 50, 3);
        ed.Settle();
        expect(ed.ScrollX() == scrollX + 20 && ed.ScrollY() == scrollY + 10,
               "the right-button drag pans by the pointer's way: " + std::to_string(ed.ScrollX() - scrollX) + "," +
                   std::to_string(ed.ScrollY() - scrollY));
        const int32_t fit = int32_t(intptr_t(DoMethod(&view->header, Kt_GetFitZoom)));
        for (int i = 0; i < 6; i++)
            ed.Drag(70, 60, 10, 10);
        ed.Settle();
        expect(ed.Displayed() == fit * kWidth / 100, "zoom stops at the fit zoom: " + std::to_string(ed.Displayed()));
        DoMethod(&view->header, Kt_SetViewZoom, 100);
        ed.Settle();

        // Position: the layer follows the drag live and stays at its end.
        if (!ChooseTool(pointer, main, "PositionTool"))
            return XCloseDisplay(display), Fail("the position tool is not on the tool bar");
        // The layer's place is read under the document's lock that the tool
        // moves it under.
        ImageInstance* moved = nullptr;
        if (LockImage(document, ImageLockRead)) {
            moved = document->currentLayer;
            UnlockImage(document, ImageLockRead);
        }
        auto place = [&] {
            ImageRect16 rect{};
            if (moved && LockImage(document, ImageLockRead)) {
                rect = moved->layerRect;
                UnlockImage(document, ImageLockRead);
            }
            return rect;
        };
        const int16_t x0 = place().x, y0 = place().y;
        bool liveMove = false;
        ed.Drag(40, 40, 60, 50, 1, [&] { liveMove = moved && place().x == x0 + 20; });
        ed.Settle();
        expect(liveMove, "the layer moves while dragging");
        expect(moved && place().x == x0 + 20 && place().y == y0 + 10, "the layer ends where dropped");
        // With the live box off the layer jumps only at the release; the
        // panel's X field places it too.
        const PositionToolParts panel = GetPositionToolParts(base->currentTool.load());
        if (panel.liveBox && panel.xField && moved) {
            DoMethod(panel.liveBox, Kt_SetChecked, 0);
            bool stayed = false;
            ed.Drag(40, 40, 30, 45, 1, [&] { stayed = place().x == x0 + 20; });
            ed.Settle();
            expect(stayed, "with the live box off the layer waits for the release");
            expect(place().x == x0 + 10 && place().y == y0 + 15, "and then moves");
            expect(int32_t(intptr_t(DoMethod(panel.xField, Kt_GetNumber))) == x0 + 10, "the X field shows the layer's X");
            DoMethod(panel.xField, Kt_SetNumber, 5);
            expect(place().x == 5 && place().y == y0 + 15, "typing X moves the layer across");
            DoMethod(panel.liveBox, Kt_SetChecked, 1);
        } else {
            expect(false, "the position tool's panel");
        }
        ChooseTool(pointer, main, "DrawTool");
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    std::string all;
    for (const std::string& line : seen)
        all += line + "\n";
    EXPECT_TRUE(seen.empty()) << all;
    for (const RequesterRecorder::Shown& shown : requesters.shown())
        EXPECT_EQ(shown.title.find("Internal Error"), std::string::npos) << shown.title << ": " << shown.text;
}

// Each shape tool of the tool bar in the form its button is stepped to
// (pressing a selected tool's button again steps it between its two
// pictures): the gesture a person makes on the view, the step it records,
// where the layer is covered and where it is not, and undo taking it off.
TEST_F(EditingToolsWalk, EachShapeToolDrawsTheFormItsButtonShowsAndUndoTakesItOff)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = scratch.file("halves.ppm");
    ASSERT_TRUE(WriteNetpbm(picture, MakeHalves()));
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    struct Point {
        int x, y;
    };
    enum Gesture { Drag, Curve, Clicks, Path };
    struct Case {
        const char* name;
        const char* tool;
        int32_t buttonState;           // 1 the first form, 2 the other one
        Gesture gesture;
        std::vector<Point> points;     // drag ends, curve start/end/bend, vertices or a path
        uint32_t flags;                // of the step recorded
        std::vector<Point> covered;    // probes (with their 2-pixel neighbourhood) that take paint
        std::vector<Point> bare;       // probes left without paint
    };
    const std::vector<Case> cases = {
        {"rectangle", "RectangleTool", 1, Drag, {{20, 20}, {70, 60}}, ActionOutline,
         {{20, 40}, {70, 40}, {45, 20}, {45, 60}}, {{45, 40}, {35, 30}}},
        {"filled rectangle", "RectangleTool", 2, Drag, {{20, 20}, {70, 60}}, ActionFilled,
         {{45, 40}, {30, 30}, {60, 52}}, {{80, 40}, {45, 70}}},
        {"ellipse", "EllipseTool", 1, Drag, {{45, 40}, {70, 60}}, ActionOutline,
         {{70, 40}, {20, 40}, {45, 20}, {45, 60}}, {{45, 40}, {52, 36}}},
        {"filled ellipse", "EllipseTool", 2, Drag, {{45, 40}, {70, 60}}, ActionFilled,
         {{45, 40}, {30, 40}, {45, 28}}, {{22, 22}, {68, 58}, {85, 40}}},
        {"polygon", "PolygonTool", 1, Clicks, {{20, 20}, {70, 20}, {45, 60}, {20, 20}}, ActionOutline,
         {{45, 20}, {58, 40}, {32, 40}}, {{45, 32}}},
        {"filled polygon", "PolygonTool", 2, Clicks, {{20, 20}, {70, 20}, {45, 60}, {20, 20}}, ActionFilled,
         {{45, 32}, {45, 24}}, {{22, 50}, {68, 50}}},
        // The bend pulls the middle up towards the bending point; the
        // straight line between the ends stays bare.
        {"curve", "CurveTool", 1, Curve, {{20, 60}, {70, 60}, {45, 20}}, ActionCurve, {{20, 60}, {70, 60}},
         {{45, 60}, {45, 56}}},
        {"filled freehand shape", "DrawTool", 2, Path,
         {{20, 20}, {70, 20}, {70, 60}, {20, 60}, {20, 22}}, ActionFilled, {{45, 40}, {30, 50}}, {{85, 40}, {45, 72}}},
    };
    WalkFaults seen;
    auto expect = [&](bool ok, const std::string& what) { seen.expect(ok, what); };

    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        const OpenedPicture opened = OpenInViewSettled(picture);
        if (!opened.window)
            return Fail("the picture did not open in a view");
        Display* display = XOpenDisplay(nullptr);
        Editor ed{display, &pointer, main, opened.document, opened.view, opened.window};
        KtObject* undoButton = UndoButton();
        if (!undoButton)
            return XCloseDisplay(display), Fail("no undo button on the tool bar");
        // The most paint within two pixels of a probe.
        auto paint = [&](Point p) {
            int most = 0;
            for (int dy = -2; dy <= 2; dy++)
                for (int dx = -2; dx <= 2; dx++)
                    most = std::max<int>(most, ed.Coverage(p.x + dx, p.y + dy));
            return most;
        };
        for (const Case& c : cases) {
            const std::string name = c.name;
            KtObject* button = ToolButton(c.tool);
            if (!button || !ChooseTool(pointer, main, c.tool)) {
                expect(false, name + ": the tool is not on the tool bar");
                continue;
            }
            // A press on the selected button steps it to its other form.
            for (int presses = 0; presses < 2 && DoMethod(button, Kt_GetToolState) != KtWord(c.buttonState);
                 presses++) {
                pointer.ClickOn(main, button);
                WaitFor([&] { return DoMethod(button, Kt_GetToolState) == KtWord(c.buttonState); }, 1000);
            }
            if (DoMethod(button, Kt_GetToolState) != KtWord(c.buttonState)) {
                expect(false, name + ": the tool's button did not step to form " + std::to_string(c.buttonState));
                continue;
            }
            ed.Settle(200);
            KtObject* before = ed.Newest();
            const std::vector<Point>& p = c.points;
            switch (c.gesture) {
            case Drag:
                ed.Drag(p[0].x, p[0].y, p[1].x, p[1].y);
                break;
            case Curve:
                ed.Drag(p[0].x, p[0].y, p[1].x, p[1].y);
                for (int i = 1; i <= 8; i++)
                    ed.At(p[1].x + (p[2].x - p[1].x) * i / 8, p[1].y + (p[2].y - p[1].y) * i / 8);
                ed.Click(p[2].x, p[2].y);
                break;
            case Clicks:
                for (const Point& vertex : p) {
                    ed.At(vertex.x + 3, vertex.y + 3);
                    ed.Click(vertex.x, vertex.y);
                }
                break;
            case Path: {
                ed.At(p[0].x, p[0].y, 100);
                ed.Button(1, true);
                for (size_t i = 1; i < p.size(); i++)
                    for (int step = 1; step <= 10; step++)
                        ed.At(p[i - 1].x + (p[i].x - p[i - 1].x) * step / 10,
                              p[i - 1].y + (p[i].y - p[i - 1].y) * step / 10, 20);
                ed.Button(1, false);
                break;
            }
            }
            const Point firstCovered = c.covered.front();
            WaitFor([&] { return paint(firstCovered) > 0; }, 3000);
            ed.Settle(400);
            KtObject* step = ed.Newest();
            expect(step && step != before, name + ": no step was recorded");
            if (step && step != before)
                expect(uint32_t(DoMethod(step, Kt_GetActionFlags)) == c.flags,
                       name + ": the step's flags are " + std::to_string(DoMethod(step, Kt_GetActionFlags)));
            for (const Point& probe : c.covered)
                expect(paint(probe) > 0,
                       name + ": no paint near (" + std::to_string(probe.x) + "," + std::to_string(probe.y) + ")");
            for (const Point& probe : c.bare)
                expect(ed.Coverage(probe.x, probe.y) == 0,
                       name + ": paint at (" + std::to_string(probe.x) + "," + std::to_string(probe.y) + ")");
            pointer.ClickOn(main, undoButton);
            WaitFor([&] { return paint(firstCovered) == 0; }, 3000);
            for (const Point& probe : c.covered)
                expect(paint(probe) == 0, name + ": undo left paint near (" + std::to_string(probe.x) + "," +
                                              std::to_string(probe.y) + ")");
            ed.Settle(200);
        }
        // The freehand tool back in its first form for the next run.
        if (KtObject* draw = ToolButton("DrawTool")) {
            ChooseTool(pointer, main, "DrawTool");
            if (DoMethod(draw, Kt_GetToolState) != 1)
                pointer.ClickOn(main, draw);
        }
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(seen.empty()) << seen.all();
}

// A ramp across: column x is grey 4 x, so that a fill seeded in column 0
// meets a distance of 4 x in column x.
NetpbmPicture MakeRamp(int width, int height)
{
    NetpbmPicture p;
    p.width = width, p.height = height, p.channels = 3;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t grey = uint8_t(std::min(255, 4 * x));
            p.pixels.insert(p.pixels.end(), {grey, grey, grey});
        }
    return p;
}

// The coverage a fill seeded in column 0 of the ramp gives column x, for a
// tolerance and softness: full up to the hard limit, a ramp down to the
// tolerance, nothing from the first column at the tolerance or beyond.
int RampFill(int x, int tolerance, int softness)
{
    const int hard = (100 - softness) * tolerance / 100, ramp = tolerance - hard;
    const int d = 4 * x;
    if (ramp == 0 || d >= tolerance)
        return 0;
    return d <= hard || d == 1 ? 255 : 255 - (d - hard) * 255 / ramp;
}

// The fill tool's tolerance and softness as a person sets them: each
// compact slider of the tool's options panel pressed and dragged up, and
// the next click on the view fills as far, and as softly, as the values it
// shows; undo takes each fill off.
TEST_F(EditingToolsWalk, TheFillToolsSlidersDecideHowFarAndHowSoftlyTheNextClickFills)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = scratch.file("ramp.ppm");
    constexpr int kRampWidth = 80, kRampHeight = 40, kRow = 20;
    ASSERT_TRUE(WriteNetpbm(picture, MakeRamp(kRampWidth, kRampHeight)));
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    struct Case {
        const char* name;
        int toleranceUp, softnessUp;   // pixels each slider is dragged up (0: left alone)
    };
    const std::vector<Case> cases = {
        {"the defaults", 0, 0},
        {"a wider tolerance", 30, 0},
        {"a softer edge", 0, 50},
    };
    struct Seen {
        std::string name;
        int tolerance = 0, softness = 0;
        int sliderTolerance = 0, sliderSoftness = 0;
        std::vector<int> filled, expected;
        bool undone = false;
    };
    std::vector<Seen> seen;
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        const OpenedPicture opened = OpenInViewSettled(picture);
        if (!opened.window)
            return Fail("the picture did not open in a view");
        Display* display = XOpenDisplay(nullptr);
        Editor ed{display, &pointer, main, opened.document, opened.view, opened.window};
        KtObject* undoButton = UndoButton();
        if (!undoButton)
            return XCloseDisplay(display), Fail("no undo button on the tool bar");
        if (!ChooseTool(pointer, main, "FillTool"))
            return XCloseDisplay(display), Fail("the fill tool is not on the tool bar");
        KtObject* tool = base->currentTool.load();
        // The panel's two sliders, tolerance first.
        std::vector<KtObject*> sliders;
        std::function<void(KtObject*, int)> collect = [&](KtObject* group, int depth) {
            if (!group || depth > 20 || !HasGroupPart(group))
                return;
            for (KtObject* member : Members(group)) {
                if (OutermostObject(member)->cls == FindClass("CompactSlider"))
                    sliders.push_back(member);
                else
                    collect(member, depth + 1);
            }
        };
        collect(base->toolOptionsHolder, 0);
        HostWindow* optionsWin = sliders.size() == 2 ? OpenHostWindowOf(sliders[0], 3000) : nullptr;
        if (!optionsWin)
            return XCloseDisplay(display), Fail("the fill tool's panel shows no two sliders");
        WaitFor([&] { return BoxOf(sliders[0])->width > 0 && BoxOf(sliders[1])->width > 0; }, 3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto value = [](KtObject* obj, uint32_t getter) { return int(intptr_t(DoMethod(obj, getter))); };
        for (const Case& c : cases) {
            Seen s;
            s.name = c.name;
            if (c.toleranceUp)
                pointer.DragCompactSliderUp(optionsWin, sliders[0], c.toleranceUp);
            if (c.softnessUp)
                pointer.DragCompactSliderUp(optionsWin, sliders[1], c.softnessUp);
            s.sliderTolerance = value(sliders[0], Kt_GetValue);
            s.sliderSoftness = value(sliders[1], Kt_GetValue);
            s.tolerance = value(tool, Kt_GetFloodFillTolerance);
            s.softness = value(tool, Kt_GetFloodFillSoftness);
            ed.Click(0, kRow);
            WaitFor([&] { return ed.Coverage(0, kRow) > 0; }, 3000);
            ed.Settle(300);
            for (int x = 0; x < kRampWidth / 4 + 2; x++) {
                s.filled.push_back(ed.Coverage(x, kRow));
                s.expected.push_back(RampFill(x, s.sliderTolerance, s.sliderSoftness));
            }
            pointer.ClickOn(main, undoButton);
            s.undone = WaitFor([&] { return ed.Coverage(0, kRow) == 0 && ed.Coverage(0, 0) == 0; }, 3000);
            ed.Settle(200);
            seen.push_back(s);
        }
        ChooseTool(pointer, main, "DrawTool");
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    ASSERT_EQ(seen.size(), cases.size());
    EXPECT_EQ(seen[0].sliderTolerance, 25);
    EXPECT_EQ(seen[0].sliderSoftness, 30);
    // At 25 and 30: columns 0 to 4 (distances 0 to 16) full, then 160 and 32.
    EXPECT_EQ(std::vector<int>(seen[0].filled.begin(), seen[0].filled.begin() + 8),
              (std::vector<int>{255, 255, 255, 255, 255, 160, 32, 0}));
    EXPECT_GT(seen[1].sliderTolerance, seen[0].sliderTolerance + 10) << "the tolerance slider did not move";
    EXPECT_GT(seen[2].sliderSoftness, seen[1].sliderSoftness + 20) << "the softness slider did not move";
    for (const Seen& s : seen) {
        EXPECT_EQ(s.tolerance, s.sliderTolerance) << s.name << ": the tool holds another tolerance than its slider";
        EXPECT_EQ(s.softness, s.sliderSoftness) << s.name << ": the tool holds another softness than its slider";
        EXPECT_EQ(s.filled, s.expected) << s.name << " (tolerance " << s.sliderTolerance << ", softness "
                                        << s.sliderSoftness << ")";
        EXPECT_TRUE(s.undone) << s.name << ": undo left the fill";
    }
}

// The position tool's target rows as a person uses them on a layer that
// has a source picture: the source row makes the drag move the source
// picture and leave the layer, reset puts the chosen picture back at 0, 0,
// the layer row moves the layer again, and the row for source and alpha
// together moves the source; the X and Y fields show the chosen one's
// place each time.
TEST_F(EditingToolsWalk, ThePositionToolsRowsChooseWhatTheDragMovesAndResetPutsItBack)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = scratch.file("halves.ppm"), other = scratch.file("other.ppm");
    ASSERT_TRUE(WriteNetpbm(picture, MakeHalves()));
    ASSERT_TRUE(WriteNetpbm(other, MakeRamp(kWidth, kHeight)));
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    WalkFaults seen;
    auto expect = [&](bool ok, const std::string& what) { seen.expect(ok, what); };
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        auto* source = KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, other.c_str()));
        const OpenedPicture opened = OpenInView(picture);
        if (!source || !opened.window)
            return Fail("the pictures did not open");
        ImageInstance* document = opened.document;
        ImageInstance* layer = nullptr;
        if (LockImage(document, ImageLockRead)) {
            layer = document->currentLayer;
            UnlockImage(document, ImageLockRead);
        }
        if (!layer)
            return Fail("the picture has no layer");
        DoMethod(ImageObject(layer), Kt_SetLayerSourceImage, source);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Display* display = XOpenDisplay(nullptr);
        Editor ed{display, &pointer, main, document, opened.view, opened.window};
        if (!ChooseTool(pointer, main, "PositionTool"))
            return XCloseDisplay(display), Fail("the position tool is not on the tool bar");
        const PositionToolParts panel = GetPositionToolParts(base->currentTool.load());
        const std::vector<KtObject*> rows = panel.targetSelector ? Members(panel.targetSelector) : std::vector<KtObject*>{};
        HostWindow* panelWin = panel.xField ? OpenHostWindowOf(panel.xField, 3000) : nullptr;
        if (rows.size() != 4 || !panel.resetButton || !panelWin)
            return XCloseDisplay(display), Fail("the position tool's panel has no four rows and reset button");
        WaitFor([&] { return BoxOf(rows[0])->width > 0; }, 3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The layer's and the source picture's places, read under the
        // document's lock that the tool moves them under.
        struct Places {
            int layerX, layerY, sourceX, sourceY;
        };
        auto places = [&] {
            Places p{};
            if (LockImage(document, ImageLockRead)) {
                p = {layer->layerRect.x, layer->layerRect.y, layer->sourceRect.x, layer->sourceRect.y};
                UnlockImage(document, ImageLockRead);
            }
            return p;
        };
        auto fields = [&] {
            return std::to_string(DoMethod(panel.xField, Kt_GetNumber)) + "," +
                   std::to_string(DoMethod(panel.yField, Kt_GetNumber));
        };
        auto at = [](int x, int y) { return std::to_string(x) + "," + std::to_string(y); };
        auto chooseRow = [&](int row) {
            pointer.ClickOn(panelWin, rows[size_t(row)]);
            WaitFor([&] { return DoMethod(panel.targetSelector, Kt_GetRadioIndex) == KtWord(row); }, 2000);
            ed.Settle(200);
            expect(DoMethod(panel.targetSelector, Kt_GetRadioIndex) == KtWord(row),
                   "row " + std::to_string(row) + " could not be chosen");
        };

        const Places start = places();
        chooseRow(1);
        expect(fields() == at(start.sourceX, start.sourceY), "the source row shows " + fields());
        ed.Drag(40, 40, 52, 47);
        WaitFor([&] { return places().sourceX == start.sourceX + 12; }, 3000);
        Places p = places();
        expect(p.sourceX == start.sourceX + 12 && p.sourceY == start.sourceY + 7,
               "the drag put the source at " + at(p.sourceX, p.sourceY));
        expect(p.layerX == start.layerX && p.layerY == start.layerY, "the drag on the source moved the layer");
        expect(fields() == at(p.sourceX, p.sourceY), "the fields show " + fields() + " after the source's drag");

        pointer.ClickOn(panelWin, panel.resetButton);
        WaitFor([&] { return places().sourceX == 0 && places().sourceY == 0; }, 3000);
        p = places();
        expect(p.sourceX == 0 && p.sourceY == 0, "reset put the source at " + at(p.sourceX, p.sourceY));
        expect(fields() == "0,0", "the fields show " + fields() + " after reset");

        chooseRow(0);
        expect(fields() == at(p.layerX, p.layerY), "the layer row shows " + fields());
        ed.Drag(40, 40, 30, 45);
        WaitFor([&] { return places().layerX == start.layerX - 10; }, 3000);
        p = places();
        expect(p.layerX == start.layerX - 10 && p.layerY == start.layerY + 5,
               "the drag put the layer at " + at(p.layerX, p.layerY));
        expect(p.sourceX == 0 && p.sourceY == 0, "the drag on the layer moved the source");

        chooseRow(3);
        ed.Drag(40, 40, 45, 42);
        WaitFor([&] { return places().sourceX == 5; }, 3000);
        p = places();
        expect(p.sourceX == 5 && p.sourceY == 2, "the source and alpha row put the source at " + at(p.sourceX, p.sourceY));
        expect(p.layerX == start.layerX - 10 && p.layerY == start.layerY + 5,
               "the source and alpha row moved the layer");
        chooseRow(0);
        ChooseTool(pointer, main, "DrawTool");
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(seen.empty()) << seen.all();
}

}  // namespace
