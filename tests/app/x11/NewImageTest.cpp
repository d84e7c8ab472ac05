// New from the tool bar as a person uses it: the New Image requester opens,
// a preset sets the size, OK makes a document with a view that takes a
// stroke, and Cancel makes nothing.
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "app/NewImage.h"
#include "image/ImageLock.h"
#include "kt/core/MemberIDs.h"
#include "kt/widgets/MessageRequester.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/StringEdit.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/ObjectTree.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

#include <X11/keysym.h>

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

// The requester's two choosers, set with the pointer: the background fills
// the new document's picture with nothing, white or the global colour, and
// the type decides the kind of its first layer; a size typed into the
// width field past the slider's end is the new document's width.
TEST_F(NewImageWalk, TheBackgroundAndTypeChosenMakeTheDocumentSoAndATypedWidthIsKept)
{
    XServerLock lock;
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    struct Case {
        const char* name;
        int background, type;   // the entries chosen
        int typedWidth;         // 0: the width offered
        uint32_t colour;        // the picture's pixel, 0x00BBGGRR
        int layerKind;
    };
    constexpr uint32_t kGlobal = 0x2050a0;
    const std::vector<Case> cases = {
        {"no background, paint layer", 0, 0, 0, 0x000000, ImageKindPaintLayer},
        {"white, the other type", 1, 1, 0, 0xffffff, ImageKindAlphaLayer},
        {"the global colour, a width of 5000 typed twice", 2, 0, 5000, kGlobal, ImageKindPaintLayer},
    };
    struct Seen {
        uint32_t colour = 0xdeadbeef;
        int kind = -1, width = 0, firstTyped = 0;
    };
    std::vector<Seen> seen(cases.size());
    WalkFaults faults;
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        DoMethod(GetImageLibBase()->globalImage, Kt_SetGlobalColourRGB, kGlobal);
        for (size_t i = 0; i < cases.size(); i++) {
            const Case& c = cases[i];
            const int before = CountDocuments();
            HostWindow* requester = PressNew(pointer, main);
            NewImageFormParts parts{};
            if (!requester || !GetNewImageFormParts(FindForm(opened.window.load()), &parts)) {
                faults.add(std::string(c.name) + ": no requester with its form");
                continue;
            }
            // Small documents, so that the cases go quickly.
            DoMethod(parts.widthField, Kt_SetNumber, 64);
            DoMethod(parts.heightField, Kt_SetNumber, 48);
            bool chosen = true;
            for (const auto& [chooser, entry] : {std::pair{parts.backgroundChooser, c.background},
                                                 std::pair{parts.typeChooser, c.type}}) {
                const std::vector<KtObject*> entries = Members(chooser);
                if (size_t(entry) >= entries.size() ||
                    (DoMethod(chooser, Kt_GetPage) != KtWord(entry) &&
                     !pointer.ChooseFromPopUp(requester, chooser, entries[size_t(entry)])))
                    chosen = false;
                WaitFor([&] { return DoMethod(chooser, Kt_GetPage) == KtWord(entry); }, 2000);
                chosen = chosen && DoMethod(chooser, Kt_GetPage) == KtWord(entry);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            if (!chosen)
                faults.add(std::string(c.name) + ": the entries could not be chosen");
            if (c.typedWidth) {
                // Typed twice: the first time the slider goes to its end and
                // sets the field back to it; the second time the slider
                // stands there already and the field keeps what was typed.
                ActivateWindow(requester);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                auto type = [&] {
                    pointer.ClickOn(requester, parts.widthField);
                    // Shifted, they clear the text before and after the cursor.
                    pointer.Key(XK_BackSpace, true);
                    pointer.Key(XK_Delete, true);
                    for (char digit : std::to_string(c.typedWidth))
                        pointer.Key(XK_0 + (digit - '0'));
                    pointer.Key(XK_Return);
                };
                type();
                WaitFor([&] { return DoMethod(parts.widthField, Kt_GetNumber) == 4096; }, 2000);
                seen[i].firstTyped = int(intptr_t(DoMethod(parts.widthField, Kt_GetNumber)));
                type();
                WaitFor([&] { return DoMethod(parts.widthField, Kt_GetNumber) == KtWord(c.typedWidth); }, 2000);
            }
            pointer.ClickOn(requester, opened.ok.load());
            if (!WaitFor([&] { return CountDocuments() == before + 1; })) {
                faults.add(std::string(c.name) + ": OK made no document");
                continue;
            }
            // The requester's thread makes the document its view last: once
            // that is open the document is whole.
            ImageInstance* document = nullptr;
            WaitFor([&] {
                document = ActiveDocument();
                // The view list is set under the document's lock; the view's
                // window is published once it is made, by the thread that
                // makes the document.
                KtObject* window = nullptr;
                if (document && LockImage(document, ImageLockRead)) {
                    if (ImageViewInstance* view = FirstViewOf(document))
                        window = std::atomic_ref<KtObject*>(view->window).load(std::memory_order_acquire);
                    UnlockImage(document, ImageLockRead);
                }
                return window && OpenWindowOf(window, 100);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (document && LockImage(document, ImageLockRead)) {
                seen[i].width = document->width;
                seen[i].colour = uint32_t(document->workR[5][5]) | uint32_t(document->workG[5][5]) << 8 |
                                 uint32_t(document->workB[5][5]) << 16;
                if (document->currentLayer)
                    seen[i].kind = int(document->currentLayer->kind);
                UnlockImage(document, ImageLockRead);
            }
            // The document goes again, for the next case.
            if (document)
                DisposeObject(ImageObject(document));
            WaitFor([&] { return CountDocuments() == before; });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(faults.empty()) << faults.all();
    for (size_t i = 0; i < cases.size(); i++) {
        EXPECT_EQ(seen[i].colour, cases[i].colour) << cases[i].name;
        EXPECT_EQ(seen[i].kind, cases[i].layerKind) << cases[i].name;
        EXPECT_EQ(seen[i].width, cases[i].typedWidth ? cases[i].typedWidth : 64) << cases[i].name;
        if (cases[i].typedWidth) {
            EXPECT_EQ(seen[i].firstTyped, 4096) << cases[i].name << ": the first typing, with the slider short of its end";
        }
    }
}

}  // namespace
