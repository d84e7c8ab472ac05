/*
 * Edits one colour through several views: maps, six sliders and a hex field, with a swatch that
 * shows it. A changed part notifies the edit object, whose methods turn the change into a packed
 * colour for SetEditRGB; that stores the components, tells listeners and pushes the colour to the
 * parts. The busy counter is raised during the push, so that the parts' replies do not start
 * another round. HSV changes take the same path but put the chosen numbers back afterwards. The
 * parts belong to the super-object's tree, and the pointers kept here are borrowed.
 */
#include "kt/widgets/ColourEdit.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/ColourBox.h"
#include "kt/widgets/ColourSpace.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Pages.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/ValueAttributes.h"

// The text has red first while the packed word has red lowest, so the channels are taken apart and
// packed anew: "#FF8000" is read as 0xff8000 and becomes 0x0080ff. Short text fills from the blue
// end, so "#12" gives blue 18 with red and green 0. Null gives 0, black.
uint32_t ColourFromHexText(const char* text)
{
    if (!text)
        return 0;
    if (*text == '#')
        ++text;
    // Only the low 24 bits: a seventh digit or a number strtol saturated
    // must not spill into another channel.
    const auto number = static_cast<uint32_t>(std::strtol(text, nullptr, 16)) & 0xffffff;
    // The shifted values still carry the higher channels above their low byte; this relies on
    // PackRGB keeping 8 bits of each.
    return PackRGB(number >> 16, number >> 8, number);
}

namespace {

KtClass colourEditClass;

// The position here is the index into the maps array and the one ColourEditMap takes. Each kind is
// used twice, for a small map as page label and for the large map on that page.
const char* const kMapKinds[ColourEditMapCount] = {"HSV", "HSV2", "HK", "HW", "SV"};

struct ColourEditData {
    KtObject header;
    KtObject* swatch;
    KtObject* maps[ColourEditMapCount];
    KtObject* sliders[ColourEditSliderCount];
    KtObject* mapPages;
    KtObject* valuePages;
    KtObject* hexField;
    // Red, green, blue, hue, saturation, value.
    std::atomic<int32_t> components[ColourEditSliderCount];
    // Raised while the update sets its own parts, so that their echoes only
    // store what they bring.
    std::atomic<int32_t> busy;
    // Goes from 0 to 1 when the maps are first hidden for a display without true colour, and is
    // not reset after that.
    std::atomic<int32_t> mapsHiddenForDisplay;
};

// The order must match both the sliders array and the run of method IDs from Kt_SetEditRed to
// Kt_SetEditValue, because the dispatcher and BuildSliders convert between ID and index by plain
// arithmetic.
enum { kRed, kGreen, kBlue, kHue, kSaturation, kValue };

ColourEditData* DataOf(KtObject* obj)
{
    return reinterpret_cast<ColourEditData*>(obj);
}

// The order of the tests matters: the object must be known to be live before its class pointer is
// read. The class has to be this one exactly, so an object that merely has a ColourEdit as its
// super-object gives null.
ColourEditData* EditOf(KtObject* obj)
{
    return obj && IsLiveObject(obj) && obj->cls == &colourEditClass ? DataOf(obj) : nullptr;
}

uint32_t PackedRGB(const ColourEditData* data)
{
    return PackRGB(uint32_t(data->components[kRed].load()), uint32_t(data->components[kGreen].load()),
                   uint32_t(data->components[kBlue].load()));
}

// Callers raise busy first. Otherwise each slider's notification would come back as a new HSV edit
// while the other sliders still show old numbers.
void SetHSVSliders(ColourEditData* data, const HSVColour& hsv)
{
    DoMethod(data->sliders[kHue], Kt_SetValue, hsv.hue);
    DoMethod(data->sliders[kSaturation], Kt_SetValue, hsv.saturation);
    DoMethod(data->sliders[kValue], Kt_SetValue, hsv.value);
}

// The master update, reached from the maps directly and from the other parts through their own
// methods. For 0x0000ff it stores red 255, green 0, blue 0, hue 0, saturation 255 and value 255,
// and writes "#FF0000" into the hex field.
KtWord SetEditRGB(KtObject* obj, ColourEditData* data, KtWord word)
{
    // Each channel in its 8 bits: a pen flag or other high bits in the word
    // must not reach the blue channel.
    const uint32_t colour = uint32_t(word) & 0xffffff;
    const int32_t red = int32_t(colour & 0xff), green = int32_t(colour >> 8 & 0xff),
                  blue = int32_t(colour >> 16 & 0xff);
    const HSVColour hsv = RGBToHSV(red, green, blue);
    data->components[kRed].store(red);
    data->components[kGreen].store(green);
    data->components[kBlue].store(blue);
    data->components[kHue].store(hsv.hue);
    data->components[kSaturation].store(hsv.saturation);
    data->components[kValue].store(hsv.value);
    // The components are stored before this test, so a part's reply during an update still leaves
    // them matching what that part holds, but it neither notifies nor starts another push.
    if (data->busy.load() > 0)
        return 0;
    FireNotify(obj, Kt_SetEditRGB, colour);
    // A counter rather than a flag, so that nested updates can each add and remove their own
    // share. Each raise needs its matching fetch_sub on the way out.
    data->busy.fetch_add(1);
    DoMethod(data->sliders[kRed], Kt_SetValue, red);
    DoMethod(data->sliders[kGreen], Kt_SetValue, green);
    DoMethod(data->sliders[kBlue], Kt_SetValue, blue);
    SetHSVSliders(data, hsv);
    DoMethod(data->swatch, Kt_SetSwatchRGB, colour);
    // The large maps are updated; the small ones on the page labels were not stored and keep their
    // first colour.
    for (KtObject* map : data->maps)
        DoMethod(map, Kt_SetColourMapRGB, colour);
    char text[16];
    // Two digits for each channel make 7 characters, which is also the field's limit. The casts to
    // long match the format.
    std::snprintf(text, sizeof text, "#%02lX%02lX%02lX", long(red), long(green), long(blue));
    DoMethod(data->hexField, Kt_SetString, text);
    data->busy.fetch_sub(1);
    return 0;
}

// Stores one channel, then builds the whole colour from the stored three, so the other two stay as
// they were. During an update it stops after the store, because SetEditRGB is already setting the
// remaining parts. The mask keeps 8 bits: 256 becomes 0.
KtWord SetEditChannel(KtObject* obj, ColourEditData* data, int index, KtWord word)
{
    data->components[index].store(int32_t(word) & 0xff);
    if (data->busy.load() == 0)
        SetEditRGB(obj, data, PackedRGB(data));
    return 0;
}

// A hue, saturation or value from its slider. The colour goes through RGB,
// where a saturation of 0 loses the hue and whole degrees round; the
// numbers the person chose are kept and shown afterwards, so that the hue
// comes back with the saturation.
KtWord SetEditHSVPart(KtObject* obj, ColourEditData* data, int index, KtWord word)
{
    // During an update the component already holds the number the slider was given, so its reply
    // needs no store.
    if (data->busy.load() > 0)
        return 0;
    // Kept as it came; HSVToRGB wraps the hue and clamps the other two for the conversion.
    data->components[index].store(static_cast<int32_t>(word));
    // Copied before the call below, which overwrites these three components with what it computes
    // back from RGB. With hue 200, saturation 0 and value 128 the colour is grey (128, 128, 128),
    // which converts back to hue 0; the copy still has 200.
    const HSVColour used{data->components[kHue].load(), data->components[kSaturation].load(),
                         data->components[kValue].load()};
    SetEditRGB(obj, data, HSVToRGB(used.hue, used.saturation, used.value));
    data->components[kHue].store(used.hue);
    data->components[kSaturation].store(used.saturation);
    data->components[kValue].store(used.value);
    // SetEditRGB has also moved the sliders to the converted numbers, so they are set again, with
    // busy raised to stop a further round.
    data->busy.fetch_add(1);
    SetHSVSliders(data, used);
    data->busy.fetch_sub(1);
    return 0;
}

// The full update writes the field back in six digits, so an entered "#12" is shown as "#000012".
// A null string counts as black.
KtWord SetEditHex(KtObject* obj, ColourEditData* data, KtWord word)
{
    if (data->busy.load() == 0)
        SetEditRGB(obj, data, ColourFromHexText(KtWordPointer<const char>(word)));
    return 0;
}

// Connects the parts to the edit object, then gives the sliders their first value. The connections
// must come first: red starts at 255, and its change to 0 then runs the master update, which
// brings swatch, maps and hex field to black as well.
void BuildSliders(KtObject* obj, ColourEditData* data)
{
    // Index 0 is connected to Kt_SetEditRed and index 5 to Kt_SetEditValue, one method for each
    // slider in enum order.
    for (int i = 0; i < ColourEditSliderCount; ++i)
        AddNotify(data->sliders[i], Kt_SetValue, Kt_EveryTime, obj, 2, Kt_SetEditRed + uint32_t(i),
                  Kt_TriggerValue);
    for (KtObject* map : data->maps)
        AddNotify(map, Kt_SetColourMapRGB, Kt_EveryTime, obj, 2, Kt_SetEditRGB, Kt_TriggerValue);
    AddNotify(data->hexField, Kt_SetString, Kt_EveryTime, obj, 2, Kt_SetEditHex, Kt_TriggerValue);
    for (KtObject* slider : data->sliders)
        DoMethod(slider, Kt_SetValue, 0);
}

KtObject* ColourEditNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    ColourEditData* data = DataOf(obj);
    // The atomics are started by hand, before the tree is built and before a notification can
    // reach them.
    for (auto& component : data->components)
        new (&component) std::atomic<int32_t>(0);
    new (&data->busy) std::atomic<int32_t>(0);
    new (&data->mapsHiddenForDisplay) std::atomic<int32_t>(0);
    KtObject** s = data->sliders;
    KtObject** m = data->maps;
    // In both Pages objects the children added while Kt_AddingPageLabels is 1 are the labels, and
    // those after it returns to 0 are the pages, in the same order. The label maps hide their
    // marker, which takes its count from 1 to 0. Parts that are needed later are caught with
    // TB_Store.
    obj->super = BuildObjectTreeTags(0,
        TB_VGroup,
            TB_Child, "Pages", TB_Store, &data->mapPages, Kt_AddingPageLabels, 1,
                TB_Child, "ColourSpace", Kt_SetColourMapKind, kMapKinds[0], Kt_SetFixedHeight, 16, Kt_HideColourMarker, 0, TB_End,
                TB_Child, "ColourSpace", Kt_SetColourMapKind, kMapKinds[1], Kt_SetFixedHeight, 16, Kt_HideColourMarker, 0, TB_End,
                TB_Child, "ColourSpace", Kt_SetColourMapKind, kMapKinds[2], Kt_SetFixedHeight, 16, Kt_HideColourMarker, 0, TB_End,
                TB_Child, "ColourSpace", Kt_SetColourMapKind, kMapKinds[3], Kt_SetFixedHeight, 16, Kt_HideColourMarker, 0, TB_End,
                TB_Child, "ColourSpace", Kt_SetColourMapKind, kMapKinds[4], Kt_SetFixedHeight, 16, Kt_HideColourMarker, 0, TB_End,
                Kt_AddingPageLabels, 0,
                TB_Child, "ColourSpace", TB_Store, &m[0], Kt_SetColourMapKind, kMapKinds[0], TB_End,
                TB_Child, "ColourSpace", TB_Store, &m[1], Kt_SetColourMapKind, kMapKinds[1], TB_End,
                TB_Child, "ColourSpace", TB_Store, &m[2], Kt_SetColourMapKind, kMapKinds[2], TB_End,
                TB_Child, "ColourSpace", TB_Store, &m[3], Kt_SetColourMapKind, kMapKinds[3], TB_End,
                TB_Child, "ColourSpace", TB_Store, &m[4], Kt_SetColourMapKind, kMapKinds[4], TB_End,
            TB_End,
            TB_VGroup, Kt_SetFrameStyle, 2,
                TB_Child, "ColourBox", TB_Store, &data->swatch, Kt_SetSwatchHeight, 20, TB_End,
            TB_End,
            TB_Child, "Pages", TB_Store, &data->valuePages, Kt_AddingPageLabels, 1,
                TB_Text, "RGB",
                TB_Text, "HSV",
                TB_Text, "HTML",
                Kt_AddingPageLabels, 0,
                TB_VGroup,
                    TB_Child, "CompactSlider", TB_Store, &s[kRed], Kt_SetMin, 0, Kt_SetMax, 255, Kt_SetValue, 255,
                        Kt_SetFormat, "R %ld", Kt_SetColour, 0x3200f0, TB_End,
                    TB_Child, "CompactSlider", TB_Store, &s[kGreen], Kt_SetMin, 0, Kt_SetMax, 255, Kt_SetValue, 255,
                        Kt_SetFormat, "G %ld", Kt_SetColour, 0x14ff46, TB_End,
                    TB_Child, "CompactSlider", TB_Store, &s[kBlue], Kt_SetMin, 0, Kt_SetMax, 255, Kt_SetValue, 255,
                        Kt_SetFormat, "B %ld", Kt_SetColour, 0xf0823c, TB_End,
                TB_End,
                TB_VGroup,
                    TB_Child, "CompactSlider", TB_Store, &s[kHue], Kt_SetMin, 0, Kt_SetMax, 359, Kt_SetValue, 0,
                        Kt_SetFormat, "H %ld", TB_End,
                    TB_Child, "CompactSlider", TB_Store, &s[kSaturation], Kt_SetMin, 0, Kt_SetMax, 255,
                        Kt_SetValue, 0, Kt_SetFormat, "S %ld", TB_End,
                    TB_Child, "CompactSlider", TB_Store, &s[kValue], Kt_SetMin, 0, Kt_SetMax, 255, Kt_SetValue, 0,
                        Kt_SetFormat, "V %ld", TB_End,
                TB_End,
                TB_VGroup,
                    TB_Text, "",
                    TB_VGroup, Kt_SetFrameStyle, 2,
                        TB_StringEdit, TB_Store, &data->hexField, Kt_SetString, "#", Kt_SetMaxChars, 7, TB_End,
                    TB_End,
                    TB_Text, "",
                TB_End,
            TB_End,
        TB_End);
    // One missing part refuses the whole object, which is why the methods above use the stored
    // pointers without testing them.
    bool complete = obj->super && data->swatch && data->mapPages && data->valuePages && data->hexField;
    for (KtObject* part : data->maps)
        complete = complete && part;
    for (KtObject* part : data->sliders)
        complete = complete && part;
    if (!complete) {
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    DoMethod(data->mapPages, Kt_SetPage, 0);
    DoMethod(data->valuePages, Kt_SetPage, 0);
    BuildSliders(obj, data);
    return obj;
}

KtWord ColourEditDispose(KtObject* obj)
{
    // The tree goes first, while the instance that its notifications point to still exists; then
    // the instance itself.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord ColourEditDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ColourEditData* data = DataOf(obj);
    switch (methodID) {
    case Kt_SetEditRGB:
        return SetEditRGB(obj, data, args[0]);
    case Kt_SetEditRed:
    case Kt_SetEditGreen:
    case Kt_SetEditBlue:
        // The difference is 0, 1 or 2 here, and 3, 4 or 5 for the HSV methods below.
        return SetEditChannel(obj, data, int(methodID - Kt_SetEditRed), args[0]);
    case Kt_SetEditHue:
    case Kt_SetEditSaturation:
    case Kt_SetEditValue:
        return SetEditHSVPart(obj, data, int(methodID - Kt_SetEditRed), args[0]);
    case Kt_SetEditHex:
        return SetEditHex(obj, data, args[0]);
    // After the automatic hide in Kt_AskMinMax this can bring the maps back, since that hide is
    // not repeated.
    case Kt_ShowColourMaps:
        return DoMethod(data->mapPages, Kt_Show);
    case Kt_HideColourMaps:
        return DoMethod(data->mapPages, Kt_Hide);
    // Passed to the red, green and blue sliders; the HSV sliders are left as they are.
    case Kt_SetImmediate:
        for (int i = kRed; i <= kBlue; ++i)
            DoMethodA(data->sliders[i], methodID, args);
        return 0;
    case Kt_AskMinMax: {
        // Hidden once only: a hide count raised at every size request would
        // wrap after enough relayouts.
        RenderInfo* ri = ObtainRenderInfo(obj);
        // The exchange runs last, so the flag stays 0 while there is no render information or the
        // display has true colour, and a later request can still decide. The pages are hidden
        // before the super-object works out the size, so that the answer can leave them out.
        if (ri && !ri->trueColour && data->mapsHiddenForDisplay.exchange(1) == 0)
            DoMethod(data->mapPages, Kt_Hide);
        return DoMethodA(obj->super, methodID, args);
    }
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

// None of these setters names a getter. Kt_SetImmediate and Kt_AskMinMax are handled by the
// dispatcher without an entry here.
const MethodDesc kColourEditMethods[] = {
    {Kt_SetEditRGB, "Kt_SetEditRGB", KtMethodKindSet, 0, "%lx", 0, nullptr, 0, 0},
    {Kt_SetEditRed, "Kt_SetEditRed", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetEditGreen, "Kt_SetEditGreen", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetEditBlue, "Kt_SetEditBlue", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetEditHue, "Kt_SetEditHue", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetEditSaturation, "Kt_SetEditSaturation", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetEditValue, "Kt_SetEditValue", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetEditHex, "Kt_SetEditHex", KtMethodKindSet, 0, "%s", 0, nullptr, 0, 0},
    {Kt_ShowColourMaps, "Kt_ShowColourMaps", KtMethodKindMethod, 0, nullptr, 0, nullptr, 0, 0},
    {Kt_HideColourMaps, "Kt_HideColourMaps", KtMethodKindMethod, 0, nullptr, 0, nullptr, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

// Index 0 to 5 follows the order red, green, blue, hue, saturation, value. The slider stays the
// property of the edit object's tree, so the caller must not dispose of it or use it after the
// edit object has gone.
KtObject* ColourEditSlider(KtObject* edit, int index)
{
    ColourEditData* data = EditOf(edit);
    return data && index >= 0 && index < ColourEditSliderCount ? data->sliders[index] : nullptr;
}

KtObject* ColourEditMap(KtObject* edit, int index)
{
    ColourEditData* data = EditOf(edit);
    return data && index >= 0 && index < ColourEditMapCount ? data->maps[index] : nullptr;
}

KtObject* ColourEditSwatch(KtObject* edit)
{
    ColourEditData* data = EditOf(edit);
    return data ? data->swatch : nullptr;
}

KtObject* ColourEditHexField(KtObject* edit)
{
    ColourEditData* data = EditOf(edit);
    return data ? data->hexField : nullptr;
}

KtObject* ColourEditMapPages(KtObject* edit)
{
    ColourEditData* data = EditOf(edit);
    return data ? data->mapPages : nullptr;
}

KtObject* ColourEditValuePages(KtObject* edit)
{
    ColourEditData* data = EditOf(edit);
    return data ? data->valuePages : nullptr;
}

uint32_t InitColourEditClass()
{
    // "Group" is the registered parent, matching the vertical group that ColourEditNew builds as
    // super-object.
    return InitClass(&colourEditClass, KtClassSpec{"ColourEdit", "ColourEdit class", ColourEditClassWord, "Group",
                                                   ColourEditNew, ColourEditDispose, ColourEditDispatch,
                                                   kColourEditMethods, sizeof(ColourEditData), 0});
}

void FreeColourEditClass()
{
    FreeClass(&colourEditClass);
}
