/*
 * Ties the mode cores to the object system through one static table of classes that share the same
 * construct, destruct and dispatch functions. ConstructMode picks the core by the class name and
 * pairs it with a RootMode object in super and, where there is a panel description, with gadgets.
 * DispatchMode sends rectangles to the core through a CompositorModeHost, tries setting IDs as an
 * action, a setter and a getter in that order, and leaves the rest to super. A class has to be
 * registered before objects of it are made.
 */
#include "modes/ModeClasses.h"

#include <cstring>
#include <new>
#include <vector>

#include "image/ModeData.h"
#include "image/RootMode.h"
#include "kt/core/Object.h"
#include "modes/CompositorModeHost.h"
#include "modes/ModeCore.h"
#include "modes/ModeGadgets.h"
#include "modes/ModePanels.h"

namespace {

// AsMode casts a KtObject pointer straight to this type, so header must stay the first member. The
// object owns core and gadgets, which DestructMode deletes; layer is only borrowed.
struct ModeObject {
    KtObject header;
    ModeCore* core;
    ModeGadgets* gadgets;      // the options panel's gadgets, or NULL for a mode without settings
    ImageInstance* layer;      // kept from Kt_SetModeLayer for the actions
};

struct ModeClassEntry {
    const char* className;
    uint32_t classWord;
    KtClass cls;
};

// ConstructMode cuts the last four characters off className to find the core, so the names must
// keep that form. Objects are recognised by the address of cls, so entries must not move while
// objects exist.
ModeClassEntry Classes[] = {
    {"AdjustMode", 0x803, {}},       {"BasReliefMode", 0x808, {}},    {"BlurMode", 0x990, {}},
    {"BurnThruMode", 0x807, {}},     {"ChannelFlipMode", 0x814, {}},  {"ColourizeMode", 0x814, {}},
    {"ColourToGreyMode", 0x814, {}}, {"DifferenceRGBMode", 0x801, {}}, {"DoubleVisionMode", 0x808, {}},
    {"EmbossMode", 0x808, {}},       {"FireMode", 0x804, {}},         {"FireBlurMode", 0x803, {}},
    {"FlipXMode", 0x814, {}},        {"FlipYMode", 0x815, {}},        {"NegativeMode", 0x801, {}},
    {"OctaVisionMode", 0x808, {}},   {"PixelizeMode", 0x816, {}},     {"PosterizeMode", 0x803, {}},
    {"RadialBlurMode", 0x808, {}},   {"RandomizeMode", 0x816, {}},    {"RubThruMode", 0x803, {}},
    {"RubTiledMode", 0x803, {}},     {"SolarizeMode", 0x804, {}},     {"ThresholdMode", 0x801, {}},
    {"TileMode", 0x803, {}},         {"UnsharpMaskMode", 0x803, {}},
};

constexpr uint32_t FirstSettingID = 2059, LastSettingID = 2508;

bool IsModeClass(const KtClass* cls)
{
    for (const ModeClassEntry& entry : Classes)
        if (&entry.cls == cls)
            return true;
    return false;
}

ModeObject* AsMode(KtObject* obj)
{
    return reinterpret_cast<ModeObject*>(obj);
}

KtObject* ConstructMode(KtClass* cls, KtWord)
{
    // The mode name is the class name without its "Mode".
    char name[64];
    const size_t length = std::strlen(cls->name);
    // Cutting four characters must leave a name, and it has to fit in 64 bytes with its
    // terminator: "BlurMode" has 8 characters and becomes "Blur".
    if (length <= 4 || length - 4 >= sizeof name)
        return nullptr;
    std::memcpy(name, cls->name, length - 4);
    name[length - 4] = 0;
    // The core is made first, so an unknown name fails before an instance is allocated; until
    // release() below, the unique_ptr frees the core on each early return.
    std::unique_ptr<ModeCore> core = NewModeCore(name);
    if (!core)
        return nullptr;
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = core->Flags() ? NewObject("RootMode", Kt_SetModeFlags, core->Flags(), TAG_DONE)
                               : NewObject("RootMode", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    ModeObject* mode = AsMode(obj);
    mode->core = core.release();
    mode->gadgets = nullptr;
    mode->layer = nullptr;
    // The panel of the mode's settings, or of the mode it stands on.
    if (const ModePanel* description = FindModePanel(mode->core->PanelOf())) {
        mode->gadgets = new (std::nothrow) ModeGadgets(*description, obj);
        // Gadgets that have no panel are dropped; a null gadgets pointer is what the other
        // functions test for.
        if (mode->gadgets && !mode->gadgets->Panel()) {
            delete mode->gadgets;
            mode->gadgets = nullptr;
        }
        DoMethod(obj->super, Kt_SetModeOptionsPanel, mode->gadgets ? mode->gadgets->Panel() : nullptr);
    }
    return obj;
}

KtWord DestructMode(KtObject* obj)
{
    // RootMode disposes the panel; its gadgets call into the mode until then.
    DisposeObject(obj->super);
    // Both pointers are stored in the instance, so its memory goes last.
    delete AsMode(obj)->gadgets;
    delete AsMode(obj)->core;
    FreeInstance(obj);
    return 1;
}

KtWord ProcessModeRect(ModeCore* core, const ModeProcessMsg* msg)
{
    // The host is local: call.host points to it, and its destructor gives back any rows still held
    // when the function returns.
    CompositorModeHost host;
    ModeCall call;
    if (!host.Prepare(msg, &call))
        return 0;
    return KtWord(core->Process(call));
}

// An action (a reset or centre button) moves the gadgets to the values it
// works out for the layer as it is now; their notifications call the
// setters. Without a layer the mode acts on what it knows.
bool DoAction(KtObject* obj, uint32_t methodID)
{
    ModeObject* mode = AsMode(obj);
    std::vector<SettingMove> moves;
    // False also tells DispatchMode that the ID was not handled as an action, so that it goes on
    // to try it as a setting.
    if (!mode->layer || !mode->core->ActionMoves(methodID, BindingOf(mode->layer), &moves))
        return false;
    if (mode->gadgets) {
        mode->gadgets->Apply(*mode->core, moves);
    } else {
        // With no gadgets to send the setters, they go to the object itself and come back through
        // DispatchMode.
        for (const SettingMove& move : moves)
            DoMethod(obj, move.setter, static_cast<KtWord>(static_cast<intptr_t>(move.value)));
    }
    return true;
}

KtWord SetModeLayer(KtObject* obj, const KtWord* args)
{
    ModeObject* mode = AsMode(obj);
    mode->layer = reinterpret_cast<ImageInstance*>(args[0]);
    // The mode sizes and centres itself on its layer before RootMode binds
    // the layer and shows the panel; the gadgets then show what it chose.
    const ModeBinding binding = BindingOf(mode->layer);
    mode->core->Bind(binding);
    if (mode->gadgets) {
        std::vector<SettingMove> moves;
        // A BindAction of 0 means the mode has none; the moves use the same binding the core was
        // just given.
        if (const uint32_t action = mode->core->BindAction();
            action && mode->core->ActionMoves(action, binding, &moves))
            mode->gadgets->ApplyMaxima(moves);
        mode->gadgets->ShowSettings(*mode->core);
    }
    return DoMethodA(obj->super, Kt_SetModeLayer, args);
}

KtWord DispatchMode(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ModeObject* mode = AsMode(obj);
    ModeCore* core = mode->core;
    if (methodID == Kt_ProcessModeRect)
        return ProcessModeRect(core, reinterpret_cast<const ModeProcessMsg*>(args[0]));
    if (methodID == Kt_SetModeLayer)
        return SetModeLayer(obj, args);
    if (methodID >= FirstSettingID && methodID <= LastSettingID) {
        // A gadget announcing the value the mode has just given it.
        if (ModeGadgets::Echoing(obj))
            return 0;
        if (DoAction(obj, methodID))
            return 0;
        KtWord result = 0;
        // Get is tried only when Set answers Unknown: in ColourToGreyMode, 2078 is answered by
        // Set, while 2088 falls through to Get.
        const SettingAnswer answer = core->Set(methodID, args[0], &result);
        if (answer == SettingAnswer::Changed)
            DoMethod(obj->super, Kt_ModeSettingsChanged);
        // A known setter refreshes the gadgets even when nothing changed; only Changed is reported
        // to RootMode.
        if (answer != SettingAnswer::Unknown) {
            if (mode->gadgets)
                mode->gadgets->ShowSettings(*core);
            return result;
        }
        if (core->Get(methodID, &result))
            return result;
    }
    return DoMethodA(obj->super, methodID, args);
}

ModeClassEntry* FindModeEntry(const char* className)
{
    for (ModeClassEntry& entry : Classes)
        if (className && std::strcmp(entry.className, className) == 0)
            return &entry;
    return nullptr;
}

uint32_t RegisterModeEntry(ModeClassEntry& entry)
{
    // A class already registered counts as success, so InitModeClasses may follow InitModeClass.
    if (entry.cls.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = entry.className;
    spec.idText = entry.className;
    spec.classWord = entry.classWord;
    spec.superName = "RootMode";
    spec.construct = ConstructMode;
    spec.destruct = DestructMode;
    spec.dispatch = DispatchMode;
    spec.instanceSize = sizeof(ModeObject);
    spec.classNumber = 1;
    return InitClass(&entry.cls, spec) ? 1 : 0;
}

}  // namespace

uint32_t InitModeClasses()
{
    uint32_t all = 1;
    // A failure does not end the loop: the remaining classes are still registered and the answer
    // becomes 0.
    for (ModeClassEntry& entry : Classes)
        if (!RegisterModeEntry(entry))
            all = 0;
    return all;
}

void FreeModeClasses()
{
    for (ModeClassEntry& entry : Classes)
        FreeClass(&entry.cls);
}

uint32_t InitModeClass(const char* className)
{
    ModeClassEntry* entry = FindModeEntry(className);
    return entry ? RegisterModeEntry(*entry) : 0;
}

void FreeModeClass(const char* className)
{
    if (ModeClassEntry* entry = FindModeEntry(className))
        FreeClass(&entry->cls);
}

ModeCore* ModeCoreOf(KtObject* mode)
{
    // The class is checked before the cast, since an object of another class has no core field to
    // read.
    return mode && IsModeClass(mode->cls) ? AsMode(mode)->core : nullptr;
}

KtObject* ModeGadgetOf(KtObject* mode, uint32_t setter)
{
    if (!mode || !IsModeClass(mode->cls) || !AsMode(mode)->gadgets)
        return nullptr;
    return AsMode(mode)->gadgets->GadgetOf(setter);
}
