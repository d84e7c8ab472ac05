/*
 * Runs a dial whose marker square stands at the angle given by the current value. KnobDispatch
 * offers each call to AnswerValueAttribute first and routes what is left; layout fills the
 * geometry that drawing and pointer input share. Set and step calls go through SetValue, which
 * clamps, while a drag runs from Select through PointTo to Deselect and stores the angle itself.
 * Listeners are told through Announce once the render lock is released, and the immediate flag
 * decides whether a drag reports as it moves or once at its end.
 */
#include "kt/widgets/Knob.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "host/exec.h"
#include "host/graphics.h"
#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Window.h"

namespace {

KtClass knobClass;

// The header has to stay first, because AsKnob casts the KtObject pointer straight to this type.
// The box is fetched with Kt_GetBox and not allocated or freed here.
struct KnobData {
    KtObject header;
    std::atomic<int32_t> minimum;
    std::atomic<int32_t> maximum;
    std::atomic<int32_t> value;
    std::atomic<int32_t> previousValue;
    std::atomic<bool> everSet;   // false until the first Kt_SetValue
    int32_t dragStartValue;
    int32_t markerSize;
    KnobGeometry geometry;
    const char* format;          // kept for the attribute, not shown
    LayoutBox* box;
    std::atomic<uint8_t> dragging;
    uint8_t immediate;
};

KnobData* AsKnob(KtObject* obj)
{
    return reinterpret_cast<KnobData*>(obj);
}

// Fires on the outermost object, so a knob that serves as the super of another object reports as
// that object. Drags use the Kt_SetValue ID too.
void Announce(KtObject* obj, int32_t value)
{
    FireNotify(OutermostObject(obj), Kt_SetValue, value);
}

// ---- Drawing ---------------------------------------------------------------

void Marker(KnobData* k, RenderInfo* ri, int32_t angle, uint32_t style)
{
    int32_t left = 0, top = 0;
    KnobMarkerCorner(k->geometry, k->markerSize, angle, &left, &top);
    DrawFrame(ri, left, top, k->markerSize, k->markerSize, nullptr, 0, style);
}

void DrawMarker(KnobData* k, RenderInfo* ri, int32_t angle)
{
    Marker(k, ri, angle, KtFrameRoundRecessed);
}

// Paints a plain frame over the marker's square, so the angle has to be the one the marker was
// last drawn at; another angle would leave the old marker standing.
void EraseMarker(KnobData* k, RenderInfo* ri, int32_t angle)
{
    Marker(k, ri, angle, KtFramePlain);
}

void DrawFace(KnobData* k, RenderInfo* ri)
{
    const KnobGeometry& g = k->geometry;
    DrawFrame(ri, g.left, g.top, g.width, g.height, nullptr, 0, KtFrameRoundRaised);
    // Comes after the face, which would otherwise cover the marker.
    DrawMarker(k, ri, k->value.load());
}

// Without a box or a laid-out size nothing is drawn and input is ignored, yet SetValue still
// stores its value for a later DrawFace.
bool CanDraw(const KnobData* k)
{
    return k->box && k->geometry.width > 0 && k->geometry.height > 0;
}

// ---- Values ----------------------------------------------------------------

KtWord SetValue(KtObject* obj, KnobData* k, int64_t wanted)
{
    const int32_t v = ClampValue(wanted, k->minimum.load(), k->maximum.load());
    RenderInfo* ri = CanDraw(k) ? LockRender(obj) : nullptr;
    // Has to happen before the store, while the value still tells where the marker stands on
    // screen.
    if (ri)
        EraseMarker(k, ri, k->value.load());
    bool changed = false;
    // The first value is a starting point and not a change: previousValue gets the same number and
    // no listener is told. Later, setting 10 over 10 stays silent and 11 over 10 announces 11.
    if (!k->everSet.load()) {
        k->value = v;
        k->previousValue = v;
        k->everSet = true;
    } else {
        // The exchange returns the very value it replaced, so the changed test holds even if
        // another thread stored a value in between.
        const int32_t old = k->value.exchange(v);
        k->previousValue = old;
        changed = old != v;
    }
    if (ri) {
        DrawMarker(k, ri, v);
        UnlockRender(obj);
    }
    // Listeners run without the render lock held, so that one that draws
    // in another window cannot take the two locks in the other order.
    if (changed)
        Announce(obj, v);
    return ValueWord(v);
}

void AskMinMax(KtObject* obj, KnobData* k)
{
    k->box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    if (!k->box)
        return;
    LayoutBox& box = *k->box;
    // Wanted, smallest and largest size are one number, so KnobLayOut brings whatever space is
    // offered to 64 x 64.
    box.width = box.height = box.minWidth = box.minHeight = box.maxWidth = box.maxHeight = KtKnobSize;
}

void Layout(KtObject* obj, KnobData* k, const KtWord* args)
{
    // KnobNew may have found no box, so layout asks again before giving up.
    if (!k->box)
        k->box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    if (!k->box)
        return;
    LayoutBox& box = *k->box;
    k->geometry = KnobLayOut(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]),
                             static_cast<int32_t>(args[2]), static_cast<int32_t>(args[3]), box.minWidth,
                             box.maxWidth, box.minHeight, box.maxHeight, k->markerSize);
    // The square can be smaller than the space handed in; writing it back keeps the box equal to
    // the face that is drawn.
    box.left = k->geometry.left;
    box.top = k->geometry.top;
    box.width = k->geometry.width;
    box.height = k->geometry.height;
}

// ---- Input -----------------------------------------------------------------

KtWord Select(KtObject* obj, KnobData* k)
{
    // A second select during a drag answers 0 and leaves the start values alone.
    if (k->dragging.load())
        return 0;
    k->dragging = 1;
    k->dragStartValue = k->value.load();
    k->previousValue = k->value.load();
    return ToKtWord(OutermostObject(obj));
}

KtWord Deselect(KtObject* obj, KnobData* k)
{
    if (!k->dragging.load())
        return 0;
    k->dragging = 0;
    // Without immediate this is the drag's one announcement. It is sent even if the value ended
    // where it began.
    if (!k->immediate)
        Announce(obj, k->value.load());
    return ToKtWord(OutermostObject(obj));
}

// The pointer's angle becomes the value as it stands: a press turns the
// knob to where it points, whatever the range.
void PointTo(KnobData* k, RenderInfo* ri, const KtEvent& event)
{
    const int32_t old = k->value.load();
    k->previousValue = old;
    const int32_t angle = KnobAngleAt(k->geometry.centreX, k->geometry.centreY, event.PointerX, event.PointerY);
    // The erase needs the old angle and the redraw the new one, so the store sits between them and
    // the three steps are kept together up to Permit.
    Forbid();
    EraseMarker(k, ri, old);
    k->value = angle;
    DrawMarker(k, ri, angle);
    Permit();
    // A pointed value counts as set, so the next Kt_SetValue with a different number is announced
    // instead of passing as the first.
    k->everSet = true;
}

KtWord HandleInput(KtObject* obj, KnobData* k, const KtWord* args)
{
    const auto* event = KtWordPointer<const KtEvent>(args[0]);
    if (!event || !CanDraw(k))
        return 0;
    const bool press = event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTDOWN;
    const bool release = event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTUP;
    const bool move = event->Class == IDCMP_MOUSEMOVE;
    // A press counts only inside the knob, but moves and the release count anywhere during a drag,
    // so the pointer may leave the face without ending it.
    if (!(press && ObjectHitTest(obj, event->PointerX, event->PointerY)) && !(move && k->dragging.load()) &&
        !(release && k->dragging.load()))
        return 0;
    RenderInfo* ri = LockRender(obj);
    if (!ri)
        return 0;
    bool announce = false;
    // Deselect may announce, so the render lock is given back before it is called.
    if (release) {
        UnlockRender(obj);
        DoMethod(obj, Kt_Deselect);
        return 0;
    }
    if (press)
        DoMethod(obj, Kt_Select);
    PointTo(k, ri, *event);
    // PointTo has just put the old angle into previousValue, so a move within the same degree
    // announces nothing.
    announce = k->immediate && k->value.load() != k->previousValue.load();
    UnlockRender(obj);
    if (announce)
        Announce(obj, k->value.load());
    return 0;
}

// ---- Class -----------------------------------------------------------------

KtObject* KnobNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewValueGadget(cls);
    if (!obj)
        return nullptr;
    KnobData* k = AsKnob(obj);
    StartValueAttributes(k);
    k->markerSize = KtKnobMarkerSize;
    AskMinMax(obj, k);
    return obj;
}

KtWord KnobDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    KnobData* k = AsKnob(obj);
    // Read before the method is known, so args has to point to at least one word even for methods
    // that take no argument.
    const auto argument = static_cast<int32_t>(args[0]);
    if (KtWord answer; AnswerValueAttribute(k, methodID, args, &answer))
        return answer;
    switch (methodID) {
    case Kt_SetValue:
        return SetValue(obj, k, argument);
    case Kt_KnobIncrement:
        // Widened before the step, so 2147483647 + 1 reaches ClampValue as a true sum instead of
        // overflowing.
        return SetValue(obj, k, static_cast<int64_t>(k->value.load()) + 1);
    case Kt_KnobDecrement:
        return SetValue(obj, k, static_cast<int64_t>(k->value.load()) - 1);
    case Kt_AskMinMax:
        AskMinMax(obj, k);
        return 0;
    case Kt_Layout:
        Layout(obj, k, args);
        return 0;
    case Kt_DrawObject:
        if (CanDraw(k))
            if (RenderInfo* ri = LockRender(obj)) {
                DrawFace(k, ri);
                UnlockRender(obj);
            }
        return 0;
    case Kt_HandleIDCMP:
        return HandleInput(obj, k, args);
    case Kt_Select:
        return Select(obj, k);
    case Kt_Deselect:
        return Deselect(obj, k);
    // The position only decides whether the select goes ahead; the value does not move to it.
    case Kt_SelectAt:
        if (!ObjectHitTest(obj, argument, static_cast<int32_t>(args[1])))
            return 0;
        return DoMethod(obj, Kt_Select);
    case Kt_DeselectAt:
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

constexpr auto kKnobMethods = ValueGadgetMethods(
    MethodDesc{Kt_KnobIncrement, "Kt_KnobIncrement", KtMethodKindMethod, 0, nullptr, 0, nullptr, 0, 0},
    MethodDesc{Kt_KnobDecrement, "Kt_KnobDecrement", KtMethodKindMethod, 0, nullptr, 0, nullptr, 0, 0},
    MethodDesc{Kt_SetImmediate, "Kt_SetImmediate", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0});

}  // namespace

KnobGeometry KnobLayOut(int32_t x, int32_t y, int32_t w, int32_t h, int32_t minWidth, int32_t maxWidth,
                        int32_t minHeight, int32_t maxHeight, int32_t markerSize)
{
    KnobGeometry g{};
    g.left = x;
    g.top = y;
    g.width = std::max(std::min(w, maxWidth), minWidth);
    g.height = std::max(std::min(h, maxHeight), minHeight);
    // The smaller side sets the square and the corner stays at x, y, so spare room is left to the
    // right and below.
    g.width = g.height = std::min(g.width, g.height);
    // The 7 and the marker size keep the marker inside the face. A 64 pixel face at 0 with an 8
    // pixel marker gets radius (64 - 8 - 7) / 2 = 24 and centre 33.
    g.radiusX = (g.width - markerSize - 7) / 2;
    g.radiusY = (g.height - markerSize - 7) / 2;
    g.centreX = g.left + g.width / 2 + 1;
    g.centreY = g.top + g.height / 2 + 1;
    return g;
}

void KnobMarkerCorner(const KnobGeometry& knob, int32_t markerSize, int32_t angle, int32_t* left, int32_t* top)
{
    // The cosine counts from the right, so 90 is taken off to put 0 at the top. With radius 24,
    // centre 33 and marker size 8, angle 90 gives the corner (33 + 24 - 4, 33 + 0 - 4) = (53, 29).
    const double t = (static_cast<double>(angle) - 90) * 0.017453292519943295;
    *left = static_cast<int32_t>(std::floor(std::cos(t) * knob.radiusX)) + knob.centreX - markerSize / 2;
    *top = static_cast<int32_t>(std::floor(std::sin(t) * knob.radiusY)) + knob.centreY - markerSize / 2;
}

int32_t KnobAngleAt(int32_t centreX, int32_t centreY, int32_t x, int32_t y)
{
    // In single precision throughout: the rounding of the angle and of pi
    // then cancel, so straight up is exactly -90 degrees and gives 0.
    const float d = std::atan2(static_cast<float>(y - centreY), static_cast<float>(x - centreX));
    const float degrees = d * 180.0f / static_cast<float>(3.141592653589793);
    // atan2 has 0 to the right, which becomes 90 here. Only the upper left quarter turns negative:
    // -120.5 floors to -121, plus 90 is -31, plus 360 is 329. A pointer exactly on the centre
    // gives atan2(0, 0) = 0 and so 90.
    int32_t value = static_cast<int32_t>(std::floor(degrees)) + 90;
    if (value < 0)
        value += 360;
    return value;
}

uint32_t InitKnobClass()
{
    return InitClass(&knobClass, KtClassSpec{"Knob", "Knob class", KnobClassWord, "Root", KnobNew, DisposeValueGadget,
                                             KnobDispatch, kKnobMethods.data(), sizeof(KnobData), 0});
}

void FreeKnobClass()
{
    FreeClass(&knobClass);
}
