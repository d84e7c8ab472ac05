/*
 * Shows a number in a knob on a track and changes it by setting, stepping or dragging. The size
 * request measures the knob and fetches the layout box; drawing and input do nothing until there
 * is a box. Drawing, press testing and dragging all take the knob's place from SliderKnobPlace, so
 * they agree on where it is. That function and its neighbours at the end work on plain numbers or
 * a box and know no slider object. The dispatcher offers each method to the shared value
 * attributes before its own cases.
 */
#include "kt/widgets/Slider.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/graphics.h"
#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/core/RootData.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/Window.h"

namespace {

KtClass sliderClass;

// The knob text holds the formatted value; longer texts are cut.
constexpr int kKnobTextSize = 32;

// Values are read by listeners and setters on other threads while the
// window thread drags, so they are atomic words.
struct SliderData {
    // Must stay first, as AsSlider casts the object pointer to this struct.
    KtObject header;
    std::atomic<int32_t> minimum;
    std::atomic<int32_t> maximum;
    std::atomic<int32_t> value;
    // Tells DrawKnob where the knob to be erased lies, so each change of value stores the old one
    // here before redrawing.
    std::atomic<int32_t> previousValue;
    std::atomic<bool> everSet;   // false until the first Kt_SetValue
    int32_t dragStartValue;
    int32_t knobWidth, knobHeight;
    int16_t dragStartX, dragStartY;
    int16_t pointerX, pointerY;  // where the event that selected it was
    const char* format;
    // Null until a size request or a layout has asked the object for it.
    LayoutBox* box;
    uint8_t orientation;
    // Drawing the knob turns 1 into 2 and a new layout turns 2 back into 1. Other values stay as
    // set.
    uint8_t drawMark;
    std::atomic<uint8_t> dragging;
    // Nonzero announces each change during a drag; zero announces once, at the release.
    uint8_t immediate;
};

SliderData* AsSlider(KtObject* obj)
{
    return reinterpret_cast<SliderData*>(obj);
}

bool Vertical(const SliderData* s)
{
    return s->orientation == KtSliderVertical;
}

// The value is passed in, not loaded here, so listeners get the one the caller stored even if
// another thread has changed it since.
void Announce(KtObject* obj, int32_t value)
{
    FireNotify(OutermostObject(obj), Kt_SetValue, value);
}

// Needs a box, which callers check first. The value is a parameter so that the old and the new
// knob can be placed in the same way.
SliderKnob Place(const SliderData* s, const RenderInfo* ri, int32_t value)
{
    return SliderKnobPlace(*s->box, static_cast<int32_t>(ri->frameWidth), static_cast<int32_t>(ri->frameHeight),
                           s->knobWidth, s->knobHeight, Vertical(s), s->minimum.load(), s->maximum.load(), value);
}

// ---- Drawing ---------------------------------------------------------------

// The knob at the current value, erased first where it was drawn for the
// previous one. A slider never set has no earlier knob to erase.
void DrawKnob(SliderData* s, RenderInfo* ri)
{
    RastPort* rp = ri->rastPort;
    if (s->everSet.load()) {
        const SliderKnob old = Place(s, ri, s->previousValue.load());
        SetAPen(rp, 0);
        // RectFill includes its far edges, hence the -1: a knob 28 wide at 54 covers 54 to 81.
        RectFill(rp, old.left, old.top, old.left + old.width - 1, old.top + old.height - 1);
    }
    char text[kKnobTextSize];
    FormatTextNumber(text, sizeof text, s->format, static_cast<long>(s->value.load()));
    const SliderKnob knob = Place(s, ri, s->value.load());
    DrawFrame(ri, knob.left, knob.top, knob.width, knob.height, text, 0, KtFrameButton);
    if (s->drawMark == 1)
        s->drawMark = 2;
}

void DrawTrack(SliderData* s, RenderInfo* ri)
{
    const LayoutBox& box = *s->box;
    DrawFrame(ri, box.left, box.top, box.width, box.height, nullptr, 0, KtFrameRecessed);
    DrawKnob(s, ri);
}

// Track and knob, or only the knob; nothing before the first size request
// or while the slider cannot draw.
void Redraw(KtObject* obj, SliderData* s, bool withTrack)
{
    if (!s->box || s->box->width <= 0 || s->box->height <= 0)
        return;
    RenderInfo* ri = LockRender(obj);
    if (!ri)
        return;
    if (withTrack)
        DrawTrack(s, ri);
    else
        DrawKnob(s, ri);
    UnlockRender(obj);
}

// ---- Values ----------------------------------------------------------------

KtWord SetValue(KtObject* obj, SliderData* s, int64_t wanted)
{
    // The request comes in 64 bits, so a step up from the largest 32-bit value does not wrap
    // before it is clamped.
    const int32_t v = ClampValue(wanted, s->minimum.load(), s->maximum.load());
    // The first value is a starting point and not a change, so it is drawn but not announced.
    if (!s->everSet.load()) {
        s->value = v;
        s->previousValue = v;
        // Set after previousValue, because a drawing that sees this flag erases the knob at that
        // value.
        s->everSet = true;
        Redraw(obj, s, true);
        return ValueWord(v);
    }
    // The exchange stores the new value and returns the one it replaced in a single step, so a
    // setter on another thread cannot slip in between.
    const int32_t old = s->value.exchange(v);
    s->previousValue = old;
    // A request that clamps to the current value stays quiet, such as an increment at the maximum.
    // The redraw below happens either way.
    if (old != v)
        Announce(obj, v);
    Redraw(obj, s, true);
    return ValueWord(v);
}

void AskMinMax(KtObject* obj, SliderData* s)
{
    RenderInfo* ri = ObtainRenderInfo(obj);
    // Fetched before the test, so the slider has its box even when it cannot be measured yet.
    s->box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    if (!ri || !s->box)
        return;
    const int32_t fw = static_cast<int32_t>(ri->frameWidth), fh = static_cast<int32_t>(ri->frameHeight);
    char text[kKnobTextSize];
    const int64_t widest = SliderWidestNumber(s->minimum.load(), s->maximum.load());
    // Measured without its sign. The tenfold minimum brings one more digit, which leaves room for
    // the sign: for -50 to 100 the text measured is 500, three characters like -50.
    FormatTextNumber(text, sizeof text, s->format, static_cast<long>(widest < 0 ? -widest : widest));
    // The knob is the text plus a frame edge on both sides: 24 pixels of text with edges of 2 make
    // 28.
    s->knobWidth = TextLength(ri->rastPort, text, static_cast<int>(std::strlen(text))) + 2 * fw;
    s->knobHeight = static_cast<int32_t>(ri->fontHeight) + 2 * fh;
    SliderBoxSizes(*s->box, fw, fh, s->knobWidth, s->knobHeight, Vertical(s), s->minimum.load(),
                   s->maximum.load());
}

// ---- Input -----------------------------------------------------------------

KtWord Select(KtObject* obj, SliderData* s)
{
    // A second select during a drag changes nothing. Whoever sends the first one must have stored
    // the press position already, as HandleInput and Kt_SelectAt do.
    if (s->dragging.load())
        return 0;
    s->dragging = 1;
    // The drag is measured from the press that began it, so the knob
    // does not jump by however far the pointer moved since.
    s->dragStartX = s->pointerX;
    s->dragStartY = s->pointerY;
    s->dragStartValue = s->value.load();
    s->previousValue = s->value.load();
    Redraw(obj, s, true);
    return ToKtWord(OutermostObject(obj));
}

KtWord Deselect(KtObject* obj, SliderData* s)
{
    if (!s->dragging.load())
        return 0;
    s->dragging = 0;
    Redraw(obj, s, true);
    // In this mode the drag itself was silent, so the final value is sent now, even if it equals
    // the one at the start.
    if (!s->immediate)
        Announce(obj, s->value.load());
    return ToKtWord(OutermostObject(obj));
}

void Drag(KtObject* obj, SliderData* s, RenderInfo* ri, const KtEvent& event)
{
    // Only the track length is needed from this placement, and that does not depend on the value.
    const SliderKnob knob = Place(s, ri, s->value.load());
    const int32_t delta = Vertical(s) ? event.PointerY - s->dragStartY : event.PointerX - s->dragStartX;
    // Reckoned from the value and pointer at the press, so rounding does not add up from move to
    // move.
    const int32_t v = SliderDragValue(s->dragStartValue, delta, Vertical(s), s->minimum.load(),
                                      s->maximum.load(), knob.trackLength);
    const int32_t old = s->value.exchange(v);
    s->previousValue = old;
    // The track has not changed, so only the old knob is erased and the new one drawn.
    Redraw(obj, s, false);
    if (s->immediate && old != v)
        Announce(obj, v);
}

KtWord HandleInput(KtObject* obj, SliderData* s, const KtWord* args)
{
    const auto* event = KtWordPointer<const KtEvent>(args[0]);
    RenderInfo* ri = ObtainRenderInfo(obj);
    // Every path returns 0, including those that acted on the event.
    if (!event || !ri || !s->box)
        return 0;
    if (event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTDOWN) {
        if (!ObjectHitTest(obj, event->PointerX, event->PointerY))
            return 0;
        const SliderKnob knob = Place(s, ri, s->value.load());
        switch (SliderJudgePress(knob, Vertical(s), event->PointerX, event->PointerY)) {
        case SliderPress::Decrement:
            // Steps and selection are sent as methods, so a press takes the same way through the
            // dispatcher as a call from outside.
            DoMethod(obj, Kt_SliderDecrement);
            break;
        case SliderPress::Increment:
            DoMethod(obj, Kt_SliderIncrement);
            break;
        case SliderPress::Knob:
            // Stored before Kt_Select, which copies this position as the start of the drag.
            s->pointerX = event->PointerX;
            s->pointerY = event->PointerY;
            DoMethod(obj, Kt_Select);
            break;
        case SliderPress::Nothing:
            break;
        }
        return 0;
    }
    if (event->Class == IDCMP_MOUSEMOVE && s->dragging.load()) {
        Drag(obj, s, ri, *event);
        return 0;
    }
    // There is no hit test, so a release outside the slider ends the drag too.
    if (event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTUP && s->dragging.load())
        DoMethod(obj, Kt_Deselect);
    return 0;
}

// ---- Class -----------------------------------------------------------------

KtObject* SliderNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewValueGadget(cls);
    if (!obj)
        return nullptr;
    SliderData* s = AsSlider(obj);
    StartValueAttributes(s);
    return obj;
}

KtWord SliderDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    SliderData* s = AsSlider(obj);
    const auto argument = static_cast<int32_t>(args[0]);
    // Comes before the switch, so a method answered here does not reach the cases below.
    if (KtWord answer; AnswerValueAttribute(s, methodID, args, &answer))
        return answer;
    switch (methodID) {
    case Kt_SetValue:
        return SetValue(obj, s, argument);
    case Kt_SetDrawMark:
        s->drawMark = static_cast<uint8_t>(args[0]);
        return 0;
    case Kt_SliderIncrement:
        // Widened before adding, since the sum could exceed 32 bits at the top of the range.
        return SetValue(obj, s, static_cast<int64_t>(s->value.load()) + 1);
    case Kt_SliderDecrement:
        return SetValue(obj, s, static_cast<int64_t>(s->value.load()) - 1);
    case Kt_SetLayoutMode:
        // Only stored: the box sizes follow at the next size request and the picture at the next
        // drawing.
        s->orientation = static_cast<uint8_t>(args[0]);
        return 0;
    case Kt_AskMinMax:
        AskMinMax(obj, s);
        return 0;
    case Kt_Layout:
        // A layout can come before a size request, so the box is fetched here if needed. The four
        // arguments are left, top, width and height.
        if (!s->box)
            s->box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
        if (s->box) {
            s->box->left = static_cast<int32_t>(args[0]);
            s->box->top = static_cast<int32_t>(args[1]);
            s->box->width = static_cast<int32_t>(args[2]);
            s->box->height = static_cast<int32_t>(args[3]);
        }
        if (s->drawMark == 2)
            s->drawMark = 1;
        return 0;
    case Kt_DrawObject:
        Redraw(obj, s, true);
        return 0;
    case Kt_HandleIDCMP:
        return HandleInput(obj, s, args);
    case Kt_Select:
        return Select(obj, s);
    case Kt_Deselect:
        return Deselect(obj, s);
    case Kt_SelectAt:
        if (!ObjectHitTest(obj, argument, static_cast<int32_t>(args[1])))
            return 0;
        // Selecting at a point needs the position stored first, just as a press does.
        s->pointerX = static_cast<int16_t>(argument);
        s->pointerY = static_cast<int16_t>(args[1]);
        return DoMethod(obj, Kt_Select);
    case Kt_DeselectAt:
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

// The class is given a pointer to this table's data, so it lives at namespace scope and not inside
// the init function.
constexpr auto kSliderMethods = ValueGadgetMethods(
    MethodDesc{Kt_SliderIncrement, "Kt_SliderIncrement", KtMethodKindMethod, 0, nullptr, 0, nullptr, 0, 0},
    MethodDesc{Kt_SliderDecrement, "Kt_SliderDecrement", KtMethodKindMethod, 0, nullptr, 0, nullptr, 0, 0},
    MethodDesc{Kt_SetImmediate, "Kt_SetImmediate", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    MethodDesc{Kt_SetLayoutMode, "Kt_SetLayoutMode", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0});

}  // namespace

// The knob's offset is its share of the range times the free track. With a box at left 10 and 200
// wide, edges of 2 and a knob of 28, the free track is 168; value 25 of 0 to 100 gives 168 * 25 /
// 100 = 42, so the knob starts at 10 + 2 + 42 = 54.
SliderKnob SliderKnobPlace(const LayoutBox& box, int32_t frameWidth, int32_t frameHeight, int32_t knobWidth,
                           int32_t knobHeight, bool vertical, int32_t minimum, int32_t maximum, int32_t value)
{
    SliderKnob knob{};
    knob.width = knobWidth;
    knob.height = knobHeight;
    const int64_t room = vertical ? static_cast<int64_t>(box.height) - 2 * frameHeight - knobHeight
                                  : static_cast<int64_t>(box.width) - 2 * frameWidth - knobWidth;
    // This is how far the knob can travel, not the length of the whole track. A box too small for
    // the knob gives 0 and not a negative length.
    knob.trackLength = static_cast<int32_t>(std::clamp<int64_t>(room, 0, INT32_MAX));
    const int64_t range = static_cast<int64_t>(maximum) - minimum;
    // An empty or crossed range, or a box without room, keeps the knob at
    // the track's start instead of dividing by zero.
    int64_t offset = 0;
    if (range > 0 && knob.trackLength > 0) {
        // A vertical slider has its maximum at the top, so the distance is taken from there: value
        // 25 of 0 to 100 lies 75 steps down.
        const int64_t along = vertical ? static_cast<int64_t>(maximum) - value : static_cast<int64_t>(value) - minimum;
        // Multiplying before dividing keeps the fraction, and the clamp holds a value outside the
        // range at the nearer end.
        offset = std::clamp<int64_t>(knob.trackLength * along / range, 0, knob.trackLength);
    }
    if (vertical) {
        knob.trackStart = box.top + frameHeight;
        knob.left = box.left + frameWidth;
        knob.top = knob.trackStart + static_cast<int32_t>(offset);
    } else {
        knob.trackStart = box.left + frameWidth;
        knob.left = knob.trackStart + static_cast<int32_t>(offset);
        knob.top = box.top + frameHeight;
    }
    return knob;
}

// With the track starting at 12 and a knob from 54, 28 wide, a horizontal press at 30 decrements,
// 54 to 82 takes the knob, 90 increments, and 12 or less is on the edge and does nothing.
// Vertically the two steps change places, because higher values lie further up.
SliderPress SliderJudgePress(const SliderKnob& knob, bool vertical, int32_t x, int32_t y)
{
    const int64_t p = vertical ? y : x;
    if (p <= knob.trackStart)
        return SliderPress::Nothing;
    const int64_t near = vertical ? knob.top : knob.left;
    const int64_t far = near + (vertical ? knob.height : knob.width);
    if (p < near)
        return vertical ? SliderPress::Increment : SliderPress::Decrement;
    if (p > far)
        return vertical ? SliderPress::Decrement : SliderPress::Increment;
    return SliderPress::Knob;
}

// A move of 42 pixels on a free track of 168 with a range of 100 is 42 * 100 / 168 = 25 steps.
// Horizontally that takes a start of 25 to 50; vertically a move down takes it to 0.
int32_t SliderDragValue(int32_t startValue, int32_t delta, bool vertical, int32_t minimum, int32_t maximum,
                        int32_t trackLength)
{
    // Without free track there is nothing to divide by, so the drag keeps its starting value
    // within the limits.
    if (trackLength <= 0)
        return ClampValue(startValue, minimum, maximum);
    const int64_t step = static_cast<int64_t>(delta) * (static_cast<int64_t>(maximum) - minimum) / trackLength;
    return ClampValue(vertical ? startValue - step : startValue + step, minimum, maximum);
}

// Compares the maximum with ten times the minimum and returns the one of greater magnitude, which
// may be negative. For 0 to 100 that is 100, for -50 to 100 it is -500. The result is 64 bits wide
// because ten times a 32-bit minimum may not fit in 32.
int64_t SliderWidestNumber(int32_t minimum, int32_t maximum)
{
    const int64_t tenMinimum = 10 * static_cast<int64_t>(minimum);
    return std::llabs(maximum) > std::llabs(tenMinimum) ? maximum : tenMinimum;
}

// Along the track the preferred length gives one pixel for each step of the range, up to a limit.
// A knob of 28 with edges of 2 makes the shortest length 33, and a range of 100 prefers 133 if the
// limit allows it.
void SliderBoxSizes(LayoutBox& box, int32_t frameWidth, int32_t frameHeight, int32_t knobWidth,
                    int32_t knobHeight, bool vertical, int32_t minimum, int32_t maximum)
{
    const int32_t baseWidth = knobWidth + 2 * frameWidth;
    const int32_t baseHeight = knobHeight + 2 * frameHeight;
    // A crossed range counts as 0, so the preferred length does not fall below the shortest.
    const int64_t range = std::max<int64_t>(static_cast<int64_t>(maximum) - minimum, 0);
    const int32_t across = vertical ? baseWidth : baseHeight;
    // The extra pixel leaves the knob some travel even in the smallest box: 33 - 4 - 28 = 1.
    const int32_t shortest = (vertical ? baseHeight : baseWidth) + 1;
    // A knob longer than the usual limit raises the limit, which keeps minimum, preferred and
    // maximum in order.
    const int32_t longest = std::max(KtSliderMaxLength, shortest);
    const auto preferred = static_cast<int32_t>(std::min<int64_t>(shortest + range, longest));
    // References pick the axis once, so the assignments below serve both orientations.
    int32_t& minAlong = vertical ? box.minHeight : box.minWidth;
    int32_t& along = vertical ? box.height : box.width;
    int32_t& maxAlong = vertical ? box.maxHeight : box.maxWidth;
    minAlong = shortest;
    along = preferred;
    maxAlong = longest;
    // All three sizes are the same across the track, so the layout has no room to stretch the
    // slider that way.
    if (vertical)
        box.minWidth = box.width = box.maxWidth = across;
    else
        box.minHeight = box.height = box.maxHeight = across;
}

uint32_t InitSliderClass()
{
    return InitClass(&sliderClass, KtClassSpec{"Slider", "Slider class", SliderClassWord, "Root", SliderNew,
                                               DisposeValueGadget, SliderDispatch, kSliderMethods.data(), sizeof(SliderData),
                                               0});
}

void FreeSliderClass()
{
    FreeClass(&sliderClass);
}
