/*
 * Turns a constant table of mode names into a column of menu items and finds or steps through
 * items by mode name. Items are matched on the name they carry, not on their position, so the same
 * walks serve other groups whose direct members are MenuItems. Stepping begins with a lookup, and
 * nothing is cached between calls.
 */
#include "app/panels/ModeList.h"

#include <cstring>

#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/Space.h"

const char* const FlatModeNames[] = {
    "Paint", "Fire", "RubThru", nullptr,
    "Adjust", "BasRelief", "Blur", "BurnThru", "ChannelFlip", "Colourize", "ColourToGrey", "DifferenceRGB",
    "DoubleVision", "Emboss", "FireBlur", "FlipX", "FlipY", "Negative", "OctaVision", "Pixelize", "Posterize",
    "RadialBlur", "Randomize", "Solarize", "Threshold", "Tile", "UnsharpMask",
};
// Counts the separator's null as well: 27 entries for 26 modes.
const std::size_t FlatModeNameCount = sizeof FlatModeNames / sizeof FlatModeNames[0];

namespace {

constexpr int32_t kSeparatorHeight = 4;

KtObject* NewEntry(const char* name)
{
    if (!name)
        return NewObject("Space", Kt_SetFixedHeight, kSeparatorHeight, Kt_SetSeparator, 1, TAG_DONE);
    return NewObject("MenuItem", Kt_SetMenuItemText, name, TAG_DONE);
}

}  // namespace

KtObject* BuildFlatModeList()
{
    KtObject* list = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE);
    if (!list)
        return nullptr;
    for (const char* name : FlatModeNames) {
        KtObject* entry = NewEntry(name);
        // An entry that did not get into the group is not disposed with it, so it goes separately.
        if (!entry || !DoMethod(list, Kt_AddTail, entry)) {
            DisposeObject(entry);
            DisposeObject(list);
            return nullptr;
        }
    }
    return list;
}

const char* ModeItemName(KtObject* item)
{
    if (!item || GetClassID(item) != MenuItemClassWord)
        return nullptr;
    // The object name wins over the text, so an item may show something other than its mode name.
    // The items built above are given only a text.
    const char* name = KtWordPointer<const char>(DoMethod(item, Kt_GetObjectName));
    if (name && *name)
        return name;
    return KtWordPointer<const char>(DoMethod(item, Kt_GetMenuItemText));
}

KtObject* FindModeItem(KtObject* list, const char* name)
{
    if (!list || !name)
        return nullptr;
    // Only direct members are compared, so a mode inside a sub-menu is not found. Separators give
    // no name and are passed over.
    for (KtObject* member = KtWordObject(DoMethod(list, Kt_GetFirstGroupObject)); member;
         member = KtWordObject(DoMethod(list, Kt_GetNextGroupObject, member))) {
        const char* itemName = ModeItemName(member);
        if (itemName && std::strcmp(itemName, name) == 0)
            return member;
    }
    return nullptr;
}

KtObject* StepModeItem(KtObject* list, const char* name, bool forward)
{
    KtObject* start = FindModeItem(list, name);
    if (!start)
        return nullptr;
    const uint32_t step = forward ? Kt_GetNextGroupObject : Kt_GetPrevGroupObject;
    const uint32_t wrap = forward ? Kt_GetFirstGroupObject : Kt_GetLastGroupObject;
    // Bounded by the member count, so a list of nothing but separators
    // cannot keep the walk going.
    const auto count = DoMethod(list, Kt_CountMembers);
    KtObject* member = start;
    // From "RubThru" forward, the first step meets the separator and the second returns "Adjust";
    // from "UnsharpMask" the walk wraps to "Paint". A lone MenuItem comes back to itself.
    for (KtWord steps = 0; steps < count; steps++) {
        KtObject* next = KtWordObject(DoMethod(list, step, member));
        member = next ? next : KtWordObject(DoMethod(list, wrap));
        if (GetClassID(member) == MenuItemClassWord)
            return member;
    }
    return nullptr;
}
