/*
 * Asks the user for a new size, a rotation or a border in modal windows and turns the answer into
 * work on an image. The requesters share one path: build the window tree, fill its fields, wait in
 * RunRequester, read the fields if OK was pressed, then drop the window. Scaling hands its answer
 * to ScaleImage, while rotation and border each create an action object, add it to the image and
 * then execute it. While a requester waits, its widget pointers are published under a mutex for
 * GetOpenCanvasRequesterParts. The fields must be read before DropRequester, because the widgets
 * go with the window.
 */
#include "image/CanvasCommands.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "image/ActionProtocol.h"
#include "image/History.h"
#include "image/HubMethods.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/PlaneRows.h"
#include "image/ScaleImage.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Angle.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/MessageRequester.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/Window.h"

namespace {

using namespace catalogue;

// Guards openParts and anyOpen together, so a reader gets either a complete set of widgets or the
// answer that nothing is open.
std::mutex openMutex;
CanvasRequesterParts openParts{};
bool anyOpen = false;

KtObject* AppScreen()
{
    ImageLibBase* base = GetImageLibBase();
    return base ? base->screen : nullptr;
}

// The result word is read as signed and narrowed to 32 bits, so a border of -10 arrives as -10 and
// not as a huge positive number.
int32_t Number(KtObject* field)
{
    return int32_t(intptr_t(DoMethod(field, Kt_GetNumber)));
}

// A NULL box counts as unchecked. Callers for whom a removed box means something else test the
// pointer themselves first.
bool Checked(KtObject* box)
{
    return box && DoMethod(box, Kt_GetChecked) != 0;
}

// Brings a typed side into 1..MaxImageSide, so 0 or a negative entry becomes 1 and is not refused.
int32_t Side(int32_t value)
{
    return std::clamp<int32_t>(value, 1, int32_t(MaxImageSide));
}

// Runs a built requester until it is answered: OK sets its user word to 1;
// OK, Cancel and the close gadget end the wait. The window is taken off the
// screen and disposed by the caller's DropRequester. True for OK.
bool RunRequester(const CanvasRequesterParts& parts)
{
    DoMethod(AppScreen(), Kt_AddTail, parts.window);
    ModalAnswer answer;
    // OK notifies itself: each press stores 1 in its own user word. The trees create the button
    // with 0 there, so after the wait the word tells OK apart from Cancel and the close gadget,
    // which leave it alone.
    AddNotify(parts.ok, Kt_Pressed, Kt_EveryTime, parts.ok, 2, Kt_SetUserData, 1);
    answer.StopOn(parts.ok, Kt_Pressed);
    answer.StopOn(parts.cancel, Kt_Pressed);
    answer.StopOn(parts.window, Kt_CloseWindow);
    {
        // The lock is held only for the copy. Holding it across the modal wait would block
        // GetOpenCanvasRequesterParts for as long as the window is open.
        std::lock_guard<std::mutex> hold(openMutex);
        openParts = parts;
        anyOpen = true;
    }
    const bool answered = RunModalWindow(parts.window, parts.ok, parts.cancel, &answer);
    {
        // Withdrawn before returning, since the caller disposes of the window next and the
        // published pointers would then refer to dead widgets.
        std::lock_guard<std::mutex> hold(openMutex);
        anyOpen = false;
        openParts = CanvasRequesterParts{};
    }
    return answered && DoMethod(parts.ok, Kt_GetUserData) == 1;
}

// Ends each requester that got as far as RunRequester, confirmed or not. Everything wanted from
// the widgets has to be copied out before this call.
void DropRequester(KtObject* window)
{
    DoMethod(AppScreen(), Kt_Remove, window);
    // Stops the window's thread, so no notification reaches the answer later.
    DisposeObject(window);
}

// ---- Scale ------------------------------------------------------------------

struct Proportions {
    // What the hook on both number fields needs. The hook gets only the address of this record, so
    // the record must stay in place until the window has been disposed of.
    KtObject* width;
    KtObject* height;
    KtObject* keep;
    // The size the requester opened with, never updated while typing. Each result is computed from
    // this fixed ratio, so rounding does not build up from one entry to the next.
    int32_t startWidth, startHeight;
    // True while one field is being set from the other.
    std::atomic<bool> busy{false};
};

// With keep proportions on, a number set in one field gives the other its
// share of the starting size; the guard stops the answer of the other field
// from coming back.
void KeepProportions(KtWord data, KtObject* source, uint32_t, const KtWord* value)
{
    auto* p = KtWordPointer<Proportions>(data);
    // The order of the two tests matters: with the box off, busy is not touched and so cannot stay
    // set. When busy was already true, this is the nested call caused by the Kt_SetNumber below,
    // and the outer call clears the flag.
    if (!Checked(p->keep) || p->busy.exchange(true))
        return;
    // A missing value, 0 or a negative number counts as 1.
    const int64_t typed = std::max<int64_t>(int32_t(intptr_t(value ? value[0] : 0)), 1);
    const int64_t typedOrOne = typed < 2 ? 1 : typed;
    // Starting from 800 x 600, typing 400 as width gives 400 * 600 / 800 = 300 as height. The
    // division rounds down, so width 1 gives height 0, which Side later raises to 1. The product
    // is taken in 64 bits and capped at INT32_MAX, and the test for a positive start size keeps
    // the divisor from being 0.
    if (source == p->width && p->startWidth > 0)
        DoMethod(p->height, Kt_SetNumber, int32_t(std::min<int64_t>(typedOrOne * p->startHeight / p->startWidth, INT32_MAX)));
    else if (source == p->height && p->startHeight > 0)
        DoMethod(p->width, Kt_SetNumber, int32_t(std::min<int64_t>(typedOrOne * p->startWidth / p->startHeight, INT32_MAX)));
    p->busy.store(false);
}

} // namespace

// Answers false and leaves *parts alone when no requester is waiting. The pointers handed out stay
// the property of the window and are good only while that requester is open.
bool GetOpenCanvasRequesterParts(CanvasRequesterParts* parts)
{
    std::lock_guard<std::mutex> hold(openMutex);
    if (!anyOpen || !parts)
        return false;
    *parts = openParts;
    return true;
}

// Answers 1 when confirmed, with size and flags replaced by the user's choice, and 0 on cancel or
// failure, with all three left as they were.
int ScaleRequester(int32_t* width, int32_t* height, uint32_t* flags)
{
    if (!width || !height || !flags)
        return 0;
    CanvasRequesterParts parts{};
    KtObject* allLayersRow = nullptr;
    // The TB_Store entries fill parts while the tree is built: fields[0] is the width and
    // fields[1] the height. The all-layers box sits in a group of its own so that it can be taken
    // out again below.
    parts.window = BuildObjectTreeTags(0,
        TB_Child, "Window", Kt_SetWindowTitle, CatalogueString(kScaleTitle),
            TB_VGroup,
                TB_VGroup, Kt_SetFrameStyle, KtFrameEtched, Kt_SetLabel, CatalogueString(kNewSize),
                    TB_HGroup,
                        TB_Text, CatalogueString(kWidth),
                        TB_NumberEdit, Kt_SetMaxChars, 5, Kt_SetUserData, 0, TB_Store, &parts.fields[0], TB_End,
                    TB_End,
                    TB_HGroup,
                        TB_Text, CatalogueString(kHeight),
                        TB_NumberEdit, Kt_SetMaxChars, 5, Kt_SetUserData, 1, TB_Store, &parts.fields[1], TB_End,
                    TB_End,
                TB_End,
                TB_VGroup, Kt_SetFrameStyle, KtFrameEtched, Kt_SetLabel, CatalogueString(kOptions),
                    TB_VGroup, TB_Store, &allLayersRow,
                        TB_Child, "CheckBox", Kt_SetLabel, CatalogueString(kAllLayers), Kt_SetChecked, 1,
                            TB_Store, &parts.boxes[0], TB_End,
                    TB_End,
                    TB_Child, "CheckBox", Kt_SetLabel, CatalogueString(kKeepProportions),
                        Kt_SetChecked, (*flags & ScaleFlagAllLayers) ? 1 : 0, TB_Store, &parts.boxes[1], TB_End,
                    TB_Child, "CheckBox", Kt_SetLabel, CatalogueString(kSmooth),
                        Kt_SetChecked, (*flags & ScaleFlagSmooth) ? 1 : 0, TB_Store, &parts.boxes[2], TB_End,
                TB_End,
                TB_HGroup, Kt_SetFrameStyle, KtFrameRaised,
                    TB_Child, "Button", TB_Store, &parts.ok, TB_Text, CatalogueString(kOk), Kt_SetUserData, 0, TB_End,
                    TB_HGap,
                    TB_Child, "Button", TB_Store, &parts.cancel, TB_Text, CatalogueString(kCancel), TB_End,
                TB_End,
            TB_End,
        TB_End);
    // boxes[0] is not required here, because a missing all-layers box is later read as on.
    if (!parts.window || !parts.ok || !parts.cancel || !parts.fields[0] || !parts.fields[1] || !parts.boxes[1] ||
        !parts.boxes[2]) {
        DisposeObject(parts.window);
        return 0;
    }
    // Hidden, the all-layers box is still on.
    if ((*flags & ScaleFlagHideAllLayers) && allLayersRow && parts.boxes[0]) {
        // Unlinked from its row before it is disposed of, so the tree keeps no pointer to it. The
        // NULL also keeps it out of the published parts.
        DoMethod(allLayersRow, Kt_Remove, parts.boxes[0]);
        DisposeObject(parts.boxes[0]);
        parts.boxes[0] = nullptr;
    }
    // The fields are filled before the hooks are attached, so these two calls do not set off
    // KeepProportions.
    DoMethod(parts.fields[0], Kt_SetNumber, *width);
    DoMethod(parts.fields[1], Kt_SetNumber, *height);
    // Lives on the stack although the hooks keep its address. That works because DropRequester
    // runs before this function returns.
    Proportions proportions;
    proportions.width = parts.fields[0];
    proportions.height = parts.fields[1];
    proportions.keep = parts.boxes[1];
    proportions.startWidth = *width;
    proportions.startHeight = *height;
    AddNotifyHook(parts.fields[0], Kt_SetNumber, Kt_EveryTime, KeepProportions, ToKtWord(&proportions));
    AddNotifyHook(parts.fields[1], Kt_SetNumber, Kt_EveryTime, KeepProportions, ToKtWord(&proportions));
    PlaceNearPanelWindow(parts.window);
    const bool confirmed = RunRequester(parts);
    if (confirmed) {
        *width = Side(Number(parts.fields[0]));
        *height = Side(Number(parts.fields[1]));
        // The new flags keep only the hide and no-progress bits of the old ones and gain exactly
        // one of smooth or not smooth. A ScaleFlagUndoable passed in is therefore lost, and
        // ScaleImageCommand adds it after the requester.
        const bool smooth = Checked(parts.boxes[2]);
        const bool allLayers = parts.boxes[0] ? Checked(parts.boxes[0]) : true;
        *flags = (*flags & (ScaleFlagHideAllLayers | ScaleFlagNoProgress)) |
                 (smooth ? ScaleFlagSmooth : ScaleFlagNotSmooth) | (allLayers ? ScaleFlagAllLayers : 0);
    }
    DropRequester(parts.window);
    return confirmed ? 1 : 0;
}

int ScaleImageCommand(ImageInstance* image, int32_t* width, int32_t* height, uint32_t* flags)
{
    if (!image || !width || !height || !flags)
        return 0;
    // One side that is not positive is enough to replace both with the image's current size, so
    // the requester starts from a matching pair.
    if (*width <= 0 || *height <= 0) {
        if (!LockImage(image, ImageLockRead))
            return 0;
        *width = image->width;
        *height = image->height;
        // Released before the requester opens, so the image is not locked while the user makes up
        // their mind.
        UnlockImage(image, ImageLockRead);
    }
    if (!ScaleRequester(width, height, flags))
        return 0;
    return ScaleImage(image, *width, *height, *flags | ScaleFlagUndoable);
}

// ---- Rotate -----------------------------------------------------------------

int RotateRequester(int32_t* width, int32_t* height, int32_t* angle, uint32_t* flags)
{
    // Only angle and flags are required; width and height may be NULL.
    if (!angle || !flags)
        return 0;
    CanvasRequesterParts parts{};
    KtObject* options = nullptr;
    parts.window = BuildObjectTreeTags(0,
        TB_Child, "Window", Kt_SetWindowTitle, CatalogueString(kTransform), Kt_SetDefaultWidth, 120,
            TB_VGroup,
                TB_VGroup, Kt_SetFrameStyle, KtFrameEtched, Kt_SetLabel, CatalogueString(kRotation),
                    TB_Child, "Angle", TB_Store, &parts.angle, TB_End,
                TB_End,
                TB_VGroup, TB_Store, &options, Kt_SetFrameStyle, KtFrameEtched, Kt_SetLabel, CatalogueString(kOptions),
                    TB_Child, "CheckBox", Kt_SetLabel, CatalogueString(kRotateAllLayers),
                        Kt_SetChecked, (*flags & ScaleFlagAllLayers) ? 1 : 0, TB_Store, &parts.boxes[0], TB_End,
                    TB_Child, "CheckBox", Kt_SetLabel, CatalogueString(kRotateSmooth), Kt_SetChecked, 0,
                        TB_Store, &parts.boxes[1], TB_End,
                TB_End,
                TB_HGroup, Kt_SetFrameStyle, KtFrameRaised,
                    TB_Child, "Button", TB_Store, &parts.ok, TB_Text, CatalogueString(kOk), Kt_SetUserData, 0, TB_End,
                    TB_HGap,
                    TB_Child, "Button", TB_Store, &parts.cancel, TB_Text, CatalogueString(kCancel), TB_End,
                TB_End,
            TB_End,
        TB_End);
    if (!parts.window || !parts.ok || !parts.cancel || !parts.angle || !parts.boxes[0] || !parts.boxes[1]) {
        DisposeObject(parts.window);
        return 0;
    }
    // Unlike in ScaleRequester, a hidden box does not mean on: the caller's ScaleFlagAllLayers bit
    // is carried over unchanged.
    if ((*flags & ScaleFlagHideAllLayers) && options) {
        DoMethod(options, Kt_Remove, parts.boxes[0]);
        DisposeObject(parts.boxes[0]);
        parts.boxes[0] = nullptr;
    }
    DoMethod(parts.angle, Kt_SetAngle, 0);
    PlaceNearPanelWindow(parts.window);
    const bool confirmed = RunRequester(parts);
    // The widget's angle is negated on the way out, so 30 on the dial is answered as -30.
    if (confirmed) {
        *angle = -int32_t(intptr_t(DoMethod(parts.angle, Kt_GetAngle)));
        const bool allLayers = parts.boxes[0] ? Checked(parts.boxes[0]) : (*flags & ScaleFlagAllLayers) != 0;
        *flags = (*flags & (ScaleFlagHideAllLayers | ScaleFlagNoProgress)) |
                 (Checked(parts.boxes[1]) ? ScaleFlagSmooth : ScaleFlagNotSmooth) |
                 (allLayers ? ScaleFlagAllLayers : 0);
        // A rotation asks for no size, so callers that pass these pointers get 0 rather than a
        // stale value.
        if (width)
            *width = 0;
        if (height)
            *height = 0;
    }
    DropRequester(parts.window);
    return confirmed ? 1 : 0;
}

// Makes the rotation a step of the image and carries it out, answering the action's result or 0.
// The undoable bit is masked out of the action's flags, as the action itself is what gets added to
// the image.
KtWord RotateImage(ImageInstance* image, int32_t angle, uint32_t flags)
{
    if (!image)
        return 0;
    KtObject* action = NewObject("TransformAction", Kt_SetActionAngle, angle, Kt_SetTransformActionFlags,
                                 flags & ~ScaleFlagUndoable, TAG_DONE);
    if (!action)
        return 0;
    // Until the action has been added it belongs to this function, which must dispose of it.
    // Afterwards a failed step is taken back through DropImageAction instead.
    if (!AddImageAction(image, action)) {
        DisposeObject(action);
        return 0;
    }
    const KtWord done = DoMethod(action, Kt_DoAction);
    if (!done)
        DropImageAction(image, action);
    return done;
}

KtWord RotateImageCommand(ImageInstance* image, uint32_t flags)
{
    if (!image)
        return 0;
    // width and height only fill the requester's parameters; the rotation uses the angle and the
    // flags, which are this call's own copy.
    int32_t width = 0, height = 0, angle = 0;
    if (!RotateRequester(&width, &height, &angle, &flags))
        return 0;
    return RotateImage(image, angle, flags);
}

// ---- Canvas border ----------------------------------------------------------

KtWord CanvasBorderRequester(ImageInstance* document)
{
    if (!document)
        return 0;
    CanvasRequesterParts parts{};
    // Left, top, right, bottom: the same order holds for parts.fields and for margin below, and
    // the corner arithmetic depends on it.
    const uint32_t labels[4] = {kLeft, kTop, kRight, kBottom};
    parts.window = BuildObjectTreeTags(0,
        TB_Child, "Window", Kt_SetWindowTitle, CatalogueString(kCanvasBorder), Kt_SetDefaultWidth, 100,
            TB_VGroup,
                TB_HGroup, TB_Text, CatalogueString(labels[0]), TB_NumberEdit, Kt_SetMaxChars, 6,
                    Kt_SetUserData, 0, TB_Store, &parts.fields[0], TB_End, TB_End,
                TB_HGroup, TB_Text, CatalogueString(labels[1]), TB_NumberEdit, Kt_SetMaxChars, 6,
                    Kt_SetUserData, 1, TB_Store, &parts.fields[1], TB_End, TB_End,
                TB_HGroup, TB_Text, CatalogueString(labels[2]), TB_NumberEdit, Kt_SetMaxChars, 6,
                    Kt_SetUserData, 2, TB_Store, &parts.fields[2], TB_End, TB_End,
                TB_HGroup, TB_Text, CatalogueString(labels[3]), TB_NumberEdit, Kt_SetMaxChars, 6,
                    Kt_SetUserData, 3, TB_Store, &parts.fields[3], TB_End, TB_End,
                TB_HGroup,
                    TB_Text, CatalogueString(kColour),
                    TB_Child, "PopUpList", TB_Store, &parts.colour,
                        TB_Text, CatalogueString(kBlack),
                        TB_Text, CatalogueString(kWhite),
                        TB_Text, CatalogueString(kCurrentColour),
                        Kt_SetPage, 0,
                    TB_End,
                TB_End,
                TB_HGroup, Kt_SetFrameStyle, KtFrameRaised,
                    TB_Child, "Button", TB_Store, &parts.ok, TB_Text, CatalogueString(kOk), Kt_SetUserData, 0, TB_End,
                    TB_HGap,
                    TB_Child, "Button", TB_Store, &parts.cancel, TB_Text, CatalogueString(kCancel), TB_End,
                TB_End,
            TB_End,
        TB_End);
    if (!parts.window || !parts.ok || !parts.cancel || !parts.colour || !parts.fields[0] || !parts.fields[1] ||
        !parts.fields[2] || !parts.fields[3]) {
        DisposeObject(parts.window);
        return 0;
    }
    for (KtObject* field : parts.fields)
        DoMethod(field, Kt_SetNumber, 0);
    PlaceNearPanelWindow(parts.window);
    const bool confirmed = RunRequester(parts);
    // Margins are 64 bits wide so that adding two of them to a side cannot overflow. A negative
    // margin cuts that edge off instead of extending it.
    int64_t margin[4] = {0, 0, 0, 0};
    uint32_t fill = 0;
    if (confirmed) {
        for (int i = 0; i < 4; i++)
            margin[i] = Number(parts.fields[i]);
        // The page number follows the order of the list entries: black, white, current colour.
        // Reordering the entries means changing these cases too.
        switch (DoMethod(parts.colour, Kt_GetPage)) {
        case 0:
            fill = 0;
            break;
        case 1:
            fill = 0x00ffffff;
            break;
        default: {
            // The current colour is cut to its low 24 bits; without a global image the fill falls
            // back to black.
            ImageLibBase* base = GetImageLibBase();
            fill = base && base->globalImage ? uint32_t(DoMethod(base->globalImage, Kt_GetGlobalColourRGB)) & 0xffffff
                                             : 0;
            break;
        }
        }
    }
    DropRequester(parts.window);
    // Four zero margins would change nothing, so they end like a cancel and no step is made.
    if (!confirmed || (margin[0] == 0 && margin[1] == 0 && margin[2] == 0 && margin[3] == 0))
        return 0;
    // The lock covers only the reading of the size and is released before the action is created
    // and run.
    if (!LockImage(document, ImageLockRead))
        return 0;
    const int64_t width = document->width, height = document->height;
    UnlockImage(document, ImageLockRead);
    // A size the document cannot take is refused before a step is made.
    const int64_t newWidth = width + margin[0] + margin[2], newHeight = height + margin[1] + margin[3];
    // For 800 x 600 with margins 10, 20, 30, 40 the size tested is 840 x 660.
    if (!ImageSizeAllowed(newWidth, newHeight))
        return 0;
    KtObject* action = NewObject("CropAction", Kt_SetCropActionFill, fill, TAG_DONE);
    if (!action)
        return 0;
    // The new outline in the old document's coordinates, going round from the top left. With the
    // same numbers the corners are (-10,-20), (830,-20), (830,640) and (-10,640), so a positive
    // left or top margin gives negative coordinates.
    const int64_t corners[4][2] = {{-margin[0], -margin[1]},
                                   {width + margin[2], -margin[1]},
                                   {width + margin[2], height + margin[3]},
                                   {-margin[0], height + margin[3]}};
    for (const auto& corner : corners) {
        // Going through intptr_t keeps the sign of a negative coordinate when it is stored in the
        // unsigned word.
        const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(corner[0]))},
                                {Kt_SetActionY, KtWord(intptr_t(corner[1]))},
                                {TAG_DONE, 0}};
        DoMethod(action, Kt_AddActionPoint, tags);
    }
    // The same ownership rule as in RotateImage: disposed of here if adding fails, dropped from
    // the document if the action then answers 0.
    if (!AddImageAction(document, action)) {
        DisposeObject(action);
        return 0;
    }
    DoMethod(action, Kt_SetActionQualifier, 1);
    const KtWord done = DoMethod(action, Kt_DoAction);
    if (!done)
        DropImageAction(document, action);
    return done;
}
