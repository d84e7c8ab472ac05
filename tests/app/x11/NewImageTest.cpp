// New from the tool bar as a person uses it: the New Image requester opens,
// a preset sets the size, OK makes a document with a view that takes a
// stroke, and Cancel makes nothing.
#include <atomic>
#include <string>

#include "app/NewImage.h"
#include "image/ImageLock.h"
#include "kt/core/MemberIDs.h"
#include "kt/widgets/MessageRequester.h"
#include "kt/widgets/StringEdit.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

struct Opened {
    std::atomic<KtObject*> window{nullptr};
    std::atomic<KtObject*> ok{nullptr};
    std::atomic<KtObject*> cancel{nullptr};
};
Opened opened;

void RecordOpened(KtObject* window, KtObject* ok, KtObject* cancel)
{
    opened.ok.store(ok);
    opened.cancel.store(cancel);
    opened.window.store(window);
}

KtObject* FindForm(KtObject* group)
{
    KtClass* formClass = FindClass("NewImageReq");
    for (KtObject* member = KtWordObject(DoMethod(group, Kt_GetFirstGroupObject)); member;
         member = KtWordObject(DoMethod(group, Kt_GetNextGroupObject, member))) {
        if (member->cls == formClass)
            return member;
        if (KtObject* inside = FindForm(member))
            return inside;
    }
    return nullptr;
}

int CountDocuments()
{
    ImageLibBase* base = GetImageLibBase();
    ObtainSemaphore(&base->imageListSemaphore);
    int count = 0;
    for (ExecNode* node = base->documents.Head; node && node->Succ; node = node->Succ)
        ++count;
    ReleaseSemaphore(&base->imageListSemaphore);
    return count;
}

class NewImageWalk : public EditorWalk {
protected:
    void SetUp() override
    {
        EditorWalk::SetUp();
        opened.window.store(nullptr);
        SetRequesterOpenedHook(RecordOpened);
    }
    void TearDown() override
    {
        SetRequesterOpenedHook(nullptr);
        EditorWalk::TearDown();
    }
    // Presses New and answers the requester's window, or NULL.
    static HostWindow* PressNew(Pointer& pointer, HostWindow* main)
    {
        opened.window.store(nullptr);
        pointer.ClickOn(main, RunningToolBar().newButton);
        if (!WaitFor([] { return opened.window.load() != nullptr; }))
            return nullptr;
        HostWindow* win = OpenWindowOf(opened.window.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return win;
    }
};

TEST_F(NewImageWalk, APresetAndOkMakeADocumentThatTakesAStrokeAndCancelMakesNone)
{
    XServerLock lock;
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    int width = 0, height = 0, layers = 0, coverage = 0, documentsAfterCancel = -1;
    std::string memory;
    bool requesterGone = false;
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        if (!RunningToolBar().newButton)
            return Fail("the tool bar has no New button");
        HostWindow* requester = PressNew(pointer, main);
        if (!requester)
            return Fail("pressing New showed no requester");
        NewImageFormParts parts{};
        if (!GetNewImageFormParts(FindForm(opened.window.load()), &parts) || !parts.presets[0])
            return Fail("the requester holds no form with presets");
        pointer.ClickOn(requester, parts.presets[0]);   // 320x240
        WaitFor([&] { return DoMethod(parts.widthField, Kt_GetNumber) == 320; });
        memory = parts.memoryLabel;
        pointer.ClickOn(requester, opened.ok.load());

        ImageInstance* document = nullptr;
        WaitFor([&] {
            document = ActiveDocument();
            return document != nullptr;
        });
        // Choosing a tool is handled by the main window after the New press
        // is done with: once the choice shows, the new view is in place.
        if (!ChooseTool(pointer, main, "LineTool") || !ChooseTool(pointer, main, "DrawTool"))
            return Fail("the line tool and then the freehand tool could not be chosen");
        ImageViewInstance* view = FirstViewOf(document);
        HostWindow* viewWin = view && WaitFor([&] { return view->window != nullptr; })
                                  ? OpenWindowOf(view->window)
                                  : nullptr;
        if (!viewWin)
            return Fail("no view of a new document opened");
        width = document->width;
        height = document->height;
        for (ExecNode* node = document->layers.Head; node && node->Succ; node = node->Succ)
            ++layers;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));

        const int left = view->box->left, top = view->box->top;
        pointer.DragAcross(viewWin, left + 40, left + 200, top + 100);
        WaitFor([&] {
            ImageInstance* layer = document->currentLayer;
            if (!layer || !LockImage(document, ImageLockRead))
                return false;
            coverage = 0;
            for (int x = 60; x <= 180; x += 10)
                coverage += layer->workGrey[100][x] > 0;
            UnlockImage(document, ImageLockRead);
            return coverage == 13;
        });

        requester = PressNew(pointer, main);
        if (!requester)
            return Fail("pressing New a second time showed no requester");
        KtObject* window = opened.window.load();
        pointer.ClickOn(requester, opened.cancel.load());
        requesterGone = WaitFor([&] { return !IsLiveObject(window); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        documentsAfterCancel = CountDocuments();
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    // Nothing but the quit question was asked on the way.
    std::string asked;
    for (const RequesterRecorder::Shown& shown : requesters.shown())
        asked += shown.title + ": " + shown.text + "\n";
    EXPECT_EQ(requesters.count(), 1u) << asked;
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(layers, 1);
    EXPECT_NE(memory.find(": 525KB"), std::string::npos) << memory;   // 320 x 240 x 7 / 1024
    EXPECT_EQ(coverage, 13) << "the stroke did not reach the new document's layer";
    EXPECT_TRUE(requesterGone);
    EXPECT_EQ(documentsAfterCancel, 1);
}

}  // namespace
