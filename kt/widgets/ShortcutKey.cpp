/*
 * Presents one keyboard shortcut as a row of fields and lets callers set and read it as a single
 * object. The constructor builds the whole row from one tag list and collects pointers to the four
 * inner fields on the way. The dispatcher then turns each set or get into a call on the field
 * concerned, so the fields hold the text and the choice, and a getter sees what the user entered.
 * Only the target number is stored in the object itself.
 */
#include "kt/widgets/ShortcutKey.h"

#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/StringEdit.h"

namespace {

KtClass shortcutKeyClass;

// The header must stay first for the cast in AsShortcut. The field pointers refer to objects
// inside the super tree and are not disposed one by one.
struct ShortcutKeyData {
    KtObject header;
    KtObject* key;
    KtObject* qualifier;   // a PopUpList of the qualifier names
    KtObject* method;
    KtObject* argument;    // shown and edited, but neither set nor saved
    // No field shows this number, so it can only change through its setter.
    int32_t target;
};

ShortcutKeyData* AsShortcut(KtObject* obj)
{
    return reinterpret_cast<ShortcutKeyData*>(obj);
}

KtObject* ShortcutKeyNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    ShortcutKeyData* s = AsShortcut(obj);
    // Each group, edit field and chooser is closed by its own TB_End, and the last one closes the
    // outer group, so the nesting must stay balanced. The chooser's texts must keep the order of
    // the KtShortcut values, because the qualifier methods pass the bare index: KtShortcutLeftAlt
    // is 3 and "Left Alt" is the fourth entry, counted from 0. The user data numbers the fields
    // for whoever listens to them.
    obj->super = BuildObjectTreeLinkedTags(0,
        TB_HGroup, Kt_SetFrameStyle, KtFrameRaised,
            TB_FText, " Shortcut Key: ",
            TB_HGroup, Kt_SetFrameStyle, KtFrameRecessed,
                TB_StringEdit, Kt_SetMaxChars, 3, Kt_SetUserData, KtShortcutKeyField, TB_Store, &s->key, TB_End,
            TB_End,
            TB_FText, " Qualifier: ",
            TB_Child, "PopUpList", TB_Store, &s->qualifier, Kt_SetUserData, KtShortcutQualifierField,
                Kt_SetWeight, 0,
                TB_Text, "None",
                TB_Text, "Left Command",
                TB_Text, "Right Command",
                TB_Text, "Left Alt",
                TB_Text, "Right Alt",
                TB_Text, "Shift",
                Kt_SetPage, KtShortcutNone,
            TB_End,
            TB_FText, " Method: ",
            TB_HGroup, Kt_SetFrameStyle, KtFrameRecessed,
                TB_StringEdit, Kt_SetUserData, KtShortcutMethodField, TB_Store, &s->method, TB_End,
            TB_End,
            TB_FText, " Argument: ",
            TB_HGroup, Kt_SetFrameStyle, KtFrameRecessed,
                TB_StringEdit, Kt_SetUserData, KtShortcutArgumentField, TB_Store, &s->argument, TB_End,
            TB_End,
        TB_End);
    // The field pointers are checked along with the tree because the dispatcher uses them without
    // a test of its own. A form with one missing is given up as a whole.
    if (!obj->super || !s->key || !s->qualifier || !s->method || !s->argument) {
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

// The tree goes first and takes the inner fields with it; the instance that holds the pointers to
// them goes last.
KtWord ShortcutKeyDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord ShortcutKeyDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ShortcutKeyData* s = AsShortcut(obj);
    switch (methodID) {
    case Kt_SetShortcutKey:
        return DoMethod(s->key, Kt_SetString, args[0]);
    case Kt_GetShortcutKey:
        return DoMethod(s->key, Kt_GetString);
    case Kt_SetShortcutKeyQualifier:
        // The chooser's page number is the qualifier itself, so no translation between the two is
        // needed.
        return DoMethod(s->qualifier, Kt_SetPage, args[0]);
    case Kt_GetShortcutKeyQualifier:
        return DoMethod(s->qualifier, Kt_GetPage);
    case Kt_SetShortcutKeyTarget:
        s->target = static_cast<int32_t>(args[0]);
        // Passing through intptr_t keeps the sign when the word is wider than 32 bits, so a target
        // of -1 reads back as -1.
        return static_cast<KtWord>(static_cast<intptr_t>(s->target));
    case Kt_GetShortcutKeyTarget:
        return static_cast<KtWord>(static_cast<intptr_t>(s->target));
    case Kt_SetShortcutKeyMethodString:
        return DoMethod(s->method, Kt_SetString, args[0]);
    case Kt_GetShortcutKeyMethodString:
        return DoMethod(s->method, Kt_GetString);
    case Kt_SaveContents:
        // The rows above say all there is to keep; the inner fields and the
        // chooser are made again by the constructor.
        return 1;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

// Each row names its opposite, so a reader of the table can go from a setter to the getter for the
// same value. Set rows carry the format of their argument and get rows that of their result, and
// the two must agree: "%s" for key and method, "%ld" for qualifier and target. The argument field
// has no row because it has no methods. The row with method 0 ends the table.
const MethodDesc kShortcutKeyMethods[] = {
    {Kt_SetShortcutKey, "Kt_SetShortcutKey", KtMethodKindSet, Kt_GetShortcutKey, "%s", 0, nullptr, 0, 0},
    {Kt_GetShortcutKey, "Kt_GetShortcutKey", KtMethodKindGet, Kt_SetShortcutKey, nullptr, 0, "%s", 0, 0},
    {Kt_SetShortcutKeyQualifier, "Kt_SetShortcutKeyQualifier", KtMethodKindSet, Kt_GetShortcutKeyQualifier, "%ld",
     0, nullptr, 0, 0},
    {Kt_GetShortcutKeyQualifier, "Kt_GetShortcutKeyQualifier", KtMethodKindGet, Kt_SetShortcutKeyQualifier,
     nullptr, 0, "%ld", 0, 0},
    {Kt_SetShortcutKeyTarget, "Kt_SetShortcutKeyTarget", KtMethodKindSet, Kt_GetShortcutKeyTarget, "%ld", 0,
     nullptr, 0, 0},
    {Kt_GetShortcutKeyTarget, "Kt_GetShortcutKeyTarget", KtMethodKindGet, Kt_SetShortcutKeyTarget, nullptr, 0,
     "%ld", 0, 0},
    {Kt_SetShortcutKeyMethodString, "Kt_SetShortcutKeyMethodString", KtMethodKindSet,
     Kt_GetShortcutKeyMethodString, "%s", 0, nullptr, 0, 0},
    {Kt_GetShortcutKeyMethodString, "Kt_GetShortcutKeyMethodString", KtMethodKindGet,
     Kt_SetShortcutKeyMethodString, nullptr, 0, "%s", 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

// The size given here has to be that of the whole struct, since the constructor uses the new
// instance as a ShortcutKeyData.
uint32_t InitShortcutKeyClass()
{
    return InitClass(&shortcutKeyClass, KtClassSpec{"ShortcutKey", "ShortcutKey class", ShortcutKeyClassWord,
                                                    "Group", ShortcutKeyNew, ShortcutKeyDispose,
                                                    ShortcutKeyDispatch, kShortcutKeyMethods,
                                                    sizeof(ShortcutKeyData), 0});
}

void FreeShortcutKeyClass()
{
    FreeClass(&shortcutKeyClass);
}
