/*
 * Builds the New Image form, runs it in a modal window and turns the confirmed values into a
 * document; the About window uses the same modal helpers. The form is a class whose super object
 * is a tree of widgets, and the width and height fields, not the sliders, hold the sizes that are
 * read back. Changes travel by notification from slider to field and from field to the memory
 * estimate. CreateNewDocument asks through RequestNewImage, reads the form, and only then creates
 * the image, its buffers, its first layer and its view. The class must be initialised before a
 * form can be made by name.
 */
#include "app/NewImage.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/exec.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"
#include "kt/core/Catalogue.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/MessageRequester.h"
#include "kt/widgets/Pages.h"
#include "kt/widgets/PopUpList.h"
#include "kt/widgets/Slider.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/ValueAttributes.h"
#include "kt/widgets/Window.h"

namespace {

// Catalogue numbers of the form and the two windows.
enum : uint32_t {
    kImageGroup = 0,
    kLayerGroup = 1,
    kPaintLayer = 2,
    kAlphaLayer = 3,
    kWidth = 8,
    kHeight = 9,
    kBlack = 11,
    kWhite = 12,
    kColour = 13,
    kCurrentColour = 14,
    kType = 15,
    kOk = 18,
    kCancel = 19,
    kAuthor = 21,
    kPresets = 43,
    kNewImageTitle = 166,
    kAboutTitle = 167,
    kThanks = 168,
    kRelease = 216,
    kAboutLine1 = 217,
    kAboutLine2 = 218,
    kMemoryNeeded = 248,
};

// Upper end of the two sliders, whose lower end is 1. The number fields are limited by their
// character count instead.
constexpr int32_t kSliderMaximum = 4096;
constexpr int32_t kDefaultWidth = 640, kDefaultHeight = 480;

// The preset sizes, page by page (VGA, PAL, NTSC), column by column.
const char* const kPresetPages[3] = {"VGA", "PAL", "NTSC"};
// Two neighbouring entries make one column, upper button first. The strings are both the button
// labels and the data that NewImageReqHook parses, so each must stay in the form width, lower-case
// x, height.
const char* const kPresetSizes[3][8] = {
    {"320x240", "1120x864", "640x480", "1152x960", "800x600", "1280x1024", "1024x768", "1600x1280"},
    {"320x256", "640x256", "320x512", "768x290", "368x566", "640x512", "368x566", "768x566"},
    {"320x200", "640x200", "368x241", "768x241", "320x400", "640x400", "368x482", "768x482"},
};

KtClass newImageReqClass;

// The record behind a form. The widget pointers are filled by TB_Store while the tree is built;
// the widgets themselves belong to the tree in header.super and go with it.
struct NewImageReqData {
    KtObject header;
    KtObject* widthSlider;
    KtObject* heightSlider;
    KtObject* widthField;
    KtObject* heightField;
    KtObject* typeChooser;
    KtObject* backgroundChooser;
    // Slot page * 8 + column * 2 + row, giving 3 pages of 8 buttons.
    KtObject* presets[24];
    KtObject* memoryText;
    // The text widget is given this buffer as its label, so it lives in the record and not on a
    // stack. RedoMemoryText rewrites it in place.
    char memoryLabel[128];
    // Choosers of a fuller form that this one does not have: the methods on
    // them act on nothing.
    KtObject* depthChooser;
    KtObject* layerDepthChooser;
    KtObject* spareChoosers[2];
};

NewImageReqData* DataOf(KtObject* obj)
{
    // The cast holds because the KtObject header is the first member of the record; keep it there.
    return reinterpret_cast<NewImageReqData*>(obj);
}

// Collects the words of one tree description over several calls, so loops and helpers can add to
// it. A group may be opened in one Add and closed in a later one; only the whole list has to
// balance its TB_End words. Addresses given with TB_Store must stay valid until Build has run.
class TreeWords {
public:
    template <typename... Words>
    void Add(Words... words)
    {
        (words_.push_back(ToKtWord(words)), ...);
    }
    KtObject* Build()
    {
        // The end mark is appended here, so Build is meant to be called once, after the last Add.
        words_.push_back(TB_Done);
        return BuildObjectTree(words_.data(), false);
    }

private:
    std::vector<KtWord> words_;
};

int32_t Number(KtObject* field)
{
    return int32_t(intptr_t(DoMethod(field, Kt_GetNumber)));
}

uint32_t TypeOf(const NewImageReqData* data)
{
    // Page 0 of the chooser, the paint layer, is type 1; the other page, the alpha layer, is type
    // 2.
    return DoMethod(data->typeChooser, Kt_GetPage) == 0 ? 1 : 2;
}

void RedoMemoryText(NewImageReqData* data)
{
    const uint32_t width = uint32_t(Number(data->widthField));
    const uint32_t height = uint32_t(Number(data->heightField));
    // Bytes counted for each pixel, by layer type. At 640 x 480 a paint layer gives 307200 * 7 >>
    // 10 = 2100KB and an alpha layer 307200 * 10 >> 10 = 3000KB.
    const uint32_t factor = TypeOf(data) == 1 ? 7 : 10;
    std::snprintf(data->memoryLabel, sizeof data->memoryLabel, "%s: %ldKB", CatalogueString(kMemoryNeeded),
                  long((width * height * factor) >> 10));
    // The label is set again after the buffer has changed, and the draw request then shows it.
    DoMethod(data->memoryText, Kt_SetLabel, data->memoryLabel);
    DoMethod(data->memoryText, Kt_DrawObject);
}

// A preset button sets both sizes from its label ("1600x1280"); every change
// of a size or of the type redoes the memory estimate.
void NewImageReqHook(KtWord form, KtObject* source, uint32_t attribute, const KtWord*)
{
    // The word registered with the hook is the form's own record, so no lookup is needed.
    NewImageReqData* data = KtWordPointer<NewImageReqData>(form);
    // Only preset buttons are hooked on Kt_Pressed. Changes of a field or of the type arrive with
    // another attribute and go straight to the estimate.
    if (attribute == Kt_Pressed && source) {
        // The text is a child object of the button, not a property of the button itself.
        KtObject* label = KtWordObject(DoMethod(source, Kt_GetFirstGroupObject));
        const char* text = label ? KtWordPointer<const char>(DoMethod(label, Kt_GetLabel)) : nullptr;
        char size[32];
        // The label is copied because the x is overwritten below. "1600x1280" becomes "1600 1280",
        // which scans as 1600 and 1280; a label that does not give two numbers leaves both sizes
        // alone.
        std::snprintf(size, sizeof size, "%s", text ? text : "");
        if (char* x = std::strchr(size, 'x'))
            *x = ' ';
        long width = 0, height = 0;
        if (std::sscanf(size, "%ld %ld", &width, &height) == 2) {
            // Setting a field also moves its slider and comes back to this hook as Kt_SetNumber,
            // which only redoes the estimate.
            DoMethod(data->widthField, Kt_SetNumber, width);
            DoMethod(data->heightField, Kt_SetNumber, height);
        }
    }
    RedoMemoryText(data);
}

void AddSizeRow(TreeWords& tree, KtObject** slider, KtObject** field)
{
    // This row is complete in itself: its groups are opened and closed here, so it can be placed
    // inside whatever group the caller has open.
    tree.Add(TB_HGroup,
                 TB_Child, "Slider", Kt_SetMin, 1, Kt_SetMax, kSliderMaximum, Kt_SetLayoutMode, 4, TB_Store, slider,
                 TB_End,
                 TB_VGroup, Kt_SetWeight, 0, Kt_SetFrameStyle, KtFrameRecessed,
                     TB_VSpace, 2,
                     TB_NumberEdit, Kt_SetMaxChars, 5, TB_Store, field, TB_End,
                     TB_VSpace, 2,
                 TB_End,
             TB_End);
}

KtObject* BuildForm(NewImageReqData* data)
{
    TreeWords tree;
    // The last group of this call stays open to take the two size rows; the call after them closes
    // it.
    tree.Add(TB_VGroup, Kt_SetFrameStyle, KtFrameRaised,
                 TB_VGroup, Kt_SetFrameStyle, KtFrameEtched, Kt_SetLabel, CatalogueString(kImageGroup),
                     TB_HGroup,
                         TB_VGroup, Kt_SetWeight, 0,
                             TB_Text, CatalogueString(kWidth),
                             TB_VSpace, 10,
                             TB_Text, CatalogueString(kHeight),
                         TB_End,
                         TB_HSpace, 4,
                         TB_VGroup);
    AddSizeRow(tree, &data->widthSlider, &data->widthField);
    tree.Add(TB_VSpace, 2);
    AddSizeRow(tree, &data->heightSlider, &data->heightField);
    tree.Add(            TB_End,
                     TB_End,
                     TB_VGroup,
                         TB_Text, CatalogueString(kPresets),
                         TB_Child, "Pages",
                             Kt_AddingPageLabels, 1);
    // Between the two Kt_AddingPageLabels words the added texts become page labels. Once it is 0
    // again, the groups that follow are the pages, so labels and pages must be in the same order
    // and equal in number.
    for (const char* page : kPresetPages)
        tree.Add(TB_Text, page);
    tree.Add(Kt_AddingPageLabels, 0);
    for (int page = 0; page < 3; page++) {
        tree.Add(TB_HGroup);
        for (int column = 0; column < 4; column++) {
            tree.Add(TB_VGroup);
            for (int row = 0; row < 2; row++) {
                // Column 2, row 1 of the PAL page gives index 5: the button shows "640x512" and is
                // stored in slot 1 * 8 + 5 = 13.
                const int index = column * 2 + row;
                tree.Add(TB_Child, "Button", TB_Store, &data->presets[page * 8 + index],
                         TB_Text, kPresetSizes[page][index], TB_End);
            }
            tree.Add(TB_End);
        }
        tree.Add(TB_End);
    }
    // The first page is chosen only now, after all three have been added.
    tree.Add(                Kt_SetPage, 0,
                         TB_End,
                     TB_End,
                     TB_VSpace, 2,
                     TB_HGroup,
                         TB_HGap,
                         TB_Text, CatalogueString(kColour),
                         TB_Text, " ",
                         TB_Child, "PopUpList", TB_Store, &data->backgroundChooser,
                             TB_Text, CatalogueString(kBlack),
                             TB_Text, CatalogueString(kWhite),
                             TB_Text, CatalogueString(kCurrentColour),
                             Kt_SetPage, 0,
                         TB_End,
                         TB_HGap,
                     TB_End,
                 TB_End,
                 TB_VGroup, Kt_SetFrameStyle, KtFrameEtched, Kt_SetLabel, CatalogueString(kLayerGroup),
                     TB_HGroup,
                         TB_HGap,
                         TB_Text, CatalogueString(kType),
                         TB_Text, " ",
                         TB_Child, "PopUpList", TB_Store, &data->typeChooser,
                             TB_Text, CatalogueString(kPaintLayer),
                             TB_Text, CatalogueString(kAlphaLayer),
                             Kt_SetPage, 0,
                         TB_End,
                         TB_HGap,
                     TB_End,
                 TB_End,
                 TB_VGroup,
                     TB_Child, "Text", Kt_SetLabel, data->memoryLabel, TB_Store, &data->memoryText, TB_End,
                 TB_End,
             TB_End);
    // Built unlinked: each slider, field and chooser announces its own
    // changes, which the form's wiring listens to.
    return tree.Build();
}

// Each slider and its number field follow each other.
void LinkSliderAndField(KtObject* slider, KtObject* field)
{
    // Kt_TriggerArg passes on the value that set off the notification, so one end receives exactly
    // what the other was given. Both directions are needed: the slider for dragging, the field for
    // typing, presets and Kt_SetNewWidth or Kt_SetNewHeight.
    AddNotify(slider, Kt_SetValue, Kt_EveryTime, field, 2, Kt_SetNumber, Kt_TriggerArg);
    AddNotify(field, Kt_SetNumber, Kt_EveryTime, slider, 2, Kt_SetValue, Kt_TriggerArg);
}

KtObject* NewImageReqNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    NewImageReqData* data = DataOf(obj);
    obj->super = BuildForm(data);
    // A NULL slot means that the tree was built without a part which the methods use unchecked.
    // The presets are not tested here, since the loop below passes over missing ones.
    if (!obj->super || !data->widthSlider || !data->heightSlider || !data->widthField || !data->heightField ||
        !data->typeChooser || !data->backgroundChooser || !data->memoryText) {
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    LinkSliderAndField(data->widthSlider, data->widthField);
    LinkSliderAndField(data->heightSlider, data->heightField);
    for (KtObject* preset : data->presets)
        if (preset)
            AddNotifyHook(preset, Kt_Pressed, Kt_EveryTime, NewImageReqHook, ToKtWord(data));
    // The sliders need no hook of their own: moving one sets its field, and the field's
    // Kt_SetNumber leads here.
    AddNotifyHook(data->widthField, Kt_SetNumber, Kt_EveryTime, NewImageReqHook, ToKtWord(data));
    AddNotifyHook(data->heightField, Kt_SetNumber, Kt_EveryTime, NewImageReqHook, ToKtWord(data));
    AddNotifyHook(data->typeChooser, Kt_SetPage, Kt_EveryTime, NewImageReqHook, ToKtWord(data));
    // Nothing has triggered the hook yet, so the first estimate is made by hand.
    RedoMemoryText(data);
    return obj;
}

KtWord NewImageReqDispose(KtObject* obj)
{
    // The tree goes first, because the notifications of its widgets carry a pointer to the record
    // freed next.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

// Answers the form's own methods and hands the rest to the group in obj->super, which lets the
// form be added to and removed from other groups like a plain one.
KtWord NewImageReqDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    NewImageReqData* data = DataOf(obj);
    switch (methodID) {
    case Kt_SetNewWidth:
        return DoMethod(data->widthField, Kt_SetNumber, args[0]);
    case Kt_GetNewWidth:
        return DoMethod(data->widthField, Kt_GetNumber);
    case Kt_SetNewHeight:
        return DoMethod(data->heightField, Kt_SetNumber, args[0]);
    case Kt_GetNewHeight:
        return DoMethod(data->heightField, Kt_GetNumber);
    // The depth is fixed: setting it is accepted without effect, and reading it gives 24. The
    // layer depth is likewise fixed at 8.
    case Kt_SetNewDepth:
        return 0;
    case Kt_GetNewDepth:
        return 24;
    case Kt_SetNewLayerDepth:
        RedoMemoryText(data);
        return 0;
    case Kt_GetNewLayerDepth:
        return 8;
    case Kt_SetNewType:
        // The reverse of TypeOf: 1 selects page 0 and every other value page 1, so a type of 3
        // would read back as 2.
        DoMethod(data->typeChooser, Kt_SetPage, args[0] == 1 ? 0 : 1);
        RedoMemoryText(data);
        return 0;
    case Kt_GetNewType:
        return TypeOf(data);
    case Kt_GetNewBackground: {
        switch (DoMethod(data->backgroundChooser, Kt_GetPage)) {
        case 0:
            return 0;
        case 1:
            return 0xffffff;
        // The current colour is fetched when the method is called, not when the entry was chosen.
        // Without a library base or global image it is black.
        default: {
            ImageLibBase* base = GetImageLibBase();
            return base && base->globalImage ? DoMethod(base->globalImage, Kt_GetGlobalColourRGB) : 0;
        }
        }
    }
    // These IDs end here with 0 instead of being passed to the group.
    case 0x280046:
    case 0x28006e:
    case 0x280078:
    case 0x280082:
    case 0x28008c:
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

KtObject* AppScreen()
{
    ImageLibBase* base = GetImageLibBase();
    return base ? base->screen : nullptr;
}

// A modal window made by BuildWindow runs until it is answered; the window
// is then taken off the screen and disposed. True for OK.
bool RunWindow(KtObject* window, KtObject* ok, KtObject* cancel)
{
    KtObject* screen = AppScreen();
    DoMethod(screen, Kt_AddTail, window);
    ModalAnswer answer;
    // A press leaves 1 in the OK button's own user data. That is how the test at the end tells OK
    // from Cancel and the close gadget, which also stop the wait.
    AddNotify(ok, Kt_Pressed, Kt_EveryTime, ok, 2, Kt_SetUserData, 1);
    answer.StopOn(ok, Kt_Pressed);
    if (cancel)
        answer.StopOn(cancel, Kt_Pressed);
    answer.StopOn(window, Kt_CloseWindow);
    // The window is still on the screen at this point, so that the caller can take out what it
    // wants to keep before DropWindow disposes the rest.
    return RunModalWindow(window, ok, cancel, &answer) && DoMethod(ok, Kt_GetUserData) == 1;
}

void DropWindow(KtObject* window)
{
    DoMethod(AppScreen(), Kt_Remove, window);
    // Stops the window's thread, so no notification reaches the answer later.
    DisposeObject(window);
}

}  // namespace

uint32_t InitNewImageReqClass()
{
    // The name given here is the one RequestNewImage passes to NewObject, and the size makes room
    // for the whole record behind the header.
    return InitClass(&newImageReqClass,
                     KtClassSpec{"NewImageReq", "New image form", NewImageReqClassWord, "Group", NewImageReqNew,
                                 NewImageReqDispose, NewImageReqDispatch, nullptr, sizeof(NewImageReqData), 1});
}

void FreeNewImageReqClass()
{
    FreeClass(&newImageReqClass);
}

bool GetNewImageFormParts(KtObject* form, NewImageFormParts* parts)
{
    // Comparing the class pointer guards the cast below, which would misread an object of any
    // other class.
    if (!form || form->cls != &newImageReqClass || !parts)
        return false;
    NewImageReqData* data = DataOf(form);
    parts->widthSlider = data->widthSlider;
    parts->heightSlider = data->heightSlider;
    parts->widthField = data->widthField;
    parts->heightField = data->heightField;
    parts->typeChooser = data->typeChooser;
    parts->backgroundChooser = data->backgroundChooser;
    parts->memoryText = data->memoryText;
    // Points into the form's own buffer: the text changes with each new estimate and is valid only
    // while the form exists.
    parts->memoryLabel = data->memoryLabel;
    std::memcpy(parts->presets, data->presets, sizeof parts->presets);
    return true;
}

KtObject* RequestNewImage(KtObject* form)
{
    // A new form proposes the size of the active image, or 640 x 480 when there is none. The size
    // is copied under a read lock that is released before the modal window runs, so the image is
    // not held while the user decides.
    int32_t width = kDefaultWidth, height = kDefaultHeight;
    if (ImageInstance* active = LockActiveImage(ImageLockRead)) {
        width = active->width;
        height = active->height;
        UnlockImage(active, ImageLockRead);
    }
    // Set only when the form is created here. The failure and cancel paths dispose this pointer,
    // never a form the caller passed in; such a form also keeps the values it came with.
    KtObject* made = nullptr;
    if (!form) {
        made = form = NewObject("NewImageReq", TAG_DONE);
        if (!form)
            return nullptr;
        DoMethod(form, Kt_SetNewWidth, width);
        DoMethod(form, Kt_SetNewHeight, height);
        DoMethod(form, Kt_SetNewDepth, 24);
    }
    KtObject* holder = nullptr;
    KtObject* ok = nullptr;
    KtObject* cancel = nullptr;
    KtObject* window = BuildObjectTreeTags(0,
        TB_Child, "Window", Kt_SetWindowTitle, CatalogueString(kNewImageTitle), Kt_SetDefaultWidth, 350,
            TB_VGroup,
                TB_VGroup, TB_Store, &holder, TB_End,
                TB_HGroup, Kt_SetFrameStyle, KtFrameRaised,
                    TB_Child, "Button", TB_Store, &ok, TB_Text, CatalogueString(kOk), Kt_SetUserData, 0, TB_End,
                    TB_HGap,
                    TB_Child, "Button", TB_Store, &cancel, TB_Text, CatalogueString(kCancel), TB_End,
                TB_End,
            TB_End,
        TB_End);
    // Adding the form comes last in the test, so whenever this branch is taken the form is not in
    // the window and has to be disposed separately.
    if (!window || !holder || !ok || !cancel || !DoMethod(holder, Kt_AddTail, form)) {
        DisposeObject(window);
        DisposeObject(made);
        return nullptr;
    }
    PlaceNearPanelWindow(window);
    const bool confirmed = RunWindow(window, ok, cancel);
    // The form outlives its window.
    DoMethod(holder, Kt_Remove, form);
    DropWindow(window);
    // A form created here now belongs to the caller, who must dispose it.
    if (confirmed)
        return form;
    DisposeObject(made);
    return nullptr;
}

ImageInstance* CreateNewDocument(KtObject* given)
{
    KtObject* form = RequestNewImage(given);
    if (!form)
        return nullptr;
    // Only a form that RequestNewImage created is disposed here; a given one stays with the
    // caller.
    KtObject* made = given ? nullptr : form;
    const int32_t width = int32_t(intptr_t(DoMethod(form, Kt_GetNewWidth)));
    const int32_t height = int32_t(intptr_t(DoMethod(form, Kt_GetNewHeight)));
    const int32_t layerDepth = int32_t(DoMethod(form, Kt_GetNewLayerDepth));
    const uint32_t type = uint32_t(DoMethod(form, Kt_GetNewType));
    const uint32_t background = uint32_t(DoMethod(form, Kt_GetNewBackground));
    // All values have been read by now, so the form can go before any of the exits below.
    DisposeObject(made);

    ImageInstance* image = NewImage(ImageKindDocument);
    if (!image)
        return nullptr;
    if (!InitImageBuffers(image, width, height, 24, 0)) {
        DisposeObject(ImageObject(image));
        return nullptr;
    }
    KtObject* document = ImageObject(image);
    // Black is 0 and skips the fill. Other colours are filled in and then committed over the whole
    // image; the corners are inclusive, so 640 x 480 commits 0, 0 to 639, 479.
    if (background != 0) {
        DoMethod(document, Kt_FillImage, background);
        CommitWorkingPlanes(image, 0, 0, width - 1, height - 1, 0, 0);
    }
    // The order matters: the document is listed and has its first layer before it becomes active
    // and a view is opened on it.
    DoMethod(document, Kt_AddImage, image);
    DoMethod(document, Kt_NewLayer, type, width, height, type == 2 ? 8 : layerDepth);
    DoMethod(document, Kt_SetActiveImage, image);
    DoMethod(document, Kt_NewView);
    return image;
}

void ShowAbout()
{
    KtObject* ok = nullptr;
    KtObject* window = BuildObjectTreeTags(0,
        TB_Child, "Window", Kt_SetWindowX, KtWindowCentred, Kt_SetWindowY, KtWindowCentred,
            Kt_SetWindowTitle, CatalogueString(kAboutTitle),
            TB_VGroup,
                TB_VGroup, Kt_SetFrameStyle, KtFrameRaised,
                    TB_Text, "",
                    TB_Text, CatalogueString(kRelease),
                    TB_Text, "Release 86",
                    TB_Text, CatalogueString(kAboutLine1),
                    TB_Text, CatalogueString(kAuthor),
                    TB_Text, CatalogueString(kAboutLine2),
                    TB_Text, "",
                    TB_Text, CatalogueString(kThanks),
                TB_End,
                TB_HGroup, Kt_SetFrameStyle, KtFrameRaised,
                    TB_Child, "Button", TB_Store, &ok, TB_Text, CatalogueString(kOk), TB_End,
                TB_End,
            TB_End,
        TB_End);
    if (!window || !ok) {
        DisposeObject(window);
        return;
    }
    // The answer is not needed, since OK and the close gadget both just end the window.
    RunWindow(window, ok, nullptr);
    DropWindow(window);
}
