/*
 * Builds a small window with a bar and a button, and turns a button press or a window close into a
 * stop answer for the operation that polls it. The cancel state lives in the button's user word:
 * it starts at 1, the notifications set it to 0 and UpdateProgress reads it. Nothing here sets it
 * back to 1, so a cancel holds until CloseProgress.
 */
#include "image/ProgressRequester.h"

#include <new>

#include "host/exec.h"
#include "image/ImageLibBase.h"
#include "kt/core/Catalogue.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/ProgressBar.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/Window.h"

namespace {

inline constexpr uint32_t CancelString = 20;

// An absent or empty catalogue text gives the built-in English word.
const char* CancelLabel()
{
    const char* text = CatalogueString(CancelString);
    return text && *text ? text : "Cancel";
}

// The window and its tree; NULL when any part cannot be made.
KtObject* BuildWindow(const char* title, const char* label, KtObject** bar, KtObject** button)
{
    KtObject* window = NewObject("Window", Kt_SetWindowX, KtWindowCentred, Kt_SetWindowY,
                                 KtWindowCentred, Kt_SetDefaultWidth, 300, Kt_SetWindowTitle, title,
                                 TAG_DONE);
    KtObject* group = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, Kt_SetFrameStyle, 1, TAG_DONE);
    *bar = NewObject("ProgressBar", Kt_SetProgressBarLabel, label, TAG_DONE);
    KtObject* space = NewObject("Space", Kt_SetSpaceSize, 2, TAG_DONE);
    *button = NewObject("Button", Kt_SetLabel, CancelLabel(), Kt_SetUserData, 1, TAG_DONE);
    KtObject* parts[] = {*bar, space, *button};
    bool ok = window && group && *bar && space && *button;
    int added = 0;
    for (KtObject* part : parts) {
        if (!ok || !DoMethod(group, Kt_AddTail, part))
            break;
        added++;
    }
    ok = ok && added == 3 && DoMethod(window, Kt_AddTail, group);
    if (!ok) {
        // Parts already added go with the group, so just the rest are disposed here: if the second
        // add fails, added is 1 and parts 1 and 2 are freed singly.
        for (int i = added; i < 3; i++)
            DisposeObject(parts[i]);
        DisposeObject(group);
        DisposeObject(window);
        return nullptr;
    }
    return window;
}

} // namespace

ProgressRequester* OpenProgress(void*, const char* title, const char* label)
{
    auto* progress = new (std::nothrow) ProgressRequester{};
    if (!progress)
        return nullptr;
    progress->window = BuildWindow(title, label, &progress->bar, &progress->button);
    if (!progress->window) {
        delete progress;
        return nullptr;
    }
    // Closing the window writes the same 0 as the button, so one poll covers both.
    AddNotify(progress->window, Kt_CloseWindow, Kt_EveryTime, progress->button, 2, Kt_SetUserData, 0);
    AddNotify(progress->button, Kt_Pressed, Kt_EveryTime, progress->button, 2, Kt_SetUserData, 0);
    ImageLibBase* base = GetImageLibBase();
    if (base && base->app)
        DoMethod(base->app, Kt_AddTail, progress->window);
    DoMethod(progress->window, Kt_Start);
    return progress;
}

int UpdateProgress(ProgressRequester* progress, int32_t current, int32_t total, const char* label)
{
    if (!progress)
        return 1;
    DoMethod(progress->bar, Kt_SetProgressTotal, total);
    DoMethod(progress->bar, Kt_SetProgressCurrent, current);
    if (label)
        DoMethod(progress->bar, Kt_SetProgressBarLabel, label);
    // SetSignal(0, 0) reads the signals without clearing them, so a pending CTRL-C also stops
    // later calls.
    if (SetSignal(0, 0) & SIGBREAKF_CTRL_C)
        return 0;
    return DoMethod(progress->button, Kt_GetUserData) ? 1 : 0;
}

void CloseProgress(ProgressRequester* progress)
{
    if (!progress)
        return;
    // The window leaves the application's list before disposal, so the application keeps no
    // pointer to a dead object.
    ImageLibBase* base = GetImageLibBase();
    if (base && base->app)
        DoMethod(base->app, Kt_RemoveMember, progress->window);
    DisposeObject(progress->window);
    delete progress;
}
