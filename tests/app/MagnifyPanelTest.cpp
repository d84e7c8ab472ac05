// The magnify panel without a display: the field's clamp, what the field,
// the buttons and the zoom menu send to the active document's view (a
// stand-in that records it), the field following the view, and the panel
// doing nothing without a document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/panels/MagnifyPlugin.h"
#include "app/panels/RootPlugin.h"
#include "image/HubMethods.h"
#include "image/ImageView.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/StringEdit.h"
#include "tests/app/PanelLibraryFixture.h"
#include "tests/support/ObjectTree.h"
#include "tests/support/RequesterRecorder.h"

namespace {

// MagnifyFieldZoom is called here with no panel or library: it takes the number entered and the
// zoom shown now, and returns the zoom to send. A result of 0 means that nothing is sent, so 0 can
// never be a zoom.
TEST(MagnifyField, EntriesAreReadUnsignedAndKeptToTheRange)
{
    // The range is 1 to 10000. uint32_t(-20000) is 4294947296, so a negative entry meets the upper
    // limit and not the lower one.
    const struct {
        uint32_t entry, current, sent;
    } cases[] = {
        {20000, 100, 10000},
        {uint32_t(-1), 100, 10000},   // a negative entry is a very large one
        {uint32_t(-20000), 100, 10000},
        {10000, 100, 10000},
        {10001, 100, 10000},
        {1, 100, 1},
        {250, 100, 250},
        {0, 100, 0},                  // nothing
        {100, 100, 0},                // the zoom shown now: nothing
        {20000, 10000, 10000},        // the entry, not its clamp, is compared
        {800, 10000, 800},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MagnifyFieldZoom(c.entry, c.current), c.sent) << c.entry << " at " << c.current;
}

// A view that records what it is sent and shows the zoom last set.
struct ViewCall {
    uint32_t method;
    uint32_t zoom;
};
// The header must stay the first member, as the dispatcher and the fixture cast a KtObject pointer
// straight to this struct. The list of calls is held by pointer and belongs to the fixture, so
// FreeInstance has no C++ member to destroy.
struct RecordingView {
    KtObject header;
    uint32_t zoom;
    std::vector<ViewCall>* calls;
};
KtClass recordingViewClass;

// The super part is a separate Root object kept in obj->super, and the dispatcher passes on to it
// what it does not handle itself. If the instance can't be made, null is returned and no Root
// object is created.
KtObject* ConstructRecordingView(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (obj)
        obj->super = NewObject("Root", TAG_DONE);
    return obj;
}
KtWord DestructRecordingView(KtObject* obj)
{
    // The super object goes first, because its pointer is stored in the instance that the next
    // line frees.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}
KtWord DispatchRecordingView(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    auto* view = reinterpret_cast<RecordingView*>(obj);
    switch (methodID) {
    case Kt_GetViewZoom:
        return view->zoom;
    case Kt_SetViewZoom:
        // The zoom is stored just as it arrives, with no clamp, so a number out of range sent by
        // the panel would show up in the test. It falls through to be recorded like the other
        // commands.
        view->zoom = uint32_t(args[0]);
        [[fallthrough]];
    case Kt_ZoomViewIn:
    case Kt_ZoomViewOut:
    case Kt_FitViewToScreen:
        // Stepping and fitting are recorded with zoom 0 and leave the view's own zoom alone; a
        // test that wants another zoom there has to set it.
        view->calls->push_back({methodID, methodID == Kt_SetViewZoom ? uint32_t(args[0]) : 0});
        return 1;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

class MagnifyPanel : public PanelLibraryTest {
protected:
    void SetUp() override
    {
        PanelLibraryTest::SetUp();
        // A fatal assertion inside the base SetUp would return from that function only, so base_
        // is tested here before it is used.
        ASSERT_NE(base_, nullptr);
        KtClassSpec spec{};
        spec.name = "RecordingView";
        spec.idText = "RecordingView 1.0";
        spec.superName = "Root";
        spec.construct = ConstructRecordingView;
        spec.destruct = DestructRecordingView;
        spec.dispatch = DispatchRecordingView;
        spec.instanceSize = sizeof(RecordingView);
        // The class has to be registered before OpenDocument asks for a RecordingView by name.
        ASSERT_TRUE(InitClass(&recordingViewClass, spec));
        panel_ = NewObject("MagnifyPlugin", TAG_DONE);
        ASSERT_NE(panel_, nullptr);
        parts_ = GetMagnifyPluginParts(panel_);
        ASSERT_NE(parts_.field, nullptr);
    }
    void TearDown() override
    {
        // The order matters: the panel goes while the view and the library still exist, then the
        // documents let go of the view, and only then is the view disposed. The class is freed
        // last, when its instance is gone.
        DisposeObject(panel_);
        for (ImageInstance* document : documents_)
            document->currentView = nullptr;
        DisposeObject(view_);
        PanelLibraryTest::TearDown();
        FreeClass(&recordingViewClass);
    }

    // An active document whose view is the recorder, shown at `zoom`.
    void OpenDocument(uint32_t zoom)
    {
        ImageInstance* document = ListedDocument();
        ASSERT_NE(document, nullptr);
        view_ = NewObject("RecordingView", TAG_DONE);
        ASSERT_NE(view_, nullptr);
        auto* view = reinterpret_cast<RecordingView*>(view_);
        view->zoom = zoom;
        view->calls = &calls_;
        // The view is complete, with its zoom and its call list, and attached before the document
        // is made active. The panel reads the zoom on that announcement, and a call sent to the
        // view before its list is set would write through an unset pointer.
        document->currentView = view_;
        DoMethod(base_->globalImage, Kt_SetActiveImage, document);
    }
    // Reads through view_, so it needs an earlier OpenDocument.
    uint32_t ViewZoom() const { return reinterpret_cast<RecordingView*>(view_)->zoom; }
    KtWord FieldNumber() const { return DoMethod(parts_.field, Kt_GetNumber); }
    void Choose(KtObject* item) { FireNotify(parts_.popUp, Kt_PopUpChosen, item); }

    KtObject* panel_ = nullptr;
    KtObject* view_ = nullptr;
    MagnifyPluginParts parts_{};
    // The view writes here through its pointer. TearDown disposes the view before the fixture's
    // members are destroyed, so the list outlives it.
    std::vector<ViewCall> calls_;
};

TEST_F(MagnifyPanel, TheFieldSendsItsClampedNumberAndIgnoresZeroAndTheCurrentZoom)
{
    RequesterRecorder::resetInternalErrors();
    OpenDocument(100);
    EXPECT_EQ(FieldNumber(), 100u) << "the field shows the active view's zoom";
    // The steps build on each other, since each starts from the zoom the last one left. After
    // 20000 the view is at 10000, so typing 10000 sends nothing; after 250 the entry -1 differs
    // again and sends 10000.
    const struct {
        int32_t typed;
        bool sent;
        uint32_t zoom;
    } steps[] = {
        {20000, true, 10000}, {0, false, 10000}, {10000, false, 10000}, {250, true, 250},
        {-1, true, 10000},    {1, true, 1},      {0, false, 1},
    };
    for (const auto& step : steps) {
        calls_.clear();
        DoMethod(parts_.field, Kt_SetNumber, step.typed);
        // Fatal, because the next check reads calls_[0].
        ASSERT_EQ(calls_.size(), step.sent ? 1u : 0u) << step.typed;
        if (step.sent) {
            EXPECT_EQ(calls_[0].zoom, step.zoom) << step.typed;
        }
        EXPECT_EQ(ViewZoom(), step.zoom) << step.typed;
    }
    EXPECT_TRUE(RequesterRecorder::internalErrors().empty());
}

TEST_F(MagnifyPanel, TheFieldFollowsTheViewsZoomAndTheActiveDocument)
{
    OpenDocument(100);
    // The zoom is written into the struct directly, so no call is recorded and the announcement
    // alone has to move the field.
    reinterpret_cast<RecordingView*>(view_)->zoom = 350;
    calls_.clear();
    FireNotify(base_->globalImage, Kt_SetViewZoom, 350);
    EXPECT_EQ(FieldNumber(), 350u);
    EXPECT_TRUE(calls_.empty()) << "showing the view's zoom sends it nothing";
    reinterpret_cast<RecordingView*>(view_)->zoom = 75;
    // This announcement carries the document and no zoom, so the field can reach 75 only by asking
    // the document's view.
    FireNotify(base_->globalImage, Kt_SetActiveImage, documents_[0]);
    EXPECT_EQ(FieldNumber(), 75u);
}

TEST_F(MagnifyPanel, ButtonsStepAndTheMenuSetsTheFieldOrFits)
{
    OpenDocument(100);
    FireNotify(parts_.zoomIn, Kt_Pressed, 1);
    FireNotify(parts_.zoomOut, Kt_Pressed, 1);
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[0].method, Kt_ZoomViewIn);
    EXPECT_EQ(calls_[1].method, Kt_ZoomViewOut);

    // The menu, in its order: 100 %, fit, a separator, then 800 down to 10.
    DoMethod(parts_.popUp, Kt_SetPopObject, 1);
    // The items are collected while the pop-up has its menu, but they are used after the menu is
    // put away again, so they must stay alive until the panel is disposed.
    const std::vector<KtObject*> items = Members(parts_.popUp);
    DoMethod(parts_.popUp, Kt_SetPopObject, 0);
    std::vector<std::string> texts;
    std::vector<KtWord> data;
    for (KtObject* item : items) {
        const char* text = KtWordPointer<const char>(DoMethod(item, Kt_GetMenuItemText));
        // The separator is known by its class, and a null text also becomes a dash, since a
        // std::string can't be built from null.
        texts.emplace_back(item->cls == FindClass("MenuItem") && text ? text : "-");
        data.push_back(DoMethod(item, Kt_GetUserData));
    }
    const std::vector<std::string> expectedTexts = {
        "100%", CatalogueString(catalogue::kFitToScreen), "-", "800%", "400%", "200%", "100%", "75%", "50%",
        "25%", "10%"};
    // Fit and the separator both carry 0, so the number alone does not tell them apart; 100
    // appears twice, for the first entry and for its place in the list.
    const std::vector<KtWord> expectedData = {100, 0, 0, 800, 400, 200, 100, 75, 50, 25, 10};
    EXPECT_EQ(texts, expectedTexts);
    EXPECT_EQ(data, expectedData);
    ASSERT_EQ(items.size(), expectedTexts.size());

    calls_.clear();
    Choose(items[4]);   // 400 %
    // The choice goes through the field, which then sends the zoom itself: one call, not one from
    // the menu and another from the field.
    EXPECT_EQ(FieldNumber(), 400u);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].zoom, 400u);
    calls_.clear();
    Choose(items[1]);   // fit
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].method, Kt_FitViewToScreen);
    calls_.clear();
    Choose(items[2]);   // the separator is no choice
    EXPECT_TRUE(calls_.empty());
}

TEST_F(MagnifyPanel, WithoutADocumentNothingIsSentAndTheFieldKeepsItsNumber)
{
    RequesterRecorder::resetInternalErrors();
    // The field keeps the raw 20000, as the clamp applies to what is sent and not to what is
    // shown. The announcement of 300 below leaves it alone too, because there is no view to read.
    DoMethod(parts_.field, Kt_SetNumber, 20000);
    FireNotify(parts_.zoomIn, Kt_Pressed, 1);
    FireNotify(base_->globalImage, Kt_SetViewZoom, 300);
    EXPECT_EQ(FieldNumber(), 20000u);
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(RequesterRecorder::internalErrors().empty());
}

TEST_F(MagnifyPanel, InARowTheTitleBarIsHiddenOnceAndAColumnShowsItAgain)
{
    RootPluginParts plugin{};
    ASSERT_TRUE(GetRootPluginParts(panel_, &plugin));
    EXPECT_EQ(DoMethod(panel_, Kt_SaveContents, 0), 1u);
    KtObject* row = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE);
    KtObject* column = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE);
    ASSERT_TRUE(DoMethod(row, Kt_AddTail, panel_));
    // Sized twice in the row, the panel must still report exactly 1, and a single sizing in the
    // column must bring that back to 0.
    DoMethod(panel_, Kt_AskMinMax);
    DoMethod(panel_, Kt_AskMinMax);
    EXPECT_EQ(DoMethod(plugin.titleBar, Kt_IsHidden), 1u) << "hidden once however often it is sized";
    DoMethod(row, Kt_Remove, panel_);
    ASSERT_TRUE(DoMethod(column, Kt_AddTail, panel_));
    DoMethod(panel_, Kt_AskMinMax);
    EXPECT_EQ(DoMethod(plugin.titleBar, Kt_IsHidden), 0u);
    EXPECT_EQ(DoMethod(parts_.zoomRow, Kt_IsHidden), 0u) << "a column always shows the field";
    // The panel is taken out of each group before the groups are disposed, because TearDown
    // disposes it by itself.
    DoMethod(column, Kt_Remove, panel_);
    DisposeObject(row);
    DisposeObject(column);
}

}  // namespace
