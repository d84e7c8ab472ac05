/*
 * Turns a box pulled over the view into a text step of the current layer. HandleEvent follows the
 * drag with a complement-mode band and at release passes the box to MakeText, which builds a
 * TextAction, attaches it to the layer and selects it, then the inner position tool. The options
 * panel and the selected text influence each other: PanelHook writes panel changes into the text
 * and replays the layer, while Kt_ActionSelected puts a selected text's size into the size field.
 * Where a gadget is missing, the numbers kept in the instance are used instead.
 */
#include "edit/tools/TextTool.h"

#include <algorithm>

#include "edit/actions/TextAction.h"
#include "edit/tools/ImageTools.h"
#include "edit/tools/RootTool.h"
#include "edit/tools/ToolOptions.h"
#include "host/fonts.h"
#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/History.h"
#include "image/ImageInstance.h"
#include "image/ImageLock.h"
#include "image/TextBrush.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/FontList.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/Window.h"

namespace {

// Its address also identifies the class: GetTextToolParts compares cls pointers with it.
KtClass textToolClass;

struct TextToolInstance {
    KtObject header;
    KtObject* optionsPanel;
    TextToolParts parts;
    int32_t corners[4][2];
    // During a drag x and y stay at the press point, and w and h may be negative. HandleEvent
    // makes both sizes positive before MakeText reads them.
    int32_t x, y, w, h;         // layer pixels
    int32_t dragging;
    ShownBand band;
    // Kept unclamped; TextSize clamps only what it returns.
    int32_t size;               // the size field's number
    int32_t antiAlias;          // the pop-up's index
};

// The cast holds because header is the first member, and only for the object of this class, not
// for another link of its delegate chain.
TextToolInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<TextToolInstance*>(obj);
}


// Asks the field afresh on each call, so callers get its present number, limited to
// kMinTextSize..kMaxTextSize. Without a field the last stored number counts, 100 from Construct.
int32_t TextSize(TextToolInstance* tool)
{
    if (tool->parts.sizeField)
        tool->size = int32_t(intptr_t(DoMethod(tool->parts.sizeField, Kt_GetNumber)));
    return std::clamp(tool->size, kMinTextSize, kMaxTextSize);
}

// Turns the pop-up's index into the action's setting, which starts at 1: index 0 gives 1, and the
// default index 3 gives 4 if kMaxTextOversampling allows it.
int32_t AntiAlias(TextToolInstance* tool)
{
    if (tool->parts.antiAlias)
        tool->antiAlias = int32_t(intptr_t(DoMethod(tool->parts.antiAlias, Kt_GetPage)));
    return std::clamp(tool->antiAlias + 1, 1, kMaxTextOversampling);
}

// The chosen font: the font list's active entry, or, with none chosen, the
// first scalable font of the server.
const FontRecord* ChosenFont(TextToolInstance* tool)
{
    if (KtObject* list = tool->parts.fontList) {
        KtObject* entry = KtWordObject(DoMethod(list, Kt_GetActiveItem));
        if (auto* record = entry ? KtWordPointer<const FontRecord>(DoMethod(entry, Kt_GetUserData)) : nullptr)
            return record;
    }
    // A record with either size set is passed over here. With no match the result is NULL, so
    // callers must test the record before reading its Family.
    size_t count = 0;
    const FontRecord* records = ServerFontRecords(&count);
    for (size_t i = 0; i < count; i++)
        if (records[i].PixelSize == 0 && records[i].PointSize == 0)
            return &records[i];
    return nullptr;
}

KtObject* ActiveEntry(ImageInstance* document)
{
    KtObject* history = GetImageHistory(document);
    return history ? KtWordObject(DoMethod(history, Kt_GetActiveItem)) : nullptr;
}

// NULL counts as no text, so the result of ActiveEntry can be passed in directly.
bool IsText(KtObject* action)
{
    return action && uint32_t(GetClassID(action)) == TextActionClassWord;
}

Band BoxBand(TextToolInstance* tool)
{
    return Band{BandShape::Rectangle, tool->x, tool->y, tool->x + tool->w, tool->y + tool->h, 0, 0};
}

// Expects a box with positive sizes. The action belongs to this function until AttachActionToImage
// accepts it.
void MakeText(TextToolInstance* tool, const ToolInput& input)
{
    const FontRecord* record = ChosenFont(tool);
    KtObject* action = NewObject("TextAction", Kt_SetActionTool, OutermostObject(&tool->header),
                                 Kt_SetTextActionFontName, record ? record->Family : "",
                                 Kt_SetTextActionFontSize, TextSize(tool), Kt_SetActionX, tool->x, Kt_SetActionY,
                                 tool->y, Kt_SetTextActionAntiAlias, AntiAlias(tool), TAG_DONE);
    if (!action)
        return;
    DoMethod(action, Kt_SetTextActionFont, record);
    // The corners go round from the top left by way of the top right: x 10, y 20, w 50, h 100
    // gives (10,20), (60,20), (60,120), (10,120).
    const int32_t c[4][2] = {{tool->x, tool->y},
                             {tool->x + tool->w, tool->y},
                             {tool->x + tool->w, tool->y + tool->h},
                             {tool->x, tool->y + tool->h}};
    for (const auto& corner : c) {
        const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(corner[0]))},
                                {Kt_SetActionY, KtWord(intptr_t(corner[1]))},
                                {TAG_DONE, 0}};
        DoMethod(action, Kt_AddActionPoint, tags);
    }
    std::copy(&c[0][0], &c[0][0] + 8, &tool->corners[0][0]);
    // A refused action has no other owner, so it is disposed here, and the inner tool is not
    // selected.
    if (!AttachActionToImage(input.layer, action)) {
        DisposeObject(action);
        return;
    }
    DoMethod(action, Kt_Select);
    if (tool->parts.positionTool)
        DoMethod(tool->parts.positionTool, Kt_Select);
}

// One drag is a press inside the view, any number of moves and a release; dragging tells which
// part is due. The pointer may leave the view once the drag has begun.
KtWord HandleEvent(TextToolInstance* tool, const KtWord* args)
{
    ToolInput input;
    if (!ReadToolInput(args, &input))
        return 0;
    const int32_t s = TextSize(tool);
    if (!tool->dragging) {
        if (input.isPress && input.code == SELECTDOWN && input.insideView) {
            tool->dragging = 1;
            // The old text is deselected and the history's active entry cleared, so that PanelHook
            // finds no text to change while the new box is being pulled.
            if (KtObject* entry = ActiveEntry(input.document); IsText(entry)) {
                DoMethod(entry, Kt_Deselect);
                if (KtObject* history = GetImageHistory(input.document))
                    DoMethod(history, Kt_SetActiveItem, 0);
            }
            tool->x = input.x;
            tool->y = input.y;
            // The first band appears before the pointer has moved: at size 100 it is 50 wide and
            // 100 high.
            tool->w = s / 2;
            tool->h = s;
            tool->band.Show(input, BoxBand(tool));
        }
        return 0;
    }
    if (input.eventClass != IDCMP_MOUSEMOVE && !input.isRelease)
        return 0;
    // Drawing the band a second time erases it, so this must come before the next Show and also
    // before the drag ends, or an outline would stay on the view.
    tool->band.Remove(input);
    tool->w = input.x - tool->x;
    tool->h = input.y - tool->y;
    if (input.eventClass == IDCMP_MOUSEMOVE) {
        // Keeps the band at least one text size high in the direction of the pull. At size 100, 40
        // becomes 100, -30 becomes -100, and -150 stays.
        tool->h = tool->h <= 0 ? std::min(-s, tool->h) : std::max(s, tool->h);
        tool->band.Show(input, BoxBand(tool));
        return 0;
    }
    tool->dragging = 0;
    // A pull to the left or upwards is turned round so that x and y name the top left corner: x
    // 200 with w -50 becomes x 150 with w 50.
    if (tool->w < 0) {
        tool->x += tool->w;
        tool->w = -tool->w;
    }
    if (tool->h < 0) {
        tool->y += tool->h;
        tool->h = -tool->h;
    }
    tool->h = std::max(tool->h, s);
    MakeText(tool, input);
    return 0;
}

// Panel changes go to the selected text, or to nothing when another kind
// of step is selected.
void PanelHook(KtWord data, KtObject* source, uint32_t, const KtWord*)
{
    TextToolInstance* tool = KtWordPointer<TextToolInstance>(data);
    // The lock covers the lookup, the changes and the replay. Past the NULL test there is no early
    // return, so the unlock at the end is reached.
    ImageInstance* document = LockActiveImage(ImageLockRead);
    if (!document)
        return;
    KtObject* action = ActiveEntry(document);
    if (IsText(action)) {
        bool changed = false;
        if (source == tool->parts.sizeField) {
            const int32_t s = TextSize(tool);
            // Selecting a text sets the size field, which calls this hook again. The comparison
            // stops that echo from replaying the layer when the text already has this size.
            if (s != int32_t(intptr_t(DoMethod(action, Kt_GetTextActionFontSize)))) {
                DoMethod(action, Kt_SetTextActionFontSize, s);
                changed = true;
            }
        } else if (source == tool->parts.antiAlias) {
            DoMethod(action, Kt_SetTextActionAntiAlias, AntiAlias(tool));
            changed = true;
        } else if (source == tool->parts.fontList) {
            const FontRecord* record = ChosenFont(tool);
            DoMethod(action, Kt_SetTextActionFontName, record ? record->Family : "");
            DoMethod(action, Kt_SetTextActionFont, record);
            changed = true;
        }
        if (changed && document->currentLayer)
            ReplayImage(document->currentLayer);
    }
    UnlockImage(document, ImageLockRead);
}

// Each gadget is optional: one that can't be made leaves its part unset, and the readers above
// fall back on stored values or the server's fonts.
void BuildPanel(TextToolInstance* tool)
{
    using namespace catalogue;
    KtObject* panel = NewToolPanel(kText);
    KtObject* group = NewFramedGroup(kText, 1);
    if (!panel || !group) {
        DisposeObject(group);
        DisposeObject(panel);
        return;
    }
    DoMethod(panel, Kt_AddTail, group);
    AddLabel(group, kFont);
    if (FindClass("ListTree"))
        if (KtObject* list = NewObject("ListTree", Kt_SetUserData, 11, TAG_DONE)) {
            DoMethod(group, Kt_AddTail, list);
            // The list is filled before its hook is attached, so building it can't reach
            // PanelHook. The size and the pop-up page below are likewise set first and hooked
            // afterwards.
            BuildFontListTree(list);
            tool->parts.fontList = list;
            AddNotifyHook(list, Kt_SetActiveItem, Kt_EveryTime, PanelHook, ToKtWord(tool));
        }
    AddLabel(group, kSize);
    tool->parts.sizeField = AddNumberField(group, 2);
    if (tool->parts.sizeField) {
        DoMethod(tool->parts.sizeField, Kt_SetNumber, 100);
        AddNotifyHook(tool->parts.sizeField, Kt_SetNumber, Kt_EveryTime, PanelHook, ToKtWord(tool));
    }
    AddLabel(group, kAntiAlias);
    if (KtObject* choice = NewObject("PopUpList", Kt_SetUserData, 10, TAG_DONE)) {
        // The order matters, because AntiAlias works from the index: kNone is 0 and kHigh is 3,
        // the page chosen below.
        const uint32_t labels[4] = {kNone, kLow, kMedium, kHigh};
        for (uint32_t label : labels)
            DoMethod(choice, Kt_AddTail, NewObject("Text", Kt_SetLabel, CatalogueString(label), TAG_DONE));
        DoMethod(choice, Kt_SetPage, 3);
        DoMethod(group, Kt_AddTail, choice);
        tool->parts.antiAlias = choice;
        AddNotifyHook(choice, Kt_SetPage, Kt_EveryTime, PanelHook, ToKtWord(tool));
    }
    tool->optionsPanel = panel;
    DoMethod(&tool->header, Kt_SetToolOptions, panel);
}

KtObject* Construct(KtClass* cls, KtWord)
{
    KtObject* obj = ConstructTool(cls, ToolKindCrosshair);
    if (!obj)
        return nullptr;
    TextToolInstance* tool = Instance(obj);
    // These match the panel's starting values, so a tool without a panel makes the same text as
    // one whose panel is untouched.
    tool->size = 100;
    tool->antiAlias = 3;
    // May be NULL; MakeText then leaves the new text selected without handing over to an inner
    // tool.
    tool->parts.positionTool = NewObject("PositionActionTool", TAG_DONE);
    if (tool->parts.positionTool)
        DoMethod(tool->parts.positionTool, Kt_SetPositionActionToolFlags, PositionActionReplay);
    BuildPanel(tool);
    return obj;
}

// Both pointers are copied out first, because the instance must not be read once DestructTool has
// run. The panel is disposed after that call, when the delegate has let go of it.
KtWord Destruct(KtObject* obj)
{
    TextToolInstance* tool = Instance(obj);
    KtObject* inner = tool->parts.positionTool;
    // The delegate takes the panel out of the tool-options panel first.
    KtObject* panel = tool->optionsPanel;
    const KtWord done = DestructTool(obj);
    DisposeToolOptions(nullptr, panel);
    DisposeObject(inner);
    return done;
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    TextToolInstance* tool = Instance(obj);
    switch (methodID) {
    case Kt_ToolQuery:
        return 0;
    case Kt_HandleToolEvent:
        return HandleEvent(tool, args);
    // Answers 1 for a text and 0 for another kind of action.
    case Kt_ActionSelected: {
        KtObject* action = KtWordObject(args[0]);
        if (!IsText(action))
            return 0;
        if (tool->parts.sizeField)
            DoMethod(tool->parts.sizeField, Kt_SetNumber, DoMethod(action, Kt_GetTextActionFontSize));
        return 1;
    }
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

} // namespace

// Accepts any object of the tool's delegate chain: the search starts at the outermost one and
// follows super to the TextTool link. The caller gets copies of the pointers, while the objects
// stay the tool's. On false, parts is left unwritten.
bool GetTextToolParts(KtObject* tool, TextToolParts* parts)
{
    KtObject* obj = OutermostObject(tool);
    for (; obj && obj->cls != &textToolClass; obj = obj->super) {
    }
    if (!obj || !parts)
        return false;
    *parts = Instance(obj)->parts;
    return true;
}

uint32_t InitTextToolClass()
{
    const uint32_t ok = InitToolClass(&textToolClass, "TextTool", TextToolClassWord, sizeof(TextToolInstance),
                                      Construct, Dispatch, 0x1778);
    // InitToolClass takes no destructor, so it is set afterwards. This class needs its own to
    // dispose the inner tool and the panel.
    textToolClass.destruct = Destruct;
    return ok;
}

void FreeTextToolClass()
{
    FreeClass(&textToolClass);
}
