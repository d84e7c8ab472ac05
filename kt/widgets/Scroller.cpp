/*
 * Keeps a scroll position, the top, within a total and a visible count, and shows it as a knob on
 * a track. The object's super is a group tree holding the framed track and two arrow buttons,
 * whose presses come back as methods. Arrows, track presses, drags and outside setters all end in
 * SetTop, while a changed total or visible count goes through Refit. DrawKnob works out the knob's
 * length and position and stores them; HandleInput judges presses and scales drags by these stored
 * values, so it relies on the last drawing.
 */
#include "kt/widgets/Scroller.h"

#include <algorithm>

#include "host/graphics.h"
#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/Window.h"

namespace {

KtClass scrollerClass;

// Marks previousTop while no top has been given. SetTop looks for it to tell the first value from
// later ones.
constexpr int32_t kNeverSet = static_cast<int32_t>(0xBEEFDEAD);
constexpr int32_t kKnobSize = 11;

// The header must stay first, as AsScroller casts the object pointer to this struct.
struct ScrollerData {
    KtObject header;
    KtObject* trackSpace;
    KtObject* track;
    KtObject* next;
    KtObject* previous;
    KtObject* previousGlyph;
    KtObject* nextGlyph;
    int32_t minimum;
    int32_t total;
    int32_t visible;
    int32_t top;
    int32_t previousTop;
    // The top when the knob was grabbed. Each move is reckoned from here, not from the move
    // before.
    int32_t dragTop;
    int32_t knobWidth, knobHeight;
    // An offset from the track's start, not a window coordinate. HandleInput subtracts the track's
    // start from the pointer before comparing the two.
    int32_t knobPosition;
    int16_t dragX, dragY;
    int16_t pointerX, pointerY;   // where the last event was
    int32_t orientation;
    int32_t dragging;
};

ScrollerData* AsScroller(KtObject* obj)
{
    return reinterpret_cast<ScrollerData*>(obj);
}

bool Vertical(const ScrollerData* s)
{
    return s->orientation == static_cast<int32_t>(KtScrollerVertical);
}

// With total 100 and visible 20 the upper limit is 80, so a wanted 95 gives 80. The upper limit is
// applied last and wins if the minimum lies above it. The sum arrives in 64 bits, so paging near
// the ends of the 32-bit range does not wrap.
int32_t Fit(const ScrollerData* s, int64_t wanted)
{
    const int64_t upper = static_cast<int64_t>(s->total) - s->visible;
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(wanted, s->minimum), upper));
}

LayoutBox* TrackBox(ScrollerData* s)
{
    return KtWordPointer<LayoutBox>(DoMethod(s->track, Kt_GetBox));
}

// The length along the track as DrawKnob last stored it.
int32_t KnobLength(ScrollerData* s)
{
    return Vertical(s) ? s->knobHeight : s->knobWidth;
}

// On a track of 200 pixels with total 100, visible 25 and top 30, the knob is 200 * 25 / 100 = 50
// long and starts at (200 - 50) * 30 / 75 = 60. It covers offsets 60 to 109, and the stretches 0
// to 59 and 110 to 199 are cleared. Without a box or a render lock nothing is drawn and the stored
// knob values stay as they were.
void DrawKnob(ScrollerData* s)
{
    const LayoutBox* box = TrackBox(s);
    if (!box || box->width <= 0 || box->height <= 0)
        return;
    RenderInfo* ri = LockRender(s->track);
    if (!ri)
        return;
    const bool vertical = Vertical(s);
    const int64_t L = vertical ? box->height : box->width;
    const int32_t F = static_cast<int32_t>(vertical ? ri->frameHeight : ri->frameWidth);
    // A total of 0 would divide by zero, and dividing by 1 changes nothing, so both skip the
    // division. The knob is then kept at least as long as its two frame edges, however small the
    // visible share.
    int64_t length = s->total > 1 ? L * s->visible / s->total : L * s->visible;
    if (length <= 2 * F)
        length = 2 * F;
    length = std::min<int64_t>(length, 0x7fff);
    // Only the length along the track is stored. The other dimension keeps its value and is cut to
    // the box when drawing.
    if (vertical)
        s->knobHeight = static_cast<int32_t>(length);
    else
        s->knobWidth = static_cast<int32_t>(length);
    const int64_t range = static_cast<int64_t>(s->total) - s->visible;
    int64_t position = (L - length) * s->top;
    // When everything is visible the range is 0 and there is nothing to divide by.
    if (range > 1)
        position /= range;
    s->knobPosition = static_cast<int32_t>(std::clamp<int64_t>(position, -0x7fff, 0x7fff));
    const int32_t start = vertical ? box->top : box->left;
    const int32_t end = start + static_cast<int32_t>(L) - 1;
    const int32_t knobStart = start + s->knobPosition;
    // Cut at one past the track's end, so a minimum-length knob near the end does not push the
    // clearing beyond the track.
    const int32_t knobEnd = static_cast<int32_t>(std::min<int64_t>(knobStart + length, end + 1));
    const int32_t w = std::min(box->width, s->knobWidth), h = std::min(box->height, s->knobHeight);
    if (vertical)
        DrawFrame(ri, box->left, knobStart, w, h, nullptr, 0, s->dragging ? KtFramePressed : KtFrameButton);
    else
        DrawFrame(ri, knobStart, box->top, w, h, nullptr, 0, s->dragging ? KtFramePressed : KtFrameButton);
    RastPort* rp = ri->rastPort;
    // Pen 0 clears the track on both sides of the knob after the knob is drawn. The knob itself is
    // not wiped first, so it does not flicker.
    SetABPenDrMd(rp, 0, 0, JAM1);
    const int32_t acrossStart = vertical ? box->left : box->top;
    const int32_t acrossEnd = acrossStart + (vertical ? box->width : box->height) - 1;
    auto fill = [&](int32_t from, int32_t to) {
        // A knob that reaches the end leaves an empty span, here with from one greater than to.
        if (to < from)
            return;
        if (vertical)
            RectFill(rp, acrossStart, from, acrossEnd, to);
        else
            RectFill(rp, from, acrossStart, to, acrossEnd);
    };
    if (s->top != 0)
        fill(start, knobStart - 1);
    fill(knobEnd, end);
    UnlockRender(s->track);
}

// Sent from the outermost object, so listeners attach to the whole and not to this inner one.
void Announce(KtObject* obj, ScrollerData* s)
{
    FireNotify(OutermostObject(obj), Kt_SetScrollerTop, s->top);
}

// The first value is taken silently, with no drawing and no notification. After that a change is
// stored, drawn and announced in this order, and a request that fits to the current top does
// nothing. That also stops a listener that sets the same value back from causing an endless round.
void SetTop(KtObject* obj, ScrollerData* s, int64_t wanted)
{
    const int32_t t = Fit(s, wanted);
    if (s->previousTop == kNeverSet) {
        s->top = s->previousTop = t;
        return;
    }
    if (t == s->top)
        return;
    s->top = t;
    DrawKnob(s);
    Announce(obj, s);
}

// Used after total or visible changed. With top 80, visible 20 and a total reduced from 100 to 50,
// the top falls to 30 and is announced. The knob is redrawn even when the top stays, because its
// length depends on both counts.
void Refit(KtObject* obj, ScrollerData* s)
{
    int32_t t = Fit(s, s->top);
    if (t < 1)
        t = 0;
    const bool changed = t != s->top;
    s->top = t;
    if (changed)
        Announce(obj, s);
    DrawKnob(s);
}

// Returns 0 during a drag, so a second select cannot move the starting point. The flag is set
// before drawing because DrawKnob picks the pressed frame by it.
KtWord Select(ScrollerData* s)
{
    if (s->dragging)
        return 0;
    s->dragging = 1;
    DrawKnob(s);
    s->dragX = s->pointerX;
    s->dragY = s->pointerY;
    s->previousTop = s->top;
    s->dragTop = s->top;
    return 1;
}

KtWord Deselect(ScrollerData* s)
{
    if (!s->dragging)
        return 0;
    s->dragging = 0;
    DrawKnob(s);
    return 1;
}

// Returns 1 for input the scroller used up. Presses off the track and moves without a drag go on
// to the group, which is how the arrow buttons get theirs.
KtWord HandleInput(KtObject* obj, ScrollerData* s, const KtWord* args)
{
    const auto* event = KtWordPointer<const KtEvent>(args[0]);
    LayoutBox* box = TrackBox(s);
    if (!event || !box)
        return 0;
    if (event->Class != IDCMP_MOUSEBUTTONS && event->Class != IDCMP_MOUSEMOVE)
        return 0;
    s->pointerX = event->PointerX;
    s->pointerY = event->PointerY;
    const bool vertical = Vertical(s);
    RenderInfo* ri = ObtainRenderInfo(s->track);
    const int32_t F = ri ? static_cast<int32_t>(vertical ? ri->frameHeight : ri->frameWidth) : 0;
    const int32_t pointer = vertical ? event->PointerY : event->PointerX;
    const int32_t start = vertical ? box->top : box->left;
    if (event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTDOWN) {
        if (!ObjectHitTest(s->track, event->PointerX, event->PointerY))
            return DoMethodA(obj->super, Kt_HandleIDCMP, args);
        // Measured like the knob is drawn, from the track's start.
        const int32_t f = pointer - start;
        // With the knob at 60 and 50 long, a press at offset 40 goes back by one visible count,
        // one at 130 goes forward by one, and 60 to 110 grabs the knob.
        if (f < s->knobPosition)
            SetTop(obj, s, static_cast<int64_t>(s->top) - s->visible);
        else if (f > s->knobPosition + KnobLength(s))
            SetTop(obj, s, static_cast<int64_t>(s->top) + s->visible);
        else
            Select(s);
        return 1;
    }
    if (event->Class == IDCMP_MOUSEMOVE) {
        if (!s->dragging)
            return DoMethodA(obj->super, Kt_HandleIDCMP, args);
        s->previousTop = s->top;
        const int64_t L = vertical ? box->height : box->width;
        // D is the pixel distance that stands for the full range. With a track of 200, frame edges
        // of 2 and a knob of 50 it is 146, so at total 100 and visible 25 a drag of 73 pixels
        // gives 73 * 75 / 146 = 37 steps.
        const int64_t D = L - 2 * F - KnobLength(s);
        int64_t t = static_cast<int64_t>(pointer - (vertical ? s->dragY : s->dragX)) *
                    (static_cast<int64_t>(s->total) - s->visible);
        // A knob that fills the track makes D zero or negative, which must not divide.
        if (D > 1)
            t /= D;
        // Adding to the top at the grab keeps rounding from piling up, and returning the pointer
        // to its starting place restores that top.
        SetTop(obj, s, s->dragTop + t);
        return 1;
    }
    // No hit test here: a release ends the drag wherever the pointer is.
    if (event->Code == SELECTUP && s->dragging) {
        Deselect(s);
        return 1;
    }
    return DoMethodA(obj->super, Kt_HandleIDCMP, args);
}

// The root is a parameter because the constructor passes it directly. The fixed size across the
// track is set and the one along it goes to 0, so a switch of orientation leaves no size from the
// other direction.
void SetOrientation(ScrollerData* s, KtObject* root, int32_t mode)
{
    s->orientation = mode;
    if (mode == static_cast<int32_t>(KtScrollerVertical)) {
        DoMethod(root, Kt_SetLayoutMode, KtLayoutVertical);
        DoMethod(s->previousGlyph, Kt_SetLabel, "^");
        DoMethod(s->nextGlyph, Kt_SetLabel, "v");
        DoMethod(s->trackSpace, Kt_SetFixedWidth, kKnobSize);
        DoMethod(s->trackSpace, Kt_SetFixedHeight, 0);
    } else {
        DoMethod(root, Kt_SetLayoutMode, KtLayoutHorizontal);
        DoMethod(s->previousGlyph, Kt_SetLabel, "<");
        DoMethod(s->nextGlyph, Kt_SetLabel, ">");
        DoMethod(s->trackSpace, Kt_SetFixedHeight, kKnobSize);
        DoMethod(s->trackSpace, Kt_SetFixedWidth, 0);
    }
}

// The glyph starts with an empty label, which SetOrientation fills in. Both results can be null,
// and ScrollerNew checks them.
KtObject* Arrow(KtObject** glyph)
{
    KtObject* button = NewObject("Button", Kt_SetGroupFixedWidth, 1, Kt_SetGroupFixedHeight, 1, TAG_DONE);
    *glyph = NewObject("Text", Kt_SetLabel, "", TAG_DONE);
    if (button && *glyph)
        DoMethod(button, Kt_AddTail, *glyph);
    return button;
}

KtObject* ScrollerNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    ScrollerData* s = AsScroller(obj);
    KtObject* root = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE);
    KtObject* frame = NewObject("Group", Kt_SetFrameStyle, KtFrameRaised, TAG_DONE);
    s->track = NewObject("Group", Kt_SetFrameStyle, KtFramePlain, TAG_DONE);
    s->trackSpace = NewObject("Space", TAG_DONE);
    s->previous = Arrow(&s->previousGlyph);
    s->next = Arrow(&s->nextGlyph);
    if (!root || !frame || !s->track || !s->trackSpace || !s->previous || !s->next || !s->previousGlyph ||
        !s->nextGlyph) {
        // The parts are not yet joined to one another, so each is disposed by itself.
        for (KtObject* part : {root, frame, s->track, s->trackSpace, s->previous, s->next})
            DisposeObject(part);
        FreeInstance(obj);
        return nullptr;
    }
    // ScrollerDispose disposes only the super object, so every part has to hang below root.
    DoMethod(s->track, Kt_AddTail, s->trackSpace);
    DoMethod(frame, Kt_AddTail, s->track);
    DoMethod(root, Kt_AddTail, frame);
    DoMethod(root, Kt_AddTail, s->previous);
    DoMethod(root, Kt_AddTail, s->next);
    obj->super = root;
    // With both counts at 1 the range is 0 and the knob fills the track until a caller sets real
    // counts.
    s->total = 1;
    s->visible = 1;
    s->previousTop = kNeverSet;
    s->knobWidth = s->knobHeight = kKnobSize;
    // Mode 0 is not KtScrollerVertical, so a new scroller is horizontal although root was made
    // with a vertical layout.
    SetOrientation(s, root, 0);
    s->orientation = 0;
    // The arrows send the scroller its own step methods, which take the same way as calls from
    // outside.
    AddNotify(s->next, Kt_Pressed, Kt_EveryTime, obj, 1, Kt_ScrollerNext);
    AddNotify(s->previous, Kt_Pressed, Kt_EveryTime, obj, 1, Kt_ScrollerPrevious);
    return obj;
}

KtWord ScrollerDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord ScrollerDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ScrollerData* s = AsScroller(obj);
    // Read before the method is known, so args must point to a readable word even for methods
    // without an argument.
    const auto value = static_cast<int32_t>(args[0]);
    switch (methodID) {
    case Kt_ScrollerNext:
        SetTop(obj, s, static_cast<int64_t>(s->top) + 1);
        return 0;
    case Kt_ScrollerPrevious:
        SetTop(obj, s, static_cast<int64_t>(s->top) - 1);
        return 0;
    case Kt_SetScrollerTop:
        SetTop(obj, s, value);
        return 0;
    case Kt_GetScrollerTop:
        return static_cast<KtWord>(static_cast<intptr_t>(s->top));
    case Kt_SetScrollerTotal:
        s->total = value;
        // Total never stays below visible: here visible gives way, so setting total 10 with
        // visible 20 makes both 10. Kt_SetScrollerVisible keeps the same rule by raising total
        // instead.
        if (s->visible > s->total)
            s->visible = s->total;
        Refit(obj, s);
        return static_cast<KtWord>(static_cast<intptr_t>(s->total));
    case Kt_GetScrollerTotal:
        return static_cast<KtWord>(static_cast<intptr_t>(s->total));
    case Kt_SetScrollerVisible:
        s->visible = value;
        if (s->total < s->visible)
            s->total = s->visible;
        Refit(obj, s);
        return static_cast<KtWord>(static_cast<intptr_t>(s->visible));
    case Kt_GetScrollerVisible:
        return static_cast<KtWord>(static_cast<intptr_t>(s->visible));
    case Kt_SetScrollerMin:
        s->minimum = value;
        // The top is not refitted here; the new minimum takes effect when a top is next fitted.
        DrawKnob(s);
        return 0;
    case Kt_SetLayoutMode:
        SetOrientation(s, obj->super, value);
        return 0;
    case Kt_HandleIDCMP:
        return HandleInput(obj, s, args);
    case Kt_DrawObject:
        // The group draws the track's frame first, as the knob lies on top of it.
        DoMethodA(obj->super, methodID, args);
        DrawKnob(s);
        return 0;
    case Kt_Select:
        return Select(s) ? ToKtWord(OutermostObject(obj)) : 0;
    case Kt_Deselect:
        return Deselect(s) ? ToKtWord(OutermostObject(obj)) : 0;
    case Kt_SelectAt:
    case Kt_DeselectAt:
        if (!ObjectHitTest(obj, static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1])))
            return 0;
        // Sent back through the dispatcher, so the result is the same as for a plain select or
        // deselect.
        return DoMethod(obj, methodID == Kt_SelectAt ? Kt_Select : Kt_Deselect);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t InitScrollerClass()
{
    return InitClass(&scrollerClass, KtClassSpec{"Scroller", "Scroller class", ScrollerClassWord, "Group",
                                                 ScrollerNew, ScrollerDispose, ScrollerDispatch, nullptr,
                                                 sizeof(ScrollerData), 0});
}

void FreeScrollerClass()
{
    FreeClass(&scrollerClass);
}
