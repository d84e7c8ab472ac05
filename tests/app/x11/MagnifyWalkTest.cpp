// The magnify panel of the tool bar in the running editor, used as a person
// uses it: the main window keeps the whole tool bar within the screen; the
// zoom buttons step the view's zoom, numbers typed into the field zoom it
// (a negative one to the largest zoom, 0 not at all), the zoom menu sets a
// zoom or fits the view, and the field follows the view's zoom each time.
#include <string>
#include <vector>

#include "app/panels/MagnifyPlugin.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Screen.h"
#include "kt/widgets/StringEdit.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/SecondServer.h"
#include "tests/support/XServerLock.h"

#include <X11/keysym.h>

namespace {

constexpr int kWidth = 120, kHeight = 90;

class Keys {
public:
    explicit Keys(Display* display) : display_(display) {}
    void Key(KeySym keysym, bool shift = false)
    {
        const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
        if (shift)
            XTestFakeKeyEvent(display_, shiftCode, True, 0);
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        if (shift)
            XTestFakeKeyEvent(display_, shiftCode, False, 0);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Clicks into the field, clears it and types the text.
    void Type(Pointer& pointer, HostWindow* window, KtObject* field, const std::string& text)
    {
        ActivateWindow(window);   // the view's window had the keyboard
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pointer.ClickOn(window, field);
        Key(XK_End);
        Key(XK_BackSpace, true);
        Key(XK_Delete, true);
        for (char c : text)
            Key(c == '-' ? XK_minus : XK_0 + (c - '0'));
    }

private:
    Display* display_;
};

// What the walk saw after each step.
struct Seen {
    std::string step;
    uint32_t viewZoom;
    std::string field;
};

class MagnifyWalk : public EditorWalk {};

TEST_F(MagnifyWalk, ButtonsFieldAndMenuZoomTheViewAndTheFieldFollows)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picturePath = scratch.file("grey.ppm");
    NetpbmPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.channels = 3;
    picture.pixels.assign(size_t(kWidth) * kHeight * 3, 128);
    ASSERT_TRUE(WriteNetpbm(picturePath, picture));

    int screenWidth = 0, windowLeft = -1, windowWidth = 0, toolBarRight = 0, undoRight = 0, fieldRight = 0;
    bool fieldShown = false, inToolBar = false;
    uint32_t fitZoom = 0;
    // The view's own largest zoom.
    const uint32_t largest = uint32_t(MaxViewMagnification * 100);
    std::vector<Seen> seen;
    RequesterRecorder requesters(1);   // the quit requester is answered Ok

    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        KtObject* panel = ToolButton("MagnifyPlugin");
        const MagnifyPluginParts parts = GetMagnifyPluginParts(panel);
        if (!panel || !parts.field)
            return Fail("no magnify panel in the tool bar");
        inToolBar = true;
        // The whole tool bar lies within the main window, and the window
        // within the screen.
        const auto* host = KtWordPointer<HostScreen>(DoMethod(base->screen, Kt_GetHostScreen));
        screenWidth = host ? host->Width : 0;
        windowLeft = main->LeftEdge;
        windowWidth = main->Width;
        const LayoutBox* tools = BoxOf(RunningToolBar().toolGroup);
        toolBarRight = tools->left + tools->width;
        if (KtObject* undo = RunningToolBar().undoRedoPanel) {
            const LayoutBox* box = BoxOf(undo);
            undoRight = box->left + box->width;
        }
        const LayoutBox* fieldBox = BoxOf(parts.field);
        fieldRight = fieldBox->left + fieldBox->width;
        fieldShown = DoMethod(parts.zoomRow, Kt_IsHidden) == 0;

        const OpenedPicture opened = OpenInView(picturePath);
        if (!opened.window)
            return Fail("the picture did not open in a view");
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return Fail("no display");
        Keys keys(display);
        KtObject* view = &opened.view->header;
        auto zoom = [&] { return uint32_t(DoMethod(view, Kt_GetViewZoom)); };
        auto field = [&] { return StringEditTextOf(parts.field); };
        auto settle = [&] {
            // The field follows on its window's thread.
            WaitFor([&] { return field() == std::to_string(zoom()); }, 3000);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        };
        auto note = [&](const std::string& step) { seen.push_back({step, zoom(), field()}); };
        WaitFor([&] { return zoom() == 100; });
        settle();
        fitZoom = uint32_t(DoMethod(view, Kt_GetFitZoom));
        note("opened");

        pointer.ClickOn(main, parts.zoomIn);
        WaitFor([&] { return zoom() != 100; });
        settle();
        note("zoom in");
        pointer.ClickOn(main, parts.zoomOut);
        WaitFor([&] { return zoom() == 100; });
        settle();
        note("zoom out");

        // Typed numbers: what the field holds before Return, then what the
        // view and the field show after it.
        auto type = [&](const std::string& typed) {
            const uint32_t before = zoom();
            keys.Type(pointer, main, parts.field, typed);
            note("typed " + typed);
            keys.Key(XK_Return);
            WaitFor([&] { return zoom() != before; }, typed == "0" ? 800 : 3000);
            if (typed != "0")
                settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            note("after " + typed);
        };
        type("-1");
        type("0");
        pointer.ClickOn(main, parts.zoomOut);
        WaitFor([&] { return zoom() != largest; });
        settle();
        note("zoom out");
        type("20000");

        // The zoom menu: 200 %, then the fit entry.
        auto choose = [&](const char* text) {
            const LayoutBox* face = BoxOf(parts.popUp);
            pointer.MoveTo(main, face->left + face->width / 2, face->top + face->height / 2, 100);
            pointer.Button(true);
            KtObject* item = nullptr;
            DoMethod(parts.popUp, Kt_SetPopObject, 1);
            for (KtObject* m = KtWordObject(DoMethod(parts.popUp, Kt_GetFirstGroupObject)); m;
                 m = KtWordObject(DoMethod(parts.popUp, Kt_GetNextGroupObject, m))) {
                if (item || m->cls != FindClass("MenuItem"))
                    continue;
                const char* itemText = KtWordPointer<const char>(DoMethod(m, Kt_GetMenuItemText));
                if (itemText && std::string(itemText) == text)
                    item = m;
            }
            DoMethod(parts.popUp, Kt_SetPopObject, 0);
            HostWindow* popWin = item ? OpenWindowOf(item, 3000) : nullptr;
            if (!popWin) {
                pointer.Button(false);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const LayoutBox* box = BoxOf(item);
            pointer.MoveTo(popWin, box->left + box->width / 2, box->top + box->height / 2, 100);
            pointer.MoveTo(popWin, box->left + box->width / 2 + 1, box->top + box->height / 2, 100);
            pointer.Button(false);
            return true;
        };
        if (!choose("200%"))
            return Fail("the zoom menu did not open with 200%");
        WaitFor([&] { return zoom() == 200; });
        settle();
        note("menu 200%");
        if (!choose(CatalogueString(catalogue::kFitToScreen)))
            return Fail("the zoom menu has no fit entry");
        WaitFor([&] { return zoom() == fitZoom; });
        settle();
        note("menu fit");
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    ASSERT_TRUE(inToolBar);

    // The tool bar, the magnify panel's field included, fits the window,
    // and the window the screen.
    EXPECT_GE(screenWidth, MagnifyNarrowScreenWidth);
    EXPECT_TRUE(fieldShown) << "a screen " << screenWidth << " wide shows the field";
    EXPECT_GE(windowLeft, 0);
    EXPECT_LE(windowLeft + windowWidth, screenWidth);
    EXPECT_LE(toolBarRight, windowWidth);
    EXPECT_LE(undoRight, windowWidth);
    EXPECT_LE(fieldRight, windowWidth);

    const std::vector<Seen> expected = {
        {"opened", 100, "100"},
        {"zoom in", uint32_t(NextZoomIn(100)), std::to_string(NextZoomIn(100))},
        {"zoom out", 100, "100"},
        // A negative number is taken unsigned: the largest zoom.
        {"typed -1", 100, "-1"},
        {"after -1", largest, std::to_string(largest)},
        // 0 changes nothing.
        {"typed 0", largest, "0"},
        {"after 0", largest, "0"},
        {"zoom out", uint32_t(NextZoomOut(int32_t(largest))), std::to_string(NextZoomOut(int32_t(largest)))},
        // Typing stops at four characters; the rest is kept to the range,
        // and the view shows at most its own largest zoom.
        {"typed 20000", uint32_t(NextZoomOut(int32_t(largest))), "2000"},
        {"after 20000", largest, std::to_string(largest)},
        {"menu 200%", 200, "200"},
        {"menu fit", fitZoom, std::to_string(fitZoom)},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(seen[i].viewZoom, expected[i].viewZoom) << expected[i].step;
        EXPECT_EQ(seen[i].field, expected[i].field) << expected[i].step;
    }
}

// On a screen narrower than 800 pixels the tool bar's magnify panel hides
// its field; its buttons and its zoom menu remain.
class MagnifyScreenWalk : public EditorWalk, public testing::WithParamInterface<int> {};

TEST_P(MagnifyScreenWalk, TheFieldShowsFrom800PixelsOfScreenWidth)
{
    const int screenWidth = GetParam();
    if (!InChildServer()) {
        RunOnSecondServer({"-screen", "0", std::to_string(screenWidth) + "x600x24"});
        return;
    }
    int seenWidth = 0;
    KtWord rowHidden = 0, buttonsHidden = 1, menuHidden = 1;
    int buttonsWidth = 0, menuWidth = 0;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer&, HostWindow*) {
        const MagnifyPluginParts parts = GetMagnifyPluginParts(ToolButton("MagnifyPlugin"));
        if (!parts.field)
            return Fail("no magnify panel in the tool bar");
        const auto* host = KtWordPointer<HostScreen>(DoMethod(GetImageLibBase()->screen, Kt_GetHostScreen));
        seenWidth = host ? host->Width : 0;
        rowHidden = DoMethod(parts.zoomRow, Kt_IsHidden);
        buttonsHidden = DoMethod(parts.zoomIn, Kt_IsHidden) + DoMethod(parts.zoomOut, Kt_IsHidden);
        menuHidden = DoMethod(parts.popUp, Kt_IsHidden);
        buttonsWidth = BoxOf(parts.zoomIn)->width + BoxOf(parts.zoomOut)->width;
        menuWidth = BoxOf(parts.popUp)->width;
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(seenWidth, screenWidth);
    EXPECT_EQ(rowHidden != 0, screenWidth < MagnifyNarrowScreenWidth);
    EXPECT_EQ(buttonsHidden, 0u);
    EXPECT_EQ(menuHidden, 0u);
    EXPECT_GT(buttonsWidth, 0);
    EXPECT_GT(menuWidth, 0);
}

INSTANTIATE_TEST_SUITE_P(ScreenWidths, MagnifyScreenWalk, testing::Values(640, 799, 800));

}  // namespace
