/*
 * Arranges member objects in a row, a column or a stack of pages, and passes drawing, input, drag
 * and state methods on to them. GroupDispatch is the entry point: AskMinMax adds up the members'
 * size limits, Layout shares the given room among them, and Draw paints the frame and then the
 * members. Sizes have to be asked once with a RenderInfo in place before Layout or Draw does
 * anything, because that call sets the box they work on. One semaphore guards the member lists of
 * all groups; members are called from a copy with it released, while a counter makes removal from
 * other threads wait. Inserting, removing or releasing a hold ends in RelayoutGroup, which walks
 * outwards through the containers as long as minimum sizes change.
 */
#include "kt/widgets/Group.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "host/exec.h"
#include "host/graphics.h"
#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/core/RootData.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/MemberList.h"
#include "kt/widgets/Window.h"

namespace {

// Its address is the identity GroupPart compares against when it looks for the group inside a
// derived object.
KtClass groupClass;

// One lock for every group's member list.
SignalSemaphore memberSemaphore;

// Member calls of any group running on this thread: a member that removes
// itself or a sibling from inside such a call must not wait for it to end.
thread_local int memberCallDepth = 0;

// The maximum width and height reported by a group with KtGroupFill, whatever its members allow.
constexpr int32_t kFillMaximum = 1280;
// Upper bound for the computed sizes; it is the largest value a signed 16-bit coordinate can hold.
constexpr int32_t kLargestSize = 0x7fff;
// Bounds the wait in RemoveMember; when it runs out, the removal goes ahead even if member calls
// are still counted.
constexpr uint32_t kRemovePollLimit = 500;   // ticks

// The header has to stay the first field: AsGroup casts the object pointer straight to this
// struct.
struct GroupData {
    KtObject header;
    MemberList members;
    // The last inserted member, in every layout mode, until SetPage picks another. NULL once that
    // member has been removed.
    KtObject* currentPage;
    // NULL until AskMinMax has run with a RenderInfo. Layout, Draw, SetPage and RelayoutGroup take
    // NULL to mean that there is nothing to arrange yet.
    LayoutBox* box;
    // Made by Layout the first time the contents overflow, then kept for reuse until GroupDispose.
    Region* clip;
    uint32_t flags;
    // Results of the last AskMinMax. In a virtual group the preferred size is also the scrolled
    // area, and Kt_SetVirtualWidth and Kt_SetVirtualHeight overwrite it.
    int32_t minWidth, minHeight, prefWidth, prefHeight;
    // For the active and hover styles 0 means none of its own, so StyleNow falls through to the
    // next choice.
    uint8_t frame, activeFrame, hoverFrame;
    // Each pins the group's maximum to its minimum on that axis, and in a row also gives the
    // members equal sizes there.
    uint8_t fixedWidth, fixedHeight;
    uint8_t alignment;
    uint8_t drawn;
    uint8_t mode;
    // virtualGuard is 1 while Draw announces the visible and virtual sizes, so a redraw set off by
    // a listener does not announce them again.
    uint8_t acceptDrop, hovered, virtualGuard, selected;
    // Starts at 1; relayouts run while it is above 0. Holds count it down and releases count it
    // up, so they nest.
    int8_t hold;
    // Number of MemberCalls objects alive for this group on all threads; RemoveMember waits for it
    // to reach 0.
    int32_t memberCalls;
};

GroupData* AsGroup(KtObject* obj)
{
    return reinterpret_cast<GroupData*>(obj);
}

// The Group part of any object built on a group.
GroupData* GroupPart(KtObject* obj)
{
    // An object built on a group has its group somewhere along the super chain. NULL means that
    // there is none.
    for (KtObject* link = obj; link; link = link->super)
        if (link->cls == &groupClass)
            return AsGroup(link);
    return nullptr;
}

void Lock() { ObtainSemaphore(&memberSemaphore); }
void Unlock() { ReleaseSemaphore(&memberSemaphore); }

// A copy of what a list node holds, so a walk over members does not depend on the nodes staying in
// the list.
struct Member {
    KtObject* object;
    LayoutBox* box;
};

// A member without a box counts as hidden, so code that asks for visible members only may use
// their boxes unchecked.
bool Hidden(const LayoutBox* box)
{
    return !box || (box->flags & LayoutBoxHidden);
}

bool IsPages(const GroupData* g) { return g->mode & KtLayoutPages; }
bool IsVirtual(const GroupData* g) { return g->mode & KtLayoutVirtual; }
// An exact comparison, unlike the two bit tests above: a horizontal mode combined with the virtual
// bit is laid out as a column.
bool IsRow(const GroupData* g) { return g->mode == KtLayoutHorizontal; }

// Tells whether the style takes room at the edges. The no-fill bit is dropped first, so 0x86
// counts as plain and 0x80 as no frame.
bool HasFrame(uint32_t style)
{
    style &= ~KtFrameNoFill;
    return style != KtFrameNone && style != KtFramePlain;
}

RootData* RootOf(KtObject* obj) { return AsRoot(RootPart(obj)); }
RenderInfo* InfoOf(KtObject* obj) { return RootPart(obj)->renderInfo; }

// An empty label is turned into NULL, so callers need to test the pointer only.
const char* LabelOf(KtObject* obj)
{
    const char* label = RootOf(obj)->label;
    return label && label[0] ? label : nullptr;
}

// A member call made without the member lock: the members are taken under
// the lock, then each is called with it released, so members may lock
// other groups, the same group, or draw.
class MemberCalls {
public:
    // The count goes up under the same lock that covers the copying. Otherwise another thread
    // could remove a member between the two steps and find the group idle.
    MemberCalls(GroupData* g, bool visibleOnly) : g_(g)
    {
        Lock();
        for (MemberNode* node = g->members.First(); node; node = MemberList::Next(node))
            if (!visibleOnly || !Hidden(node->box))
                members_.push_back({node->object, node->box});
        ++g->memberCalls;
        Unlock();
        ++memberCallDepth;
    }
    // Both counts must come down on every way out, early returns included, which is why they are
    // tied to the object's lifetime.
    ~MemberCalls()
    {
        --memberCallDepth;
        Lock();
        --g_->memberCalls;
        Unlock();
    }
    std::vector<Member>& members() { return members_; }

private:
    GroupData* g_;
    std::vector<Member> members_;
};

// Hidden members and those without a box are called too, and the answers are dropped.
void ToEveryMember(GroupData* g, uint32_t methodID, const KtWord* args)
{
    MemberCalls calls(g, false);
    for (const Member& m : calls.members())
        DoMethodA(m.object, methodID, args);
}

KtObject* CurrentPage(GroupData* g)
{
    Lock();
    KtObject* page = g->currentPage;
    Unlock();
    return page;
}

// ---- Sizes --------------------------------------------------------------

struct Space {
    // fw and fh are the frame on one side, while labelAcross and labelDown are the label's extra
    // room for both sides together. labelWidth is the text alone.
    int32_t fw = 0, fh = 0, labelAcross = 0, labelDown = 0, labelWidth = 0;
};

// Frame and label add up independently. With a frame 4 wide and 2 high and a font height of 12, a
// framed, labelled group gets fw 4, fh 2, labelAcross 8 and labelDown 12 - 2 + 2 = 12.
Space SpaceOf(KtObject* obj, GroupData* g, RenderInfo* ri)
{
    Space s;
    if (HasFrame(g->frame)) {
        s.fw = static_cast<int32_t>(ri->frameWidth);
        s.fh = static_cast<int32_t>(ri->frameHeight);
    }
    if (const char* label = LabelOf(obj)) {
        s.labelAcross = 2 * static_cast<int32_t>(ri->frameWidth);
        s.labelDown = static_cast<int32_t>(ri->fontHeight) - static_cast<int32_t>(ri->frameHeight) + 2;
        s.labelWidth = ri->rastPort ? TextLength(ri->rastPort, label, static_cast<int>(std::strlen(label))) : 0;
    }
    return s;
}

// Sums are kept in 64 bits until here, so many members with large maximums cannot overflow before
// the limit is applied.
int32_t Clamp16(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, kLargestSize));
}

// Works bottom-up: each member first updates its own box, then the boxes are combined into the
// group's limits.
KtWord AskMinMax(KtObject* obj, GroupData* g)
{
    RenderInfo* ri = InfoOf(obj);
    if (!ri)
        return 0;
    LayoutBox* box = &RootOf(obj)->box;
    Lock();
    g->box = box;
    Unlock();
    // One copy serves both passes, so the members added up are exactly those that were asked.
    MemberCalls calls(g, false);
    for (const Member& m : calls.members())
        DoMethod(m.object, Kt_AskMinMax);

    int64_t prefW = 0, prefH = 0, minW = 0, minH = 0, maxW = 0, maxH = 0;
    const bool row = IsRow(g);
    for (const Member& m : calls.members()) {
        const LayoutBox* b = m.box;
        if (!b)
            continue;
        // A page group is as large as its largest page on each axis, so turning pages needs no new
        // size. This comes before the hidden test because the pages not in front are hidden.
        if (IsPages(g)) {
            prefW = std::max<int64_t>(prefW, b->width);
            prefH = std::max<int64_t>(prefH, b->height);
            minW = std::max<int64_t>(minW, b->minWidth);
            minH = std::max<int64_t>(minH, b->minHeight);
            maxW = std::max<int64_t>(maxW, b->maxWidth);
            maxH = std::max<int64_t>(maxH, b->maxHeight);
            continue;
        }
        if (Hidden(b))
            continue;
        // Sizes add up along the row and the largest counts across it: minimums of 20x10 and 30x14
        // give 50x14. A weight of 0 counts its minimum as its maximum, since ShareAlong never lets
        // such a member grow.
        if (row) {
            prefW += b->width;
            minW += b->minWidth;
            maxW += b->weight == 0 ? b->minWidth : b->maxWidth;
            prefH = std::max<int64_t>(prefH, b->height);
            minH = std::max<int64_t>(minH, b->minHeight);
            maxH = std::max<int64_t>(maxH, b->maxHeight);
        } else {
            prefH += b->height;
            minH += b->minHeight;
            maxH += b->weight == 0 ? b->minHeight : b->maxHeight;
            prefW = std::max<int64_t>(prefW, b->width);
            minW = std::max<int64_t>(minW, b->minWidth);
            maxW = std::max<int64_t>(maxW, b->maxWidth);
        }
    }
    const Space s = SpaceOf(obj, g, ri);
    prefW += 2 * s.fw, minW += 2 * s.fw, maxW += 2 * s.fw;
    prefH += 2 * s.fh, minH += 2 * s.fh, maxH += 2 * s.fh;
    // The label may be wider than the contents: with a text of 90 and contents of 60 + 8, the
    // width becomes 90.
    if (LabelOf(obj)) {
        prefW = std::max<int64_t>(s.labelWidth, prefW + s.labelAcross);
        minW = std::max<int64_t>(s.labelWidth, minW + s.labelAcross);
        maxW = std::max<int64_t>(s.labelWidth, maxW + s.labelAcross);
        prefH += s.labelDown, minH += s.labelDown, maxH += s.labelDown;
    }
    if (g->fixedWidth)
        maxW = minW;
    if (g->fixedHeight)
        maxH = minH;

    Lock();
    g->minWidth = Clamp16(minW);
    g->minHeight = Clamp16(minH);
    g->prefWidth = Clamp16(prefW);
    g->prefHeight = Clamp16(prefH);
    box->width = g->prefWidth;
    box->height = g->prefHeight;
    box->minWidth = g->minWidth;
    box->minHeight = g->minHeight;
    // A filling group accepts room beyond what its members can use, up to the fixed limit.
    // Otherwise the maximum is raised to the minimum if it came out smaller.
    if (g->flags & KtGroupFill) {
        box->maxWidth = kFillMaximum;
        box->maxHeight = kFillMaximum;
    } else {
        box->maxWidth = std::max(Clamp16(maxW), box->minWidth);
        box->maxHeight = std::max(Clamp16(maxH), box->minHeight);
    }
    // The contents scroll, so a container may make the box as small as it likes. The real minimum
    // stays in the group's own fields as the floor for the virtual size.
    if (IsVirtual(g)) {
        box->minWidth = 1;
        box->minHeight = 1;
    }
    Unlock();
    return 0;
}

// Sizes along the axis: every member gets its minimum, and the room left
// over is shared by weight among the members that can grow. A member that
// reaches its maximum keeps it and the rest is shared again among the
// others, so the room is neither overfilled nor lost to a full member.
std::vector<int32_t> ShareAlong(const std::vector<Member>& members, int32_t room, bool row)
{
    // The boxes are used unchecked, so the caller must pass members that have one.
    const size_t n = members.size();
    std::vector<int32_t> sizes(n);
    std::vector<bool> growing(n);
    int64_t used = 0;
    for (size_t i = 0; i < n; ++i) {
        const LayoutBox* b = members[i].box;
        const int32_t lo = row ? b->minWidth : b->minHeight;
        const int32_t hi = row ? b->maxWidth : b->maxHeight;
        sizes[i] = lo;
        used += lo;
        growing[i] = lo < hi && b->weight > 0;
    }
    // If the minimums already exceed the room this is negative and they stand unchanged; Layout
    // then clips the overflow.
    int64_t extra = room - used;
    // Minimums of 10, maximums of 20, 100 and 100, equal weights and a room of 90 leave 60 to
    // share. The first member would reach 30, so it is capped at 20 and takes 10. The other 50 is
    // shared afresh as 25 each, giving 20, 35 and 35. Each repeated pass retires at least one
    // member, so the loop ends.
    while (extra > 0) {
        int64_t weights = 0;
        for (size_t i = 0; i < n; ++i)
            if (growing[i])
                weights += members[i].box->weight;
        if (weights <= 0)
            break;
        bool capped = false;
        for (size_t i = 0; i < n; ++i) {
            if (!growing[i])
                continue;
            const LayoutBox* b = members[i].box;
            const int32_t hi = row ? b->maxWidth : b->maxHeight;
            // After a cap the extra shrinks but the weight total stays that of the pass. Later
            // members are thus tested with too small a share at worst, and are tested again in the
            // next pass.
            if (sizes[i] + extra * b->weight / weights >= hi) {
                extra -= hi - sizes[i];
                sizes[i] = hi;
                growing[i] = false;
                capped = true;
            }
        }
        if (capped)
            continue;
        // Division rounds down, so a few pixels of the room may stay unassigned.
        for (size_t i = 0; i < n; ++i)
            if (growing[i])
                sizes[i] += static_cast<int32_t>(extra * members[i].box->weight / weights);
        break;
    }
    return sizes;
}

// The region goes to the Root part rather than to the object, since the group's own
// Kt_SetClipRegion would already pass it on and members would get it twice.
void SetClip(KtObject* obj, GroupData* g, Region* region)
{
    DoMethod(RootPart(obj), Kt_SetClipRegion, region);
    ToEveryMember(g, Kt_SetClipRegion, KtWords<Region*>(region).data());
}

// Lays the members out in the given rectangle, then records in the box what the group really
// occupies, clipping if that is more than it was given.
KtWord Layout(KtObject* obj, GroupData* g, const KtWord* args)
{
    RenderInfo* ri = InfoOf(obj);
    if (!ri || !g->box)
        return 0;
    LayoutBox* box = g->box;
    const int32_t x = static_cast<int32_t>(args[0]), y = static_cast<int32_t>(args[1]);
    const int32_t w = static_cast<int32_t>(args[2]), h = static_cast<int32_t>(args[3]);
    int32_t X = x, Y = y, W = w, H = h;
    // The working area is at least the preferred size and moves against the scroll offset. With x
    // 10, a width of 100, a preferred width of 300 and scrollX 40, members are laid out from -30
    // over a width of 300.
    if (IsVirtual(g)) {
        W = std::max(W, g->prefWidth);
        H = std::max(H, g->prefHeight);
        X -= box->scrollX;
        Y -= box->scrollY;
    }
    const Space s = SpaceOf(obj, g, ri);
    X += s.fw, Y += s.fh, W -= 2 * s.fw, H -= 2 * s.fh;
    // The contents start below the label text, whose height partly overlaps the frame already
    // taken off above.
    if (LabelOf(obj)) {
        X += static_cast<int32_t>(ri->frameWidth);
        Y += static_cast<int32_t>(ri->fontHeight) - static_cast<int32_t>(ri->frameHeight);
        W -= s.labelAcross;
        H -= s.labelDown;
    }

    // The current page alone is laid out, centred where the room exceeds its maximum: 200 for a
    // page of at most 120 shifts it by 40. The group's box takes the whole rectangle.
    if (IsPages(g)) {
        if (KtObject* page = CurrentPage(g)) {
            const auto* pb = KtWordPointer<LayoutBox>(DoMethod(page, Kt_GetBox));
            const int32_t dx = pb && W > pb->maxWidth ? (W - pb->maxWidth) / 2 : 0;
            const int32_t dy = pb && H > pb->maxHeight ? (H - pb->maxHeight) / 2 : 0;
            DoMethod(page, Kt_Layout, X + dx, Y + dy, W, H);
        }
        box->left = x, box->top = y, box->width = w, box->height = h;
        return 0;
    }

    // Hidden members take no room, and leaving them out also keeps members without a box away from
    // the code below.
    MemberCalls calls(g, true);
    std::vector<Member>& members = calls.members();
    const bool row = IsRow(g);
    const std::vector<int32_t> along = ShareAlong(members, row ? W : H, row);
    const size_t n = members.size();
    std::vector<int32_t> widths(n), heights(n);
    int64_t sumW = 0, sumH = 0;
    int32_t widest = 0, tallest = 0, tallestMin = 0;
    for (size_t i = 0; i < n; ++i) {
        const LayoutBox* b = members[i].box;
        // Along the row the shared sizes apply; across it a member gets the full height up to its
        // own maximum.
        if (row) {
            widths[i] = along[i];
            heights[i] = std::min(H, b->maxHeight);
            tallestMin = std::max(tallestMin, b->minHeight);
        } else {
            widths[i] = std::min(W, b->maxWidth);
            heights[i] = along[i];
        }
    }
    // A fixed height gives the whole row the largest minimum height, whatever room is left.
    if (row && g->fixedHeight)
        for (size_t i = 0; i < n; ++i)
            heights[i] = tallestMin;
    // A fixed width reuses that largest minimum height as the width, so with both flags set the
    // cells are squares. The widths shared out above are then replaced.
    const bool squares = row && g->fixedWidth;
    if (squares)
        for (size_t i = 0; i < n; ++i)
            widths[i] = tallestMin;
    for (size_t i = 0; i < n; ++i) {
        sumW += widths[i];
        sumH += heights[i];
        widest = std::max(widest, widths[i]);
        tallest = std::max(tallest, heights[i]);
    }
    const int64_t alignSumW = squares ? 0 : sumW;
    int64_t left = X, top = Y;
    for (size_t i = 0; i < n; ++i) {
        int64_t mx = left, my = top;
        // Alignment across the row is relative to the tallest member, not to the room given: with
        // a tallest of 20, a member 12 high moves down by 4 when centred and by 8 at the end.
        if (row) {
            if (g->alignment & KtAlignCentre)
                my = top + (tallest - heights[i]) / 2;
            else if (g->alignment & KtAlignEnd)
                my = top + tallest - heights[i];
            if (g->alignment & KtAlignFar)
                mx = left + (alignSumW - widths[i]);
        } else {
            if (g->alignment & KtAlignCentre)
                mx = left + (widest - widths[i]) / 2;
            else if (g->alignment & KtAlignFar)
                mx = left + widest - widths[i];
            if (g->alignment & KtAlignEnd)
                my = top + (sumH - heights[i]);
        }
        DoMethod(members[i].object, Kt_Layout, static_cast<int32_t>(mx), static_cast<int32_t>(my), widths[i],
                 heights[i]);
        // The member may have limited the size it was given.
        const LayoutBox* b = members[i].box;
        if (row)
            left += b->width;
        else
            top += b->height;
    }
    // The extent is measured from the boxes after layout, because members may have settled for
    // other sizes than they were handed.
    int64_t extentW = 0, extentH = 0;
    for (const Member& m : members) {
        if (row) {
            extentW += m.box->width;
            extentH = std::max<int64_t>(extentH, m.box->height);
        } else {
            extentH += m.box->height;
            extentW = std::max<int64_t>(extentW, m.box->width);
        }
    }
    extentW += 2 * s.fw;
    extentH += 2 * s.fh;
    if (LabelOf(obj)) {
        extentW += s.labelAcross;
        extentH += s.labelDown - 1;
    }
    box->left = x;
    box->top = y;
    if (g->flags & KtGroupFill) {
        box->width = w;
        box->height = h;
    } else {
        box->width = static_cast<int32_t>(std::min<int64_t>(extentW, box->maxWidth));
        box->height = static_cast<int32_t>(std::min<int64_t>(extentH, box->maxHeight));
    }
    // The box is widened to the whole virtual area, so that contents larger than the view are seen
    // as overflow by the next test and get clipped.
    if (IsVirtual(g)) {
        box->width = std::max(box->width, static_cast<int32_t>(std::min<int64_t>(W + 2 * s.fw, kLargestSize)));
        box->height = std::max(box->height, static_cast<int32_t>(std::min<int64_t>(H + 2 * s.fh, kLargestSize)));
    }

    // The overflow is cut back to the given rectangle, and drawing is limited to it. Edges are
    // inclusive: x 10 with a width of 100 covers 10 to 109.
    if (box->width > w || box->height > h) {
        box->width = std::min(box->width, w);
        box->height = std::min(box->height, h);
        // If no region can be made, the box is still cut but no clip is set.
        if (!g->clip)
            g->clip = NewRegion();
        if (g->clip && w > 0 && h > 0) {
            ClearRegion(g->clip);
            Rectangle r{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w - 1),
                        static_cast<int16_t>(y + h - 1)};
            OrRectRegion(g->clip, &r);
            SetClip(obj, g, g->clip);
        }
    } else if (box->clipRegion && box->clipRegion == g->clip) {
        // Everything fits again. Only the group's own region is taken back; one handed down by a
        // container stays in force.
        SetClip(obj, g, nullptr);
    }
    return 0;
}

// Selection goes before hovering, and either falls back to the normal frame when it has no style
// of its own.
uint8_t StyleNow(const GroupData* g)
{
    if (g->selected && g->activeFrame)
        return g->activeFrame;
    if (g->hovered && g->hoverFrame)
        return g->hoverFrame;
    return g->frame;
}

// Fills first and frames afterwards, since the fill covers the whole box and would wipe out the
// frame and label.
void DrawOwnFrame(KtObject* obj, uint8_t style)
{
    RenderInfo* ri = LockRender(obj);
    if (!ri)
        return;
    const LayoutBox* box = &RootOf(obj)->box;
    RastPort* rp = ri->rastPort;
    // A direct-colour background is painted even when the style carries the no-fill bit. The pen
    // fill honours the bit and skips empty boxes, whose right or bottom edge would lie before the
    // start.
    if (box->shineColour && ri->trueColour) {
        FillRectRGB(rp, box->left, box->top, box->width, box->height, box->backgroundColour);
    } else if (!(style & KtFrameNoFill) && box->width > 0 && box->height > 0) {
        SetABPenDrMd(rp, ri->fillPen, 0, JAM1);
        RectFill(rp, box->left, box->top, box->left + box->width - 1, box->top + box->height - 1);
    }
    DrawFrame(ri, box->left, box->top, box->width, box->height, LabelOf(obj), 0, style);
    UnlockRender(obj);
}

KtWord Draw(KtObject* obj, GroupData* g)
{
    Lock();
    if (!g->box) {
        Unlock();
        return 0;
    }
    // From now on InsertMember lays the group out again at once.
    g->drawn = 1;
    const uint8_t style = StyleNow(g);
    Unlock();
    // Style 0 draws nothing of the group's own: no background and no label either.
    if (style)
        DrawOwnFrame(obj, style);

    const LayoutBox* box = g->box;
    Lock();
    // The guard is tested and set under the lock but the notifications go out without it, since
    // listeners such as scrollers may call back into the group.
    const bool announce = IsVirtual(g) && !g->virtualGuard;
    if (announce)
        g->virtualGuard = 1;
    Unlock();
    if (announce) {
        FireNotify(obj, Kt_VisibleWidth, box->width);
        FireNotify(obj, Kt_VisibleHeight, box->height);
        FireNotify(obj, Kt_SetVirtualWidth, std::max(box->width, g->prefWidth));
        FireNotify(obj, Kt_SetVirtualHeight, std::max(box->height, g->prefHeight));
        Lock();
        g->virtualGuard = 0;
        Unlock();
    }

    if (IsPages(g)) {
        DoMethod(CurrentPage(g), Kt_DrawObject);
        return 0;
    }
    const Region* clip = box->clipRegion;
    MemberCalls calls(g, false);
    for (const Member& m : calls.members()) {
        // Members wholly above or below the clip are skipped, which saves work in long scrolled
        // lists. The sideways position is not tested.
        if (clip && clip->FirstRect) {
            const int32_t top = m.box->top, bottom = m.box->top + m.box->height - 1;
            if (bottom < clip->bounds.MinY || top > clip->bounds.MaxY)
                continue;
        }
        DoMethod(m.object, Kt_DrawObject);
    }
    return 0;
}

// ---- Members ------------------------------------------------------------

// Where a drop at (x, y) belongs: the member after which to insert, or
// NULL for the head.
KtObject* InsertionPoint(GroupData* g, int32_t x, int32_t y)
{
    // The first half of a member means before it and the second half after it. With members at 0
    // to 19 and 20 to 39, a drop at 25 goes after the first and one at 35 after the second; one at
    // 5 gives NULL, and one past the end gives the last member.
    const bool row = IsRow(g);
    const int32_t at = row ? x : y;
    KtObject* after = nullptr;
    Lock();
    for (MemberNode* node = g->members.First(); node; node = MemberList::Next(node)) {
        const LayoutBox* b = node->box;
        const int32_t start = row ? b->left : b->top;
        const int32_t size = row ? b->width : b->height;
        if (at < start + size / 2)
            break;
        after = node->object;
        if (at < start + size)
            break;
    }
    Unlock();
    return after;
}

// Position is 0 for the head, KtInsertAtTail for the tail, or the member to insert after. Answers
// 1 if the member was added and 0 if not.
KtWord InsertMember(KtObject* obj, GroupData* g, KtObject* member, KtWord position)
{
    if (!member)
        return 0;
    // Asked before taking the lock, because this runs the member's own code.
    auto* memberBox = KtWordPointer<LayoutBox>(DoMethod(member, Kt_GetBox));
    const bool hidden = RootOf(obj)->hideCount > 0;
    Lock();
    // NULL stands for the head of the list, so a position naming an object that is no member also
    // inserts there.
    MemberNode* after = nullptr;
    if (position == KtInsertAtTail)
        after = g->members.Last();
    else if (position != 0)
        after = g->members.Find(KtWordObject(position));
    if (!g->members.Insert(member, memberBox, after)) {
        Unlock();
        return 0;
    }
    // The parent is the outermost object, so a class built on a group is seen as the container.
    // The release store pairs with the acquire load in RelayoutGroup.
    if (memberBox)
        std::atomic_ref<KtObject*>(memberBox->parent).store(OutermostObject(obj), std::memory_order_release);
    // The newest member comes to the front; in a page group the one shown before is hidden below.
    KtObject* previous = g->currentPage;
    g->currentPage = member;
    const bool pages = IsPages(g);
    const bool drawn = g->drawn;
    Unlock();
    // A member joining a hidden group has to be hidden as well, before it gets a RenderInfo to
    // draw with.
    if (hidden)
        DoMethod(member, Kt_ForceHide);
    if (pages && previous)
        DoMethod(previous, Kt_Hide);
    DoMethod(member, Kt_SetRenderInfo, InfoOf(obj));
    // A group that was never drawn is left alone, so filling one before its window opens costs no
    // layout per member.
    if (drawn)
        RelayoutGroup(obj);
    return 1;
}

// Takes the member out without disposing of it, so it belongs to the caller afterwards. Answers 0
// if it was not in the list.
KtWord RemoveMember(KtObject* obj, GroupData* g, KtObject* member)
{
    if (!member)
        return 0;
    // Another thread's member call may be using the member; a call of this
    // thread (a member removing itself) must not wait for itself.
    for (uint32_t tick = 0; memberCallDepth == 0 && tick < kRemovePollLimit; ++tick) {
        Lock();
        const bool busy = g->memberCalls > 0;
        Unlock();
        if (!busy)
            break;
        // Waits with the lock released, since the other thread needs it to finish its member call
        // and lower the count.
        Delay(1);
    }
    // The member is looked up only after the wait, as another thread may have removed it
    // meanwhile.
    Lock();
    MemberNode* node = g->members.Find(member);
    if (!node) {
        Unlock();
        return 0;
    }
    LayoutBox* memberBox = node->box;
    g->members.Remove(node);
    if (memberBox)
        std::atomic_ref<KtObject*>(memberBox->parent).store(nullptr, std::memory_order_release);
    // No other page takes its place; one has to be set or inserted.
    if (g->currentPage == member)
        g->currentPage = nullptr;
    Unlock();
    // The member is cut off from the window first. Then the hides it collected here are undone, so
    // it can be shown in another container.
    DoMethod(member, Kt_SetRenderInfo, 0);
    // The hide count is a byte: this ends.
    for (int i = 0; i < 256 && DoMethod(member, Kt_IsHidden) != 0; ++i)
        DoMethod(member, Kt_Show);
    RelayoutGroup(obj);
    return 1;
}

KtWord SetPage(KtObject* obj, GroupData* g, KtObject* page)
{
    Lock();
    KtObject* old = g->currentPage;
    if (!page || page == old) {
        Unlock();
        return 0;
    }
    // The switch is made before either page is called, so methods routed through CurrentPage
    // already reach the new one.
    g->currentPage = page;
    Unlock();
    if (old) {
        // The old page loses its RenderInfo, is marked as off page and is hidden; the new one goes
        // through the same steps in reverse.
        DoMethod(old, Kt_SetRenderInfo, 0);
        if (auto* b = KtWordPointer<LayoutBox>(DoMethod(old, Kt_GetBox)))
            b->flags |= LayoutBoxOffPage;
        DoMethod(old, Kt_Hide);
    }
    DoMethod(page, Kt_SetRenderInfo, InfoOf(obj));
    if (auto* b = KtWordPointer<LayoutBox>(DoMethod(page, Kt_GetBox)))
        b->flags &= ~LayoutBoxOffPage;
    DoMethod(page, Kt_Show);
    // The new page is measured before the layout, which reads its maximum to centre it. The group
    // keeps its rectangle, so containers need no new layout.
    if (const LayoutBox* box = g->box) {
        KtObject* outer = OutermostObject(obj);
        DoMethod(page, Kt_AskMinMax);
        DoMethod(outer, Kt_Layout, box->left, box->top, box->width, box->height);
        DoMethod(outer, Kt_DrawObject);
    }
    return 0;
}

KtWord SetScroll(KtObject* obj, GroupData* g, int32_t sx, int32_t sy, bool setX, bool setY)
{
    LayoutBox* box = &RootOf(obj)->box;
    KtObject* outer = OutermostObject(obj);
    bool changed = false;
    // The offsets are also asked from other threads (linked views, tests)
    // while the window's thread scrolls: they are single atomic words.
    std::atomic_ref<int32_t> scrollX(box->scrollX), scrollY(box->scrollY);
    // Notifications go out for real changes only, so two linked views that set each other come to
    // rest after one round.
    if (setX && scrollX.load() != sx) {
        scrollX.store(sx);
        FireNotify(outer, Kt_SetScrollX, sx);
        changed = true;
    }
    if (setY && scrollY.load() != sy) {
        scrollY.store(sy);
        FireNotify(outer, Kt_SetScrollY, sy);
        changed = true;
    }
    // Only the offset changed, so laying out again in the same rectangle is enough and no sizes
    // are asked. A held group just stores the new offset.
    if (changed && g->hold > 0 && g->box && LockRender(obj)) {
        DoMethod(outer, Kt_Layout, box->left, box->top, box->width, box->height);
        DoMethod(outer, Kt_DrawObject);
        UnlockRender(obj);
    }
    return static_cast<KtWord>(static_cast<intptr_t>(setX ? scrollX.load() : scrollY.load()));
}

// Members are offered the drag first and the first one to take it wins, so the innermost group
// that accepts gets the drop.
KtWord DragAndDrop(KtObject* obj, GroupData* g, uint32_t methodID, const KtWord* args)
{
    {
        // The block ends the member call before the group fires its own notification, so a removal
        // on another thread need not wait for the listeners.
        MemberCalls calls(g, true);
        for (const Member& m : calls.members())
            if (const KtWord answer = DoMethodA(m.object, methodID, args))
                return answer;
    }
    const int32_t x = static_cast<int32_t>(args[1]), y = static_cast<int32_t>(args[2]);
    if (!g->acceptDrop || !ObjectHitTest(obj, x, y))
        return 0;
    FireNotify(obj, methodID, args[0], args[1], args[2]);
    if (RenderInfo* ri = LockRender(obj)) {
        if (!IsRow(g) && g->box) {
            const LayoutBox* box = g->box;
            // Without a member to insert after, the bar marks the top of the group just inside the
            // frame; otherwise it lies at that member's lower edge.
            int32_t barY = box->top + static_cast<int32_t>(ri->frameHeight);
            if (KtObject* after = InsertionPoint(g, x, y)) {
                const auto* b = KtWordPointer<LayoutBox>(DoMethod(after, Kt_GetBox));
                barY = b->top + b->height;
            }
            const int32_t fw = static_cast<int32_t>(ri->frameWidth);
            // COMPLEMENT inverts the pixels, so drawing the same bar a second time takes it away.
            // The mode is put back to JAM1 afterwards.
            SetABPenDrMd(ri->rastPort, 1, 0, COMPLEMENT);
            RectFill(ri->rastPort, box->left + fw, barY - 1, box->left + box->width - 2 * fw, barY + 1);
            SetABPenDrMd(ri->rastPort, 1, 0, JAM1);
        }
        UnlockRender(obj);
    }
    return ToKtWord(OutermostObject(obj));
}

KtWord ToPageOrMembers(KtObject* obj, GroupData* g, uint32_t methodID, const KtWord* args)
{
    if (IsPages(g)) {
        DoMethodA(CurrentPage(g), methodID, args);
        return 0;
    }
    ToEveryMember(g, methodID, args);
    (void)obj;
    return 0;
}

// In a page group the current page gets the call without a hit test. Otherwise the first visible
// member under the point answers, and 0 means that none was hit.
KtWord FirstHit(KtObject* obj, GroupData* g, uint32_t methodID, const KtWord* args)
{
    if (IsPages(g))
        return DoMethodA(CurrentPage(g), methodID, args);
    MemberCalls calls(g, true);
    const int32_t x = static_cast<int32_t>(args[0]), y = static_cast<int32_t>(args[1]);
    for (const Member& m : calls.members())
        if (ObjectHitTest(m.object, x, y))
            return DoMethodA(m.object, methodID, args);
    (void)obj;
    return 0;
}

KtWord HandleInput(KtObject* obj, GroupData* g, const KtWord* args)
{
    if (IsPages(g))
        return DoMethodA(CurrentPage(g), Kt_HandleIDCMP, args);
    const auto* event = KtWordPointer<KtEvent>(args[0]);
    // Members scrolled out of view still have boxes outside the visible part. Without this test
    // they would react to this event at places where other objects are seen.
    if (IsVirtual(g) && event && event->Class == 8 && event->Code == 0x68 &&
        !ObjectHitTest(obj, event->PointerX, event->PointerY))
        return 1;
    ToEveryMember(g, Kt_HandleIDCMP, args);
    return 1;
}

// The visible members under the point are tried in turn until one has a text. The group's own text
// is the fallback, also for a point outside it.
KtWord HelpTextAt(KtObject* obj, GroupData* g, const KtWord* args)
{
    const int32_t x = static_cast<int32_t>(args[0]), y = static_cast<int32_t>(args[1]);
    if (ObjectHitTest(obj, x, y)) {
        MemberCalls calls(g, true);
        for (const Member& m : calls.members())
            if (ObjectHitTest(m.object, x, y))
                if (const KtWord text = DoMethodA(m.object, Kt_GetHelpTextAt, args))
                    return text;
    }
    return DoMethod(RootPart(obj), Kt_GetHelpText);
}

// The row with method 0 ends the table. Methods missing here are still answered by GroupDispatch.
const MethodDesc kGroupMethods[] = {
    {Kt_AddTail, "Kt_AddTail", KtMethodKindMethod, 0, "%lx", 0, nullptr, 0, 0},
    {Kt_GetFirstGroupObject, "Kt_GetFirstGroupObject", KtMethodKindMethod, 0, nullptr, 0, "%lx", 0, 0},
    {Kt_SetFrameStyle, "Kt_SetFrameStyle", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetAlignment, "Kt_SetAlignment", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetGroupFixedWidth, "Kt_SetGroupFixedWidth", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetGroupFixedHeight, "Kt_SetGroupFixedHeight", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetLayoutMode, "Kt_SetLayoutMode", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetGroupFlags, "Kt_SetGroupFlags", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetActiveFrameStyle, "Kt_SetActiveFrameStyle", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetHoverFrameStyle, "Kt_SetHoverFrameStyle", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

// The Root part is a separate object linked through super, so if it cannot be made the bare
// instance must be freed.
KtObject* GroupNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Root", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    GroupData* g = AsGroup(obj);
    g->alignment = KtAlignCentre;
    // 1 means not held; with 0 the group would never relayout on its own.
    g->hold = 1;
    g->mode = KtLayoutVertical;
    return obj;
}

// A group owns its members and disposes of those still in it.
KtWord GroupDispose(KtObject* obj)
{
    GroupData* g = AsGroup(obj);
    std::vector<KtObject*> members;
    // The list is emptied under the lock and the members are disposed of without it, because that
    // runs their own code. Their parent is cleared first so that it no longer points at this dying
    // group.
    Lock();
    while (MemberNode* node = g->members.First()) {
        if (node->box)
            std::atomic_ref<KtObject*>(node->box->parent).store(nullptr, std::memory_order_release);
        members.push_back(node->object);
        g->members.Remove(node);
    }
    g->currentPage = nullptr;
    Unlock();
    for (KtObject* member : members)
        DisposeObject(member);
    // The region goes after the members, which may still have been using it as their clip.
    if (g->clip) {
        DisposeRegion(g->clip);
        g->clip = nullptr;
    }
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord GroupDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    GroupData* g = AsGroup(obj);
    KtWord answer = 0;
    // List queries are answered whole under the lock. An id the helper does not know falls through
    // to the switch.
    if ((methodID >> 16) == (LinkedListClassWord >> 16) || methodID == Kt_CountMembers) {
        Lock();
        const bool known = AnswerMemberQuery(g->members, methodID, args, &answer);
        Unlock();
        if (known)
            return answer;
    }
    // Read here for all the setters that store a byte; bits above the lowest eight are dropped.
    const auto byte = static_cast<uint8_t>(args[0]);
    switch (methodID) {
    case Kt_AddHead:
        return InsertMember(obj, g, KtWordObject(args[0]), 0);
    case Kt_AddTail:
        return InsertMember(obj, g, KtWordObject(args[0]), KtInsertAtTail);
    case Kt_InsertMember:
        return InsertMember(obj, g, KtWordObject(args[0]), args[1]);
    // The position is a snapshot: if that member has left the list by the time of the insertion,
    // the new one goes to the head.
    case Kt_InsertAtPoint: {
        KtObject* after = InsertionPoint(g, static_cast<int32_t>(args[1]), static_cast<int32_t>(args[2]));
        return InsertMember(obj, g, KtWordObject(args[0]), ToKtWord(after));
    }
    case Kt_Remove:
        return RemoveMember(obj, g, KtWordObject(args[0]));
    // The lock is shared by all groups, so until the matching Kt_Unlock other threads are held up
    // in groups unrelated to this one.
    case Kt_Lock:
        Lock();
        return 1;
    case Kt_Unlock:
        Unlock();
        return 1;
    case Kt_AskMinMax:
        return AskMinMax(obj, g);
    case Kt_Layout:
        return Layout(obj, g, args);
    case Kt_DrawObject:
        return Draw(obj, g);
    case Kt_SetRenderInfo:
        // The group's own Root part comes first, so it already has the new RenderInfo when the
        // members are told.
        DoMethodA(obj->super, methodID, args);
        ToEveryMember(g, methodID, args);
        return 0;
    case Kt_Select:
    case Kt_Deselect:
        // Kept for StyleNow, which then prefers the active frame at the next draw.
        Lock();
        g->selected = methodID == Kt_Select;
        Unlock();
        return ToPageOrMembers(obj, g, methodID, args);
    case Kt_Start:
    case Kt_Stop:
        return ToPageOrMembers(obj, g, methodID, args);
    case Kt_SelectAt:
    case Kt_DeselectAt:
        return FirstHit(obj, g, methodID, args);
    case Kt_Show:
    case Kt_Hide:
    case Kt_ForceShow:
    case Kt_ForceHide:
    case Kt_SetBackgroundColour:
    case Kt_SetShineColour:
    case Kt_SetShadowColour:
    case Kt_SetColour:
    case Kt_EnableObject:
    case Kt_DisableObject:
        ToEveryMember(g, methodID, args);
        return DoMethodA(obj->super, methodID, args);
    case Kt_SetClipRegion:
        DoMethodA(obj->super, methodID, args);
        ToEveryMember(g, methodID, args);
        return 0;
    case Kt_HandleIDCMP:
        return HandleInput(obj, g, args);
    case Kt_GetHelpTextAt:
        return HelpTextAt(obj, g, args);
    case Kt_ScreenValue:
        ToEveryMember(g, methodID, args);
        return 1;
    case Kt_SaveContents:
        ToEveryMember(g, Kt_SaveObject, args);
        return 1;
    case Kt_RelayToMembers:
        // The first argument is the method to relay, so the members see the remaining ones moved
        // down by one.
        ToEveryMember(g, static_cast<uint32_t>(args[0]), args + 1);
        return 1;
    // The group's own name is tried first, then the members in order, nested groups included. A
    // match is answered as the outermost object, not the part that holds the name.
    case Kt_FindObjectByName: {
        if (const KtWord self = DoMethodA(obj->super, methodID, args))
            return ToKtWord(OutermostObject(KtWordObject(self)));
        MemberCalls calls(g, false);
        for (const Member& m : calls.members())
            if (const KtWord found = DoMethodA(m.object, methodID, args))
                return ToKtWord(OutermostObject(KtWordObject(found)));
        return 0;
    }
    case Kt_StartDrag:
    case Kt_DragOver:
    case Kt_Drop:
        return DragAndDrop(obj, g, methodID, args);
    case Kt_SetFrameStyle:
        // Just stored: the room for the frame changes when sizes are asked and laid out again.
        g->frame = byte;
        return 0;
    case Kt_SetAlignment:
        g->alignment = byte;
        return byte;
    // An index beyond the list selects the first member. In an empty group the page is NULL and
    // SetPage does nothing.
    case Kt_SetPage: {
        Lock();
        MemberNode* node = g->members.At(args[0]);
        if (!node)
            node = g->members.First();
        KtObject* page = node ? node->object : nullptr;
        Unlock();
        return SetPage(obj, g, page);
    }
    // 0 means the first page and also no page at all.
    case Kt_GetPage: {
        Lock();
        const KtWord index = g->currentPage ? static_cast<KtWord>(g->members.IndexOf(g->currentPage)) : 0;
        Unlock();
        return index;
    }
    // Only a direct member can become the page; anything else is refused with 0.
    case Kt_SetPageObject: {
        Lock();
        const bool member = g->members.Find(KtWordObject(args[0])) != nullptr;
        Unlock();
        if (!member)
            return 0;
        SetPage(obj, g, KtWordObject(args[0]));
        return 1;
    }
    case Kt_GetPageObject:
        return ToKtWord(CurrentPage(g));
    case Kt_SetGroupFixedWidth:
        g->fixedWidth = byte;
        return 0;
    case Kt_SetGroupFixedHeight:
        g->fixedHeight = byte;
        return 0;
    case Kt_SetLayoutMode:
        g->mode = byte;
        // The plain style takes no room at the edges but is not 0, so the background behind the
        // pages is still filled.
        if (byte == KtLayoutPages)
            g->frame = KtFramePlain;
        return 0;
    case Kt_GetLayoutMode:
        return g->mode;
    case Kt_SetScrollX:
        return SetScroll(obj, g, static_cast<int32_t>(args[0]), 0, true, false);
    case Kt_SetScrollY:
        return SetScroll(obj, g, 0, static_cast<int32_t>(args[0]), false, true);
    case Kt_SetScrollXY:
        SetScroll(obj, g, static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]), true, true);
        return 0;
    case Kt_GetScrollX:
        // The cast through a signed word keeps a negative offset negative in the wider answer.
        return static_cast<KtWord>(static_cast<intptr_t>(std::atomic_ref<int32_t>(RootOf(obj)->box.scrollX).load()));
    case Kt_GetScrollY:
        return static_cast<KtWord>(static_cast<intptr_t>(std::atomic_ref<int32_t>(RootOf(obj)->box.scrollY).load()));
    case Kt_SetVirtualWidth:
        // Never below what the contents need. The value lasts until sizes are asked again.
        g->prefWidth = std::max(static_cast<int32_t>(args[0]), g->minWidth);
        return 0;
    case Kt_SetVirtualHeight:
        g->prefHeight = std::max(static_cast<int32_t>(args[0]), g->minHeight);
        return 0;
    // The virtual size is never reported smaller than the visible one: a preferred width of 80 in
    // a box of 100 gives 100.
    case Kt_GetVirtualWidth:
        return static_cast<KtWord>(std::max(g->prefWidth, RootOf(obj)->box.width));
    case Kt_GetVirtualHeight:
        return static_cast<KtWord>(std::max(g->prefHeight, RootOf(obj)->box.height));
    case Kt_GetGroupWidth:
        return static_cast<KtWord>(RootOf(obj)->box.width);
    case Kt_GetGroupHeight:
        return static_cast<KtWord>(RootOf(obj)->box.height);
    // Draw uses these ids for its notifications; sent to the group itself they change nothing.
    case Kt_VisibleWidth:
    case Kt_VisibleHeight:
        return 0;
    case Kt_SetGroupFlags:
        g->flags = static_cast<uint32_t>(args[0]);
        return 0;
    case Kt_GetGroupFlags:
        return g->flags;
    case Kt_SetAcceptDrop:
        g->acceptDrop = byte;
        return byte;
    case Kt_GetAcceptDrop:
        return g->acceptDrop;
    case Kt_SetActiveFrameStyle:
        g->activeFrame = byte;
        return 0;
    case Kt_SetHoverFrameStyle:
        g->hoverFrame = byte;
        return 0;
    case Kt_HoverOn:
    case Kt_HoverOff:
        Lock();
        g->hovered = methodID == Kt_HoverOn;
        Unlock();
        // The outermost object is redrawn, so a class built on the group gets to paint its own
        // part over the new frame.
        DoMethod(OutermostObject(obj), Kt_DrawObject);
        return 0;
    case Kt_HoldLayout:
        Lock();
        // Two holds take the count from 1 to 0 and then -1, and relayouts stop at 0.
        answer = static_cast<KtWord>(static_cast<intptr_t>(--g->hold));
        Unlock();
        return answer;
    case Kt_ReleaseLayout: {
        Lock();
        // Only the release that brings the count back to exactly 1 lays the group out, and a
        // nonzero first argument suppresses even that. After two holds, the first release gives 0
        // and the second resumes.
        const bool resumed = ++g->hold == 1;
        answer = static_cast<KtWord>(static_cast<intptr_t>(g->hold));
        Unlock();
        if (resumed && args[0] == 0)
            RelayoutGroup(obj);
        return answer;
    }
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

namespace {

// Contents that now need more room than their open window gives them make
// the window grow (it never shrinks here); its new size lays it out again.
void GrowWindowToFit(KtObject* top, const RenderInfo* ri)
{
    if (!ri || !ri->window || !ri->windowObject)
        return;
    const auto* box = KtWordPointer<LayoutBox>(DoMethod(top, Kt_GetBox));
    if (!box)
        return;
    HostWindow* host = ri->window;
    // Task switching is off so that position, size and borders come from the same moment and not
    // from the middle of a window move.
    Forbid();
    const int left = host->LeftEdge, topEdge = host->TopEdge, width = host->Width, height = host->Height;
    const int innerW = width - host->BorderLeft - host->BorderRight;
    const int innerH = height - host->BorderTop - host->BorderBottom;
    Permit();
    if (box->minWidth <= innerW && box->minHeight <= innerH)
        return;
    // Only the shortage is added: a window 210 wide with 200 inside and contents that need 230
    // becomes 240. An axis with enough room keeps its size.
    DoMethod(ri->windowObject, Kt_MoveSizeWindow, left, topEdge, width + std::max(0, box->minWidth - innerW),
             height + std::max(0, box->minHeight - innerH));
}

}  // namespace

// Call without the member lock, after a change to the members. It does nothing for an object
// without a group, before sizes were first asked, or while a hold is on.
void RelayoutGroup(KtObject* obj)
{
    GroupData* g = GroupPart(obj);
    if (!g)
        return;
    Lock();
    LayoutBox* box = g->box;
    const bool held = g->hold <= 0;
    Unlock();
    if (!box || held)
        return;
    KtObject* outer = OutermostObject(obj);
    // Kept to see whether the new contents changed the minimum, which decides if the containers
    // must follow.
    const int32_t minW = box->minWidth, minH = box->minHeight;
    // Asking for sizes resets the box to the preferred size; the group
    // keeps the room its container gave it.
    const int32_t left = box->left, top = box->top, width = box->width, height = box->height;
    DoMethod(outer, Kt_AskMinMax);
    RenderInfo* ri = InfoOf(obj);
    if (!ri || !ri->rastPort)
        return;
    // The group itself takes its new members into its own box at least;
    // containers further out follow only while the minimum size changes.
    DoMethod(outer, Kt_Layout, left, top, std::max(width, box->minWidth), std::max(height, box->minHeight));
    KtObject* drawn = outer;
    // A virtual group reports a minimum of 1x1 whatever it holds, so growth would not show in the
    // comparison; its direct container is always laid out again.
    bool grew = box->minWidth != minW || box->minHeight != minH || IsVirtual(g);
    for (KtObject* parent = OutermostObject(std::atomic_ref<KtObject*>(box->parent).load(std::memory_order_acquire));
         grew && parent;
         parent = OutermostObject(GetParentObject(parent))) {
        RenderInfo* parentInfo = ObtainRenderInfo(parent);
        if (!parentInfo)
            break;
        auto* pb = KtWordPointer<LayoutBox>(DoMethod(parent, Kt_GetBox));
        if (!pb)
            break;
        // As for the group itself: the container keeps the room it was
        // given, not the preferred size asking resets its box to. A list
        // whose entries grew would otherwise be laid out taller than its
        // place, unclipped, over whatever lies below it.
        const int32_t pw = pb->minWidth, ph = pb->minHeight;
        const int32_t pLeft = pb->left, pTop = pb->top, pWidth = pb->width, pHeight = pb->height;
        DoMethod(parent, Kt_AskMinMax);
        DoMethod(parent, Kt_Layout, pLeft, pTop, std::max(pWidth, pb->minWidth), std::max(pHeight, pb->minHeight));
        drawn = parent;
        // A container that reports 1x1 scrolls its contents and so absorbs the growth; nothing
        // further out has to change.
        grew = (pb->minWidth != pw || pb->minHeight != ph) && !(pb->minWidth == 1 && pb->minHeight == 1);
        // The window ends the walk, whatever class it is made into: its
        // parent is the screen or the group that lists it.
        if (GetClassID(parent) == WindowClassWord || OutermostObject(parentInfo->windowObject) == parent)
            break;
    }
    // The window grows before the drawing, and one draw of the outermost container that was laid
    // out again covers everything inside it.
    GrowWindowToFit(drawn, ri);
    DoMethod(drawn, Kt_DrawObject);
}

// Has to run before any group is made, since every group uses the semaphore set up here.
uint32_t InitGroupClass()
{
    InitSemaphore(&memberSemaphore);
    return InitClass(&groupClass, KtClassSpec{"Group", "Group class", GroupClassWord, "Root", GroupNew,
                                              GroupDispose, GroupDispatch, kGroupMethods, sizeof(GroupData),
                                              200});
}

// Undoes InitGroupClass in reverse order, so the semaphore outlives the class whose methods take
// it.
void FreeGroupClass()
{
    FreeClass(&groupClass);
    FreeSemaphoreMutex(&memberSemaphore);
}
