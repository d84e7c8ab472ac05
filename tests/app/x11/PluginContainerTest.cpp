// A panel container on the display: each panel gets a tab whose turned
// label is its tab text, or its title when that is empty, drawn inside the
// label's box; a panel count; and tabs added after the first layout keep
// an empty label.
#include <thread>

#include "app/panels/PluginContainer.h"
#include "app/panels/RootPlugin.h"
#include "host/graphics.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Window.h"
#include "tests/kt/x11/WidgetX11Support.h"

namespace {

// One panel's title and tab text, with the label its tab must then show.
struct TabCase {
    const char* title;
    const char* tabText;
    const char* shown;
};

const TabCase kTabs[] = {
    {"Brushes", "", "Brushes"},      // no tab text: the title
    {"Colour chooser", "Colour", "Colour"},
};

class PluginContainerTest : public WidgetX11Test {
protected:
    void SetUp() override
    {
        WidgetX11Test::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // looked for here before the display is used.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(InitRootPluginClass(), 1u);
        ASSERT_EQ(InitPluginContainerClass(), 1u);
        window_ = NewObject("Window", Kt_SetWindowTitle, "Container", Kt_SetWindowX, 120, Kt_SetWindowY, 120,
                            Kt_SetWindowW, 360, Kt_SetWindowH, 300, TAG_DONE);
        container_ = NewObject("PluginContainer", TAG_DONE);
        ASSERT_TRUE(window_ && container_);
        // The panels join the container before the window starts, so their tabs exist at the first
        // layout and get labels. The second test adds its panel after that.
        for (const TabCase& tab : kTabs) {
            KtObject* panel = NewObject("RootPlugin", Kt_SetPluginTitle, tab.title, Kt_SetPluginTabText,
                                        tab.tabText, TAG_DONE);
            ASSERT_NE(panel, nullptr);
            DoMethod(panel, Kt_AddTail, NewObject("Text", Kt_SetLabel, "contents", TAG_DONE));
            ASSERT_EQ(DoMethod(container_, Kt_AddTail, panel), 1u);
        }
        DoMethod(window_, Kt_AddTail, container_);
        DoMethod(window_, Kt_Start);
        // The window must be open and settled before a test reads boxes or pixels.
        win_ = WaitOpen(window_);
        ASSERT_NE(win_, nullptr);
        Settle(win_);
    }
    void TearDown() override
    {
        // The objects are disposed of before their classes are freed, and the classes go in the
        // reverse order of their set-up. The container belongs to the window by then and is not
        // disposed of apart.
        DisposeObject(window_);
        FreePluginContainerClass();
        FreeRootPluginClass();
        WidgetX11Test::TearDown();
    }

    KtObject* window_ = nullptr;
    KtObject* container_ = nullptr;
    HostWindow* win_ = nullptr;
};

TEST_F(PluginContainerTest, TabsShowTheTabTextOrTheTitleTurnedInsideTheirBox)
{
    EXPECT_EQ(DoMethod(container_, Kt_GetPluginCount), 2u);
    // The mask leaves the 24 colour bits, the form in which pixels are compared below.
    const unsigned long black = PenPixel(win_->RPort, 1) & 0xffffff;
    for (uint32_t i = 0; i < std::size(kTabs); i++) {
        SCOPED_TRACE(kTabs[i].shown);
        PluginTabParts tab{};
        ASSERT_TRUE(GetPluginTab(container_, i, &tab));
        EXPECT_STREQ(KtWordPointer<const char>(DoMethod(tab.text, Kt_GetLabel)), kTabs[i].shown);
        const LayoutBox* box = Box(tab.text);
        ASSERT_GT(box->height, box->width) << "the label is not turned on its side";
        int inside = 0, below = 0;
        // The scan runs 4 rows past the bottom of the box. Black pixels in those rows are counted
        // apart, which tells a label that is cut off or missing from one that runs over.
        for (int y = box->top; y < box->top + box->height + 4; y++)
            for (int x = box->left; x < box->left + box->width; x++)
                if (PixelAt(win_, x, y) == black)
                    (y < box->top + box->height ? inside : below)++;
        EXPECT_GT(inside, 10) << "the label is not drawn inside its box";
        EXPECT_EQ(below, 0) << "the label runs out of its box";
    }
}

TEST_F(PluginContainerTest, ATabAddedAfterTheFirstLayoutKeepsAnEmptyLabel)
{
    KtObject* late = NewObject("RootPlugin", Kt_SetPluginTitle, "Late", TAG_DONE);
    ASSERT_NE(late, nullptr);
    ASSERT_EQ(DoMethod(container_, Kt_AddTail, late), 1u);
    EXPECT_EQ(DoMethod(container_, Kt_GetPluginCount), 3u);
    PluginTabParts tab{};
    ASSERT_TRUE(GetPluginTab(container_, 2, &tab));
    const char* label = KtWordPointer<const char>(DoMethod(tab.text, Kt_GetLabel));
    // A null label and an empty string both count as empty. The panel has a title, so this shows
    // that the title is not used for a late tab.
    EXPECT_TRUE(!label || !*label);
    EXPECT_EQ(KtWordObject(DoMethod(tab.page, Kt_GetFirstGroupObject)), late);
    // A page with no panel (an empty tab) is counted too.
    EXPECT_EQ(DoMethod(container_, Kt_AddPluginTab), 1u);
    // Two panels from SetUp, the late one and the empty tab make 4.
    EXPECT_EQ(DoMethod(container_, Kt_GetPluginCount), 4u);
}

}  // namespace
