// The mode options while the pointer rests on them: a person chooses a mode
// and goes over to its options in the panel window, and while the pointer
// rests there (tool tips on, the window asking what lies under it at every
// tick) the modes keep changing, as the mode selector sends them and as its
// pop-up list chooses them. Each time the options shown must be the newest
// mode's alone, and nothing may be asked on the way.
#include <algorithm>
#include <string>
#include <vector>

#include "app/panels/ModeList.h"
#include "app/panels/PaintModeSelectorPlugin.h"
#include "image/ModeData.h"
#include "kt/core/KtBase.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/ObjectTree.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

using RestingPointerWalk = EditorWalk;

constexpr int kRounds = 2;

NetpbmPicture GreyPicture()
{
    NetpbmPicture picture;
    picture.width = 96;
    picture.height = 64;
    picture.channels = 3;
    picture.pixels.assign(size_t(96 * 64 * 3), 120);
    return picture;
}

// The window an object is drawn in and a point inside the object there,
// read under the window's render semaphore, which its layout holds.
struct RestingPlace {
    HostWindow* window = nullptr;
    int x = 0, y = 0;
};
RestingPlace PlaceOver(KtObject* obj)
{
    RestingPlace place;
    RenderInfo* ri = ObtainRenderInfo(obj);
    if (!ri)
        return place;
    ObtainSemaphore(&ri->renderSemaphore);
    const LayoutBox* box = BoxOf(obj);
    place.window = ri->window;
    if (box) {
        place.x = box->left + std::min(12, box->width / 2);
        place.y = box->top + std::min(12, box->height / 2);
    }
    ReleaseSemaphore(&ri->renderSemaphore);
    return place;
}

// Whether the mode options show exactly the panel of the newest mode
// chosen for the current layer (nothing for a mode without one).
bool ShowsTheNewestModesOptions(KtObject* holder)
{
    KtObject* mode = CurrentMode();
    if (!mode)
        return false;
    KtObject* panel = KtWordObject(DoMethod(mode, Kt_GetModeOptionsPanel));
    const std::vector<KtObject*> shown = Members(holder);
    return panel ? shown == std::vector<KtObject*>{panel} : shown.empty();
}

TEST_F(RestingPointerWalk, TheOptionsShownFollowEveryModeWhileThePointerRestsOnThem)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string path = scratch.file("grey.ppm");
    ASSERT_TRUE(WriteNetpbm(path, GreyPicture()));
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    std::vector<std::string> faults;
    size_t changes = 0, chosenWithThePointer = 0;
    bool tipsOn = false;
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        tipsOn = GetKtBase()->toolTips.load() != 0;
        const PaintModeSelectorParts parts = GetPaintModeSelectorParts(RunningToolBar().modeSelector);
        if (!parts.popUp)
            return Fail("the tool bar has no mode selector");
        const OpenedPicture opened = OpenInView(path);
        if (!opened.window)
            return Fail("the picture did not open in a view");
        // As the selector sends it, while the pointer stays where it rests.
        auto send = [&](const char* name) {
            ImageInstance* document = LockActiveImage(ImageLockRead);
            ImageInstance* target = document ? document->paintTarget : nullptr;
            if (document)
                UnlockImage(document, ImageLockRead);
            return target && PushObjectMessage(ImageObject(target), Kt_SetLayerMode, name, 0);
        };
        // A mode with options brings their page to the front of its window.
        if (!send("Emboss") || !WaitFor([&] {
                return PendingMode() == "Emboss" && ShowsTheNewestModesOptions(base->modeOptionsHolder);
            }))
            return Fail("the options of Emboss did not show");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const RestingPlace rest = PlaceOver(base->modeOptionsHolder);
        if (!rest.window)
            return Fail("the mode options are in no open window");
        requesters.clear();

        auto flatListShown = [&] {
            return KtWordObject(DoMethod(parts.content, Kt_GetFirstGroupObject)) == parts.flatList;
        };
        // With the pointer: the pop-up list in the main window, then back
        // over the options to see them.
        auto chooseWithThePointer = [&](const char* name) {
            if (!flatListShown()) {
                KtObject* uncategorised = FindModeItem(parts.fileList, UncategorisedItemName);
                if (!uncategorised || !pointer.ChooseFromPopUp(main, parts.popUp, uncategorised) ||
                    !WaitFor(flatListShown))
                    return false;
            }
            KtObject* item = FindModeItem(parts.flatList, name);
            const bool chosen = item && pointer.ChooseFromPopUp(main, parts.popUp, item);
            pointer.MoveTo(rest.window, rest.x, rest.y);
            return chosen;
        };
        pointer.MoveTo(rest.window, rest.x, rest.y);
        for (int round = 0; round < kRounds; round++) {
            for (size_t index = 0; index < FlatModeNameCount; index++) {
                const char* name = FlatModeNames[index];
                if (!name || PendingMode() == name)
                    continue;
                const bool byPointer = (round * FlatModeNameCount + index) % 7 == 3;
                if (!(byPointer ? chooseWithThePointer(name) : send(name))) {
                    faults.push_back(std::string(name) + ": could not be chosen");
                    continue;
                }
                changes++;
                chosenWithThePointer += byPointer;
                if (!WaitFor([&] { return PendingMode() == name; }, 4000)) {
                    faults.push_back(std::string(name) + ": the layer did not take it");
                    continue;
                }
                // Another change follows while the last is still arriving
                // now and then; the options settle on the newest mode.
                if (index % 3 != 0 &&
                    !WaitFor([&] { return ShowsTheNewestModesOptions(base->modeOptionsHolder); }, 4000))
                    faults.push_back(std::string(name) + ": the mode options do not show its options alone (" +
                                     std::to_string(Members(base->modeOptionsHolder).size()) + " shown)");
                std::this_thread::sleep_for(std::chrono::milliseconds(index % 5 == 0 ? 1200 : 120));
            }
        }
        if (!WaitFor([&] { return ShowsTheNewestModesOptions(base->modeOptionsHolder); }, 4000))
            faults.push_back("at the end the mode options do not show the last mode's options alone");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const RequesterRecorder::Shown& shown : requesters.shown())
            faults.push_back("asked \"" + shown.title + "\": " + shown.text);
        requesters.clear();
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(tipsOn) << "the editor starts with tool tips on";
    size_t listed = 0;
    for (size_t index = 0; index < FlatModeNameCount; index++)
        listed += FlatModeNames[index] != nullptr;
    EXPECT_GE(changes, kRounds * (listed - 1)) << "every mode of the list was chosen in every round";
    EXPECT_GE(chosenWithThePointer, 4u);
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
}

}  // namespace
