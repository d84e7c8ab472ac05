// A document's views: each opens its own window, closing a window's gadget
// closes its view, the last view takes the document with it (after the
// question when the preferences ask for one), and a disposed document
// takes its views with it.
#include "tests/kt/x11/WidgetX11Support.h"

#include "image/ImageLock.h"
#include "image/ImageView.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "tests/image/x11/ViewXFixture.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/TestTask.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "kt/widgets/Window.h"

namespace {

class ViewListXTest : public WidgetX11Test {
protected:
    void SetUp() override
    {
        WidgetX11Test::SetUp();
        if (HasFatalFailure())
            return;
        base_ = InstallViewTestRecord();
        base_->areYouSure.store(0);
        document_ = NewImage(ImageKindDocument);
        ASSERT_NE(document_, nullptr);
        ASSERT_NE(InitImageBuffers(document_, 40, 30, 24, ImageBuffersNoThread), nullptr);
    }
    void TearDown() override
    {
        if (document_ && IsLiveObject(ImageObject(document_)))
            DisposeObject(ImageObject(document_));
        base_->areYouSure.store(0);
        WidgetX11Test::TearDown();
    }

    // The view list under the document's lock, which every change of it
    // holds.
    std::vector<KtObject*> Views() const
    {
        std::vector<KtObject*> views;
        if (!LockImage(document_, ImageLockRead))
            return views;
        for (ExecNode* node = document_->views.Head; node && node->Succ; node = node->Succ)
            views.push_back(ImageViewOfMember(node));
        UnlockImage(document_, ImageLockRead);
        return views;
    }

    // The current view as a view's window thread sets it when activated.
    KtObject* CurrentView() const { return std::atomic_ref<KtObject*>(document_->currentView).load(); }

    HostWindow* WindowOf(KtObject* view)
    {
        ImageViewInstance* instance = ImageViewFromObject(view);
        return instance->window ? WaitOpen(instance->window) : nullptr;
    }

    bool DocumentLives() const { return IsLiveObject(ImageObject(document_)); }

    ImageLibBase* base_ = nullptr;
    ImageInstance* document_ = nullptr;
};

TEST_F(ViewListXTest, NewViewsComeFirstAndClosingTheirWindowsClosesThemUntilTheDocumentGoes)
{
    KtObject* first = KtWordObject(DoMethod(ImageObject(document_), Kt_NewView));
    ASSERT_NE(first, nullptr);
    KtObject* second = KtWordObject(DoMethod(ImageObject(document_), Kt_NewView));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Views(), (std::vector<KtObject*>{second, first}));
    HostWindow* firstWindow = WindowOf(first);
    HostWindow* secondWindow = WindowOf(second);
    ASSERT_NE(firstWindow, nullptr);
    ASSERT_NE(secondWindow, nullptr);
    Settle(firstWindow);
    Settle(secondWindow);
    // The current view follows the window activated last; on a busy machine
    // the first window's own activation may come after the second's, so the
    // second is clicked, as a person would to work in it.
    ClickOn(secondWindow, second);
    EXPECT_TRUE(WaitUntil([&] { return CurrentView() == second; }));

    RequesterRecorder requesters(1);
    SendClose(secondWindow);
    ASSERT_TRUE(WaitUntil([&] { return !IsLiveObject(second); }));
    EXPECT_TRUE(DocumentLives());
    EXPECT_EQ(Views(), std::vector<KtObject*>{first});
    EXPECT_EQ(CurrentView(), first);

    SendClose(firstWindow);
    EXPECT_TRUE(WaitUntil([&] { return !IsLiveObject(first) && !DocumentLives(); }));
    EXPECT_EQ(requesters.count(), 0u) << "nobody asked for the question";
    document_ = nullptr;
}

TEST_F(ViewListXTest, AskedBeforeTheLastViewGoesAndCancellingKeepsItFirst)
{
    base_->areYouSure.store(1);
    KtObject* view = KtWordObject(DoMethod(ImageObject(document_), Kt_NewView));
    ASSERT_NE(view, nullptr);
    HostWindow* window = WindowOf(view);
    ASSERT_NE(window, nullptr);
    Settle(window);
    {
        RequesterRecorder cancelled(0);
        SendClose(window);
        ASSERT_TRUE(WaitUntil([&] { return cancelled.count() == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(cancelled.shown()[0].title, "Lumivar");
        EXPECT_EQ(cancelled.shown()[0].text, CatalogueString(catalogue::kCloseLastView));
    }
    EXPECT_TRUE(IsLiveObject(view));
    EXPECT_TRUE(DocumentLives());
    EXPECT_EQ(Views(), std::vector<KtObject*>{view});
    EXPECT_TRUE(IsOpen(ImageViewFromObject(view)->window));

    RequesterRecorder confirmed(1);
    SendClose(window);
    EXPECT_TRUE(WaitUntil([&] { return !IsLiveObject(view) && !DocumentLives(); }));
    EXPECT_EQ(confirmed.count(), 1u);
    document_ = nullptr;
}

TEST_F(ViewListXTest, ADisposedDocumentTakesItsOpenViewsWithIt)
{
    KtObject* first = KtWordObject(DoMethod(ImageObject(document_), Kt_NewView));
    KtObject* second = KtWordObject(DoMethod(ImageObject(document_), Kt_NewView));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(WindowOf(first), nullptr);
    ASSERT_NE(WindowOf(second), nullptr);
    DisposeObject(ImageObject(document_));
    document_ = nullptr;
    EXPECT_FALSE(IsLiveObject(first));
    EXPECT_FALSE(IsLiveObject(second));
}

// Activating a view makes its document the active one, which takes the
// image list's semaphore; another task that holds the list may then want
// the document exclusively (the list's lock comes first). The view must not
// hold the document while it waits for the list, or neither ever goes on.
TEST_F(ViewListXTest, AnActivatedViewNeverWaitsForTheImageListWhileHoldingItsDocument)
{
    KtObject* view = KtWordObject(DoMethod(ImageObject(document_), Kt_NewView));
    ASSERT_NE(view, nullptr);
    HostWindow* window = WindowOf(view);
    ASSERT_NE(window, nullptr);
    Settle(window);
    DoMethod(base_->globalImage, Kt_SetActiveImage, 0);

    std::atomic<bool> listHeld{false}, written{false}, activated{false};
    TestTask lister([&] {
        ObtainSemaphore(&base_->imageListSemaphore);
        listHeld.store(true);
        // Long enough for the activation to have begun waiting for the list.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (LockImage(document_, ImageLockWrite)) {
            written.store(true);
            UnlockImage(document_, ImageLockWrite);
        }
        ReleaseSemaphore(&base_->imageListSemaphore);
    }, "lister");
    ASSERT_TRUE(lister.started());
    while (!listHeld.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TestTask input([&] {
        KtEvent event{};
        event.Class = IDCMP_ACTIVEWINDOW;
        DoMethod(view, Kt_HandleIDCMP, &event);
        activated.store(true);
    }, "input");
    ASSERT_TRUE(input.started());
    if (!lister.join(std::chrono::seconds(30)) || !input.join(std::chrono::seconds(30))) {
        // Two tasks waiting for each other never end: nothing can be torn
        // down behind them.
        std::fprintf(stderr, "deadlock: the view held its document while it waited for the image list\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    EXPECT_TRUE(written.load());
    EXPECT_TRUE(activated.load());
    EXPECT_EQ(base_->activeImage, document_);
    EXPECT_EQ(CurrentView(), view);
}

// A view that goes leaves the document's view list while other tasks walk
// it and draw the current view: views are opened and disposed on one task
// while another refreshes every view and the current one in a loop. Under
// ThreadSanitizer the list's links and the current view are written and
// read under the document's lock only.
TEST_F(ViewListXTest, ViewsComeAndGoWhileAnotherTaskRefreshesTheDocument)
{
    KtObject* kept = KtWordObject(DoMethod(ImageObject(document_), Kt_NewView));
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(WindowOf(kept), nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> refreshes{0};
    TestTask refresher([&] {
        while (!stop.load()) {
            RefreshImageViews(document_);
            RefreshImageRect(document_, 0, 0, 39, 29);
            refreshes.fetch_add(1);
        }
    }, "refresher");
    ASSERT_TRUE(refresher.started());
    int opened = 0;
    TestTask viewer([&] {
        for (int i = 0; i < 12; ++i) {
            KtObject* view = KtWordObject(DoMethod(ImageObject(document_), Kt_NewView));
            if (!view)
                continue;
            ++opened;
            // Drawn a moment, then gone straight from the list it heads.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            DisposeObject(view);
        }
    }, "viewer");
    ASSERT_TRUE(viewer.started());
    const bool ended = viewer.join(std::chrono::seconds(120));
    stop.store(true);
    if (!ended || !refresher.join(std::chrono::seconds(30))) {
        std::fprintf(stderr, "deadlock: a view going and a refresh of its document waited for each other\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    EXPECT_EQ(opened, 12);
    EXPECT_GT(refreshes.load(), 0);
    EXPECT_EQ(Views(), std::vector<KtObject*>{kept});
    EXPECT_TRUE(DocumentLives());
}

} // namespace
