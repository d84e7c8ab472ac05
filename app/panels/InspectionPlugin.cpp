/*
 * Shows the colour of the image pixel at a reported pointer position as six numbers, a swatch and
 * an HTML code. The hub's position notification reaches the panel as a method; Inspect then reads
 * the pixel from the active document under its read lock, converts it with InspectColour and
 * passes the results to the child objects. The code's text is kept in a buffer in the instance,
 * which is rewritten in place and then redrawn through a message the panel pushes to itself.
 */
#include "app/panels/InspectionPlugin.h"

#include <algorithm>
#include <cstdio>

#include "app/panels/CoordsPlugin.h"
#include "app/panels/RootPlugin.h"
#include "image/HubMethods.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/ColourBox.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Text.h"

namespace {

using namespace catalogue;

KtClass inspectionClass;

constexpr uint32_t Kt_DrawInspection = 0x3e80fa2;
constexpr int32_t kSwatchHeight = 20;
const char kInspectionTitle[] = "Inspection";
const char kInspectionIcon[] = "Data/Images/ToolBar/Magnify";
const char* const kLabels[6] = {"R %ld", "G %ld", "B %ld", "H %ld", "S %ld", "V %ld"};

struct InspectionInstance {
    KtObject header;
    KtObject* texts[6];   // R, G, B, H, S, V
    KtObject* htmlText;
    KtObject* swatch;
    // Given to htmlText as its label at construction. Inspect later rewrites the buffer and only
    // asks for a redraw, without setting the label again. "#RRGGBB" and its terminator take 8 of
    // the 16 bytes.
    char html[16];
    uint32_t relative;
    NotifyRecord* positionNotify;
    NotifyRecord* relativeNotify;
};

InspectionInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<InspectionInstance*>(obj);
}

// Returns the member once the group has taken it. Otherwise the member is disposed of here and the
// result is null, so a caller can create and add in one expression and test only the result.
KtObject* Adopt(KtObject* group, KtObject* member)
{
    if (member && group && DoMethod(group, Kt_AddTail, member))
        return member;
    DisposeObject(member);
    return nullptr;
}

// The pixel is read under the document's read lock: a crop or a resize on
// the image thread may replace the planes meanwhile.
void Inspect(KtObject* obj, InspectionInstance* n, int32_t x, int32_t y)
{
    ImageInstance* document = LockActiveImage(ImageLockRead);
    if (!document)
        return;
    if (document->width < 1 || document->height < 1 || !document->workR) {
        UnlockImage(document, ImageLockRead);
        return;
    }
    // A position outside the image reads the nearest edge pixel, so the plane indices below stay
    // in range.
    const InspectedPoint at = ClampInspectedPoint(x, y, document->width, document->height);
    uint8_t red, green, blue;
    if (document->depth == 8 && document->workGrey) {
        red = green = blue = document->workGrey[at.y][at.x];
    } else {
        red = document->workR[at.y][at.x];
        green = document->workG[at.y][at.x];
        blue = document->workB[at.y][at.x];
    }
    // The three bytes are copied out by now, so the lock is not held while the panel's objects are
    // called.
    UnlockImage(document, ImageLockRead);
    const InspectedColour colour = InspectColour(red, green, blue);
    // The order must match kLabels and texts, which are walked with the same index.
    const uint32_t numbers[6] = {colour.red, colour.green, colour.blue, colour.hue, colour.saturation, colour.value};
    for (int i = 0; i < 6; i++)
        DoMethod(n->texts[i], Kt_SetTextNumber, numbers[i]);
    std::snprintf(n->html, sizeof n->html, "%s", colour.html);
    // Red goes in the low byte and blue in the high one: red 255, green 128, blue 0 gives
    // 0x0080FF.
    DoMethod(n->swatch, Kt_SetSwatchRGB, colour.blue << 16 | colour.green << 8 | colour.red);
    // If the message can't be pushed, the text is drawn directly instead.
    if (!PushObjectMessage(obj, Kt_DrawInspection, 0))
        DoMethod(n->htmlText, Kt_DrawObject);
}

KtObject* ConstructInspection(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    InspectionInstance* n = Instance(obj);
    std::snprintf(n->html, sizeof n->html, "#000000");
    obj->super = NewObject("RootPlugin", Kt_SetPluginTitle, kInspectionTitle, Kt_SetPluginTabIcon, kInspectionIcon,
                           TAG_DONE);
    KtObject* column = obj->super ? NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE) : nullptr;
    // Each later step runs only while built holds, so one failure skips the rest and ends in the
    // single clean-up below.
    bool built = column && Adopt(column, NewObject("Text", Kt_SetLabel, CatalogueString(kColour), TAG_DONE));
    KtObject* swatchFrame =
        built ? Adopt(column, NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, Kt_SetFrameStyle, 2, TAG_DONE))
              : nullptr;
    built = swatchFrame && (n->swatch = Adopt(swatchFrame, NewObject("ColourBox", Kt_SetSwatchHeight, kSwatchHeight,
                                                                     TAG_DONE)));
    for (int i = 0; built && i < 6; i++)
        built = (n->texts[i] = Adopt(column, NewObject("Text", Kt_SetLabel, kLabels[i], TAG_DONE))) != nullptr;
    built = built && (n->htmlText = Adopt(column, NewObject("Text", Kt_SetLabel, n->html, TAG_DONE)));
    // Until Kt_AddTail succeeds the column has no parent, so a failure has to dispose of it
    // separately from the superclass object.
    if (!built || !DoMethod(obj->super, Kt_AddTail, column)) {
        DisposeObject(column);
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    for (KtObject* text : n->texts)
        DoMethod(text, Kt_SetTextNumber, 0);
    ImageLibBase* base = GetImageLibBase();
    if (KtObject* hub = base ? base->globalImage : nullptr) {
        // The 3 counts the words that follow: the method and its two arguments, which arrive in
        // DispatchInspection as x and y.
        n->positionNotify = AddNotify(hub, Kt_ShowPointerPosition, Kt_EveryTime, obj, 3, Kt_ShowPointerPosition,
                                      Kt_TriggerValue, Kt_TriggerExtra);
        n->relativeNotify =
            AddNotify(hub, Kt_SetRelativeCoords, Kt_EveryTime, obj, 2, Kt_SetRelativeCoords, Kt_TriggerValue);
    }
    return obj;
}

KtWord DestructInspection(KtObject* obj)
{
    InspectionInstance* n = Instance(obj);
    // The notifications target this object, so they go before anything they would reach is freed.
    RemoveNotify(n->positionNotify);
    RemoveNotify(n->relativeNotify);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchInspection(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    InspectionInstance* n = Instance(obj);
    switch (methodID) {
    case Kt_SaveContents:
        return 1;
    case Kt_ShowPointerPosition:
        Inspect(obj, n, int32_t(intptr_t(args[0])), int32_t(intptr_t(args[1])));
        return 0;
    case Kt_SetRelativeCoords:
        n->relative = uint32_t(args[0]);
        return n->relative;
    case Kt_GetRelativeCoords:
        return n->relative;
    case Kt_DrawInspection:
        DoMethod(n->htmlText, Kt_DrawObject);
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

// Integer HSV: hue runs 0 to 359, saturation and value 0 to 255. For 200, 100, 50 the value is 200
// and the spread d is 150, so saturation is 255 * 150 / 200 = 191, hue is 60 * 50 / 150 = 20 and
// the code is "#C86432".
InspectedColour InspectColour(uint8_t red, uint8_t green, uint8_t blue)
{
    InspectedColour c{red, green, blue, 0, 0, 0, {}};
    const int r = red, g = green, b = blue;
    const int v = std::max({r, g, b});
    const int d = v - std::min({r, g, b});
    c.value = uint32_t(v);
    if (v != 0)
        c.saturation = uint32_t(255 * d / v);
    // Black and greys keep hue 0. A nonzero saturation also means d is nonzero, which the
    // divisions below rely on.
    if (c.saturation != 0) {
        int h;
        if (v == r)
            h = 60 * (g - b) / d;
        else if (v == g)
            h = 120 + 60 * (b - r) / d;
        else
            h = 240 + 60 * (r - g) / d;
        // Only the red branch can go negative, when blue exceeds green: 200, 50, 100 gives -20,
        // which becomes 340.
        if (h < 0)
            h += 360;
        c.hue = uint32_t(h);
    }
    std::snprintf(c.html, sizeof c.html, "#%02X%02X%02X", unsigned(red), unsigned(green), unsigned(blue));
    return c;
}

InspectedPoint ClampInspectedPoint(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The inner max keeps the upper bound at 0 or more, as std::clamp needs, even for an empty
    // size. With width 640, x 700 becomes 639 and -5 becomes 0.
    return {std::clamp(x, 0, std::max(width, 1) - 1), std::clamp(y, 0, std::max(height, 1) - 1)};
}

InspectionParts GetInspectionParts(KtObject* panel)
{
    // Instance only casts, so the class is checked before the object is read as an inspection
    // panel.
    if (!panel || panel->cls != &inspectionClass)
        return {nullptr, ""};
    InspectionInstance* n = Instance(panel);
    return {n->swatch, n->html};
}

uint32_t InitInspectionPluginClass()
{
    if (inspectionClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "InspectionPlugin";
    spec.idText = "InspectionPlugin 1.0";
    spec.classWord = InspectionPluginClassWord;
    spec.superName = "RootPlugin";
    spec.construct = ConstructInspection;
    spec.destruct = DestructInspection;
    spec.dispatch = DispatchInspection;
    spec.instanceSize = sizeof(InspectionInstance);
    spec.classNumber = 0x3e8;
    return InitClass(&inspectionClass, spec);
}

void FreeInspectionPluginClass()
{
    FreeClass(&inspectionClass);
}
