/*
 * Keeps an interface tree running on the thread that made it. The App object wraps a Group holding
 * the screens; starting it starts that Group and sleeps until a break signal arrives, then stops
 * the Group and waits for the windows to close. A stop request only sends the signal, so the
 * actual shutdown always runs on the thread inside Kt_Start.
 */
#include "kt/widgets/App.h"

#include "host/exec.h"
#include "host/intuition.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Screen.h"

namespace {

KtClass appClass;

struct AppData {
    KtObject header;
    // The task that made the object. Kt_Stop signals this task, so Kt_Start has to be called from
    // it too, or its Wait would not be woken.
    Task* creator;
    // The three texts are borrowed: the setters store the caller's pointer and AppDispose frees
    // none of them, so they have to outlive their use here.
    const char* name;
    const char* title;
    const char* description;
    uint16_t word;
};

// Counted in Delay ticks, 50 to the second, so about ten seconds. After that WaitForWindows
// returns even if a window is still open.
constexpr int32_t kCloseWaitTicks = 500;

// The screens' windows close on their own threads; the caller of Kt_Start
// goes on to dispose what they draw, so it waits for them.
void WaitForWindows(KtObject* obj)
{
    for (int32_t tick = 0; tick < kCloseWaitTicks; ++tick) {
        bool open = false;
        // The scan ends at the first screen with an open window. An app without screens returns on
        // the first pass without any delay.
        for (KtObject* s = KtWordObject(DoMethod(obj, Kt_GetFirstGroupObject)); s && !open;
             s = KtWordObject(DoMethod(obj, Kt_GetNextGroupObject, s)))
            open = ScreenWindowsOpen(s) != 0;
        if (!open)
            return;
        Delay(1);
    }
}

AppData* AsApp(KtObject* obj)
{
    return reinterpret_cast<AppData*>(obj);
}

KtObject* AppNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Group", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    AppData* app = AsApp(obj);
    app->creator = FindTask(nullptr);
    app->name = "Unnamed Kt App";
    app->title = "Unnamed Kt App";
    app->description = "";
    app->word = 3;
    return obj;
}

KtWord AppDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

const char* TextOr(KtWord word, const char* fallback)
{
    const char* text = KtWordPointer<const char>(word);
    return text ? text : fallback;
}

KtWord AppDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    AppData* app = AsApp(obj);
    switch (methodID) {
    case Kt_Start:
        DoMethodA(obj->super, Kt_Start, args);
        Wait(SIGBREAKF_CTRL_C);
        DoMethodA(obj->super, Kt_Stop, args);
        WaitForWindows(obj);
        return 0;
    case Kt_Stop:
        Signal(app->creator, SIGBREAKF_CTRL_C);
        return 0;
    case Kt_SetAppName:
        app->name = TextOr(args[0], "Unnamed Kt App");
        return 0;
    case Kt_SetAppTitle:
        app->title = TextOr(args[0], "Unnamed Kt App");
        return 0;
    case Kt_SetAppDescription:
        app->description = TextOr(args[0], "");
        return 0;
    case Kt_SetAppWord:
        // The stored word is three times the argument, cut to 16 bits: 5 gives 15, and 30000 gives
        // 90000 - 65536 = 24464. The initial 3 matches an argument of 1.
        app->word = static_cast<uint16_t>(3 * static_cast<uint16_t>(args[0]));
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t InitAppClass()
{
    // The exec and intuition layers are set up before the class is registered, and FreeAppClass
    // undoes the steps in reverse order.
    InitExec();
    InitIntuition();
    // Group registers later; the superclass is found by name when needed.
    return InitClass(&appClass, KtClassSpec{"App", "App class", AppClassWord, nullptr, AppNew, AppDispose,
                                            AppDispatch, nullptr, sizeof(AppData), 0});
}

void FreeAppClass()
{
    FreeClass(&appClass);
    ExitIntuition();
    ExitExec();
}
