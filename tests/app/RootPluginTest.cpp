// The panel base without a window: titles and tabs, the title bar hidden
// for panels shown inside others, collapse and expand that take the
// contents out and back, the drop rules, and a panel writing no contents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/panels/RootPlugin.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Root.h"
#include "image/ImageLibBase.h"
#include "kt/widgets/Group.h"

namespace {

// Gives each test one fresh panel that stands in no container. A test that disposes the panel,
// directly or through its holder, must set panel_ to null, or TearDown would dispose it a second
// time.
class RootPluginTest : public testing::Test {
protected:
    void SetUp() override
    {
        OpenKtLibrary();
        ASSERT_EQ(InitRootPluginClass(), 1u);
        panel_ = NewObject("RootPlugin", TAG_DONE);
        ASSERT_NE(panel_, nullptr);
        // A snapshot from the start. It serves for the parts that stay in place, such as the title
        // bar and the content group; collapsed and contentObject change, so tests read those
        // through Parts().
        ASSERT_TRUE(GetRootPluginParts(panel_, &parts_));
    }
    void TearDown() override
    {
        // The panel goes before its class, and the class before the library that it is registered
        // in.
        DisposeObject(panel_);
        FreeRootPluginClass();
        CloseKtLibrary();
    }
    RootPluginParts Parts()
    {
        RootPluginParts parts{};
        EXPECT_TRUE(GetRootPluginParts(panel_, &parts));
        return parts;
    }
    KtWord Members(KtObject* group) { return DoMethod(group, Kt_CountMembers); }

    KtObject* panel_ = nullptr;
    RootPluginParts parts_{};
};

TEST_F(RootPluginTest, TitleReachesTheTitleBarAndTabTextStartsEmpty)
{
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(panel_, Kt_GetPluginTitle)), "");
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(panel_, Kt_GetPluginTabText)), "");
    EXPECT_EQ(DoMethod(panel_, Kt_GetPluginTabIcon), 0u);
    const char* title = "Brushes";
    // The setter answers with the very pointer it was given, while the getter below is compared by
    // its text.
    EXPECT_EQ(DoMethod(panel_, Kt_SetPluginTitle, title), ToKtWord(title));
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(panel_, Kt_GetPluginTitle)), "Brushes");
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(parts_.titleText, Kt_GetLabel)), "Brushes");
    DoMethod(panel_, Kt_SetPluginTabText, "Br");
    DoMethod(panel_, Kt_SetPluginTabIcon, "Data/Images/Tabs/Media");
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(panel_, Kt_GetPluginTabText)), "Br");
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(panel_, Kt_GetPluginTabIcon)), "Data/Images/Tabs/Media");
    EXPECT_EQ(DoMethod(panel_, Kt_PluginNothing), 0u);
}

TEST_F(RootPluginTest, HidingTheContentsHidesOnlyTheTitleBar)
{
    // Only the title bar is hidden, despite the method's name, so the contents stay visible while
    // the panel is shown inside another.
    DoMethod(panel_, Kt_HidePluginContents);
    EXPECT_NE(DoMethod(parts_.titleBar, Kt_IsHidden), 0u);
    EXPECT_EQ(DoMethod(parts_.contentGroup, Kt_IsHidden), 0u);
    DoMethod(panel_, Kt_ShowPluginContents);
    EXPECT_EQ(DoMethod(parts_.titleBar, Kt_IsHidden), 0u);
}

TEST_F(RootPluginTest, CollapseAndExpandAreIdempotent)
{
    KtObject* contents = NewObject("Group", TAG_DONE);
    ASSERT_NE(DoMethod(panel_, Kt_AddTail, contents), 0u);
    EXPECT_EQ(Parts().contentObject, contents);
    EXPECT_EQ(Members(parts_.contentGroup), 1u);

    DoMethod(panel_, Kt_ExpandPlugin);   // already expanded: nothing
    EXPECT_EQ(Members(parts_.contentGroup), 1u);
    // The second pass repeats the call on a panel already in that state and must change nothing.
    // Collapsing takes the contents out of the group, so they have no parent, but the panel still
    // remembers them for the way back.
    for (int twice = 0; twice < 2; twice++) {
        DoMethod(panel_, Kt_CollapsePlugin);
        EXPECT_EQ(Parts().collapsed, 1);
        EXPECT_EQ(Members(parts_.contentGroup), 0u);
        EXPECT_EQ(GetParentObject(contents), nullptr);
    }
    for (int twice = 0; twice < 2; twice++) {
        DoMethod(panel_, Kt_ExpandPlugin);
        EXPECT_EQ(Parts().collapsed, 0);
        EXPECT_EQ(Members(parts_.contentGroup), 1u);
    }
    // Disposed while collapsed, the contents go with the panel.
    DoMethod(panel_, Kt_CollapsePlugin);
}

TEST_F(RootPluginTest, AClosedPanelLeavesItsContainerWhenDisposed)
{
    KtObject* holder = NewObject("Group", TAG_DONE);
    ASSERT_NE(DoMethod(holder, Kt_AddTail, panel_), 0u);
    EXPECT_EQ(Members(holder), 1u);
    DisposeObject(panel_);
    panel_ = nullptr;
    EXPECT_EQ(Members(holder), 0u);
    DisposeObject(holder);
}

TEST_F(RootPluginTest, WithoutPanelWindowsDetachingKeepsThePanel)
{
    KtObject* holder = NewObject("Group", TAG_DONE);
    DoMethod(holder, Kt_AddTail, panel_);
    EXPECT_EQ(DoMethod(panel_, Kt_DetachPlugin), 0u);
    EXPECT_EQ(Members(holder), 1u);
    // The panel is taken out first, because disposing a group also disposes its members and
    // TearDown still has to dispose panel_.
    DoMethod(holder, Kt_Remove, panel_);
    DisposeObject(holder);
}

TEST_F(RootPluginTest, BringingToFrontSelectsThePageThatHoldsThePanel)
{
    KtObject* pages = NewObject("Group", Kt_SetLayoutMode, KtLayoutPages, TAG_DONE);
    KtObject* first = NewObject("Group", TAG_DONE);
    KtObject* second = NewObject("Group", TAG_DONE);
    DoMethod(pages, Kt_AddTail, first);
    DoMethod(pages, Kt_AddTail, second);
    DoMethod(second, Kt_AddTail, panel_);
    // Starts on the other page, so that the move to page 1 can only come from the panel's own
    // call. The panel is a member of second, not of pages, so the call has to work upwards through
    // its parents.
    DoMethod(pages, Kt_SetPage, 0);
    ASSERT_EQ(DoMethod(pages, Kt_GetPage), 0u);
    EXPECT_EQ(DoMethod(panel_, Kt_BringPluginToFront), 1u);
    EXPECT_EQ(DoMethod(pages, Kt_GetPage), 1u);
    DisposeObject(pages);   // takes the panel with it
    panel_ = nullptr;
}

TEST_F(RootPluginTest, APanelWritesItselfButNoneOfItsContents)
{
    DoMethod(panel_, Kt_AddTail, NewObject("Group", TAG_DONE));
    EXPECT_EQ(DoMethod(panel_, Kt_SaveContents, 0), 1u);
    const std::string path = testing::TempDir() + "/panel.KtStr";
    ASSERT_NE(SaveObjectText(panel_, path.c_str()), 0u);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string text;
    char buffer[512];
    // Appends exactly the n bytes that were read, so a last short block adds nothing stale from
    // the buffer. The loop ends when a read returns 0.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    EXPECT_NE(text.find("RootPlugin"), std::string::npos) << text;
    EXPECT_EQ(text.find("Group"), std::string::npos) << text;
}

// A hub that only records what is posted to it.
struct PostedToHub {
    // Kept outside the test because the dispatcher is a plain function and can reach only objects
    // at this level. Both members stay 0 until something is posted.
    uint32_t method = 0;
    KtWord argument = 0;
} posted;

KtWord DispatchRecordingHub(KtObject*, uint32_t methodID, const KtWord* args)
{
    // A post carries the method to run in args[0] and that method's first argument in args[1].
    // Other methods are answered with 1 and leave no trace.
    if (methodID == Kt_PostMethod) {
        posted.method = uint32_t(args[0]);
        posted.argument = args[1];
    }
    return 1;
}

TEST_F(RootPluginTest, ClosingPostsThePanelToTheHubForDisposal)
{
    KtClass hubClass{};
    KtClassSpec spec{};
    spec.name = "RecordingHub";
    spec.idText = spec.name;
    spec.classWord = 0x7e0000;
    // Lambdas without captures convert to plain function pointers, which is what lets them serve
    // as the constructor and destructor here.
    spec.construct = [](KtClass* cls, KtWord) { return NewInstance(cls); };
    spec.destruct = [](KtObject* obj) -> KtWord {
        FreeInstance(obj);
        return 1;
    };
    spec.dispatch = DispatchRecordingHub;
    spec.instanceSize = sizeof(KtObject);
    ASSERT_EQ(InitClass(&hubClass, spec), 1u);
    ImageLibBase record{};
    record.globalImage = NewObject("RecordingHub", TAG_DONE);
    // The panel finds the hub through the application record, so this must be set before the
    // close. It is cleared straight afterwards because record is a local, and the Kt base would
    // otherwise keep a pointer to it during TearDown.
    GetKtBase()->appRecord = &record;
    DoMethod(panel_, Kt_ClosePlugin);
    GetKtBase()->appRecord = nullptr;
    EXPECT_EQ(posted.method, Kt_ClosePlugin);
    // Closing only posts the panel and does not dispose it, so the pointer is still good here and
    // TearDown disposes the panel as usual.
    EXPECT_EQ(posted.argument, ToKtWord(panel_));
    // The instance goes before its class, and the class is freed before the local hubClass goes
    // out of scope.
    DisposeObject(record.globalImage);
    FreeClass(&hubClass);
}

struct DropCase {
    const char* what;
    int pressX, pressY, x, y;
    bool target, ownParentInside, notAlone;
    PluginDropOutcome outcome;
};

// A move needs more than 5 pixels on at least one axis: from (20, 20), (25, 25) is still a click
// but (26, 20) is a drag. With a target the panel moves, even when it is alone, unless the pointer
// is still inside its own parent. Without a target it detaches only if it has company.
TEST(RootPluginDrop, TheRulesOfADrop)
{
    const DropCase cases[] = {
        {"5 right and 5 down is a click", 20, 20, 25, 25, true, false, true, PluginDropOutcome::Nothing},
        {"5 left and 5 up is a click", 20, 20, 15, 15, false, false, true, PluginDropOutcome::Nothing},
        {"6 right moves", 20, 20, 26, 20, true, false, true, PluginDropOutcome::Move},
        {"6 up moves", 20, 20, 20, 14, true, false, false, PluginDropOutcome::Move},
        {"into its own parent where it is", 20, 20, 40, 40, true, true, true, PluginDropOutcome::Nothing},
        {"outside with company detaches", 20, 20, 300, 300, false, false, true, PluginDropOutcome::Detach},
        {"outside alone stays", 20, 20, 300, 300, false, false, false, PluginDropOutcome::Nothing},
    };
    for (const DropCase& c : cases)
        EXPECT_EQ(ChoosePluginDrop(c.pressX, c.pressY, c.x, c.y, c.target, c.ownParentInside, c.notAlone),
                  c.outcome)
            << c.what;
}

}  // namespace
