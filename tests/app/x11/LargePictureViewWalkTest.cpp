// A photograph larger than the screen, as a person meets it in the running
// editor: opened from a JPEG, it holds the reference decoder's pixels, and
// its view at the zoom that fits shows exactly the pixel that each of its
// rows and columns samples, after opening, after a freehand stroke painted
// with the pointer and after the stroke is undone.
#include <algorithm>
#include <string>
#include <vector>

#include "app/panels/UndoRedoPlugin.h"
#include "image/ImageLock.h"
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

// The view window's pixels against the document's working rows, sampled
// as the view samples them: the number of pixels that differ, or -1 when
// the document cannot be read.
long WrongViewPixels(Display* display, HostWindow* viewWin, ImageViewInstance* view, ImageInstance* document)
{
    if (!LockImage(document, ImageLockRead))
        return -1;
    const int32_t shownWidth = view->displayedWidth, shownHeight = view->displayedHeight;
    const int left = view->box->left, top = view->box->top;
    const int width = std::min<int>(shownWidth, view->box->width);
    const int height = std::min<int>(shownHeight, view->box->height);
    long wrong = -1;
    if (shownWidth > 0 && shownHeight > 0 && width > 0 && height > 0) {
        XImage* image = XGetImage(display, viewWin->XWindow, left, top, unsigned(width), unsigned(height),
                                  AllPlanes, ZPixmap);
        if (image) {
            wrong = 0;
            const uint64_t step = uint64_t(document->width) * 1024 / uint64_t(shownWidth);
            for (int y = 0; y < height; y++) {
                const int sy = std::min<int>(document->height - 1, int(int64_t(y) * document->height / shownHeight));
                for (int x = 0; x < width; x++) {
                    const int sx = int((uint64_t(x) * step) >> 10);
                    const unsigned long expected = static_cast<unsigned long>(document->workR[sy][sx]) << 16 |
                                                   static_cast<unsigned long>(document->workG[sy][sx]) << 8 |
                                                   document->workB[sy][sx];
                    wrong += (image->f.get_pixel(image, x, y) & 0xffffff) != expected;
                }
            }
            image->f.destroy_image(image);
        }
    }
    UnlockImage(document, ImageLockRead);
    return wrong;
}

TEST_F(LargePictureView, OpenedZoomedOutPaintedAndUndoneTheViewShowsTheSampledPixels)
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

        // The working and committed rows are the decoder's pixels.
        long differ = 0;
        if (LockImage(document, ImageLockRead)) {
            expect(document->width == kWidth && document->height == kHeight, "the document has the picture's size");
            for (int y = 0; y < kHeight && document->width == kWidth && document->height == kHeight; y++)
                for (int x = 0; x < kWidth; x++) {
                    const uint8_t* rgb = &reference.pixels[(size_t(y) * kWidth + x) * 3];
                    differ += document->workR[y][x] != rgb[0] || document->workG[y][x] != rgb[1] ||
                              document->workB[y][x] != rgb[2] || document->committedR[y][x] != rgb[0] ||
                              document->committedG[y][x] != rgb[1] || document->committedB[y][x] != rgb[2];
                }
            UnlockImage(document, ImageLockRead);
        }
        expect(differ == 0, "opening gives the decoder's pixels (" + std::to_string(differ) + " differ)");
        expect(view->displayedWidth < kWidth && view->displayedHeight < kHeight,
               "the view opens zoomed out to fit: " + std::to_string(view->displayedWidth));

        auto shown = [&] { return WrongViewPixels(display, viewWin, view, document) == 0; };
        WaitFor(shown);
        expect(shown(), "the opened view shows the sampled pixels (" +
                            std::to_string(WrongViewPixels(display, viewWin, view, document)) + " wrong)");

        UndoRedoPluginParts parts{};
        GetUndoRedoPluginParts(RunningToolBar().undoRedoPanel, &parts);
        if (!ChooseTool(pointer, main, "DrawTool")) {
            XCloseDisplay(display);
            return Fail("the freehand tool could not be chosen");
        }
        const int left = view->box->left, top = view->box->top;
        auto stroked = [&] {
            if (!LockImage(document, ImageLockRead))
                return false;
            ImageInstance* layer = document->currentLayer;
            bool painted = false;
            const int row = 200 * kHeight / std::max(1, int(view->displayedHeight));
            if (layer && layer->workGrey && row < layer->height)
                for (int x = 0; x < layer->width && !painted; x++)
                    painted = layer->workGrey[row][x] > 0;
            UnlockImage(document, ImageLockRead);
            return painted;
        };
        pointer.DragAcross(viewWin, left + 60, left + 300, top + 200);
        WaitFor(stroked);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        WaitFor(shown);
        expect(shown(), "after the stroke the view shows the sampled pixels (" +
                            std::to_string(WrongViewPixels(display, viewWin, view, document)) + " wrong)");

        if (parts.undoButton) {
            pointer.ClickOn(main, parts.undoButton);
            WaitFor([&] { return !stroked(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            WaitFor(shown);
            expect(shown(), "after undo the view shows the sampled pixels (" +
                                std::to_string(WrongViewPixels(display, viewWin, view, document)) + " wrong)");
        } else {
            expect(false, "the undo button");
        }
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    std::string all;
    for (const std::string& line : seen)
        all += line + "\n";
    EXPECT_TRUE(seen.empty()) << all;
    for (const RequesterRecorder::Shown& asked : requesters.shown())
        EXPECT_EQ(asked.title.find("Internal Error"), std::string::npos) << asked.title << ": " << asked.text;
}

}  // namespace
