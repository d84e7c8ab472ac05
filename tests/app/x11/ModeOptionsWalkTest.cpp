// The mode-options panel in the running editor, used as a person uses it:
// beside the editor a window holds a mode-options panel; the tool bar's
// arrows choose a mode for the picture's layer, its panel appears in the
// window, a gadget is worked with the pointer or the keyboard, and the
// strokes on the layer, read back from the view, show the new setting:
// the blur's radius slider, the check box of a channel flip, the angle knob
// of the emboss, the centre field of the radial blur, the arrow of the
// posterize slider, the brightness of the adjust and the tile width.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "app/panels/ModeOptionsPlugin.h"
#include "app/panels/PaintModeSelectorPlugin.h"
#include "app/panels/RootPlugin.h"
#include "image/HubMethods.h"
#include "image/ImageLock.h"
#include "kt/core/Notify.h"
#include "kt/widgets/Angle.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/ValueAttributes.h"
#include "kt/widgets/Window.h"
#include "modes/ModeClasses.h"
#include "modes/kernels.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

#include <X11/keysym.h>

namespace {

constexpr int kWidth = 160, kHeight = 120;
constexpr int kBandLeft = 80, kBandRight = 83;   // a white band, columns 80..83
constexpr int kRedRight = 39;                     // red on the left, columns 0..39
constexpr int kStrokeFrom = 30, kStrokeTo = 150;

// The picture: black, a red block on the left, a white band in the middle.
int Source(int x, int channel)
{
    x = std::clamp(x, 0, kWidth - 1);
    if (x >= kBandLeft && x <= kBandRight)
        return 255;
    return channel == 0 && x <= kRedRight ? 160 : 0;
}

struct Rgb {
    int r, g, b;
};

Rgb PixelOf(unsigned long pixel)
{
    return {int(pixel >> 16 & 0xff), int(pixel >> 8 & 0xff), int(pixel & 0xff)};
}

bool Near(const Rgb& a, const Rgb& b)
{
    return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6;
}

std::string Show(const Rgb& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// The picture under the layer as the document holds it: the original
// picture until a mode switch bakes earlier strokes into it.
struct Under {
    std::vector<uint8_t> planes[3];
    std::vector<uint8_t*> rows[3];
    int at(int x, int y, int channel) const
    {
        return rows[channel][size_t(std::clamp(y, 0, kHeight - 1))][std::clamp(x, 0, kWidth - 1)];
    }
    Picture picture() const { return {rows[0].data(), rows[1].data(), rows[2].data()}; }
};

Under TakeUnder(ImageInstance* document)
{
    Under under;
    LockImage(document, ImageLockRead);
    const PlaneRows committed[3] = {document->committedR, document->committedG, document->committedB};
    for (int channel = 0; channel < 3; channel++) {
        under.planes[channel].resize(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; y++)
            std::memcpy(under.planes[channel].data() + size_t(y) * kWidth, committed[channel][y], kWidth);
    }
    UnlockImage(document, ImageLockRead);
    for (int channel = 0; channel < 3; channel++)
        for (int y = 0; y < kHeight; y++)
            under.rows[channel].push_back(under.planes[channel].data() + size_t(y) * kWidth);
    return under;
}

// The box blur at (x, y): the window's sum times the reciprocal of its size,
// edge rows and columns repeated.
Rgb Blurred(const Under& under, int x, int y, int radius)
{
    const uint32_t n = uint32_t(2 * radius + 1) * uint32_t(2 * radius + 1);
    int out[3];
    for (int channel = 0; channel < 3; channel++) {
        uint32_t sum = 0;
        for (int j = -radius; j <= radius; j++)
            for (int k = -radius; k <= radius; k++)
                sum += uint32_t(under.at(x + k, y + j, channel));
        out[channel] = int((((1u << 24) / n) * sum) >> 24);
    }
    return {out[0], out[1], out[2]};
}

// The emboss at (x, y) for an angle, with radius 1, depth 100 and the grey
// base: the difference of the pair of pixels along the angle's direction,
// its components rounded up as the emboss rounds them.
Rgb Embossed(const Under& under, int x, int y, int angle)
{
    const long double theta = static_cast<long double>(angle + 90) * 0.017453292519943295L;
    auto offset = [](long double v) {
        auto c = static_cast<int32_t>(std::ceil(v * 1025.0L));
        if (c >= 513 && c <= 1023)
            c = 1024;
        return static_cast<int32_t>(std::floor(c / 1024.0L));
    };
    const int32_t dx = offset(std::cos(theta)), dy = offset(std::sin(theta));
    int out[3];
    for (int channel = 0; channel < 3; channel++)
        out[channel] =
            std::clamp(127 + under.at(x - dx, y - dy, channel) - under.at(x + dx, y + dy, channel), 0, 255);
    return {out[0], out[1], out[2]};
}

// The channel flip at (x, y): each channel from its own mirror image.
Rgb Flipped(const Under& under, int x, int y, uint32_t red, uint32_t green, uint32_t blue)
{
    auto take = [&](uint32_t flags, int channel) {
        return under.at(flags & 1 ? kWidth - 1 - x : x, flags & 2 ? kHeight - 1 - y : y, channel);
    };
    return {take(red, 0), take(green, 1), take(blue, 2)};
}

// Posterize to n bits: the kept bits, the rest set, nothing where none was kept.
Rgb Posterized(const Under& under, int x, int y, int bits)
{
    auto keep = [bits](int v) {
        const int kept = (v >> bits) << bits;
        return kept == 0 ? 0 : kept | ((1 << (bits + 1)) - 1);
    };
    return {keep(under.at(x, y, 0)), keep(under.at(x, y, 1)), keep(under.at(x, y, 2))};
}

// Adjust at a brightness, the other settings at their defaults (contrast
// 127, gamma 100): the tone curve of each byte.
Rgb Adjusted(const Under& under, int x, int y, int brightness)
{
    auto tone = [brightness](int v) {
        const int t = ((127 * (v - 128)) >> 7) + 128 + brightness;
        return t > 255 ? 255 : (t <= 0 ? 0 : t);
    };
    return {tone(under.at(x, y, 0)), tone(under.at(x, y, 1)), tone(under.at(x, y, 2))};
}

// The picture shrunk to tiles of tw x th repeated from the origin.
Rgb Tiled(const Under& under, int x, int y, int tw, int th)
{
    const int u = kWidth * (x % tw) / tw, v = kHeight * (y % th) / th;
    return {under.at(u, v, 0), under.at(u, v, 1), under.at(u, v, 2)};
}

// The mode switches the hub announces, heard on the thread that switches
// (the document's image thread), which alone writes the layer's mode
// fields: the walk reads them from here, not from the layer.
struct HeardModes {
    std::mutex lock;
    ImageInstance* document = nullptr;   // whose paint target's new mode is kept
    std::string name = "Paint";
    KtObject* mode = nullptr;
    int count = 0;
};

void HearMode(KtWord heard, KtObject*, uint32_t, const KtWord* value)
{
    auto* modes = reinterpret_cast<HeardModes*>(heard);
    std::lock_guard<std::mutex> hold(modes->lock);
    const char* name = KtWordPointer<const char>(value[0]);
    modes->name = name ? name : "";
    modes->mode = modes->document && modes->document->paintTarget ? modes->document->paintTarget->pendingModeObject
                                                                   : nullptr;
    modes->count++;
}

KtObject* Member(KtObject* group, int index)
{
    KtObject* member = KtWordObject(DoMethod(group, Kt_GetFirstGroupObject));
    while (member && index-- > 0)
        member = KtWordObject(DoMethod(group, Kt_GetNextGroupObject, member));
    return member;
}

class ModeOptionsWalk : public EditorWalk {};

TEST_F(ModeOptionsWalk, EachModesGadgetsChangeWhatItsStrokesShow)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picturePath = scratch.file("band.ppm");
    NetpbmPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.channels = 3;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            picture.pixels.insert(picture.pixels.end(),
                                  {uint8_t(Source(x, 0)), uint8_t(Source(x, 1)), uint8_t(Source(x, 2))});
    ASSERT_TRUE(WriteNetpbm(picturePath, picture));

    // What the walk saw, checked after the editor has gone.
    struct Seen {
        std::string what;
        int x, y;
        Rgb expected, got;
    };
    std::vector<Seen> seen;
    int radius = 0, angle = 0;
    int32_t centreX = 0;
    int bits = 0, brightness = 0, tileWidth = 0;
    std::string unseen;   // a change the picture would not show
    HeardModes heard;
    RequesterRecorder requesters(1);   // the quit requester is answered Ok
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        const PaintModeSelectorParts selector = GetPaintModeSelectorParts(RunningToolBar().modeSelector);
        if (!selector.next)
            return Fail("the tool bar has no mode selector");
        NotifyRecord* hearing =
            AddNotifyHook(base->globalImage, Kt_SetLayerMode, Kt_EveryTime, HearMode, KtWord(&heard));
        // The panel window, as a panel container would hold it.
        KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Mode Options", Kt_SetWindowX, 760,
                                     Kt_SetWindowY, 40, Kt_SetWindowW, 280, Kt_SetWindowH, 640, TAG_DONE);
        KtObject* options = NewObject("ModeOptionsPlugin", TAG_DONE);
        if (!window || !options) {
            DisposeObject(window);
            DisposeObject(options);
            return Fail("no mode-options window");
        }
        DoMethod(window, Kt_AddTail, options);
        DoMethod(base->screen, Kt_AddTail, window);
        DoMethod(window, Kt_Start);
        HostWindow* optionsWin = OpenWindowOf(window);
        KtObject* holder = GetModeOptionsHolder(options);
        Display* display = XOpenDisplay(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));

        // Each mode paints on a picture of its own, freshly opened, whose
        // layer starts in the Paint mode.
        ImageInstance* document = nullptr;
        HostWindow* viewWin = nullptr;
        int left = 0, top = 0;
        auto openPicture = [&] {
            document =
                KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, picturePath.c_str()));
            ImageViewInstance* view = FirstViewOf(document);
            viewWin = nullptr;
            if (view && WaitFor([&] { return view->window != nullptr; }))
                viewWin = OpenWindowOf(view->window);
            if (!viewWin || !WaitFor([&] { return ActiveDocument() == document; }))
                return false;
            std::lock_guard<std::mutex> hold(heard.lock);
            heard.document = document;
            heard.name = "Paint";
            heard.mode = nullptr;
            left = view->box->left;
            top = view->box->top;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return true;
        };
        auto viewPixel = [&](int x, int y) {
            return PixelOf(WindowPixel(display, viewWin, left + x, top + y));
        };
        // Waits for the view to show the colour at (x, y) and notes what it shows.
        auto expect = [&](const std::string& what, int x, int y, Rgb expected) {
            Rgb got{};
            WaitFor([&] {
                got = viewPixel(x, y);
                return Near(got, expected);
            });
            seen.push_back({what, x, y, expected, got});
        };
        // A change the view could not show proves nothing.
        auto tellsApart = [&](const std::string& what, const Rgb& before, const Rgb& after) {
            if (Near(before, after))
                unseen += what + ": " + Show(before) + " ";
        };
        // Steps with the tool bar's arrow to a mode; its panel once shown.
        auto stepTo = [&](const std::string& name, KtObject* arrow) -> KtObject* {
            if (!openPicture())
                return nullptr;
            auto now = [&] {
                std::lock_guard<std::mutex> hold(heard.lock);
                return std::make_pair(heard.name, heard.count);
            };
            for (int step = 0; step < 30 && now().first != name; step++) {
                const int before = now().second;
                pointer.ClickOn(main, arrow);
                WaitFor([&] { return now().second != before; });
            }
            KtObject* mode = nullptr;
            {
                std::lock_guard<std::mutex> hold(heard.lock);
                mode = heard.name == name ? heard.mode : nullptr;
            }
            KtObject* panel = mode ? KtWordObject(DoMethod(mode, Kt_GetModeOptionsPanel)) : nullptr;
            if (!panel ||
                !WaitFor([&] { return KtWordObject(DoMethod(holder, Kt_GetFirstGroupObject)) == panel; }))
                return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return mode;
        };
        // Presses a compact slider's value, which pops up its slider, and
        // drags up a few pixels.
        auto dragUp = [&](KtObject* slider, int pixels) {
            const LayoutBox* box = BoxOf(Member(slider->super, 1));   // the value, between the arrows
            const int sx = box->left + box->width / 2, sy = box->top + box->height / 2;
            pointer.MoveTo(optionsWin, sx, sy, 100);
            pointer.Button(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            for (int up = 1; up <= pixels; up++)
                pointer.MoveTo(optionsWin, sx, sy - up, 20);
            pointer.Button(false);
        };
        auto stroke = [&](int y) {
            pointer.DragAcross(viewWin, left + kStrokeFrom, left + kStrokeTo, top + y);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };

        [&] {
            if (!optionsWin || !holder || !display || !selector.previous)
                return Fail("the mode-options window did not open");

            // Blur: a stroke at the default radius, then the radius slider
            // dragged up: that stroke and a new one show the wider blur.
            KtObject* blur = stepTo("Blur", selector.next);
            if (!blur)
                return Fail("choosing Blur did not show its panel");
            stroke(30);
            Under under = TakeUnder(document);
            for (int x : {82, 86, 90})
                expect("blur radius 3", x, 30, Blurred(under, x, 30, 3));
            dragUp(ModeGadgetOf(blur, 2458), 4);
            WaitFor([&] { return DoMethod(blur, 2468) != 3; });
            radius = static_cast<int>(DoMethod(blur, 2468));
            if (radius <= 3)
                return Fail("dragging the radius slider up did not widen the blur");
            tellsApart("blur", Blurred(under, 86, 30, 3), Blurred(under, 86, 30, radius));
            for (int x : {82, 86, 90})
                expect("the first stroke after the drag", x, 30, Blurred(under, x, 30, radius));
            stroke(90);
            for (int x : {82, 86, 90})
                expect("a stroke after the drag", x, 90, Blurred(under, x, 90, radius));

            // ChannelFlip: red mirrors left to right until its box is
            // clicked off.
            KtObject* flip = stepTo("ChannelFlip", selector.next);
            if (!flip)
                return Fail("choosing ChannelFlip did not show its panel");
            // A chosen mode waits for the next stroke to take over the layer.
            stroke(30);
            under = TakeUnder(document);
            for (int x : {82, 150})
                expect("red mirrored", x, 30, Flipped(under, x, 30, 1, 2, 3));
            tellsApart("flip", Flipped(under, 150, 30, 1, 2, 3), Flipped(under, 150, 30, 0, 2, 3));
            pointer.ClickOn(optionsWin, ModeGadgetOf(flip, 2078));
            WaitFor([&] { return (DoMethod(flip, 2088) & 1) == 0; });
            for (int x : {82, 150})
                expect("red copied", x, 30, Flipped(under, x, 30, 0, 2, 3));

            // Emboss: pressing the knob above its centre points the angle
            // up, along the band instead of across it.
            KtObject* emboss = stepTo("Emboss", selector.next);
            if (!emboss)
                return Fail("choosing Emboss did not show its panel");
            stroke(90);
            under = TakeUnder(document);
            for (int x : {78, 85})
                expect("emboss at 135 degrees", x, 90, Embossed(under, x, 90, 135));
            KtObject* anglePart = ModeGadgetOf(emboss, 2106);
            KtObject* knob = Member(Member(anglePart->super, 1), 0);
            const LayoutBox* knobBox = BoxOf(knob);
            pointer.MoveTo(optionsWin, knobBox->left + knobBox->width / 2, knobBox->top + 6, 80);
            pointer.Button(true);
            pointer.Button(false);
            WaitFor([&] { return DoMethod(emboss, 2116) != 135; });
            angle = static_cast<int>(DoMethod(emboss, 2116));
            // Where along the stroke the two angles differ most.
            int telling = 60;
            auto difference = [&](int x) {
                const Rgb a = Embossed(under, x, 90, 135), b = Embossed(under, x, 90, angle);
                return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            };
            for (int x = 60; x <= 100; x++)
                if (difference(x) > difference(telling))
                    telling = x;
            tellsApart("emboss", Embossed(under, telling, 90, 135), Embossed(under, telling, 90, angle));
            for (int x : {78, 85, telling})
                expect("emboss after the knob", x, 90, Embossed(under, x, 90, angle));

            // RadialBlur: the centre typed into its field.
            KtObject* radial = stepTo("RadialBlur", selector.previous);
            if (!radial)
                return Fail("choosing RadialBlur did not show its panel");
            stroke(30);
            KtObject* field = ModeGadgetOf(radial, 2146);
            under = TakeUnder(document);
            std::vector<Rgb> centred;
            for (int x : {90, 120}) {
                uint8_t r = 0, g = 0, b = 0;
                uint8_t* out[3] = {&r, &g, &b};
                RadialBlurRect({30, 7, kWidth / 2, kHeight / 2}, under.picture(), x, 30, x, 30, kWidth, kHeight,
                               Result{&out[0], &out[1], &out[2]});
                expect("radial blur towards the layer's centre", x, 30, {r, g, b});
                centred.push_back({r, g, b});
            }
            ActivateWindow(optionsWin);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            pointer.ClickOn(optionsWin, field);
            for (int i = 0; i < 4; i++)
                pointer.Key(XK_BackSpace);
            for (KeySym key : {XK_minus, XK_5, XK_0, XK_0})
                pointer.Key(key);
            pointer.Key(XK_Return);
            WaitFor([&] { return DoMethod(radial, 2156) == KtWord(intptr_t(-500)); });
            centreX = static_cast<int32_t>(static_cast<intptr_t>(DoMethod(radial, 2156)));
            // What the radial blur makes of the picture with that centre.
            under = TakeUnder(document);
            const Picture whole = under.picture();
            const RadialBlurSettings settings{30, 7, centreX, kHeight / 2};
            for (int x : {90, 120}) {
                uint8_t r = 0, g = 0, b = 0;
                uint8_t* out[3] = {&r, &g, &b};
                RadialBlurRect(settings, whole, x, 30, x, 30, kWidth, kHeight, Result{&out[0], &out[1], &out[2]});
                expect("radial blur towards the typed centre", x, 30, {r, g, b});
                tellsApart("radial", centred[x == 90 ? 0 : 1], {r, g, b});
            }

            // Posterize: one click on the slider's right arrow keeps six
            // bits instead of five.
            KtObject* posterize = stepTo("Posterize", selector.previous);
            if (!posterize)
                return Fail("choosing Posterize did not show its panel");
            stroke(30);
            under = TakeUnder(document);
            for (int x : {36, 82})
                expect("posterized to 5 bits", x, 30, Posterized(under, x, 30, 5));
            pointer.ClickOn(optionsWin, Member(ModeGadgetOf(posterize, 2061)->super, 2));
            WaitFor([&] { return DoMethod(posterize, 2071) == 6; });
            bits = static_cast<int>(DoMethod(posterize, 2071));
            tellsApart("posterize", Posterized(under, 36, 30, 5), Posterized(under, 36, 30, bits));
            for (int x : {36, 82})
                expect("posterized after the arrow", x, 30, Posterized(under, x, 30, bits));

            // Adjust: the brightness slider dragged up.
            KtObject* adjust = stepTo("Adjust", selector.next);
            if (!adjust)
                return Fail("choosing Adjust did not show its panel");
            stroke(30);
            under = TakeUnder(document);
            for (int x : {36, 82, 120})
                expect("adjusted at brightness 0", x, 30, Adjusted(under, x, 30, 0));
            dragUp(ModeGadgetOf(adjust, 2141), 30);
            WaitFor([&] { return DoMethod(adjust, 2151) != 0; });
            brightness = static_cast<int>(static_cast<intptr_t>(DoMethod(adjust, 2151)));
            tellsApart("adjust", Adjusted(under, 120, 30, 0), Adjusted(under, 120, 30, brightness));
            for (int x : {36, 82, 120})
                expect("adjusted after the drag", x, 30, Adjusted(under, x, 30, brightness));

            // Tile: the tile width slider dragged up; the tiles start an
            // eighth of the picture wide.
            KtObject* tile = stepTo("Tile", selector.previous);
            if (!tile)
                return Fail("choosing Tile did not show its panel");
            stroke(30);
            under = TakeUnder(document);
            tileWidth = static_cast<int>(DoMethod(tile, 2071));
            const int tileHeight = static_cast<int>(DoMethod(tile, 2091));
            for (int x : {40, 82, 100})
                expect("tiled at an eighth", x, 30, Tiled(under, x, 30, tileWidth, tileHeight));
            dragUp(ModeGadgetOf(tile, 2061), 10);
            WaitFor([&] { return DoMethod(tile, 2071) != KtWord(tileWidth); });
            const int before = tileWidth;
            tileWidth = static_cast<int>(DoMethod(tile, 2071));
            telling = 40;
            for (int x = 40; x <= 140; x++) {
                auto apart = [&](int at) {
                    const Rgb a = Tiled(under, at, 30, before, tileHeight), b = Tiled(under, at, 30, tileWidth, tileHeight);
                    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
                };
                if (apart(x) > apart(telling))
                    telling = x;
            }
            tellsApart("tile", Tiled(under, telling, 30, before, tileHeight), Tiled(under, telling, 30, tileWidth, tileHeight));
            for (int x : {40, 82, telling})
                expect("tiled after the drag", x, 30, Tiled(under, x, 30, tileWidth, tileHeight));
        }();
        XCloseDisplay(display);
        RemoveNotify(hearing);
        DoMethod(base->screen, Kt_Remove, window);
        DisposeObject(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(requesters.count(), 1u) << "nothing but the quit question was asked";
    EXPECT_EQ(unseen, "") << "a gadget's change would not show in the picture";
    EXPECT_GT(radius, 3);
    EXPECT_NE(angle, 135);
    EXPECT_EQ(centreX, -500);
    EXPECT_EQ(bits, 6);
    EXPECT_GT(brightness, 0);
    EXPECT_NE(tileWidth, kWidth / 8);
    for (const Seen& s : seen)
        EXPECT_TRUE(Near(s.got, s.expected))
            << s.what << " at (" << s.x << ", " << s.y << "): " << Show(s.got) << ", not " << Show(s.expected);
}

}  // namespace
