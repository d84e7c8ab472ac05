/*
 * Tests adding actions to an image's history, freeing undo data that exceeds a budget, and
 * replaying a layer from its history. The actions are small fakes registered under class words the
 * history looks at; Make fills in their fields, and DispatchFake answers the history's calls from
 * them. A replayed action appends its name to a log, so the order of a replay can be compared as a
 * list of strings. SetUp must register the classes and connect the log before a test makes an
 * action.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageTestBase.h"
#include "image/ActionProtocol.h"
#include "image/History.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"
#include "kt/widgets/ListTree.h"

namespace {

// Stand-in actions: a class word of the family the history looks at, a
// settable undo-data size, and a log of Do calls by name.
std::vector<std::string>* doLog = nullptr;

// The header has to stay the first member: the code casts between KtObject and FakeAction
// pointers, so both must share one address.
struct FakeAction {
    KtObject header;
    const char* name;
    ImageInstance* layer;
    ImageInstance* image;
    uint32_t flags;
    int32_t qualifier;
    KtWord undoData;
    int32_t freed;
    ImageInstance* kept;
};

KtWord DispatchFake(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    auto* a = reinterpret_cast<FakeAction*>(obj);
    switch (methodID) {
    case Kt_DoAction:
        // The log is reached through a global because a dispatch function has no access to the
        // fixture; while the pointer is null, Do calls go unrecorded.
        if (doLog)
            doLog->push_back(a->name);
        return 1;
    case Kt_SetActionLayer:
        a->layer = KtWordPointer<ImageInstance>(args[0]);
        return args[0];
    case Kt_GetActionLayer:
        return KtWord(a->layer);
    case Kt_SetActionImage:
        a->image = KtWordPointer<ImageInstance>(args[0]);
        return args[0];
    case Kt_GetActionFlags:
        return a->flags;
    case Kt_GetActionQualifier:
        // The step through intptr_t keeps the sign of a negative qualifier when it is widened.
        return KtWord(intptr_t(a->qualifier));
    case Kt_GetActionBaseSize:
        return 44;
    case Kt_GetActionSize:
        // Size less base size is the undo data, the part charged to the budget.
        return 44 + a->undoData;
    case Kt_GetActionKeptCoverage:
        return KtWord(a->kept);
    case Kt_FreeUndoData: {
        const KtWord data = a->undoData;
        a->undoData = 0;
        // Counted even when nothing is left to free, so a table that expects 1 also catches a
        // second call for the same action.
        a->freed++;
        return data;
    }
    default:
        return 0;
    }
}

KtObject* ConstructFake(KtClass* cls, KtWord)
{
    return NewInstance(cls);
}

KtWord DestructFake(KtObject* obj)
{
    FreeInstance(obj);
    return 1;
}

KtClass strokeClass, collapseClass, settingsClass, colourClass;

void RegisterFakes()
{
    struct Spec {
        KtClass* cls;
        const char* name;
        uint32_t word;
    };
    for (const Spec& s : {Spec{&strokeClass, "FakeStrokeAction", RootActionClassWord},
                          Spec{&collapseClass, "FakeCollapseAction", CollapseActionClassWord},
                          Spec{&settingsClass, "FakeMediaSettingsAction", MediaSettingsActionClassWord},
                          Spec{&colourClass, "FakeColourAction", ColourActionClassWord}}) {
        // The class records outlive a single test and SetUp runs before each one, so a class
        // already registered is left alone.
        if (s.cls->registered)
            continue;
        KtClassSpec spec{};
        spec.name = s.name;
        spec.idText = s.name;
        spec.classWord = s.word;
        spec.construct = ConstructFake;
        spec.destruct = DestructFake;
        spec.dispatch = DispatchFake;
        // NewInstance has to reserve room for the whole fake, as Make writes fields beyond the
        // header.
        spec.instanceSize = sizeof(FakeAction);
        spec.classNumber = 0x1389;
        InitClass(s.cls, spec);
    }
}

class HistoryTest : public ImageEngineTest {
  protected:
    void SetUp() override
    {
        ImageEngineTest::SetUp();
        RegisterFakes();
        // This is the first factor of UndoBudget: a 100 x 100 image at 24 bits gets 3 x 100 x 100
        // x 24 / 8 = 90,000 bytes, three full pictures.
        base->maxUndoRedoSize.store(3);
        doLog = &log;
    }
    void TearDown() override
    {
        // The log belongs to the fixture, so the global must not point at it after the test.
        doLog = nullptr;
        ImageEngineTest::TearDown();
        for (ImageInstance* image : bare)
            DisposeObject(ImageObject(image));
    }

    FakeAction* Make(const char* cls, const char* name, ImageInstance* layer, KtWord undoData = 0,
                     uint32_t flags = ActionLine, int32_t qualifier = 1)
    {
        // The fields freed, kept and image are not set here and keep what NewInstance left; the
        // budget table relies on freed starting at 0.
        auto* a = reinterpret_cast<FakeAction*>(NewObject(cls, TAG_DONE));
        a->name = name;
        a->layer = layer;
        a->undoData = undoData;
        a->flags = flags;
        a->qualifier = qualifier;
        return a;
    }
    KtObject* Obj(FakeAction* a) { return &a->header; }

    // A document of that size with no planes: the budget reads only the size.
    ImageInstance* SizedImage(int32_t w, int32_t h, int32_t depth)
    {
        ImageInstance* image = NewImage(ImageKindDocument);
        DoMethod(ImageObject(image), Kt_SetImageWidth, w);
        DoMethod(ImageObject(image), Kt_SetImageHeight, h);
        DoMethod(ImageObject(image), Kt_SetImageDepth, depth);
        bare.push_back(image);
        return image;
    }

    std::vector<std::string> log;
    std::vector<ImageInstance*> bare;
};

TEST_F(HistoryTest, BudgetArithmetic)
{
    EXPECT_EQ(UndoBudget(3, 100, 100, 24), 90000u);
    EXPECT_EQ(UndoBudget(3, 8000, 8000, 24), 576000000u);   // the product alone exceeds 32 bits
    // Starting with uint64_t(3) makes the whole product 64-bit: it comes to 2,415,845,376, past
    // the largest 32-bit int.
    EXPECT_EQ(UndoBudget(3, 32767, 8192, 24), uint64_t(3) * 32767 * 8192 * 3);
    EXPECT_EQ(UndoBudget(3, 0, 100, 24), 0u);
}

TEST_F(HistoryTest, BudgetTable)
{
    struct Case {
        const char* name;
        int32_t width, height;
        std::vector<KtWord> sizes;          // undo data, oldest first
        std::vector<int32_t> freed;         // per action, oldest first
    };
    // Meeting the budget exactly is allowed: three times 30,000 fills 90,000 and frees nothing,
    // which also shows that the 44 bytes of base size are not charged. The fourth makes 120,000,
    // so the oldest goes. Three times 40,000 loses one and stays at 80,000.
    const Case cases[] = {
        {"three fit, the fourth frees the oldest", 100, 100, {30000, 30000, 30000, 30000}, {1, 0, 0, 0}},
        {"three of 40,000 in 90,000", 100, 100, {40000, 40000, 40000}, {1, 0, 0}},
        {"larger than the budget: freed at once", 100, 100, {100000}, {1}},
        {"actions without undo data cost nothing", 100, 100, {0, 0, 90000}, {0, 0, 0}},
        // 3 x 8000 x 8000 x 24 / 8 = 576,000,000; wrapped in 32 bits it would
        // be 39,129,088 and free the newest at once.
        {"8000 x 8000 does not wrap", 8000, 8000, {500000000}, {0}},
        {"8000 x 8000, the second frees the first", 8000, 8000, {500000000, 500000000}, {1, 0}},
    };
    for (const Case& c : cases) {
        ImageInstance* image = SizedImage(c.width, c.height, 24);
        std::vector<FakeAction*> actions;
        for (KtWord size : c.sizes) {
            actions.push_back(Make("FakeStrokeAction", "a", nullptr, size));
            ASSERT_EQ(AddImageAction(image, Obj(actions.back())), 1) << c.name;
        }
        for (size_t i = 0; i < actions.size(); i++)
            EXPECT_EQ(actions[i]->freed, c.freed[i]) << c.name << " action " << i;
        EXPECT_EQ(image->undoBudget, UndoBudget(3, c.width, c.height, 24)) << c.name;
        // Even an action that lost its undo data at once remains in the list as the newest entry.
        EXPECT_EQ(DoMethod(GetImageHistory(image), Kt_GetFirstGroupObject), KtWord(actions.back())) << c.name;
    }
}

TEST_F(HistoryTest, RefusedLockLeavesTheActionWithTheCaller)
{
    FakeAction* a = Make("FakeStrokeAction", "a", nullptr);
    EXPECT_EQ(AddImageAction(nullptr, Obj(a)), 0);
    EXPECT_EQ(AttachActionToImage(nullptr, Obj(a)), 0);
    // Both calls answered 0 and kept nothing, so the action is still the test's to dispose of.
    DisposeObject(Obj(a));
}

TEST_F(HistoryTest, ReplayTable)
{
    ImageInstance* document = NewDocument(8, 8);
    ImageInstance* layer = NewPaintLayer(document, 0, 0, 0);
    ImageInstance* other = NewPaintLayer(document, 0, 0, 0);
    ASSERT_TRUE(layer && other);
    struct Entry {
        const char* cls;
        const char* name;
        bool onOther;
        uint32_t flags;
        int32_t qualifier;
    };
    struct Case {
        const char* title;
        std::vector<Entry> entries;          // oldest first
        std::vector<std::string> expected;   // Do calls of a replay of `layer`
    };
    const char* S = "FakeStrokeAction";
    const char* C = "FakeCollapseAction";
    const char* M = "FakeMediaSettingsAction";
    // A replay starts after the layer's newest barrier and works towards the newest action,
    // passing over other layers' actions except settings steps. In the last case m0 is older than
    // the barrier but still runs first, because b depends on the settings in force there and on
    // the change made by m1, while a stays behind the barrier.
    const Case cases[] = {
        {"no barrier: from the oldest", {{S, "a", false, 4, 1}, {S, "b", false, 4, 1}}, {"a", "b"}},
        {"only this layer's actions", {{S, "a", false, 4, 1}, {S, "x", true, 4, 1}, {S, "b", false, 4, 1}}, {"a", "b"}},
        {"a barrier that is newest leaves nothing", {{S, "a", false, 4, 1}, {S, "bar", false, ActionBarrier, 1}}, {}},
        {"collapse with qualifier 2 is skipped, not a barrier",
         {{S, "a", false, 4, 1}, {C, "c2", false, ActionPlain, 2}, {S, "b", false, 4, 1}}, {"a", "b"}},
        {"collapse with qualifier 1 is a barrier",
         {{S, "a", false, 4, 1}, {C, "c1", false, ActionPlain, 1}, {S, "b", false, 4, 1}}, {"b"}},
        // Brush settings steps of any layer: with none older than the start
        // the newest goes first, then each again in order.
        {"settings steps without a barrier",
         {{M, "m1", true, ActionSettingsStep, 1}, {S, "a", false, 4, 1}, {M, "m2", true, ActionSettingsStep, 1},
          {S, "b", false, 4, 1}},
         {"m2", "m1", "a", "m2", "b"}},
        {"the settings in force at the barrier come first",
         {{M, "m0", true, ActionSettingsStep, 1}, {S, "a", false, 4, 1}, {S, "bar", false, ActionBarrier, 1},
          {M, "m1", true, ActionSettingsStep, 1}, {S, "b", false, 4, 1}},
         {"m0", "m1", "b"}},
    };
    for (const Case& c : cases) {
        // Each case starts with an empty history. The pointer has to be cleared as well, or the
        // next use would reach the disposed list.
        DisposeObject(document->history);
        document->history = nullptr;
        for (const Entry& e : c.entries) {
            FakeAction* a = Make(e.cls, e.name, e.onOther ? other : layer, 0, e.flags, e.qualifier);
            ASSERT_EQ(AddImageAction(document, Obj(a)), 1);
        }
        log.clear();
        // The answer is 1 even when no action is left to run, as in the case where the barrier is
        // newest.
        EXPECT_EQ(ReplayImage(layer), 1u) << c.title;
        EXPECT_EQ(log, c.expected) << c.title;
    }
    EXPECT_EQ(document->notifySuspend.load(), 0);
    // Seven replays leave 1 here, so this works as a flag and not as a count. The 0 above shows
    // that no suspension was left open.
    EXPECT_EQ(document->viewRefresh.load(), 1);
}

TEST_F(HistoryTest, ReplayClearsTheLayerOrRestoresDirectPaint)
{
    ImageInstance* document = NewDocument(4, 4);
    ImageInstance* layer = NewPaintLayer(document, 0, 0, 0);
    layer->workGrey[1][1] = 200;
    ExtendRowExtents(layer, 0, 1, 3, 1);
    // With no actions in the history, a replay comes down to its clearing step: coverage and
    // extents both return to empty.
    ReplayImage(layer);
    EXPECT_EQ(layer->workGrey[1][1], 0);
    EXPECT_TRUE(RowExtentEmpty(layer, 1));

    // Smeared straight into the working planes: the committed picture comes
    // back and the count is cleared; the layer is left alone.
    FillCommitted(document, [](int32_t, int32_t, int32_t) { return 40; });
    FillWorking(document, 99);
    layer->workGrey[2][2] = 7;
    // A count of 3 has to drop to 0 in one replay, not by one.
    document->directPaint.store(3);
    ReplayImage(layer);
    EXPECT_EQ(document->directPaint.load(), 0);
    EXPECT_EQ(layer->workGrey[2][2], 7);
    EXPECT_EQ(document->workR[0][0], 40);
}

TEST_F(HistoryTest, ReplayStartsFromTheCoverageABarrierKept)
{
    ImageInstance* document = NewDocument(4, 4);
    ImageInstance* layer = NewPaintLayer(document, 0, 0, 0);
    ImageInstance* kept = NewImage(ImageKindPaintLayer);
    ASSERT_TRUE(InitImageBuffers(kept, 4, 4, 8, 0));
    kept->workGrey[2][1] = 77;
    FakeAction* barrier = Make("FakeStrokeAction", "bar", layer, 0, ActionBarrier);
    barrier->kept = kept;
    ASSERT_EQ(AddImageAction(document, Obj(barrier)), 1);
    layer->workGrey[0][0] = 5;
    ReplayImage(layer);
    EXPECT_EQ(layer->workGrey[2][1], 77);
    // The kept copy replaces the layer's coverage and is not merged into it, so the 5 disappears.
    EXPECT_EQ(layer->workGrey[0][0], 0);
    // The extent must take in the restored byte, since a render skips rows whose extent is empty.
    EXPECT_FALSE(RowExtentEmpty(layer, 2));
    // A copy of another size is not used.
    ImageInstance* wrong = NewImage(ImageKindPaintLayer);
    // A 3 x 4 copy does not match the 4 x 4 layer, so the replay falls back to a cleared layer and
    // the 77 restored before goes too.
    ASSERT_TRUE(InitImageBuffers(wrong, 3, 4, 8, 0));
    barrier->kept = wrong;
    ReplayImage(layer);
    EXPECT_EQ(layer->workGrey[2][1], 0);
    // The fake action does not own its kept image: DestructFake frees the action alone.
    DisposeObject(ImageObject(kept));
    DisposeObject(ImageObject(wrong));
}

TEST_F(HistoryTest, SettingsStepsKeepTheSelectedAction)
{
    ImageInstance* document = NewDocument(4, 4);
    ImageInstance* layer = NewPaintLayer(document, 0, 0, 0);
    FakeAction* selected = Make("FakeStrokeAction", "s", layer);
    ASSERT_EQ(AddImageAction(document, Obj(selected)), 1);
    layer->selectedAction = Obj(selected);
    // Made without a layer, so the history has to supply one when the action is added.
    FakeAction* colour = Make("FakeColourAction", "c", nullptr, 0, ActionSettingsStep);
    ASSERT_EQ(AddImageAction(document, Obj(colour)), 1);
    EXPECT_EQ(colour->layer, layer);   // took the current layer
    EXPECT_EQ(layer->selectedAction, Obj(selected));
}

} // namespace
