// A person's first road through the editor, run in the test process: a JPEG
// is opened into a view window, the freehand tool is picked from the tool
// bar, a stroke is painted with the pointer, Save is pressed, and closing the
// main window quits. The saved file holds the stroke and nothing else.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "image/HubMethods.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 200, kHeight = 150;
// The stroke: a horizontal line across the middle of the picture.
constexpr int kStrokeY = 75, kStrokeFrom = 40, kStrokeTo = 160;

using FirstRoad = EditorWalk;

TEST_F(FirstRoad, OpenPaintAStrokeSaveAndQuit)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string ppm = scratch.file("original.ppm");
    const std::string picture = scratch.file("picture.jpg");
    ASSERT_TRUE(WriteNetpbm(ppm, MakeSmoothPicture(kWidth, kHeight)));
    ASSERT_EQ(RunCommand("cjpeg -quality 95 " + ppm + " > " + picture), 0);
    const std::string originalDecoded = scratch.file("original-decoded.ppm");
    ASSERT_EQ(RunCommand("djpeg -pnm " + picture + " > " + originalDecoded), 0);
    NetpbmPicture original;
    ASSERT_TRUE(ReadNetpbm(originalDecoded, original));

    bool freehandChosen = false, written = false;
    RequesterRecorder requesters(1);   // the quit requester is answered Ok
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        // There is no file requester: open through the hub as Open would.
        auto* document =
            KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, picture.c_str()));
        ImageViewInstance* view = FirstViewOf(document);
        HostWindow* viewWin = nullptr;
        if (view && WaitFor([&] { return view->window != nullptr; }))
            viewWin = OpenWindowOf(view->window);
        if (!viewWin)
            return Fail(!document ? "the picture did not open"
                        : !view   ? "the document has no view"
                                  : "the document's view window did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));

        // Another tool first, so that choosing freehand is seen to happen.
        if (!ChooseTool(pointer, main, "LineTool"))
            return Fail("the line tool could not be chosen");
        freehandChosen = ChooseTool(pointer, main, "DrawTool");

        const int left = view->box->left, top = view->box->top;
        pointer.DragAcross(viewWin, left + kStrokeFrom, left + kStrokeTo, top + kStrokeY);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        const auto before = fs::last_write_time(picture);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pointer.ClickOn(main, RunningToolBar().saveButton);
        written = WaitFor([&] { return fs::last_write_time(picture) != before; }, 8000);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    // Nothing but the quit question was asked on the way.
    std::string asked;
    for (const RequesterRecorder::Shown& shown : requesters.shown())
        asked += shown.title + ": " + shown.text + "\n";
    EXPECT_EQ(requesters.count(), 1u) << asked;
    EXPECT_TRUE(freehandChosen) << "clicking the freehand button did not choose the tool";
    ASSERT_TRUE(written) << "pressing Save did not write the file";

    const std::string savedDecoded = scratch.file("saved-decoded.ppm");
    ASSERT_EQ(RunCommand("djpeg -pnm " + picture + " > " + savedDecoded), 0);
    NetpbmPicture saved;
    ASSERT_TRUE(ReadNetpbm(savedDecoded, saved));
    ASSERT_EQ(saved.width, original.width);
    ASSERT_EQ(saved.height, original.height);
    ASSERT_EQ(saved.channels, original.channels);

    auto difference = [&](int x, int y) {
        int most = 0;
        for (uint32_t c = 0; c < original.channels; ++c) {
            const size_t at = (size_t(y) * original.width + x) * original.channels + c;
            most = std::max(most, std::abs(int(saved.pixels[at]) - int(original.pixels[at])));
        }
        return most;
    };
    int changedOnStroke = 0, samples = 0;
    for (int x = kStrokeFrom + 5; x <= kStrokeTo - 5; x += 5, ++samples)
        changedOnStroke += difference(x, kStrokeY) > 40;
    EXPECT_GE(changedOnStroke, samples - 1) << "the stroke is not in the saved file";
    int farOff = 0, worst = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool nearStroke = std::abs(y - kStrokeY) <= 20 && x >= kStrokeFrom - 20 && x <= kStrokeTo + 20;
            if (nearStroke)
                continue;
            const int d = difference(x, y);
            worst = std::max(worst, d);
            farOff += d > 12;
        }
    EXPECT_EQ(farOff, 0) << "pixels away from the stroke changed; the largest change is " << worst;
}

}  // namespace
