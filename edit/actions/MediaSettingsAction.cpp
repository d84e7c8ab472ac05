// A change of the document's brush settings (preset, size, pressure). A run
// of changes is one step; it keeps the values the brush had before the
// run, so undo gives the brush back even when no older settings step is
// left for the replay to start from.
#include <cstring>

#include "edit/actions/ImageActions.h"
#include "edit/media/RootMedia.h"
#include "image/HubMethods.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "kt/core/Object.h"

namespace {

KtClass mediaSettingsActionClass;

struct MediaSettingsInstance {
    KtObject header;
    ImageInstance* document;
    int16_t pressure;   // -1: leave unchanged
    int16_t size;
    char name[128];
    // RememberBefore fills these once per run from the brush itself, and only undo reads them.
    // With size 10 on the brush and then 20 and 30 set on this step, size ends at 30 while
    // sizeBefore stays 10.
    int16_t pressureBefore;   // -1: not known
    int16_t sizeBefore;
};

void Init(KtObject* obj)
{
    auto* action = reinterpret_cast<MediaSettingsInstance*>(obj);
    // A zero would be taken for a real size or pressure, so all four numbers must start at -1 for
    // the tests further down to work.
    action->pressure = action->size = -1;
    action->pressureBefore = action->sizeBefore = -1;
}

KtObject* Brush(MediaSettingsInstance* action)
{
    // Looked up again on each call, so no brush pointer is kept here that could go stale when the
    // document changes its brush.
    return action->document ? action->document->brush : nullptr;
}

// The brush's value of that attribute before the first change of the run.
void RememberBefore(MediaSettingsInstance* action, int16_t& before, uint32_t getter)
{
    // Only the first change of a run gets through; without this test a second one would store what
    // the first had set. With no document or brush the field stays -1, and undo then leaves that
    // value alone.
    if (before == -1)
        if (KtObject* brush = Brush(action))
            before = int16_t(intptr_t(DoMethod(brush, getter)));
}

KtWord Do(MediaSettingsInstance* action)
{
    ImageInstance* document = action->document;
    if (!document)
        return 1;
    // An empty name means no preset was given, and the name the document already has is not sent
    // again. The preset goes through the global image, so it is skipped while there is none.
    if (action->name[0] && std::strcmp(action->name, document->brushName) != 0)
        if (ImageLibBase* base = GetImageLibBase(); base && base->globalImage)
            DoMethod(base->globalImage, Kt_SetGlobalImageMediaName, action->name);
    // Fetched after the preset was sent, so size and pressure go to the brush the document has by
    // then.
    if (KtObject* brush = Brush(action)) {
        if (action->size != -1)
            DoMethod(brush, Kt_SetMediaSize, KtWord(intptr_t(action->size)));
        if (action->pressure != -1)
            DoMethod(brush, Kt_SetMediaPressure, KtWord(intptr_t(action->pressure)));
    }
    return 1;
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    auto* action = reinterpret_cast<MediaSettingsInstance*>(obj);
    switch (methodID) {
    case Kt_GetActionName:
        return KtWord(ActionNameString(128));
    case Kt_SetActionImage:
        // The document has to be set before size or pressure, since the old values are read
        // through it. The superclass gets the call as well and so learns the document too.
        action->document = KtWordPointer<ImageInstance>(args[0]);
        return DoMethodA(obj->super, methodID, args);
    case Kt_SetImageMediaName:
        return KtWord(CopyActionName(action->name, KtWordPointer<const char>(args[0])));
    case Kt_GetImageMediaName:
        return KtWord(action->name);
    case Kt_SetMediaSize:
        // The old value is read before the new one is stored. The argument is cut to 16 bits, so
        // 70000 would be kept as 4464; the getter widens with the sign, so -1 reads back as -1.
        RememberBefore(action, action->sizeBefore, Kt_GetMediaSize);
        action->size = int16_t(intptr_t(args[0]));
        return 0;
    case Kt_GetMediaSize:
        return KtWord(intptr_t(action->size));
    case Kt_SetMediaPressure:
        RememberBefore(action, action->pressureBefore, Kt_GetMediaPressure);
        action->pressure = int16_t(intptr_t(args[0]));
        return 0;
    case Kt_GetMediaPressure:
        return KtWord(intptr_t(action->pressure));
    case Kt_DoAction:
    case Kt_DoActionQuiet:
        return Do(action);
    case Kt_UndoAction:
        // The brush gets its old values first, then the superclass runs its own undo, whose result
        // is returned.
        if (KtObject* brush = Brush(action)) {
            if (action->sizeBefore != -1)
                DoMethod(brush, Kt_SetMediaSize, KtWord(intptr_t(action->sizeBefore)));
            if (action->pressureBefore != -1)
                DoMethod(brush, Kt_SetMediaPressure, KtWord(intptr_t(action->pressureBefore)));
        }
        return DoMethodA(obj->super, methodID, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

constexpr MethodDesc Row(uint32_t id, const char* name, uint32_t kind, uint32_t setter, const char* format)
{
    // A setter's format goes into the fifth field and a getter's into the seventh, with the
    // matching setter's id in the fourth.
    return kind == KtMethodKindSet ? MethodDesc{id, name, kind, 0, format, 0, nullptr, 0, 0}
                                   : MethodDesc{id, name, kind, setter, nullptr, 0, format, 0, 0};
}

const MethodDesc mediaSettingsMethods[] = {
    Row(Kt_SetImageMediaName, "Kt_SetImageMediaName", KtMethodKindSet, 0, "%s"),
    Row(Kt_GetImageMediaName, "Kt_GetImageMediaName", KtMethodKindGet, Kt_SetImageMediaName, "%s"),
    Row(Kt_SetMediaPressure, "Kt_SetMediaPressure", KtMethodKindSet, 0, "%ld"),
    Row(Kt_GetMediaPressure, "Kt_GetMediaPressure", KtMethodKindGet, Kt_SetMediaPressure, "%ld"),
    Row(Kt_SetMediaSize, "Kt_SetMediaSize", KtMethodKindSet, 0, "%ld"),
    Row(Kt_GetMediaSize, "Kt_GetMediaSize", KtMethodKindGet, Kt_SetMediaSize, "%ld"),
    MethodDesc{0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

} // namespace

uint32_t InitMediaSettingsActionClass()
{
    return InitImageActionClass(&mediaSettingsActionClass,
                                ImageActionSpec{"MediaSettingsAction", MediaSettingsActionClassWord,
                                                "Data/Images/ToolBar/MediaSettings", ActionSettingsStep, Dispatch,
                                                nullptr, mediaSettingsMethods, sizeof(MediaSettingsInstance), Init,
                                                "MediaSettings"});
}
