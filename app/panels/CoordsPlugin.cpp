/*
 * Turns the hub's pointer reports into a line of text and draws it in a framed panel. The
 * notifications call the panel's own methods, which format the text under a lock and then post a
 * draw message, so formatting and drawing may happen on different threads. While the relative
 * switch is off, a report also moves the stored origin; while it is on, the origin stands still
 * and the offset from it is shown.
 */
#include "app/panels/CoordsPlugin.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "app/panels/RootPlugin.h"
#include "image/HubMethods.h"
#include "image/ImageLibBase.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Space.h"

namespace {

using namespace catalogue;

KtClass coordsClass;

// Posted to the panel so that the text is drawn on its window's thread,
// whichever view's thread moved the pointer.
constexpr uint32_t Kt_DrawCoords = 0x3e80fa1;

// Room for the longest text: two 64-bit numbers, their signs, the brackets
// and the comma.
constexpr size_t kTextSize = 48;

// Any view's thread may report the pointer, so the position and the text
// it makes are kept under the lock; the label the Text draws from is copied
// from it only on the panel's own thread, just before drawing.
struct CoordsInstance {
    KtObject header;
    KtObject* group;
    KtObject* text;
    // Draw rewrites these bytes in place without setting the label again, so the buffer must stay
    // at this address for as long as the Text lives.
    char buffer[kTextSize];  // the Text's label
    std::mutex lock;
    // The newest text, waiting to be drawn: Show writes it, Draw and GetCoordsText read it.
    char latest[kTextSize];
    uint32_t relative;
    // The last position reported while `relative` was off.
    long originX;
    long originY;
    NotifyRecord* positionNotify;
    NotifyRecord* relativeNotify;
};

CoordsInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<CoordsInstance*>(obj);
}

// The lock covers the copy but not the drawing, so a thread that reports the pointer does not wait
// for a redraw.
void Draw(CoordsInstance* c)
{
    {
        std::lock_guard<std::mutex> hold(c->lock);
        std::memcpy(c->buffer, c->latest, sizeof c->buffer);
    }
    DoMethod(c->group, Kt_DrawObject);
}

// With `fromOrigin` the position shown again is the stored origin (the
// relative switch changed), read under the same lock that writes it.
void Show(KtObject* obj, CoordsInstance* c, long x, long y, bool fromOrigin = false)
{
    {
        std::lock_guard<std::mutex> hold(c->lock);
        if (fromOrigin) {
            // Switching relative on therefore shows "(0,0)", and switching it off shows the origin
            // itself until the next report arrives.
            x = c->originX;
            y = c->originY;
        }
        if (c->relative) {
            // With the origin at (100,50), a pointer at (130,45) gives "(30,-5)"; with the switch
            // off it gives "(130,45)" and becomes the new origin.
            std::snprintf(c->latest, sizeof c->latest, "(%ld,%ld)", x - c->originX, y - c->originY);
        } else {
            std::snprintf(c->latest, sizeof c->latest, "(%ld,%ld)", x, y);
            c->originX = x;
            c->originY = y;
        }
    }
    // If the message cannot be posted, the text is drawn at once on the calling thread. The lock
    // must be free by now, because Draw takes the same mutex.
    if (!PushObjectMessage(obj, Kt_DrawCoords, 0))
        Draw(c);
}

// Returns the member once the group has taken it. Otherwise the member is disposed and NULL
// returned, which stops the constructor's && chain at the first failure.
KtObject* Adopt(KtObject* group, KtObject* member)
{
    if (member && group && DoMethod(group, Kt_AddTail, member))
        return member;
    DisposeObject(member);
    return nullptr;
}

KtObject* ConstructCoords(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    CoordsInstance* c = Instance(obj);
    // The instance memory is not constructed as C++ objects, so the mutex is built in place and
    // must be destroyed by hand before FreeInstance, here on failure and in DestructCoords.
    new (&c->lock) std::mutex();
    std::snprintf(c->buffer, sizeof c->buffer, "(%ld,%ld)", 0l, 0l);
    std::memcpy(c->latest, c->buffer, sizeof c->latest);
    obj->super = NewObject("RootPlugin", Kt_SetPluginTitle, CatalogueString(kCoordinates), TAG_DONE);
    c->group = obj->super ? NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetFrameStyle, 2, TAG_DONE)
                          : nullptr;
    const bool built = c->group && Adopt(c->group, NewObject("Space", Kt_SetFixedWidth, 1, TAG_DONE)) &&
                       (c->text = Adopt(c->group, NewObject("Text", Kt_SetLabel, c->buffer, TAG_DONE))) &&
                       Adopt(c->group, NewObject("Space", Kt_SetFixedWidth, 1, TAG_DONE));
    if (!built || !DoMethod(obj->super, Kt_AddTail, c->group)) {
        DisposeObject(c->group);
        DisposeObject(obj->super);
        c->lock.~mutex();
        FreeInstance(obj);
        return nullptr;
    }
    ImageLibBase* base = GetImageLibBase();
    if (KtObject* hub = base ? base->globalImage : nullptr) {
        // The 3 counts the method and its two arguments: the hub's value and extra arrive in
        // DispatchCoords as x and y.
        c->positionNotify = AddNotify(hub, Kt_ShowPointerPosition, Kt_EveryTime, obj, 3, Kt_ShowPointerPosition,
                                      Kt_TriggerValue, Kt_TriggerExtra);
        c->relativeNotify =
            AddNotify(hub, Kt_SetRelativeCoords, Kt_EveryTime, obj, 2, Kt_SetRelativeCoords, Kt_TriggerValue);
    }
    return obj;
}

KtWord DestructCoords(KtObject* obj)
{
    CoordsInstance* c = Instance(obj);
    // The hub must stop pointing at this panel before its parts are disposed.
    RemoveNotify(c->positionNotify);
    RemoveNotify(c->relativeNotify);
    DisposeObject(obj->super);
    c->lock.~mutex();
    FreeInstance(obj);
    return 1;
}

KtWord DispatchCoords(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    CoordsInstance* c = Instance(obj);
    switch (methodID) {
    case Kt_SaveContents:
        return 1;
    case Kt_ShowPointerPosition:
        Show(obj, c, long(intptr_t(args[0])), long(intptr_t(args[1])));
        return 0;
    case Kt_SetRelativeCoords: {
        const uint32_t relative = uint32_t(args[0]);
        {
            // The block ends before Show is called, since Show locks the same mutex and would
            // otherwise deadlock.
            std::lock_guard<std::mutex> hold(c->lock);
            c->relative = relative;
        }
        Show(obj, c, 0, 0, true);
        return relative;
    }
    case Kt_GetRelativeCoords: {
        std::lock_guard<std::mutex> hold(c->lock);
        return c->relative;
    }
    case Kt_DrawCoords:
        Draw(c);
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

std::string GetCoordsText(KtObject* panel)
{
    if (!panel || panel->cls != &coordsClass)
        return "";
    CoordsInstance* c = Instance(panel);
    std::lock_guard<std::mutex> hold(c->lock);
    // The string is built while the lock is still held, so it cannot mix two positions.
    return c->latest;
}

uint32_t InitCoordsPluginClass()
{
    if (coordsClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "CoordsPlugin";
    spec.idText = "CoordsPlugin 1.0";
    spec.classWord = CoordsPluginClassWord;
    spec.superName = "RootPlugin";
    spec.construct = ConstructCoords;
    spec.destruct = DestructCoords;
    spec.dispatch = DispatchCoords;
    spec.instanceSize = sizeof(CoordsInstance);
    spec.classNumber = 0x3e8;
    return InitClass(&coordsClass, spec);
}

void FreeCoordsPluginClass()
{
    FreeClass(&coordsClass);
}
