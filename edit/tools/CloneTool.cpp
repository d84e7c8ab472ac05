// CloneTool and SymmetryTool are registered so that their names resolve,
// but nothing creates them: the clone mode they would drive does not
// exist, and the symmetry tool records no action. Each answers the tool
// protocol with its defaults.
#include "edit/tools/ImageTools.h"
#include "edit/tools/RootTool.h"

namespace {

KtClass cloneToolClass;
KtClass symmetryToolClass;

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    if (methodID == Kt_HandleToolEvent || methodID == Kt_ToolQuery)
        return 0;
    return DoMethodA(obj->super, methodID, args);
}

KtObject* ConstructClone(KtClass* cls, KtWord)
{
    return ConstructTool(cls, ToolKindCrosshair);
}

KtObject* ConstructSymmetry(KtClass* cls, KtWord)
{
    return ConstructTool(cls, ToolKindArrow);
}

} // namespace

uint32_t InitCloneToolClass()
{
    return InitToolClass(&cloneToolClass, "CloneTool", CloneToolClassWord, sizeof(KtObject), ConstructClone,
                         Dispatch, 0x177c);
}

void FreeCloneToolClass()
{
    FreeClass(&cloneToolClass);
}

uint32_t InitSymmetryToolClass()
{
    return InitToolClass(&symmetryToolClass, "SymmetryTool", SymmetryToolClassWord, sizeof(KtObject),
                         ConstructSymmetry, Dispatch, 0x1777);
}

void FreeSymmetryToolClass()
{
    FreeClass(&symmetryToolClass);
}
