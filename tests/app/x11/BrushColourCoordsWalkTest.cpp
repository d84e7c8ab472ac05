// The brush, colour and coordinates panels in the running editor, used as a
// person uses them: beside the editor a window holds the three panels; a
// preset is chosen from the brush pop-up, the size slider is dragged, the
// colour map is clicked and the colour picker picks, and the strokes read
// back from the view show each change; the coordinates panel follows the
// pointer and a line drag.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/panels/ColourChooserPlugin.h"
#include "app/panels/CoordsPlugin.h"
#include "app/panels/PixelInfoPlugin.h"
#include "app/panels/MediaPlugin.h"
#include "app/panels/PluginContainerWindow.h"
#include "edit/media/RootMedia.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageLock.h"
#include "kt/widgets/ColourBox.h"
#include "kt/widgets/ColourEdit.h"
#include "kt/widgets/ValueAttributes.h"
#include "kt/widgets/Window.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

constexpr int kWidth = 200, kHeight = 300;
constexpr int kStrokeFrom = 40, kStrokeTo = 160, kProbeX = 100;

struct Rgb {
    int r, g, b;
};

Rgb PixelOf(unsigned long pixel)
{
    return {int(pixel >> 16 & 0xff), int(pixel >> 8 & 0xff), int(pixel & 0xff)};
}

int DistanceFromWhite(const Rgb& c)
{
    return (255 - c.r) + (255 - c.g) + (255 - c.b);
}

KtObject* Member(KtObject* group, int index)
{
    KtObject* member = KtWordObject(DoMethod(group, Kt_GetFirstGroupObject));
    while (member && index-- > 0)
        member = KtWordObject(DoMethod(group, Kt_GetNextGroupObject, member));
    return member;
}

// The entry of the brush list named after a preset.
KtObject* ListEntry(KtObject* list, const char* name)
{
    for (KtObject* entry = KtWordObject(DoMethod(list, Kt_GetFirstGroupObject)); entry;
         entry = KtWordObject(DoMethod(list, Kt_GetNextGroupObject, entry))) {
        const char* entryName = KtWordPointer<const char>(DoMethod(entry, Kt_GetObjectName));
        if (entryName && std::string(entryName) == name)
            return entry;
    }
    return nullptr;
}

// What a stroke across the picture left in the probe column.
struct StrokeSeen {
    int width = 0;      // rows that differ from white
    int darkest = 0;    // the largest distance from white
    int fringe = 0;     // rows painted only in part
    Rgb centre{255, 255, 255};
};

class BrushColourCoordsWalk : public EditorWalk {};

TEST_F(BrushColourCoordsWalk, PresetsSizeColourAndCoordinatesShowInTheStrokes)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picturePath = scratch.file("white.ppm");
    NetpbmPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.channels = 3;
    picture.pixels.assign(size_t(kWidth) * kHeight * 3, 255);
    // A red block in the bottom-left corner, for the inspection panel.
    for (int y = kHeight - 20; y < kHeight; y++)
        for (int x = 0; x < 20; x++) {
            picture.pixels[(size_t(y) * kWidth + x) * 3 + 1] = 0;
            picture.pixels[(size_t(y) * kWidth + x) * 3 + 2] = 0;
        }
    ASSERT_TRUE(WriteNetpbm(picturePath, picture));

    StrokeSeen first, hard, soft;
    uint32_t hardPressure = 0, softPressure = 0, clampedSize = 0, clampedPressure = 0;
    int32_t sizeAfterDrag = 0;
    uint32_t mapColour = 0, strokeColour = 0, pickedSwatch = 0, pickedGlobal = 0;
    Rgb pickedPixel{};
    std::string coordsOver, coordsDragStart, coordsDragMove, coordsAfterDrag;
    uint32_t relativeDuring = 1, relativeAfter = 1;
    std::string inspectedOverRed, inspectedOverWhite;
    uint32_t inspectedSwatch = 0;
    RequesterRecorder requesters(1);   // the quit requester is answered Ok

    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        // A preset whose numbers are out of range, written where the
        // editor reads its presets.
        {
            std::ofstream out(Directory() / "Data/Media/Presets/Broken.KtStr");
            out << "RootMedia\n{\n\tKt_SetMediaSize,\t\t0,\n\tKt_SetMediaPressure,\t\t999,\n}\n";
        }
        KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Brush", Kt_SetWindowX, 960, Kt_SetWindowY, 10,
                                     Kt_SetWindowW, 300, Kt_SetWindowH, 1000, TAG_DONE);
        KtObject* column = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE);
        KtObject* media = NewObject("MediaPlugin", TAG_DONE);
        KtObject* colour = NewObject("ColourChooserPlugin", TAG_DONE);
        KtObject* coords = NewObject("CoordsPlugin", TAG_DONE);
        KtObject* inspection = NewObject("InspectionPlugin", TAG_DONE);
        if (!window || !column || !media || !colour || !coords || !inspection) {
            for (KtObject* made : {window, column, media, colour, coords, inspection})
                DisposeObject(made);
            return Fail("the panels could not be made");
        }
        DoMethod(column, Kt_AddTail, media);
        DoMethod(column, Kt_AddTail, coords);
        DoMethod(column, Kt_AddTail, inspection);
        DoMethod(column, Kt_AddTail, colour);
        DoMethod(window, Kt_AddTail, column);
        DoMethod(base->screen, Kt_AddTail, window);
        DoMethod(window, Kt_Start);
        HostWindow* panelWin = OpenWindowOf(window);
        const MediaPluginParts parts = GetMediaPluginParts(media);
        KtObject* edit = GetColourChooserEdit(colour);
        Display* display = XOpenDisplay(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (!panelWin || !parts.list || !edit || !display)
            return Fail("the panel window did not open with the brush list");

        auto* document =
            KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, picturePath.c_str()));
        ImageViewInstance* view = FirstViewOf(document);
        HostWindow* viewWin = nullptr;
        if (view && WaitFor([&] { return view->window != nullptr; }))
            viewWin = OpenWindowOf(view->window);
        // The layer paints once its mode has been made.
        auto layerReady = [&] {
            ImageInstance* active = LockActiveImage(ImageLockRead);
            const bool ready = active == document && document->paintTarget &&
                               std::string(document->paintTarget->pendingModeName) == "Paint";
            if (active)
                UnlockImage(active, ImageLockRead);
            return ready;
        };
        if (!viewWin || !WaitFor(layerReady))
            return Fail("the picture did not open in a view");
        const int left = view->box->left, top = view->box->top;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // The freehand tool is chosen at start (a second click would step
        // it on to its filled form).
        if (ClassOfCurrentTool() != "DrawTool")
            return Fail("the freehand tool is not the current tool");

        // Strokes lie far enough apart that each probe sees only its own.
        auto stroke = [&](int y, int reach) {
            pointer.DragAcross(viewWin, left + kStrokeFrom, left + kStrokeTo, top + y);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            StrokeSeen seen;
            for (int dy = -reach; dy <= reach; dy++) {
                const Rgb c = PixelOf(WindowPixel(display, viewWin, left + kProbeX, top + y + dy));
                const int distance = DistanceFromWhite(c);
                if (distance > 24)
                    seen.width++;
                if (distance > 24 && distance < 200)
                    seen.fringe++;
                seen.darkest = std::max(seen.darkest, distance);
                if (dy == 0)
                    seen.centre = c;
            }
            return seen;
        };
        auto choosePreset = [&](const char* name) {
            KtObject* entry = ListEntry(parts.list, name);
            if (!entry)
                return false;
            const LayoutBox* face = BoxOf(parts.popUp);
            pointer.MoveTo(panelWin, face->left + face->width / 2, face->top + face->height / 2, 100);
            pointer.Button(true);
            HostWindow* popWin = OpenWindowOf(entry, 3000);
            if (!popWin) {
                pointer.Button(false);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const LayoutBox* box = BoxOf(entry);
            pointer.MoveTo(popWin, box->left + box->width / 2, box->top + box->height / 2, 100);
            pointer.MoveTo(popWin, box->left + box->width / 2 + 1, box->top + box->height / 2, 100);
            pointer.Button(false);
            return WaitFor([&] { return CurrentMediaName() == name; });
        };
        auto sliderValue = [](KtObject* slider) { return uint32_t(DoMethod(slider, Kt_GetValue)); };

        // The brush: the starting brush, a hard preset, a soft one.
        first = stroke(20, 15);
        if (!choosePreset("Round40"))
            return Fail("choosing Round40 from the pop-up did nothing");
        WaitFor([&] { return sliderValue(parts.pressure) == 255; });
        hardPressure = sliderValue(parts.pressure);
        hard = stroke(70, 30);
        if (!choosePreset("Soft60"))
            return Fail("choosing Soft60 from the pop-up did nothing");
        WaitFor([&] { return sliderValue(parts.pressure) == 40; });
        softPressure = sliderValue(parts.pressure);
        soft = stroke(150, 38);

        // The size slider, dragged down from the preset's 60; the size is
        // applied on release.
        {
            const LayoutBox* box = BoxOf(Member(parts.size->super, 1));
            const int sx = box->left + box->width / 2, sy = box->top + box->height / 2;
            pointer.MoveTo(panelWin, sx, sy, 100);
            pointer.Button(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            for (int down = 1; down <= 50; down++)
                pointer.MoveTo(panelWin, sx, sy + down, 10);
            pointer.Button(false);
            WaitFor([&] { return DoMethod(base->currentMedia, Kt_GetMediaSize) != 60; });
            sizeAfterDrag = int32_t(intptr_t(DoMethod(base->currentMedia, Kt_GetMediaSize)));
            if (!choosePreset("Round15") || !choosePreset("Round40"))
                return Fail("switching presets did nothing");
        }

        // A preset with numbers out of range is kept to the sliders' ranges.
        DoMethod(base->globalImage, Kt_SetGlobalImageMediaName, "Broken");
        if (CurrentMediaName() == "Broken") {
            clampedSize = uint32_t(DoMethod(base->currentMedia, Kt_GetMediaSize));
            clampedPressure = uint32_t(DoMethod(base->currentMedia, Kt_GetMediaPressure));
        }
        if (!choosePreset("Round15"))
            return Fail("choosing Round15 did nothing");

        // The colour map: a click sets the global colour that the next
        // stroke paints.
        {
            KtObject* map = ColourEditMap(edit, 0);
            const LayoutBox* box = BoxOf(map);
            const uint32_t before = uint32_t(DoMethod(base->globalImage, Kt_GetGlobalColourRGB));
            pointer.MoveTo(panelWin, box->left + box->width / 5, box->top + box->height / 3, 100);
            pointer.Button(true);
            pointer.Button(false);
            WaitFor([&] { return uint32_t(DoMethod(base->globalImage, Kt_GetGlobalColourRGB)) != before; });
            mapColour = uint32_t(DoMethod(base->globalImage, Kt_GetGlobalColourRGB));
            const StrokeSeen painted = stroke(240, 0);
            strokeColour = uint32_t(painted.centre.r) | uint32_t(painted.centre.g) << 8 |
                           uint32_t(painted.centre.b) << 16;
        }
        // The colour picker on the first stroke: the pick shows in the panel.
        if (!ChooseTool(pointer, main, "ColourPickerTool"))
            return Fail("no colour picker");
        pickedPixel = PixelOf(WindowPixel(display, viewWin, left + kProbeX, top + 70));
        pointer.MoveTo(viewWin, left + kProbeX, top + 70, 100);
        pointer.Button(true);
        pointer.Button(false);
        KtObject* swatch = ColourEditSwatch(edit);
        auto swatchColour = [&] {
            return uint32_t(DoMethod(swatch, Kt_GetSwatchRed)) | uint32_t(DoMethod(swatch, Kt_GetSwatchGreen)) << 8 |
                   uint32_t(DoMethod(swatch, Kt_GetSwatchBlue)) << 16;
        };
        WaitFor([&] { return swatchColour() != mapColour; });
        pickedSwatch = swatchColour();
        pickedGlobal = uint32_t(DoMethod(base->globalImage, Kt_GetGlobalColourRGB));

        // Coordinates: the pointer over the picture, then a line drag.
        pointer.MoveTo(viewWin, left + 30, top + 40, 200);
        WaitFor([&] { return std::string(GetCoordsText(coords)) == "(30,40)"; });
        coordsOver = GetCoordsText(coords);
        if (!ChooseTool(pointer, main, "LineTool"))
            return Fail("no line tool");
        pointer.MoveTo(viewWin, left + 20, top + 20, 200);
        pointer.Button(true);
        WaitFor([&] { return DoMethod(coords, Kt_GetRelativeCoords) == 1; });
        coordsDragStart = GetCoordsText(coords);
        for (int step = 1; step <= 10; step++)
            pointer.MoveTo(viewWin, left + 20 + 3 * step, top + 20 + step, 20);
        WaitFor([&] { return std::string(GetCoordsText(coords)) == "(30,10)"; });
        coordsDragMove = GetCoordsText(coords);
        relativeDuring = uint32_t(DoMethod(coords, Kt_GetRelativeCoords));
        pointer.Button(false);
        WaitFor([&] { return DoMethod(coords, Kt_GetRelativeCoords) == 0; });
        relativeAfter = uint32_t(DoMethod(coords, Kt_GetRelativeCoords));
        coordsAfterDrag = GetCoordsText(coords);

        // The inspection panel over the red block and then over white.
        pointer.MoveTo(viewWin, left + 10, top + kHeight - 10, 200);
        WaitFor([&] { return std::string(GetInspectionParts(inspection).html) == "#FF0000"; });
        inspectedOverRed = GetInspectionParts(inspection).html;
        {
            KtObject* box = GetInspectionParts(inspection).swatch;
            inspectedSwatch = uint32_t(DoMethod(box, Kt_GetSwatchRed)) |
                              uint32_t(DoMethod(box, Kt_GetSwatchGreen)) << 8 |
                              uint32_t(DoMethod(box, Kt_GetSwatchBlue)) << 16;
        }
        pointer.MoveTo(viewWin, left + 180, top + kHeight - 10, 200);
        WaitFor([&] { return std::string(GetInspectionParts(inspection).html) == "#FFFFFF"; });
        inspectedOverWhite = GetInspectionParts(inspection).html;

        DoMethod(base->screen, Kt_Remove, window);
        DisposeObject(window);
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");

    // The presets set the pressure slider; a bigger brush paints a wider
    // stroke, the soft one a paler one.
    EXPECT_EQ(hardPressure, 255u);
    EXPECT_EQ(softPressure, 40u);
    EXPECT_GT(hard.width, first.width + 10) << "starting brush " << first.width << ", Round40 " << hard.width;
    EXPECT_GT(soft.fringe, hard.fringe + 4) << "Round40 " << hard.fringe << ", Soft60 " << soft.fringe;
    // 50 pixels down from 60: the size follows the slider once it is let go.
    EXPECT_GE(sizeAfterDrag, 1);
    EXPECT_LE(sizeAfterDrag, 30);
    EXPECT_EQ(clampedSize, 1u);
    EXPECT_EQ(clampedPressure, 255u);

    // The map's colour is the colour of the next stroke.
    EXPECT_NE(mapColour, 0x64b1ffu);
    EXPECT_NEAR(int(strokeColour & 0xff), int(mapColour & 0xff), 3);
    EXPECT_NEAR(int(strokeColour >> 8 & 0xff), int(mapColour >> 8 & 0xff), 3);
    EXPECT_NEAR(int(strokeColour >> 16 & 0xff), int(mapColour >> 16 & 0xff), 3);
    // The pick shows in the panel's swatch and becomes the global colour.
    EXPECT_EQ(pickedSwatch, pickedGlobal);
    EXPECT_NEAR(int(pickedSwatch & 0xff), pickedPixel.r, 3);
    EXPECT_NEAR(int(pickedSwatch >> 8 & 0xff), pickedPixel.g, 3);
    EXPECT_NEAR(int(pickedSwatch >> 16 & 0xff), pickedPixel.b, 3);

    EXPECT_EQ(coordsOver, "(30,40)");
    EXPECT_EQ(coordsDragStart, "(0,0)");
    EXPECT_EQ(coordsDragMove, "(30,10)");
    EXPECT_EQ(relativeDuring, 1u);
    EXPECT_EQ(relativeAfter, 0u);
    EXPECT_EQ(coordsAfterDrag, "(20,20)");

    EXPECT_EQ(inspectedOverRed, "#FF0000");
    EXPECT_EQ(inspectedSwatch, 0x0000ffu);
    EXPECT_EQ(inspectedOverWhite, "#FFFFFF");
}

// The brush panel's transparency slider on the layout's own panel, reached
// by its tab: dragged up, the current layer fades towards the picture
// beneath by the percentage it shows; a new layer shows 0 again and going
// back to the first layer shows its transparency once more.
TEST_F(BrushColourCoordsWalk, TheTransparencySliderFadesTheCurrentLayerAndFollowsTheLayerChosen)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picturePath = scratch.file("white.ppm");
    NetpbmPicture white;
    white.width = kWidth, white.height = kHeight / 3, white.channels = 3;
    white.pixels.assign(size_t(white.width * white.height * 3), 255);
    ASSERT_TRUE(WriteNetpbm(picturePath, white));
    RequesterRecorder requesters(1);   // the quit requester is answered Ok
    WalkFaults seen;
    auto expect = [&](bool ok, const std::string& what) { seen.expect(ok, what); };
    constexpr int kRow = 50;
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        // The layout's brush panel and its tab.
        KtObject* media = nullptr;
        PluginTabParts tab{};
        for (KtObject* container : PluginContainersIn(GetPanelWindowColumn(base->firstPanelWindow)))
            for (uint32_t i = 0; !media && GetPluginTab(container, i, &tab); i++) {
                KtObject* panel = KtWordObject(DoMethod(tab.page, Kt_GetFirstGroupObject));
                if (panel && OutermostObject(panel)->cls == FindClass("MediaPlugin"))
                    media = panel;
            }
        if (!media)
            return Fail("the layout holds no brush panel");
        const MediaPluginParts parts = GetMediaPluginParts(media);
        const OpenedPicture opened = OpenInView(picturePath);
        if (!opened.window || !parts.transparency)
            return Fail("the picture did not open in a view");
        ImageInstance* document = opened.document;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        HostWindow* panelWin = OpenHostWindowOf(tab.label, 3000);
        if (!panelWin)
            return Fail("the panel window is not open");
        pointer.ClickOn(panelWin, tab.label);
        if (!WaitFor([&] { return ShownPage(media) == tab.page && BoxOf(parts.transparency)->width > 0; }))
            return Fail("the brush tab did not show its page");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The composite and the current layer's opacity, under the
        // document's lock.
        auto composite = [&](int x, int y) {
            Rgb c{-1, -1, -1};
            if (LockImage(document, ImageLockRead)) {
                ObtainSemaphore(&document->renderSemaphore);
                c = {document->workR[y][x], document->workG[y][x], document->workB[y][x]};
                ReleaseSemaphore(&document->renderSemaphore);
                UnlockImage(document, ImageLockRead);
            }
            return c;
        };
        auto opacity = [&] {
            int value = -1;
            if (LockImage(document, ImageLockRead)) {
                if (document->currentLayer)
                    value = document->currentLayer->opacity;
                UnlockImage(document, ImageLockRead);
            }
            return value;
        };
        auto slider = [&] { return int(intptr_t(DoMethod(parts.transparency, Kt_GetValue))); };
        ImageInstance* first = nullptr;
        if (LockImage(document, ImageLockRead)) {
            first = document->currentLayer;
            UnlockImage(document, ImageLockRead);
        }

        // A line across, at full strength.
        if (!ChooseTool(pointer, main, "LineTool"))
            return Fail("the line tool is not on the tool bar");
        const int left = opened.view->box->left, top = opened.view->box->top;
        pointer.DragAcross(opened.window, left + kStrokeFrom, left + kStrokeTo, top + kRow / 2);
        WaitFor([&] { return DistanceFromWhite(composite(kProbeX, kRow / 2)) > 60; });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const Rgb full = composite(kProbeX, kRow / 2);
        expect(DistanceFromWhite(full) > 60, "the line did not paint");
        expect(slider() == 0 && opacity() == 256, "an opaque layer shows " + std::to_string(slider()));

        // The slider's value pressed and dragged up.
        pointer.DragCompactSliderUp(panelWin, parts.transparency, 50);
        const int percent = slider();
        expect(percent >= 30 && percent <= 70, "the slider shows " + std::to_string(percent) + " after the drag");
        const int expectedOpacity = 256 - percent * 256 / 100;
        WaitFor([&] { return opacity() == expectedOpacity; });
        expect(opacity() == expectedOpacity, "the layer's opacity is " + std::to_string(opacity()) + " for " +
                                                 std::to_string(percent) + " %");
        // The line now lies that much nearer the white beneath it.
        auto faded = [&](int channel) { return 255 + (channel - 255) * expectedOpacity / 256; };
        const Rgb want{faded(full.r), faded(full.g), faded(full.b)};
        WaitFor([&] {
            const Rgb c = composite(kProbeX, kRow / 2);
            return std::abs(c.r - want.r) + std::abs(c.g - want.g) + std::abs(c.b - want.b) <= 12;
        });
        const Rgb now = composite(kProbeX, kRow / 2);
        expect(std::abs(now.r - want.r) + std::abs(now.g - want.g) + std::abs(now.b - want.b) <= 12,
               "the faded line shows " + std::to_string(now.r) + "," + std::to_string(now.g) + "," +
                   std::to_string(now.b) + " where " + std::to_string(want.r) + "," + std::to_string(want.g) + "," +
                   std::to_string(want.b) + " was due");

        // A new layer is opaque; the first one shows its transparency again.
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, document->width, document->height, 8);
        WaitFor([&] { return slider() == 0; });
        expect(slider() == 0, "a new layer shows " + std::to_string(slider()));
        if (first)
            DoMethod(ImageObject(document), Kt_SetCurrentLayer, first);
        WaitFor([&] { return slider() == percent; });
        expect(slider() == percent,
               "the first layer shows " + std::to_string(slider()) + " where " + std::to_string(percent) + " was due");
        ChooseTool(pointer, main, "DrawTool");
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(seen.empty()) << seen.all();
}

}  // namespace
