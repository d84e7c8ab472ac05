/*
 * Draws a labelled bar whose filled part follows two numbers, current and total. The object wraps
 * a vertical group holding a text and a framed Space, and calls it does not handle go on to that
 * group. A setter stores its value atomically and, if it changed, has PaintBar repaint at once; a
 * normal draw lets the group draw itself and then paints the bar over it. PaintBar works under the
 * render lock and takes the width to fill from ProgressFilledWidth.
 */
#include "kt/widgets/ProgressBar.h"

#include <algorithm>
#include <atomic>

#include "host/graphics.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Space.h"

namespace {


KtClass progressBarClass;

// The header must stay first, because Instance casts between the object and this record.
struct ProgressBarInstance {
    KtObject header;
    KtObject* label;            // NULL once removed
    KtObject* bar;
    // Atomic because a setter may run on another thread than the one drawing.
    std::atomic<int32_t> current;
    std::atomic<int32_t> total;
};

ProgressBarInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<ProgressBarInstance*>(obj);
}

// Paints both parts each time, so a bar whose value went down is cleared as well. Without a
// RenderInfo nothing is drawn, and the new value appears at the next draw.
void PaintBar(ProgressBarInstance* progress)
{
    KtObject* self = &progress->header;
    RenderInfo* info = LockRender(self);
    if (!info)
        return;
    const auto* box = KtWordPointer<LayoutBox>(DoMethod(progress->bar, Kt_GetBox));
    RastPort* rp = info->rastPort;
    if (box && rp && info->window && box->width > 0 && box->height > 0) {
        // A bar 200 wide at 25 of 100 gives 50: the first fill covers left to left + 49, the
        // second left + 50 to left + 199. RectFill includes both edges, hence the - 1, and an
        // empty part is skipped because its right edge would lie before its left.
        const int32_t filled = int32_t(ProgressFilledWidth(box->width, uint32_t(progress->current.load()),
                                                           uint32_t(progress->total.load())));
        const int32_t right = box->left + box->width - 1, bottom = box->top + box->height - 1;
        SetABPenDrMd(rp, 3, 0, JAM1);
        if (filled > 0)
            RectFill(rp, box->left, box->top, box->left + filled - 1, bottom);
        SetABPenDrMd(rp, 0, 0, JAM1);
        if (filled < box->width)
            RectFill(rp, box->left + filled, box->top, right, bottom);
    }
    UnlockRender(self);
}

KtObject* Construct(KtClass* cls, KtWord)
{
    ProgressBarInstance* progress = Instance(NewInstance(cls));
    if (!progress)
        return nullptr;
    KtObject* group = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE);
    KtObject* label = NewObject("Text", Kt_SetLabel, "", TAG_DONE);
    KtObject* frame = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, Kt_SetFrameStyle, 2, TAG_DONE);
    KtObject* bar = NewObject("Space", Kt_SetFixedHeight, 12, TAG_DONE);
    // Each part added belongs to its group from then on and goes with it.
    bool built = group && label && frame && bar;
    // Each step runs only if the one before succeeded, so the three flags tell which parts already
    // have an owner.
    bool labelIn = built && DoMethod(group, Kt_AddTail, label);
    bool barIn = labelIn && DoMethod(frame, Kt_AddTail, bar);
    bool frameIn = barIn && DoMethod(group, Kt_AddTail, frame);
    // Only parts without an owner are disposed of singly. If the bar could not be added, the label
    // goes with the group while bar and frame go separately; if only the frame failed, the bar
    // goes with the frame.
    if (!frameIn) {
        if (!barIn)
            DisposeObject(bar);
        if (!frameIn)
            DisposeObject(frame);
        if (!labelIn)
            DisposeObject(label);
        DisposeObject(group);
        FreeInstance(&progress->header);
        return nullptr;
    }
    progress->header.super = group;
    progress->label = label;
    progress->bar = bar;
    // Until a total is set, current counts as a percentage.
    progress->total.store(100);
    return &progress->header;
}

KtWord Destruct(KtObject* obj)
{
    // The group takes the label, if still there, the frame and the bar with it.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ProgressBarInstance* progress = Instance(obj);
    switch (methodID) {
    case Kt_SetProgressCurrent: {
        const int32_t value = int32_t(intptr_t(args[0]));
        // The exchange returns the old value, so setting the same value again costs no repaint.
        if (progress->current.exchange(value) != value)
            PaintBar(progress);
        return KtWord(intptr_t(value));
    }
    case Kt_GetProgressCurrent:
        return KtWord(intptr_t(progress->current.load()));
    case Kt_SetProgressTotal: {
        int32_t value = int32_t(intptr_t(args[0]));
        // A total of 0 is stored and returned as 1, which keeps it usable as a divisor.
        if (value == 0 || value == 1)
            value = 1;
        if (progress->total.exchange(value) != value)
            PaintBar(progress);
        return KtWord(intptr_t(value));
    }
    case Kt_GetProgressTotal:
        return KtWord(intptr_t(progress->total.load()));
    case Kt_SetProgressBarLabel:
        return progress->label ? DoMethod(progress->label, Kt_SetLabel, args[0]) : 0;
    case Kt_GetProgressBarLabel:
        return progress->label ? DoMethod(progress->label, Kt_GetLabel) : 0;
    case Kt_RemoveProgressLabel: {
        KtObject* label = progress->label;
        if (!label)
            return 0;
        // Cleared first, so that later label calls return 0 instead of reaching a disposed object,
        // and a second removal does nothing.
        progress->label = nullptr;
        // The label has to leave its group before it is disposed of, or the group would keep a
        // member that is gone.
        if (KtObject* parent = GetParentObject(label))
            DoMethod(parent, Kt_Remove, label);
        DisposeObject(label);
        return 1;
    }
    // Sets the width of the bar itself, not of the group around it.
    case Kt_SetFixedWidth:
        return DoMethodA(progress->bar, methodID, args);
    case Kt_DrawObject: {
        // The group draws first; the other way round it could cover the fill.
        KtWord result = DoMethodA(obj->super, methodID, args);
        PaintBar(progress);
        return result;
    }
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

} // namespace

uint32_t ProgressFilledWidth(int32_t width, uint32_t current, uint32_t total)
{
    const uint32_t w = width > 0 ? uint32_t(width) : 0;
    if (total == 0)
        total = 1;
    // The cap matters when current passes total: 150 of 100 on a width of 200 gives 300, cut to
    // 200.
    return std::min(w, uint32_t(w * current) / total);
}

uint32_t InitProgressBarClass()
{
    // A repeated call reports success without registering the class again.
    if (progressBarClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "ProgressBar";
    spec.idText = "ProgressBar 2.0";
    spec.classWord = ProgressBarClassWord;
    spec.superName = "Group";
    spec.construct = Construct;
    spec.destruct = Destruct;
    spec.dispatch = Dispatch;
    spec.instanceSize = sizeof(ProgressBarInstance);
    spec.classNumber = 0x48;
    return InitClass(&progressBarClass, spec);
}

void FreeProgressBarClass()
{
    FreeClass(&progressBarClass);
}
