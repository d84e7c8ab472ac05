/*
 * Shows one tip at a time in a window and remembers which comes next. Kt_SetTipsFile only stores a
 * path, Kt_SetTipsStateFile reads the saved state at once, and Kt_Start loads the tips and then
 * opens the window if the state allows it. The loaded group is added to the holder inside the
 * window and displays one member as its page. Both buttons and the window's close event lead to
 * TipHook, which moves the index on and, on closing, saves it with the check box.
 */
#include "kt/widgets/TipOfTheDay.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectText.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Window.h"

// The defaults are stored first, so a caller may ignore the result. Text after the second number
// is not looked at: "3,1" followed by a line end gives index 3 and show 1, while "-1,1" fails and
// leaves 0 and 1.
bool ParseTipsState(const char* text, TipsState* state)
{
    *state = TipsState{0, 1};
    // Both numbers are read as the 64-bit longs the format names.
    long index = 0, show = 0;
    if (!text || std::sscanf(text, "%ld,%ld", &index, &show) != 2)
        return false;
    // The range is checked while the values are still longs, before the casts could cut them.
    if (index < 0 || index > INT32_MAX || (show != 0 && show != 1))
        return false;
    *state = TipsState{int32_t(index), int32_t(show)};
    return true;
}

namespace {

KtClass tipOfTheDayClass;

// User data values by which TipHook tells its sources apart.
constexpr KtWord kNextButton = 0;
constexpr KtWord kCloseButton = 1;

struct TipOfTheDayData {
    KtObject header;
    KtObject* nextButton;
    KtObject* closeButton;
    // Empty group in the window that receives the loaded tips.
    KtObject* holder;
    KtObject* checkBox;
    // Null until LoadTips succeeds; afterwards owned by the holder.
    KtObject* tips;
    char statePath[TipOfTheDayPathSize];
    char tipsPath[TipOfTheDayPathSize];
    std::atomic<int32_t> index;
    // The value last read from the state file. The check box holds the user's current choice, and
    // that is what WriteState saves.
    std::atomic<int32_t> show;
};

TipOfTheDayData* DataOf(KtObject* obj)
{
    return reinterpret_cast<TipOfTheDayData*>(obj);
}

// Guards the public functions: null, objects no longer live and objects of another class give
// null. The live test comes before obj->cls is read.
TipOfTheDayData* TipsOf(KtObject* obj)
{
    return obj && IsLiveObject(obj) && obj->cls == &tipOfTheDayClass ? DataOf(obj) : nullptr;
}

// A refused path leaves the buffer as it was. The longest one accepted has 255 characters, which
// leaves room for the terminating zero.
KtWord CopyPath(char* buffer, const char* path)
{
    if (!path || std::strlen(path) >= TipOfTheDayPathSize)
        return 0;
    std::strcpy(buffer, path);
    return 1;
}

// Follows the super chain, so an object of a class built on Group counts as well.
bool IsGroup(KtObject* obj)
{
    for (; obj; obj = obj->super)
        if (obj->cls && obj->cls->classWord == GroupClassWord)
            return true;
    return false;
}

int32_t TipCount(const TipOfTheDayData* data)
{
    return data->tips ? static_cast<int32_t>(DoMethod(data->tips, Kt_CountMembers)) : 0;
}

// The next tip, back to the first after the last; nothing without tips.
void Advance(TipOfTheDayData* data)
{
    const int32_t count = TipCount(data);
    if (count <= 0)
        return;
    // With 5 tips, index 4 goes to (4 + 1) % 5 = 0. The check above keeps the divisor from being
    // zero.
    const int32_t next = (data->index.load() + 1) % count;
    data->index.store(next);
    DoMethod(data->tips, Kt_SetPage, next);
}

bool WriteState(std::FILE* file, void* context)
{
    const auto* data = static_cast<const TipOfTheDayData*>(context);
    const long index = data->index.load();
    const long show = DoMethod(data->checkBox, Kt_GetChecked) ? 1 : 0;
    return std::fprintf(file, "%ld,%ld", index, show) > 0;
}

// Runs for both buttons and for the window closing. Any source whose user data is not kNextButton
// is treated as a close.
void TipHook(KtWord userData, KtObject* source, uint32_t, const KtWord*)
{
    KtObject* obj = KtWordObject(userData);
    TipOfTheDayData* data = DataOf(obj);
    if (DoMethod(source, Kt_GetUserData) == kNextButton) {
        Advance(data);
        return;
    }
    DoMethod(obj->super, Kt_CloseWindow);
    // Moves on before saving, so the file names the tip to show next time: closing on tip 2 of 5
    // writes index 3.
    Advance(data);
    // The state file is replaced only by a complete one.
    if (data->statePath[0])
        SaveTextFileSafely(data->statePath, WriteState, data);
}

void ReadState(KtObject* obj, TipOfTheDayData* data)
{
    // Stays zeroed when the file cannot be opened; parsing then fails and gives the defaults. One
    // byte is held back for the terminating zero.
    char text[64] = {};
    if (std::FILE* file = std::fopen(data->statePath, "r")) {
        const size_t read = std::fread(text, 1, sizeof text - 1, file);
        text[read] = '\0';
        std::fclose(file);
    }
    TipsState state;
    ParseTipsState(text, &state);
    data->index.store(state.index);
    data->show.store(state.show);
    if (!state.show) {
        DoMethod(data->checkBox, Kt_SetChecked, 0);
        RenderInfo* ri = ObtainRenderInfo(obj);
        bool open = false;
        if (ri) {
            // The window pointer is read under the render semaphore, which is released again
            // before the close request is sent.
            ObtainSemaphore(&ri->renderSemaphore);
            open = ri->window != nullptr;
            ReleaseSemaphore(&ri->renderSemaphore);
        }
        if (open)
            DoMethod(obj->super, Kt_CloseWindow);
    }
}

KtObject* TipOfTheDayNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    TipOfTheDayData* data = DataOf(obj);
    // The atomics are constructed in place because the record comes from NewInstance and not from
    // a C++ constructor.
    new (&data->index) std::atomic<int32_t>(0);
    new (&data->show) std::atomic<int32_t>(1);
    // The window carries kCloseButton as its user data, so that TipHook handles its close event
    // like the Close button. TB_Store fills in the pointers checked below.
    obj->super = BuildObjectTreeTags(0,
        TB_Child, "Window", Kt_SetWindowX, KtWindowCentred, Kt_SetWindowY, KtWindowCentred,
            Kt_SetDefaultWidth, 260, Kt_SetDefaultHeight, 200,
            Kt_SetWindowTitle, CatalogueString(catalogue::kTipOfTheDay), Kt_SetUserData, kCloseButton,
            TB_VGroup,
                TB_VGroup, Kt_SetFrameStyle, KtFrameRaised,
                    TB_VGap,
                    TB_HGroup,
                        TB_HGap,
                        TB_VGroup, TB_Store, &data->holder, TB_End,
                        TB_HGap,
                    TB_End,
                    TB_VGap,
                TB_End,
                TB_HGroup, Kt_SetFrameStyle, KtFrameRaised,
                    TB_Child, "CheckBox", TB_Store, &data->checkBox,
                        Kt_SetLabel, CatalogueString(catalogue::kShowTipsAtStart), Kt_SetChecked, 1, TB_End,
                    TB_HGap,
                    TB_Child, "Button", TB_Store, &data->nextButton, Kt_SetUserData, kNextButton,
                        TB_FText, CatalogueString(catalogue::kNextTip), TB_End,
                    TB_HSpace, 20,
                    TB_Child, "Button", TB_Store, &data->closeButton, Kt_SetUserData, kCloseButton,
                        TB_FText, CatalogueString(catalogue::kClose), TB_End,
                TB_End,
            TB_End,
        TB_End);
    // The hooks and methods use these parts without checking them, so an incomplete tree is given
    // up as a whole.
    if (!obj->super || !data->holder || !data->checkBox || !data->nextButton || !data->closeButton) {
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    AddNotifyHook(data->nextButton, Kt_Pressed, Kt_EveryTime, TipHook, ToKtWord(obj));
    AddNotifyHook(data->closeButton, Kt_Pressed, Kt_EveryTime, TipHook, ToKtWord(obj));
    AddNotifyHook(obj, Kt_CloseWindow, Kt_EveryTime, TipHook, ToKtWord(obj));
    return obj;
}

KtWord TipOfTheDayDispose(KtObject* obj)
{
    // The loaded tips are members of the holder and go with the window.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord TipOfTheDayDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    TipOfTheDayData* data = DataOf(obj);
    switch (methodID) {
    case Kt_SetTipsFile:
        return CopyPath(data->tipsPath, KtWordPointer<const char>(args[0]));
    case Kt_SetTipsStateFile:
        if (!CopyPath(data->statePath, KtWordPointer<const char>(args[0])))
            return 0;
        ReadState(obj, data);
        return 1;
    // The tips are loaded even when the window stays closed, so TipIndex and TipOfTheDayTips still
    // answer for them.
    case Kt_Start:
        LoadTips(obj);
        // A state that says not to show again keeps the window closed.
        if (!data->show.load())
            return 0;
        return DoMethodA(obj->super, methodID, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

const MethodDesc kTipOfTheDayMethods[] = {
    {Kt_SetTipsFile, "Kt_SetTipsFile", KtMethodKindSet, 0, "%s", 0, nullptr, 0, 0},
    {Kt_SetTipsStateFile, "Kt_SetTipsStateFile", KtMethodKindSet, 0, "%s", 0, nullptr, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

// Reads the file only while no group is loaded; later calls reuse the group and just set the page
// again.
uint32_t LoadTips(KtObject* obj)
{
    TipOfTheDayData* data = TipsOf(obj);
    if (!data)
        return 0;
    if (!data->tips && data->tipsPath[0]) {
        KtObject* loaded = LoadObjectText(data->tipsPath);
        // Only a group of tips: anything else has no pages to show.
        if (loaded && IsGroup(loaded) && DoMethod(loaded, Kt_CountMembers) > 0) {
            DoMethod(loaded, Kt_SetLayoutMode, KtLayoutPages);
            // Until the holder accepts the group it belongs to this function, which must dispose
            // of it on refusal.
            if (DoMethod(data->holder, Kt_AddTail, loaded)) {
                data->tips = loaded;
            } else {
                DisposeObject(loaded);
            }
        } else {
            DisposeObject(loaded);
        }
    }
    const int32_t count = TipCount(data);
    if (count <= 0)
        return 0;
    // The saved index may come from a longer tips file: index 12 with 10 tips starts again at 0.
    if (data->index.load() >= count)
        data->index.store(0);
    DoMethod(data->tips, Kt_SetPage, data->index.load());
    RelayoutObject(obj);
    return uint32_t(count);
}

int32_t TipIndex(KtObject* obj)
{
    TipOfTheDayData* data = TipsOf(obj);
    return data ? data->index.load() : 0;
}

// This and the next three functions return borrowed pointers; the objects are disposed of with the
// window.
KtObject* TipOfTheDayNextButton(KtObject* obj)
{
    TipOfTheDayData* data = TipsOf(obj);
    return data ? data->nextButton : nullptr;
}

KtObject* TipOfTheDayCloseButton(KtObject* obj)
{
    TipOfTheDayData* data = TipsOf(obj);
    return data ? data->closeButton : nullptr;
}

KtObject* TipOfTheDayCheckBox(KtObject* obj)
{
    TipOfTheDayData* data = TipsOf(obj);
    return data ? data->checkBox : nullptr;
}

KtObject* TipOfTheDayTips(KtObject* obj)
{
    TipOfTheDayData* data = TipsOf(obj);
    return data ? data->tips : nullptr;
}

uint32_t InitTipOfTheDayClass()
{
    return InitClass(&tipOfTheDayClass, KtClassSpec{"TipOfTheDay", "TipOfTheDay class", TipOfTheDayClassWord,
                                                    "Window", TipOfTheDayNew, TipOfTheDayDispose,
                                                    TipOfTheDayDispatch, kTipOfTheDayMethods,
                                                    sizeof(TipOfTheDayData), 0});
}

void FreeTipOfTheDayClass()
{
    FreeClass(&tipOfTheDayClass);
}
