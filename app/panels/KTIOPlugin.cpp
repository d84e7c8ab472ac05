#include "app/panels/KTIOPlugin.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "formats/OpenImage.h"
#include "formats/RootKTIO.h"
#include "image/Image.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"
#include "kt/widgets/Pages.h"

namespace {

using namespace catalogue;

KtClass ktioPluginClass;

const char kTabIcon[] = "Data/Images/Tabs/KTIO";
const char kLoadPicture[] = "Data/Images/ToolBar/Open";
const char kSavePicture[] = "Data/Images/ToolBar/Save";
// Showing the save page on the panel's own thread: Save As asks for it
// from the document's image thread.
constexpr uint32_t Kt_ShowKTIOSavePageHere = 0x3e80fb4;
constexpr int32_t kLoadPage = 0;
constexpr int32_t kSavePage = 1;

// The words of an object tree, added in steps.
class ObjectTreeTags {
public:
    template <typename... Words>
    void Add(Words... words)
    {
        (words_.push_back(ToKtWord(words)), ...);
    }
    KtObject* Build()
    {
        words_.push_back(TB_Done);
        return BuildObjectTree(words_.data(), false);
    }

private:
    std::vector<KtWord> words_;
};

struct KTIOPluginInstance {
    KtObject header;
    KTIOPluginParts parts;
    bool loadShowsPanel;
    bool saveShowsPanel;
};

KTIOPluginInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<KTIOPluginInstance*>(obj);
}

// One list item per name; the item's user word is the name.
bool FillList(KtObject* list, const char* const* names, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        KtObject* item = BuildObjectTreeTags(0, TB_Child, "ListTreeItem", Kt_SetUserData, names[i], TB_Text,
                                             names[i], TB_End);
        if (!item || !DoMethod(list, Kt_AddTail, item)) {
            DisposeObject(item);
            return false;
        }
    }
    return true;
}

// One page: its heading, the list, a space, the framed options group with
// its "none" text, and the button.
void AddPage(ObjectTreeTags& tree, uint32_t heading, uint32_t listData, KtObject** list, KtObject** options,
             KtObject** none, uint32_t buttonText, uint32_t buttonData, KtObject** button)
{
    tree.Add(TB_VGroup,
                 TB_FText, CatalogueString(heading),
                 TB_Child, "ListTree", Kt_SetUserData, listData, TB_Store, list, TB_End,
                 TB_Child, "Space", TB_End,
                 TB_VGroup, Kt_SetFrameStyle, KtFrameEtched, Kt_SetLabel, CatalogueString(kOptions), Kt_SetWeight, 0,
                     TB_Store, options,
                     TB_Text, CatalogueString(kNone), TB_Store, none,
                 TB_End,
                 TB_Child, "Button", TB_Store, button, TB_Text, CatalogueString(buttonText), Kt_SetUserData,
                     buttonData, Kt_SetWeight, 0, TB_End,
             TB_End);
}

// Shows `panel` in an options group in place of what it shows now (the
// "none" text, or the panel of an earlier choice, which belongs to its
// format and is only taken out).
void ShowOptions(KtObject* group, KtObject* none, bool* showsPanel, KtObject* panel)
{
    if (KtObject* shown = KtWordObject(DoMethod(group, Kt_GetFirstGroupObject)))
        DoMethod(group, Kt_Remove, shown);
    *showsPanel = false;
    if (panel && DoMethod(group, Kt_AddTail, panel))
        *showsPanel = true;
    else
        DoMethod(group, Kt_AddTail, none);
}

// A choice in one of the lists: the name is kept in the application
// record with a format object of its class, and the format's options
// panel (if it has one) is shown.
void Choose(KTIOPluginInstance* k, KtObject* item, bool save)
{
    ImageLibBase* base = GetImageLibBase();
    const char* name = item ? KtWordPointer<const char>(DoMethod(item, Kt_GetUserData)) : nullptr;
    if (!base || !name)
        return;
    if (save)
        std::snprintf(base->saveFormatName, sizeof base->saveFormatName, "%s", name);
    else
        std::snprintf(base->loadFormatName, sizeof base->loadFormatName, "%s", name);
    char className[160];
    std::snprintf(className, sizeof className, "%sKTIO", name);
    KtObject* format = NewObject(className, TAG_DONE);
    if (!format)
        return;
    KtObject* panel = KtWordObject(DoMethod(format, save ? Kt_GetKTIOSaveOptions : Kt_GetKTIOLoadOptions));
    if (save)
        ShowOptions(k->parts.saveOptions, k->parts.saveNone, &k->saveShowsPanel, panel);
    else
        ShowOptions(k->parts.loadOptions, k->parts.loadNone, &k->loadShowsPanel, panel);
    // The panel takes the room the new options need.
    if (KtObject* parent = GetParentObject(&k->header))
        RelayoutObject(parent);
    KtObject*& kept = save ? base->saveFormat : base->loadFormat;
    KtObject* previous = kept;
    kept = format;
    DisposeObject(previous);
}

// Load: the file is asked for and read (by the chosen format, or by any
// format that recognises it), then becomes a document with a view.
void Load(KTIOPluginInstance*)
{
    ImageLibBase* base = GetImageLibBase();
    ImageInstance* document = OpenImage(nullptr, base ? base->loadFormat : nullptr, 0);
    if (!document)
        return;
    DoMethod(ImageObject(document), Kt_AddImage, document);
    if (!document->currentLayer)
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, document->width, document->height, 8);
    DoMethod(ImageObject(document), Kt_SetActiveImage, document);
    DoMethod(ImageObject(document), Kt_NewView);
}

void KTIOPluginHook(KtWord userData, KtObject* source, uint32_t, const KtWord* value)
{
    auto* k = KtWordPointer<KTIOPluginInstance>(userData);
    switch (uint32_t(DoMethod(source, Kt_GetUserData))) {
    case KTIOLoadListData:
        Choose(k, KtWordObject(value[0]), false);
        break;
    case KTIOSaveListData:
        Choose(k, KtWordObject(value[0]), true);
        break;
    case KTIOLoadButtonData:
        Load(k);
        break;
    default:
        break;
    }
}

KtWord ShowSavePage(KtObject* obj, KTIOPluginInstance* k)
{
    DoMethod(obj->super, Kt_BringPluginToFront);
    DoMethod(k->parts.pages, Kt_SetPage, kSavePage);
    return 1;
}

KtObject* ConstructKTIOPlugin(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    KTIOPluginInstance* k = Instance(obj);
    KTIOPluginParts& p = k->parts;
    obj->super = NewObject("RootPlugin", Kt_SetPluginTitle, CatalogueString(kFormats), Kt_SetPluginTabIcon,
                           kTabIcon, TAG_DONE);
    KtObject* pages = nullptr;
    if (obj->super) {
        ObjectTreeTags tree;
        tree.Add(TB_Child, "Pages", TB_Store, &p.pages,
                     Kt_AddingPageLabels, 1,
                         TB_Picture, kLoadPicture,
                         TB_Picture, kSavePicture,
                     Kt_AddingPageLabels, 0);
        AddPage(tree, kLoadAs, KTIOLoadListData, &p.loadList, &p.loadOptions, &p.loadNone, kLoad,
                KTIOLoadButtonData, &p.loadButton);
        AddPage(tree, kSaveAs, KTIOSaveListData, &p.saveList, &p.saveOptions, &p.saveNone, kSave, 0,
                &p.saveButton);
        tree.Add(    Kt_SetPage, kLoadPage,
                 TB_End);
        pages = tree.Build();
    }
    const bool built = pages && p.loadList && p.saveList && p.loadButton && p.saveButton && p.loadOptions &&
                       p.saveOptions && p.loadNone && p.saveNone &&
                       FillList(p.loadList, KTIOPanelLoadNames, std::size(KTIOPanelLoadNames)) &&
                       FillList(p.saveList, KTIOPanelSaveNames, std::size(KTIOPanelSaveNames));
    if (!built || !DoMethod(obj->super, Kt_AddTail, pages)) {
        DisposeObject(pages);
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    const KtWord self = ToKtWord(k);
    AddNotifyHook(p.loadList, Kt_SetActiveItem, Kt_EveryTime, KTIOPluginHook, self);
    AddNotifyHook(p.saveList, Kt_SetActiveItem, Kt_EveryTime, KTIOPluginHook, self);
    AddNotifyHook(p.loadButton, Kt_Deselect, Kt_EveryTime, KTIOPluginHook, self);
    AddNotify(p.saveButton, Kt_Deselect, Kt_EveryTime, Kt_TargetActiveImage, 2, Kt_SaveImageAs, 0);
    if (ImageLibBase* base = GetImageLibBase()) {
        // A panel made again (from a clone or a new layout) shows the
        // choices made before.
        if (KtObject* item = FindKTIOPluginItem(p.loadList, base->loadFormatName))
            DoMethod(item, Kt_Select);
        if (KtObject* item = FindKTIOPluginItem(p.saveList, base->saveFormatName))
            DoMethod(item, Kt_Select);
        base->formatPanel = obj;
    }
    return obj;
}

KtWord DestructKTIOPlugin(KtObject* obj)
{
    KTIOPluginInstance* k = Instance(obj);
    // A format's options panel belongs to its format: it is only taken out.
    if (k->loadShowsPanel)
        if (KtObject* shown = KtWordObject(DoMethod(k->parts.loadOptions, Kt_GetFirstGroupObject)))
            DoMethod(k->parts.loadOptions, Kt_Remove, shown);
    if (k->saveShowsPanel)
        if (KtObject* shown = KtWordObject(DoMethod(k->parts.saveOptions, Kt_GetFirstGroupObject)))
            DoMethod(k->parts.saveOptions, Kt_Remove, shown);
    // The "none" text taken out for a panel is the panel's own.
    if (k->loadShowsPanel)
        DisposeObject(k->parts.loadNone);
    if (k->saveShowsPanel)
        DisposeObject(k->parts.saveNone);
    if (ImageLibBase* base = GetImageLibBase(); base && base->formatPanel == obj)
        base->formatPanel = nullptr;
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchKTIOPlugin(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    switch (methodID) {
    case Kt_SaveContents:
        return 1;
    case Kt_ShowKTIOSavePage:
    case Kt_ShowKTIOSavePageToo:
        // A panel in no window yet has no thread to ask: it is done at once.
        if (!PushObjectMessage(obj, Kt_ShowKTIOSavePageHere, 0))
            ShowSavePage(obj, Instance(obj));
        return 1;
    case Kt_ShowKTIOSavePageHere:
        return ShowSavePage(obj, Instance(obj));
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

bool GetKTIOPluginParts(KtObject* panel, KTIOPluginParts* parts)
{
    if (!panel || panel->cls != &ktioPluginClass || !parts)
        return false;
    *parts = Instance(panel)->parts;
    return true;
}

KtObject* FindKTIOPluginItem(KtObject* list, const char* name)
{
    if (!list || !name || !name[0])
        return nullptr;
    for (KtObject* member = KtWordObject(DoMethod(list, Kt_GetFirstGroupObject)); member;
         member = KtWordObject(DoMethod(list, Kt_GetNextGroupObject, member))) {
        const char* label = KtWordPointer<const char>(DoMethod(member, Kt_GetUserData));
        if (OutermostObject(member)->cls == FindClass("ListTreeItem") && label && std::strcmp(label, name) == 0)
            return member;
    }
    return nullptr;
}

uint32_t InitKTIOPluginClass()
{
    if (ktioPluginClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "KTIOPlugin";
    spec.idText = "KTIOPlugin 1.0";
    spec.classWord = KTIOPluginClassWord;
    spec.superName = "RootPlugin";
    spec.construct = ConstructKTIOPlugin;
    spec.destruct = DestructKTIOPlugin;
    spec.dispatch = DispatchKTIOPlugin;
    spec.instanceSize = sizeof(KTIOPluginInstance);
    spec.classNumber = 0x3e8;
    return InitClass(&ktioPluginClass, spec);
}

void FreeKTIOPluginClass()
{
    FreeClass(&ktioPluginClass);
}
