// A photograph larger than the screen, as a person meets it in the running
// editor: opened from a JPEG, it holds the reference decoder's pixels, and
// its view shows exactly the pixel that each of its rows and columns
// samples, at the zoom that fits, zoomed by a drag of the magnify tool and
// panned with the right button.
#include <algorithm>
#include <string>
#include <vector>

#include "image/ImageLock.h"
#include "image/ViewRender.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

// Wider and taller than the 1280 x 1024 screen, odd in both directions.
constexpr int kWidth = 1501, kHeight = 1123;

using LargePictureView = EditorWalk;

// Every pixel differs from its neighbours, so that a row or column sampled
// one off shows.
NetpbmPicture MakeTexture()
{
    NetpbmPicture p;
    p.width = kWidth, p.height = kHeight, p.channels = 3;
    p.pixels.reserve(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            p.pixels.push_back(uint8_t((x * 7 + y * 3) & 0xff));
            p.pixels.push_back(uint8_t((x * 3 + y * 11) & 0xff));
            p.pixels.push_back(uint8_t(((x ^ y) * 5) & 0xff));
        }
    return p;
}

// A view's geometry as it last drew with, read under the window's drawing
// that changes it.
struct Geometry {
    int32_t shownWidth = 0, shownHeight = 0;
    int32_t scrollX = 0, scrollY = 0;
    int32_t visibleWidth = 0, visibleHeight = 0;
    int left = 0, top = 0;   // where the image's pixel (0, 0) would be
};

bool ReadGeometry(ImageViewInstance* view, Geometry* out)
{
    if (!LockRender(&view->header))
        return false;
    out->shownWidth = view->displayedWidth;
    out->shownHeight = view->displayedHeight;
    out->scrollX = view->scrollX;
    out->scrollY = view->scrollY;
    out->visibleWidth = view->visibleWidth;
    out->visibleHeight = view->visibleHeight;
    out->left = view->box->left;
    out->top = view->box->top;
    UnlockRender(&view->header);
    return true;
}

Geometry GeometryOf(ImageViewInstance* view)
{
    Geometry g;
    ReadGeometry(view, &g);
    return g;
}

// The view window's pixels against the document's working rows, sampled
// as the view samples them: the number of pixels that differ, or -1 when
// the document cannot be read.
long WrongViewPixels(Display* display, HostWindow* viewWin, ImageViewInstance* view, ImageInstance* document)
{
    if (!LockImage(document, ImageLockRead))
        return -1;
    long wrong = -1;
    // The window's drawing is held while the pixels are read, so that the
    // view's geometry and its pixels belong together.
    if (LockRender(&view->header)) {
        const Geometry g{view->displayedWidth, view->displayedHeight, view->scrollX, view->scrollY,
                         view->visibleWidth,   view->visibleHeight,   view->box->left, view->box->top};
        ObtainSemaphore(&document->renderSemaphore);
        // The visible part begins the scroll offsets past the box's corner.
        const int left = g.left + g.scrollX, top = g.top + g.scrollY;
        // Only what is on the screen can be read back.
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, viewWin->XWindow, &attributes);
        int rootX = 0, rootY = 0;
        ::Window child;
        XTranslateCoordinates(display, viewWin->XWindow, XDefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
        const int screenWidth = XDisplayWidth(display, XDefaultScreen(display));
        const int screenHeight = XDisplayHeight(display, XDefaultScreen(display));
        const int width = std::min({g.shownWidth - g.scrollX, g.visibleWidth, attributes.width - left,
                                    screenWidth - rootX - left});
        const int height = std::min({g.shownHeight - g.scrollY, g.visibleHeight, attributes.height - top,
                                     screenHeight - rootY - top});
        XImage* image = g.shownWidth > 0 && g.shownHeight > 0 && width > 0 && height > 0 && left >= 0 && top >= 0
                            ? XGetImage(display, viewWin->XWindow, left, top, unsigned(width), unsigned(height),
                                        AllPlanes, ZPixmap)
                            : nullptr;
        if (image) {
            wrong = 0;
            const uint64_t step = uint64_t(document->width) * 1024 / uint64_t(g.shownWidth);
            for (int y = 0; y < height; y++) {
                const int sy = std::min<int>(document->height - 1,
                                             int(int64_t(y + g.scrollY) * document->height / g.shownHeight));
                for (int x = 0; x < width; x++) {
                    const int sx = int((uint64_t(x + g.scrollX) * step) >> 10);
                    const unsigned long expected = static_cast<unsigned long>(document->workR[sy][sx]) << 16 |
                                                   static_cast<unsigned long>(document->workG[sy][sx]) << 8 |
                                                   document->workB[sy][sx];
                    wrong += (image->f.get_pixel(image, x, y) & 0xffffff) != expected;
                }
            }
            image->f.destroy_image(image);
        }
        ReleaseSemaphore(&document->renderSemaphore);
        UnlockRender(&view->header);
    }
    UnlockImage(document, ImageLockRead);
    return wrong;
}

TEST_F(LargePictureView, OpenedZoomedAndPannedTheViewShowsTheSampledPixels)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string ppm = scratch.file("texture.ppm");
    const std::string picture = scratch.file("texture.jpg");
    ASSERT_TRUE(WriteNetpbm(ppm, MakeTexture()));
    ASSERT_EQ(RunCommand("cjpeg -quality 95 " + ppm + " > " + picture), 0);
    const std::string decoded = scratch.file("decoded.ppm");
    ASSERT_EQ(RunCommand("djpeg -pnm " + picture + " > " + decoded), 0);
    NetpbmPicture reference;
    ASSERT_TRUE(ReadNetpbm(decoded, reference));
    ASSERT_EQ(reference.channels, 3u);

    RequesterRecorder requesters(1);   // the quit question is answered Ok
    std::vector<std::string> seen;
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok)
            seen.push_back(what);
    };
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        const OpenedPicture opened = OpenInView(picture);
        ImageInstance* document = opened.document;
        ImageViewInstance* view = opened.view;
        HostWindow* viewWin = opened.window;
        if (!viewWin)
            return Fail("the picture did not open in a view");
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return Fail("no second connection");

        // The working and committed rows against the decoder's pixels: the
        // number of pixels that differ.
        auto differing = [&] {
            long differ = -1;
            if (!LockImage(document, ImageLockRead))
                return differ;
            ObtainSemaphore(&document->renderSemaphore);
            if (document->width == kWidth && document->height == kHeight) {
                differ = 0;
                for (int y = 0; y < kHeight; y++)
                    for (int x = 0; x < kWidth; x++) {
                        const uint8_t* rgb = &reference.pixels[(size_t(y) * kWidth + x) * 3];
                        differ += document->workR[y][x] != rgb[0] || document->workG[y][x] != rgb[1] ||
                                  document->workB[y][x] != rgb[2] ||
                                  document->committedR[y][x] != rgb[0] || document->committedG[y][x] != rgb[1] ||
                                  document->committedB[y][x] != rgb[2];
                    }
            }
            ReleaseSemaphore(&document->renderSemaphore);
            UnlockImage(document, ImageLockRead);
            return differ;
        };
        const long differ = differing();
        expect(differ == 0, "opening gives the decoder's pixels, working and committed (" + std::to_string(differ) +
                                " differ)");
        const Geometry opening = GeometryOf(view);
        expect(opening.shownWidth < kWidth && opening.shownHeight < kHeight,
               "the view opens zoomed out to fit: " + std::to_string(opening.shownWidth));

        auto shown = [&] { return WrongViewPixels(display, viewWin, view, document) == 0; };
        WaitFor(shown);
        expect(shown(), "the opened view shows the sampled pixels (" +
                            std::to_string(WrongViewPixels(display, viewWin, view, document)) + " wrong)");

        // A person at the magnify tool: right and down grows the view, and
        // the right button pans it.
        auto drag = [&](int x0, int y0, int x1, int y1, int button) {
            const Geometry g = GeometryOf(view);
            const int left = g.left + g.scrollX, top = g.top + g.scrollY;
            pointer.MoveTo(viewWin, left + x0, top + y0, 100);
            XTestFakeButtonEvent(display, unsigned(button), True, 0);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) / 2;
            for (int i = 1; i <= steps; i++)
                pointer.MoveTo(viewWin, left + x0 + (x1 - x0) * i / steps, top + y0 + (y1 - y0) * i / steps, 20);
            pointer.MoveTo(viewWin, left + x1, top + y1, 150);
            XTestFakeButtonEvent(display, unsigned(button), False, 0);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
        if (!ChooseTool(pointer, main, "MagnifyTool")) {
            XCloseDisplay(display);
            return Fail("the magnify tool could not be chosen");
        }
        const int32_t fitted = opening.shownWidth;
        drag(200, 200, 253, 231, 1);
        WaitFor([&] { return GeometryOf(view).shownWidth != fitted; });
        expect(GeometryOf(view).shownWidth > fitted, "the drag zooms in: " + std::to_string(GeometryOf(view).shownWidth));
        WaitFor(shown);
        expect(shown(), "zoomed in, the view shows the sampled pixels (" +
                            std::to_string(WrongViewPixels(display, viewWin, view, document)) + " wrong)");
        const int32_t scrollX = int32_t(intptr_t(DoMethod(view->virtualGroup, Kt_GetScrollX)));
        drag(300, 300, 263, 277, 3);
        WaitFor([&] { return int32_t(intptr_t(DoMethod(view->virtualGroup, Kt_GetScrollX))) != scrollX; });
        expect(int32_t(intptr_t(DoMethod(view->virtualGroup, Kt_GetScrollX))) == scrollX + 37,
               "the right-button drag pans the view by the pointer's way");
        WaitFor(shown);
        expect(shown(), "panned, the view shows the sampled pixels (" +
                            std::to_string(WrongViewPixels(display, viewWin, view, document)) + " wrong)");
        ChooseTool(pointer, main, "DrawTool");
        XCloseDisplay(display);
        // A view this large is drawn in full bands, which helper threads
        // convert beside the drawing one where the machine has the cores.
        if (std::thread::hardware_concurrency() > 1)
            expect(ViewHelperCount() > 0, "the view's full bands are converted by helper threads");
    });
    EXPECT_EQ(status, 0);
    // Closing the editor joins them.
    EXPECT_EQ(ViewHelperCount(), 0);
    ASSERT_EQ(Failure(), "");
    std::string all;
    for (const std::string& line : seen)
        all += line + "\n";
    EXPECT_TRUE(seen.empty()) << all;
    // An internal-error requester fails the walk in the fixture's tear-down.
}

}  // namespace
