/*
 * Gives the edit step classes one shared way to be registered, built and destroyed.
 * InitImageActionClass stores a class's spec in a fixed table and registers the class;
 * ConstructImageAction later finds the spec by the class pointer and gives the new instance a
 * RootAction delegate. The delegate chain also leads to the group that shows the step in the
 * history, where the label functions add and read texts. RootAction has to be registered before
 * the step classes, which name it as their superclass.
 */
#include "edit/actions/ImageActions.h"

#include <cstdio>

#include "edit/actions/RootAction.h"
#include "image/ActionProtocol.h"
#include "kt/core/Catalogue.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"

namespace {

// A step class's own spec, found from its class record when an instance is made.
struct Registered {
    KtClass* cls;
    ImageActionSpec spec;
    // Kept in the table because the class spec is given a pointer to it, not a copy.
    char idText[64];
};
Registered registered[16];
int registeredCount = 0;

KtObject* ConstructImageAction(KtClass* cls, KtWord)
{
    const ImageActionSpec* spec = nullptr;
    for (int i = 0; i < registeredCount; i++)
        if (registered[i].cls == cls)
            spec = &registered[i].spec;
    if (!spec)
        return nullptr;
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    // The delegate comes before the label and init: the label is placed in a group found through
    // it, and an init may send it messages.
    obj->super = NewObject("RootAction", Kt_SetActionImageName, spec->picture, Kt_SetActionFlags, spec->flags,
                           TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    // The result is ignored, so a step without a group to show it is still built.
    if (spec->label)
        AddActionLabel(obj, spec->label);
    if (spec->init)
        spec->init(obj);
    return obj;
}

} // namespace

// The delegate goes first, since its pointer is read from the instance that is freed next.
KtWord DestructImageAction(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

uint32_t InitImageActionClass(KtClass* cls, const ImageActionSpec& spec)
{
    if (cls->registered)
        return 1;
    int slot = 0;
    // A class already in the table, but not registered, gets its old slot again, so a repeated
    // attempt uses up no second one.
    while (slot < registeredCount && registered[slot].cls != cls)
        slot++;
    if (slot == registeredCount) {
        // A seventeenth class is refused with 0.
        if (registeredCount == int(sizeof registered / sizeof registered[0]))
            return 0;
        registeredCount++;
    }
    registered[slot].cls = cls;
    registered[slot].spec = spec;
    std::snprintf(registered[slot].idText, sizeof registered[slot].idText, "%s 2.0", spec.name);
    KtClassSpec classSpec{};
    classSpec.name = spec.name;
    classSpec.idText = registered[slot].idText;
    classSpec.classWord = spec.classWord;
    classSpec.superName = "RootAction";
    classSpec.construct = ConstructImageAction;
    classSpec.destruct = spec.destruct ? spec.destruct : DestructImageAction;
    classSpec.dispatch = spec.dispatch;
    classSpec.methods = spec.methods;
    classSpec.instanceSize = spec.instanceSize;
    // The upper half of the class word: 0x13910000 gives 0x1391.
    classSpec.classNumber = uint16_t(spec.classWord >> 16);
    return InitClass(cls, classSpec);
}

namespace {

// The group that stands as the step's history entry: the group at the end of
// its delegate chain (through the RootAction delegate), or NULL without one.
KtObject* EntryGroup(KtObject* obj)
{
    KtClass* group = FindClass("Group");
    if (!group)
        return nullptr;
    // Starts at the delegate, so the step object itself is never taken for the group.
    for (KtObject* delegate = obj ? obj->super : nullptr; delegate; delegate = delegate->super)
        if (delegate->cls == group)
            return delegate;
    return nullptr;
}

} // namespace

uint32_t AddActionLabel(KtObject* obj, const char* text)
{
    KtObject* entry = EntryGroup(obj);
    if (!entry || !FindClass("Text"))
        return 0;
    KtObject* label = NewObject("Text", Kt_SetLabel, text ? text : "", Kt_SetWeight, 0, TAG_DONE);
    if (!label)
        return 0;
    // Until the group has accepted the label it is still ours to dispose.
    if (!DoMethod(entry, Kt_AddTail, label)) {
        DisposeObject(label);
        return 0;
    }
    return 1;
}

uint32_t ActionLabels(KtObject* obj, const char** labels, uint32_t max)
{
    KtClass* text = FindClass("Text");
    KtObject* entry = EntryGroup(obj);
    if (!entry || !text)
        return 0;
    uint32_t count = 0;
    // Only direct members of exactly the Text class count; others are passed over and use up none
    // of `max`.
    for (KtObject* member = KtWordObject(DoMethod(entry, Kt_GetFirstGroupObject)); member && count < max;
         member = KtWordObject(DoMethod(entry, Kt_GetNextGroupObject, member)))
        if (member->cls == text)
            labels[count++] = KtWordPointer<const char>(DoMethod(member, Kt_GetLabel));
    return count;
}

const char* ActionNameString(uint32_t n)
{
    const char* text = CatalogueString(n);
    return text ? text : "";
}

const char* CopyActionName(char (&field)[128], const char* name)
{
    // Holds at most 127 characters and the ending zero; NULL becomes an empty string.
    std::snprintf(field, sizeof field, "%s", name ? name : "");
    return field;
}

uint32_t InitImageActionClasses()
{
    // Stops at the first class that fails, leaving the later ones unregistered. Calling again is
    // harmless for step classes already registered, as they answer 1 at once.
    return InitRootActionClass() && InitCollapseActionClass() && InitColourActionClass() &&
           InitFillImageActionClass() && InitMediaSettingsActionClass() && InitModeActionClass() &&
           InitPositionActionClass() && InitFloodFillActionClass() && InitImageStepClass();
}
