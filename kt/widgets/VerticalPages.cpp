#include "host/intuition.h"
#include "kt/core/KtBase.h"
#include "kt/core/Root.h"
#include "kt/widgets/Pages.h"
#include "kt/widgets/TabbedPages.h"
#include "kt/widgets/Window.h"

namespace {

KtClass verticalPagesClass;

// A move with either mouse button held is a drag, not a hover.
constexpr uint16_t kButtonQualifiers = IEQUALIFIER_LEFTBUTTON | IEQUALIFIER_RBUTTON;

// With the library's tab-hover mode on, a side tab is chosen by moving the
// pointer over it.
bool HoverOverTabs(KtObject* obj, const KtEvent* event)
{
    const KtBase* base = GetKtBase();
    if (!base || !base->tabHoverMode.load() || !event || event->Class != IDCMP_MOUSEMOVE ||
        (event->Qualifier & kButtonQualifiers) != 0 ||
        !ObjectHitTest(TabRowOf(obj), event->PointerX, event->PointerY))
        return false;
    PressTabAt(obj, event->PointerX, event->PointerY);
    return true;
}

KtObject* VerticalPagesNew(KtClass* cls, KtWord)
{
    return NewTabbedPages(cls, TabPlacement::Column);
}

KtWord VerticalPagesDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    switch (methodID) {
    case Kt_HandleIDCMP:
        if (HoverOverTabs(obj, KtWordPointer<const KtEvent>(args[0])))
            return 1;
        return DispatchTabbedPages(obj, methodID, args);
    case Kt_AskMinMax:
        // Hovering works while another window has the input, too.
        if (RenderInfo* ri = ObtainRenderInfo(obj); ri && ri->windowObject)
            DoMethod(ri->windowObject, Kt_SetPointerTracking, 1);
        return DispatchTabbedPages(obj, methodID, args);
    default:
        return DispatchTabbedPages(obj, methodID, args);
    }
}

}  // namespace

uint32_t InitVerticalPagesClass()
{
    return InitClass(&verticalPagesClass,
                     KtClassSpec{"VerticalPages", "VerticalPages class", VerticalPagesClassWord, "Group",
                                 VerticalPagesNew, DisposeTabbedPages, VerticalPagesDispatch, kTabbedPagesMethods,
                                 TabbedPagesInstanceSize(), 0});
}

void FreeVerticalPagesClass()
{
    FreeClass(&verticalPagesClass);
}
