// Cropping, scaling, rotating and the canvas border as a person meets them
// in the running editor: the crop tool is chosen on the tool bar, a
// rectangle dragged over an opened picture and applied or cancelled with the
// buttons of the tool-options panel; the Scale, Rotate and Canvas
// border requesters are opened through their commands and answered with the
// pointer and keys; the document's size and pixels are checked against the
// kernels on the original picture, and Undo on the tool bar brings it back.
#include <X11/keysym.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/panels/PluginContainerWindow.h"
#include "app/panels/UndoRedoPlugin.h"
#include "edit/actions/TransformAction.h"
#include "edit/tools/CropTool.h"
#include "image/ActionProtocol.h"
#include "image/CanvasCommands.h"
#include "image/History.h"
#include "image/HubMethods.h"
#include "image/ImageLock.h"
#include "image/Resample.h"
#include "image/ScaleImage.h"
#include "kt/core/Notify.h"
#include "kt/widgets/Angle.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/MessageRequester.h"
#include "kt/widgets/StringEdit.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/app/x11/MenuWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/ObjectTree.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

// Drives the canvas commands through real pointer and key events and copies what it sees into
// plain local values, which the checks compare once the walk has ended. Inside a walk, Look copies
// size and red plane under the document's lock, and Newest tells whether a step has joined or left
// the history. Requesters block their command, so it runs in a task of its own: a hook publishes
// the opened window, the walk answers it, and a flag or the document's new size tells that the
// command is through. Timing rests on polling with WaitFor, helped by short pauses where the
// screen must settle.
constexpr int kWidth = 220, kHeight = 160;

using CanvasCommandsWalk = EditorWalk;

// The red plane of a picture, row after row.
using Plane = std::vector<uint8_t>;

// Takes the first sample of each pixel, so the result holds width x height values whatever the
// channel count. The channel count must not be 0, or the loop would not advance. For the 220 x 160
// picture the plane has 35200 entries, and pixel (x, y) lies at y * 220 + x.
Plane RedOf(const NetpbmPicture& picture)
{
    Plane red;
    for (size_t i = 0; i < picture.pixels.size(); i += picture.channels)
        red.push_back(picture.pixels[i]);
    return red;
}

// The document's committed red plane and size, read under its lock.
struct Seen {
    int32_t width = 0, height = 0;
    Plane red;
    bool operator==(const Seen&) const = default;
};

// Copies rather than keeping row pointers, so that the result stays usable after the lock is given
// back and after later commands change the document. If the lock is refused, the result is 0 x 0
// with an empty plane.
Seen Look(ImageInstance* document)
{
    Seen seen;
    if (!LockImage(document, ImageLockRead))
        return seen;
    seen.width = document->width;
    seen.height = document->height;
    // Each row is reached through its own pointer and exactly width values are taken from it, so
    // the copy is tightly packed and can be indexed as y * width + x.
    for (int32_t y = 0; y < document->height; y++)
        seen.red.insert(seen.red.end(), document->committedR[y], document->committedR[y] + document->width);
    UnlockImage(document, ImageLockRead);
    return seen;
}

// The first member of the history is taken as the latest step. The walks compare this pointer
// before and after an action to learn whether a step was added or removed; a document without a
// history gives NULL.
KtObject* Newest(ImageInstance* document)
{
    KtObject* history = GetImageHistory(document);
    return history ? KtWordObject(DoMethod(history, Kt_GetFirstGroupObject)) : nullptr;
}

// A command that opens a modal requester runs in a task of its own, as the
// menu's window thread will run it, so that the walk can answer it.
struct CommandTask {
    // The task's entry takes no arguments, so the command reaches it through this shared slot. One
    // slot means one command at a time: a second Start while the first still runs would replace
    // the function being executed.
    static inline std::function<void()> command;
    static inline std::atomic<bool> done{true};
    static void Entry()
    {
        // The flag is raised after the command has returned, so whoever sees it set can read the
        // document knowing that the command's own work is over.
        command();
        done.store(true);
    }
    static bool Start(std::function<void()> run)
    {
        command = std::move(run);
        // Cleared before the task is created. Were it cleared afterwards, a short command could
        // finish first, its signal would be overwritten, and the wait for the flag would run out.
        done.store(false);
        if (CreateNewProcTags(NP_Entry, static_cast<TaskEntry>(Entry), NP_Name, "command", TAG_DONE))
            return true;
        // No task will raise the flag in this case, so it goes back to its idle value here.
        done.store(true);
        return false;
    }
};

// Written by the hook in the task that opens the requester and polled by the walk in another,
// hence atomic. The walk resets it to NULL before each command it starts.
std::atomic<KtObject*> openedWindow{nullptr};
void RecordOpened(KtObject* window, KtObject*, KtObject*)
{
    openedWindow.store(window);
}

// An object is a chain of parts linked by super, each with its own class, so classes derived from
// Group are recognised as well. The searches below call this first because they send group
// methods, which need a group to answer them. NULL gives false.
bool IsGroup(KtObject* obj)
{
    for (KtObject* link = obj; link; link = link->super)
        if (link->cls == FindClass("Group"))
            return true;
    return false;
}

// The first member of that class anywhere inside the group.
KtObject* FindInside(KtObject* group, const char* className)
{
    // A member that is no group ends the recursion here, so the caller can descend into whatever
    // it finds without testing it first.
    if (!IsGroup(group))
        return nullptr;
    for (KtObject* member = KtWordObject(DoMethod(group, Kt_GetFirstGroupObject)); member;
         member = KtWordObject(DoMethod(group, Kt_GetNextGroupObject, member))) {
        // Compares the outermost class, so an object of a class derived from the wanted one does
        // not match. The member is tested before its contents, which makes the result the first in
        // depth-first order; the starting group itself is not tested.
        if (OutermostObject(member)->cls == FindClass(className))
            return member;
        if (KtObject* inside = FindInside(member, className))
            return inside;
    }
    return nullptr;
}

// The last member of that class anywhere inside the group.
KtObject* FindLastInside(KtObject* group, const char* className)
{
    // Same walk as FindInside, but without leaving at a match: each later one replaces the one
    // before, and a match inside a member replaces the member itself. With buttons A and B in that
    // order the result is B.
    KtObject* found = nullptr;
    if (!IsGroup(group))
        return nullptr;
    for (KtObject* member = KtWordObject(DoMethod(group, Kt_GetFirstGroupObject)); member;
         member = KtWordObject(DoMethod(group, Kt_GetNextGroupObject, member))) {
        if (OutermostObject(member)->cls == FindClass(className))
            found = member;
        if (KtObject* inside = FindLastInside(member, className))
            found = inside;
    }
    return found;
}

class Keys {
public:
    // The display is borrowed: the caller opens it, keeps it open while keys are sent and closes
    // it afterwards.
    explicit Keys(Display* display) : display_(display) {}
    void Key(KeySym keysym, bool shift = false)
    {
        // The events carry key codes, not characters, so a shifted key is made by holding the left
        // Shift down around it. Shift is released after the key, or the following keys would
        // arrive shifted too. They are sent to the server without naming a window, so the field
        // must have been clicked first.
        const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
        if (shift)
            XTestFakeKeyEvent(display_, shiftCode, True, 0);
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        if (shift)
            XTestFakeKeyEvent(display_, shiftCode, False, 0);
        // Without the sync the events could stay in the client's buffer; the pause then gives the
        // editor time to take the key before the next one.
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Clicks into a field, clears it, types the number and ends with Return.
    void TypeNumber(Pointer& pointer, HostWindow* window, KtObject* field, int value)
    {
        // The click gives the field the keyboard, and the old contents must go before the first
        // digit, or the new number would be joined to them: 10 typed beside a leftover 5 would not
        // read 10. Return ends the entry.
        pointer.ClickOn(window, field);
        Key(XK_End);
        Key(XK_BackSpace, true);
        Key(XK_Delete, true);
        // The keysyms of the digits follow one another from XK_0, so '7' becomes XK_0 + 7; the
        // minus sign of a negative number has its own keysym.
        for (char c : std::to_string(value))
            Key(c == '-' ? XK_minus : XK_0 + (c - '0'));
        Key(XK_Return);
    }

private:
    Display* display_;
};

// Keeps the hook that reports opened requesters installed for the length of one test. It is set
// after the base has been set up and taken out before the base is torn down, so no report of this
// test's hook falls into that teardown.
class CommandWalk : public EditorWalk {
protected:
    void SetUp() override
    {
        EditorWalk::SetUp();
        openedWindow.store(nullptr);
        SetRequesterOpenedHook(RecordOpened);
    }
    void TearDown() override
    {
        SetRequesterOpenedHook(nullptr);
        EditorWalk::TearDown();
    }
    // Starts the command and waits for its requester: its gadgets and its
    // open window, or NULL.
    static HostWindow* OpenRequester(std::function<void()> command, CanvasRequesterParts* parts)
    {
        // The window of an earlier requester may still be recorded here; left in place, it would
        // satisfy the first half of the wait below before the new requester has opened.
        openedWindow.store(nullptr);
        if (!CommandTask::Start(std::move(command)))
            return nullptr;
        // Both halves are needed: the hook says that a window was opened, the parts say that it is
        // a canvas requester and fill in its gadgets. They describe this one requester, so the
        // walks fetch them anew for each one they open.
        if (!WaitFor([&] { return openedWindow.load() && GetOpenCanvasRequesterParts(parts); }))
            return nullptr;
        HostWindow* window = OpenWindowOf(parts->window);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return window;
    }
};

// The open panel window that shows the object, or NULL.
HostWindow* PanelWindowShowing(KtObject* obj)
{
    // Looks for the window that contains the object at any of the open panels, so the test does
    // not depend on where the layout places the panel.
    for (KtObject* window : PanelWindows())
        if (Holds(window, obj))
            return OpenWindowOf(window);
    return nullptr;
}

// The view is stored even if it is NULL, but the window is written only when there is one. Callers
// must therefore start with a NULL window pointer and test that before using the view or the
// document.
ImageInstance* OpenPicture(const std::string& path, HostWindow** viewWindow, ImageViewInstance** view)
{
    const OpenedPicture opened = OpenInViewSettled(path);
    *view = opened.view;
    if (opened.window)
        *viewWindow = opened.window;
    return opened.document;
}

// Follows one crop step through its life: made by a drag, resized by a corner, moved as a whole,
// applied and undone. Two more rectangles are then dropped, one by choosing another tool and one
// with Cancel. The step's object and the head of the history show what happened in between, as a
// pending crop leaves the document's pixels alone.
TEST_F(CommandWalk, TheCropToolDrawsAdjustsAppliesAndCancelsACrop)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string path = scratch.file("picture.ppm");
    const NetpbmPicture picture = MakeSmoothPicture(kWidth, kHeight);
    ASSERT_TRUE(WriteNetpbm(path, picture));
    const Plane original = RedOf(picture);

    RequesterRecorder requesters(1);   // the quit question is answered Ok
    int32_t fields[4] = {};
    // The corners run clockwise from the top left: 0 top left, 1 top right, 2 bottom right, 3
    // bottom left.
    int32_t corners[4][2] = {};
    // They start as false so that a stage the walk did not reach counts as a failure.
    bool rectangleKept = false, movedWhole = false, pendingGone = false, cancelled = false;
    bool optionsShown = false, optionsLeft = false;
    Seen cropped, undone, afterApply, afterCancel;
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        HostWindow* viewWin = nullptr;
        ImageViewInstance* view = nullptr;
        ImageInstance* document = OpenPicture(path, &viewWin, &view);
        if (!viewWin)
            return Fail("the picture did not open in a view");
        if (!ChooseTool(pointer, main, "CropTool"))
            return Fail("the crop tool is not on the tool bar");
        // These parts are fetched once and used to the end of the walk, also after the tool has
        // been left and chosen again, so the test relies on the tool keeping its panel and
        // gadgets.
        CropToolParts parts{};
        if (!GetCropToolParts(GetImageLibBase()->currentTool.load(), &parts) || !parts.apply)
            return Fail("the crop tool has no options panel");
        // Its options show in the tool-options panel of the layout's window.
        optionsShown = WaitFor([&] {
            return KtWordObject(DoMethod(GetImageLibBase()->toolOptionsHolder, Kt_GetFirstGroupObject)) ==
                   parts.panel;
        });
        HostWindow* optionsWin = PanelWindowShowing(parts.apply);
        if (!optionsWin)
            return Fail("the crop tool's options are in no open panel window");
        const int left = view->box->left, top = view->box->top;

        // Right to left and bottom to top, from (180, 120) to (60, 40).
        auto drag = [&](int fromX, int fromY, int toX, int toY) {
            pointer.MoveTo(viewWin, left + fromX, top + fromY, 100);
            pointer.Button(true);
            // Ten moves, with the product taken before the division so that the last one lands
            // exactly on the target. A distance of 12 gives 1, 2, 3, 4, 6 and so on up to 12;
            // dividing first would stop at 10.
            for (int step = 1; step <= 10; step++)
                pointer.MoveTo(viewWin, left + fromX + (toX - fromX) * step / 10,
                               top + fromY + (toY - fromY) * step / 10);
            pointer.Button(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        };
        // Taken before the drag, since the new step is recognised by the head of the history
        // changing.
        KtObject* before = Newest(document);
        drag(180, 120, 60, 40);
        if (!WaitFor([&] { return Newest(document) != before; }))
            return Fail("no crop step was made by the drag");
        KtObject* crop = Newest(document);
        for (int i = 0; i < 4; i++)
            fields[i] = int32_t(intptr_t(DoMethod(parts.fields[i], Kt_GetNumber)));

        // The bottom-right corner (the press lay at 180, 120) goes down and
        // right; then a drag from the middle moves the whole rectangle.
        auto readCorners = [&] {
            // Reads the points from the step itself rather than from the panel, so it shows what
            // the drag did to the crop. At most four points are stored, the size of the array.
            KtObject* points = KtWordObject(DoMethod(crop, Kt_GetActionPoints));
            int n = 0;
            for (KtObject* p = KtWordObject(DoMethod(points, Kt_GetFirstGroupObject)); p && n < 4;
                 p = KtWordObject(DoMethod(points, Kt_GetNextGroupObject, p)), n++) {
                corners[n][0] = int32_t(intptr_t(DoMethod(p, Kt_GetActionX)));
                corners[n][1] = int32_t(intptr_t(DoMethod(p, Kt_GetActionY)));
            }
        };
        readCorners();
        // The grab starts at the corner just read, not at the 180, 120 of the press, so it hits
        // the corner wherever the rectangle really ended.
        drag(corners[2][0], corners[2][1], corners[2][0] + 12, corners[2][1] + 6);
        readCorners();
        // Pulling one corner must carry its neighbours along: equal X on the right and left sides,
        // equal Y on the top and bottom ones.
        rectangleKept = corners[1][0] == corners[2][0] && corners[3][1] == corners[2][1] &&
                        corners[0][1] == corners[1][1] && corners[0][0] == corners[3][0];
        // Saved because the next reading overwrites the corners. The drag goes from 30, 30 to 20,
        // 25 inside the rectangle, a shift of -10, -5, and the top-left corner must show the same
        // shift.
        const int32_t x0 = corners[0][0], y0 = corners[0][1];
        drag(x0 + 30, y0 + 30, x0 + 20, y0 + 25);
        readCorners();
        movedWhole = corners[0][0] == x0 - 10 && corners[0][1] == y0 - 5;

        // Apply, pressed with the pointer.
        pointer.ClickOn(optionsWin, parts.apply);
        WaitFor([&] { return Look(document).width != kWidth; });
        afterApply = Look(document);
        // Read again because the corner and the move have changed the rectangle since the first
        // drag. Fields 0 and 1 are its left and top edge, 2 and 3 its width and height, and the
        // pixel check depends on this reading.
        for (int i = 0; i < 4; i++)
            fields[i] = int32_t(intptr_t(DoMethod(parts.fields[i], Kt_GetNumber)));
        cropped = afterApply;

        UndoRedoPluginParts undo{};
        if (!GetUndoRedoPluginParts(RunningToolBar().undoRedoPanel, &undo))
            return Fail("the tool bar has no undo panel");
        pointer.ClickOn(main, undo.undoButton);
        WaitFor([&] { return Look(document).width == kWidth; });
        undone = Look(document);

        // A new rectangle, then another tool: the pending crop goes.
        before = Newest(document);
        drag(40, 30, 100, 90);
        if (!WaitFor([&] { return Newest(document) != before; }))
            return Fail("no second crop step was made");
        KtObject* pending = Newest(document);
        ChooseTool(pointer, main, "DrawTool");
        // Once the step has been disposed of, its address may be compared but no method may be
        // sent to it; the test for a live object comes first for that reason.
        pendingGone = WaitFor([&] { return !IsLiveObject(pending) && Newest(document) != pending; });
        // The drawing tool has no options: the panel shows nothing.
        optionsLeft = WaitFor([&] {
            // The panel must be detached, not destroyed, since it is asked for its parent here and
            // its buttons are used again below.
            return GetParentObject(parts.panel) == nullptr &&
                   DoMethod(GetImageLibBase()->toolOptionsHolder, Kt_GetFirstGroupObject) == 0;
        });

        // Once more, ended with Cancel: the step goes and the picture stays.
        if (!ChooseTool(pointer, main, "CropTool"))
            return Fail("the crop tool could not be chosen again");
        before = Newest(document);
        drag(50, 50, 120, 100);
        if (!WaitFor([&] { return Newest(document) != before; }))
            return Fail("no third crop step was made");
        pending = Newest(document);
        pointer.ClickOn(optionsWin, parts.cancel);
        // Stricter than the check after the tool change: the head must be the very step that stood
        // there before the drag, so Cancel may neither leave nor add anything.
        cancelled = WaitFor([&] { return !IsLiveObject(pending) && Newest(document) == before; });
        afterCancel = Look(document);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    std::string asked;
    for (const RequesterRecorder::Shown& shown : requesters.shown())
        asked += shown.title + ": " + shown.text + "\n";
    // The recorder counts each requester shown, so an unexpected question makes the count larger
    // than 1, and the collected titles and texts tell which it was.
    EXPECT_EQ(requesters.count(), 1u) << "nothing but the quit question may be asked:\n" << asked;
    EXPECT_TRUE(optionsShown) << "the tool-options panel does not show the crop tool's options";
    EXPECT_TRUE(optionsLeft) << "the crop tool's options stay after another tool is chosen";
    EXPECT_TRUE(rectangleKept) << corners[0][0] << "," << corners[0][1] << " " << corners[2][0] << ","
                               << corners[2][1];
    EXPECT_TRUE(movedWhole);
    // The applied rectangle: positive size, the smaller X and Y, and the
    // document shows exactly that part of the picture.
    EXPECT_GT(fields[2], 0);
    EXPECT_GT(fields[3], 0);
    // ASSERT rather than EXPECT, because the loops below index both planes with these sizes and a
    // mismatch could read past an end.
    ASSERT_EQ(cropped.width, fields[2]);
    ASSERT_EQ(cropped.height, fields[3]);
    // A pixel of the result is looked up in the original by adding the rectangle's edge: with a
    // crop at 50, 35 the result's first pixel is the original's number 35 * 220 + 50 = 7750.
    for (int32_t y = 0; y < cropped.height; y++)
        for (int32_t x = 0; x < cropped.width; x++)
            ASSERT_EQ(cropped.red[size_t(y * cropped.width + x)],
                      original[size_t((y + fields[1]) * kWidth + x + fields[0])])
                << x << "," << y;
    EXPECT_EQ(undone.width, kWidth);
    EXPECT_EQ(undone.height, kHeight);
    EXPECT_EQ(undone.red, original);
    EXPECT_TRUE(pendingGone);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(afterCancel.red, original);
}

// Runs each command in a CommandTask, so its end can be awaited even if the document does not
// change, as with the refused scale and the cancelled rotation. Scale and rotation are undone
// before the next command, so each result can be checked against the kernels on the untouched
// picture.
TEST_F(CommandWalk, TheScaleRotateAndBorderRequestersAnsweredWithThePointerAndKeys)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string path = scratch.file("picture.ppm");
    const NetpbmPicture picture = MakeSmoothPicture(kWidth, kHeight);
    ASSERT_TRUE(WriteNetpbm(path, picture));
    const Plane original = RedOf(picture);

    RequesterRecorder requesters(1);
    Seen scaled, turned, bordered, afterCancel, undoneScale, tooBig;
    int32_t keptHeight = 0, slidAngle = 0;
    // Starts as true, the failing value, so the check cannot pass unless the walk has really
    // looked.
    bool stepAfterTooBig = true;
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        HostWindow* viewWin = nullptr;
        ImageViewInstance* view = nullptr;
        ImageInstance* document = OpenPicture(path, &viewWin, &view);
        if (!viewWin)
            return Fail("the picture did not open in a view");
        Display* display = XOpenDisplay(nullptr);
        Keys keys(display);
        UndoRedoPluginParts undo{};
        GetUndoRedoPluginParts(RunningToolBar().undoRedoPanel, &undo);

        // Scale past the side limit: 99999 typed is taken as 32767, and the
        // document cannot take 32767 x 23830 pixels, so nothing changes.
        CanvasRequesterParts parts{};
        KtObject* newest = Newest(document);
        HostWindow* window = OpenRequester(
            [document] {
                // The variables live in the command's own task, and the document pointer is
                // captured by value, because the closure runs on after the call that started it
                // has returned.
                int32_t w = 0, h = 0;
                uint32_t flags = ScaleFlagAllLayers;
                ScaleImageCommand(document, &w, &h, &flags);
            },
            &parts);
        if (!window)
            return XCloseDisplay(display), Fail("the scale requester did not open");
        keys.TypeNumber(pointer, window, parts.fields[0], 99999);
        WaitFor([&] { return DoMethod(parts.fields[0], Kt_GetNumber) == 99999; });
        pointer.ClickOn(window, parts.ok);
        // A refused scale leaves the size as it was, so there is no change in the document to wait
        // for; the command's return is the signal.
        WaitFor([] { return CommandTask::done.load(); });
        tooBig = Look(document);
        stepAfterTooBig = Newest(document) != newest;

        // Scale: width 110 typed, the height follows by keep proportions;
        // smooth ticked; OK. The scaling shows its progress window.
        window = OpenRequester(
            [document] {
                int32_t w = 0, h = 0;
                uint32_t flags = ScaleFlagAllLayers;
                ScaleImageCommand(document, &w, &h, &flags);
            },
            &parts);
        if (!window)
            return XCloseDisplay(display), Fail("the scale requester did not open again");
        keys.TypeNumber(pointer, window, parts.fields[0], 110);
        // The height follows the width: 110 * 160 / 220 = 80. Waiting for it before OK keeps the
        // command from starting with the old height.
        WaitFor([&] { return DoMethod(parts.fields[1], Kt_GetNumber) == 80; });
        keptHeight = int32_t(intptr_t(DoMethod(parts.fields[1], Kt_GetNumber)));
        pointer.ClickOn(window, parts.boxes[2]);
        WaitFor([&] { return DoMethod(parts.boxes[2], Kt_GetChecked) != 0; });
        pointer.ClickOn(window, parts.ok);
        WaitFor([] { return CommandTask::done.load(); });
        scaled = Look(document);
        pointer.ClickOn(main, undo.undoButton);
        WaitFor([&] { return Look(document).width == kWidth; });
        undoneScale = Look(document);

        // Rotate: 90 typed into the angle's field, OK.
        window = OpenRequester([document] { RotateImageCommand(document, ScaleFlagAllLayers); }, &parts);
        if (!window)
            return XCloseDisplay(display), Fail("the rotate requester did not open");
        // 88 typed into the angle's field, then twice the right arrow.
        keys.TypeNumber(pointer, window, FindInside(parts.angle, "StringEdit"), 88);
        WaitFor([&] { return DoMethod(parts.angle, Kt_GetAngle) == 88; });
        // The arrow is found as the last button inside the angle gadget. Each click adds one
        // degree, 88 to 89 to 90, so the arrow is tested along with the typed number.
        for (int click = 0; click < 2; click++)
            pointer.ClickOn(window, FindLastInside(parts.angle, "Button"));
        WaitFor([&] { return DoMethod(parts.angle, Kt_GetAngle) == 90; });
        slidAngle = int32_t(intptr_t(DoMethod(parts.angle, Kt_GetAngle)));
        pointer.ClickOn(window, parts.ok);
        WaitFor([] { return CommandTask::done.load(); });
        turned = Look(document);
        pointer.ClickOn(main, undo.undoButton);
        WaitFor([&] { return Look(document).width == kWidth; });

        // Rotate again, but Cancel: nothing changes.
        newest = Newest(document);
        // The head of the history was noted just before, after the undo, so a step left by the
        // cancelled command would show as a different head.
        window = OpenRequester([document] { RotateImageCommand(document, 0); }, &parts);
        if (!window)
            return XCloseDisplay(display), Fail("the rotate requester did not open again");
        keys.TypeNumber(pointer, window, FindInside(parts.angle, "StringEdit"), 45);
        pointer.ClickOn(window, parts.cancel);
        WaitFor([] { return CommandTask::done.load(); });
        afterCancel = Look(document);
        // The failure is recorded without leaving the walk, so the border is still tried and the
        // display still closed.
        if (Newest(document) != newest)
            Fail("a cancelled rotation left a step in the history");

        // Canvas border: 10 on every side, white.
        window = OpenRequester([document] { CanvasBorderRequester(document); }, &parts);
        if (!window)
            return XCloseDisplay(display), Fail("the border requester did not open");
        for (int i = 0; i < 4; i++)
            keys.TypeNumber(pointer, window, parts.fields[i], 10);
        // The colour choice is set by a method call and not with the pointer; its page 1 gives the
        // white that the checks below expect as 255.
        DoMethod(parts.colour, Kt_SetPage, 1);
        pointer.ClickOn(window, parts.ok);
        WaitFor([] { return CommandTask::done.load(); });
        bordered = Look(document);
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    std::string asked;
    for (const RequesterRecorder::Shown& shown : requesters.shown())
        asked += shown.title + ": " + shown.text + "\n";
    EXPECT_EQ(requesters.count(), 1u) << "nothing but the quit question may be asked:\n" << asked;

    EXPECT_EQ(tooBig.width, kWidth);
    EXPECT_EQ(tooBig.red, original);
    EXPECT_FALSE(stepAfterTooBig) << "a refused scale leaves no step in the history";
    EXPECT_EQ(keptHeight, 80);
    EXPECT_EQ(slidAngle, 90);
    // What the smooth kernel makes of the original's red plane.
    Plane expected(110 * 80);
    std::vector<const uint8_t*> from;
    std::vector<uint8_t*> to;
    // The kernels take a table of row pointers, not a plain block. This table of the original's
    // rows serves both the smooth scaling and the rotation further down.
    for (int y = 0; y < kHeight; y++)
        from.push_back(original.data() + y * kWidth);
    for (int y = 0; y < 80; y++)
        to.push_back(expected.data() + y * 110);
    // The kernel reports 1 for success; without that the expected plane would hold zeros or a
    // partial result and the comparison would mean nothing.
    ASSERT_EQ(ResampleSmooth(PlaneView{from.data(), kWidth, kHeight}, PlaneTarget{to.data(), 110, 80}), 1);
    EXPECT_EQ(scaled.width, 110);
    EXPECT_EQ(scaled.height, 80);
    EXPECT_EQ(scaled.red, expected);
    EXPECT_EQ(undoneScale.red, original);

    // The gadget's 90 turns the picture by -90 degrees.
    const RotationGeometry g = ComputeRotation(kWidth, kHeight, -9000, 0);
    // The size comes from the computed geometry, whose angle is in hundredths of a degree: -90
    // degrees is -9000.
    Plane turnedExpected(size_t(g.newWidth) * g.newHeight);
    // The table still points into the rows of the scaled plane and must be emptied, or the
    // rotation would write its first rows there.
    to.clear();
    for (int y = 0; y < g.newHeight; y++)
        to.push_back(turnedExpected.data() + y * g.newWidth);
    ASSERT_EQ(RotatePlaneNearest(to.data(), from.data(), kWidth, kHeight, g.newWidth, g.newHeight, g.xOff, g.yOff,
                                 g.s, g.k, nullptr),
              1);
    // A quarter turn swaps the sides: 220 x 160 becomes 160 x 220.
    EXPECT_EQ(turned.width, kHeight);
    EXPECT_EQ(turned.height, kWidth);
    EXPECT_EQ(turned.red, turnedExpected);
    // A quarter turn back: the top-left pixel was the original's bottom-left.
    EXPECT_EQ(turned.red[0], original[size_t((kHeight - 1) * kWidth)]);

    EXPECT_EQ(afterCancel.width, kWidth);
    EXPECT_EQ(afterCancel.red, original);

    ASSERT_EQ(bordered.width, kWidth + 20);
    ASSERT_EQ(bordered.height, kHeight + 20);
    // One point for each part of the border: the top-left pixel, the last column on the left (9),
    // the first on the right (230), the bottom-right pixel (239, 179) and a point in the top
    // strip.
    for (auto [x, y] : {std::pair{0, 0}, {9, 90}, {kWidth + 10, 90}, {kWidth + 19, kHeight + 19}, {100, 5}})
        EXPECT_EQ(bordered.red[size_t(y * bordered.width + x)], 255) << x << "," << y;
    // The picture must lie unchanged inside the border, moved by 10 in both directions: its pixel
    // (0, 0) is now at (10, 10).
    for (int32_t y = 0; y < kHeight; y++)
        for (int32_t x = 0; x < kWidth; x++)
            ASSERT_EQ(bordered.red[size_t((y + 10) * bordered.width + x + 10)], original[size_t(y * kWidth + x)]);
}

// The canvas commands reached as a person reaches them: Image > Scale >
// Scale..., Image > Rotate > Rotate By... and Image > Canvas Border...
// chosen from the main menu, each requester answered with the keys.
TEST_F(CommandWalk, ScaleRotateByAndCanvasBorderFromTheImageMenu)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string path = scratch.file("picture.ppm");
    ASSERT_TRUE(WriteNetpbm(path, MakeSmoothPicture(kWidth, kHeight)));
    RequesterRecorder requesters(1);
    Seen scaled, turned, bordered;
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        HostWindow* viewWin = nullptr;
        ImageViewInstance* view = nullptr;
        ImageInstance* document = OpenPicture(path, &viewWin, &view);
        KtObject* image = MainImageMenu();
        if (!viewWin || !image)
            return Fail("the picture did not open in a view");
        Display* display = XOpenDisplay(nullptr);
        Keys keys(display);
        CanvasRequesterParts parts{};
        // The chosen entry's requester, open, or NULL.
        auto choose = [&](uint32_t command, bool inSubMenu) -> HostWindow* {
            // Here the menu starts the command, not CommandTask, so the done flag says nothing
            // about it and the walk waits for the document's size instead. The recorded window is
            // still cleared first, as in OpenRequester, because three requesters follow one
            // another.
            openedWindow.store(nullptr);
            if (!Choose(pointer, main, image, command, inSubMenu))
                return nullptr;
            if (!WaitFor([&] { return openedWindow.load() && GetOpenCanvasRequesterParts(&parts); }))
                return nullptr;
            HostWindow* window = OpenWindowOf(parts.window);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return window;
        };

        HostWindow* window = choose(MenuScale, true);
        if (!window)
            return XCloseDisplay(display), Fail("Image > Scale > Scale... brought up no requester");
        keys.TypeNumber(pointer, window, parts.fields[0], 110);
        WaitFor([&] { return DoMethod(parts.fields[1], Kt_GetNumber) == 80; });
        pointer.ClickOn(window, parts.ok);
        // Nothing is undone in this walk, so each command works on the result of the one before.
        // The widths 220, 110, 80 and 100 differ from step to step, which lets the width alone
        // tell that a command has finished.
        WaitFor([&] { return Look(document).width == 110; });
        scaled = Look(document);

        window = choose(MenuRotateBy, true);
        if (!window)
            return XCloseDisplay(display), Fail("Image > Rotate > Rotate By... brought up no requester");
        keys.TypeNumber(pointer, window, FindInside(parts.angle, "StringEdit"), 90);
        WaitFor([&] { return DoMethod(parts.angle, Kt_GetAngle) == 90; });
        pointer.ClickOn(window, parts.ok);
        // The turn makes 80 x 110 out of 110 x 80.
        WaitFor([&] { return Look(document).width == 80; });
        turned = Look(document);

        window = choose(MenuCanvasBorder, false);
        if (!window)
            return XCloseDisplay(display), Fail("Image > Canvas Border... brought up no requester");
        for (int i = 0; i < 4; i++)
            keys.TypeNumber(pointer, window, parts.fields[i], 10);
        pointer.ClickOn(window, parts.ok);
        // Ten on both sides adds 20 to each dimension: 80 x 110 becomes 100 x 130.
        WaitFor([&] { return Look(document).width == 100; });
        bordered = Look(document);
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(requesters.count(), 1u) << "nothing but the quit question may be asked";
    EXPECT_EQ(scaled.width, 110);
    EXPECT_EQ(scaled.height, 80);
    EXPECT_EQ(turned.width, 80);
    EXPECT_EQ(turned.height, 110);
    EXPECT_EQ(bordered.width, 100);
    EXPECT_EQ(bordered.height, 130);
}

} // namespace
