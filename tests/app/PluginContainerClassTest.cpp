// Panel containers and panel windows without a display: which objects
// count as panels, the list of panel windows, and what a container and a
// window answer and write.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/panels/ModeOptionsPlugin.h"
#include "app/panels/PluginContainer.h"
#include "app/panels/PluginContainerWindow.h"
#include "app/panels/RootPlugin.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Window.h"
#include "tests/support/ScratchDir.h"

namespace {

class PluginContainerClassTest : public testing::Test {
protected:
    void SetUp() override
    {
        OpenKtLibrary();
        ASSERT_EQ(InitRootPluginClass(), 1u);
        ASSERT_EQ(InitPluginContainerClass(), 1u);
        ASSERT_EQ(InitPluginContainerWindowClass(), 1u);
        ASSERT_EQ(InitModeOptionsPluginClass(), 1u);
    }
    void TearDown() override
    {
        FreeModeOptionsPluginClass();
        FreePluginContainerWindowClass();
        FreePluginContainerClass();
        FreeRootPluginClass();
        CloseKtLibrary();
    }
};

// Containers, windows and ordinary widgets have class words that a test of
// the word's range would take for panels; only the family decides.
TEST_F(PluginContainerClassTest, PanelsAreKnownByTheirFamilyNotByTheirClassWord)
{
    struct Case {
        const char* className;
        bool panel;
    } cases[] = {
        {"RootPlugin", true},      {"ModeOptionsPlugin", true}, {"PluginContainer", false},
        {"PluginContainerWindow", false}, {"Text", false},      {"Group", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        KtObject* obj = NewObject(c.className, TAG_DONE);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(IsPluginPanel(obj), c.panel);
        DisposeObject(obj);
    }
    EXPECT_FALSE(IsPluginPanel(nullptr));
}

TEST_F(PluginContainerClassTest, PanelWindowsAreListedWhileTheyLiveAndOwnTheirContainers)
{
    KtObject* first = NewObject("PluginContainerWindow", TAG_DONE);
    KtObject* second = NewObject("PluginContainerWindow", TAG_DONE);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(PanelWindows(), (std::vector<KtObject*>{first, second}));
    KtObject* container = NewObject("PluginContainer", TAG_DONE);
    KtObject* panel = NewObject("RootPlugin", Kt_SetPluginTitle, "One", TAG_DONE);
    ASSERT_EQ(DoMethod(first, Kt_AddTail, container), 1u);
    ASSERT_EQ(DoMethod(container, Kt_AddTail, panel), 1u);
    EXPECT_EQ(DoMethod(container, Kt_GetPluginCount), 1u);
    EXPECT_EQ(DoMethod(container, Kt_AddTail, 0), 0u) << "nothing is no tab";
    EXPECT_EQ(DoMethod(container, Kt_GetPluginCount), 1u);
    // The member calls of a window reach no container.
    EXPECT_EQ(DoMethod(first, Kt_GetFirstGroupObject), 0u);
    EXPECT_EQ(KtWordObject(DoMethod(GetPanelWindowColumn(first), Kt_GetFirstGroupObject)), container);
    // Member calls of a container go to its current page.
    EXPECT_EQ(KtWordObject(DoMethod(container, Kt_GetFirstGroupObject)), panel);

    DisposeObject(first);   // with its container and panel
    EXPECT_EQ(PanelWindows(), std::vector<KtObject*>{second});
    DisposeObject(second);
    EXPECT_TRUE(PanelWindows().empty());
}

TEST_F(PluginContainerClassTest, ALayoutReadBackGivesItsWindowsContainersAndTabs)
{
    ScratchDir scratch;
    const std::string path = scratch.Path() + "/layout.KtStr";
    {
        std::ofstream file(path);
        file << "VGroup\n{\n\tPluginContainerWindow\n\t{\n\t\tKt_SetWindowX,\t\t\t123,\n\t\tPluginContainer\n"
                "\t\t{\n\t\t\tRootPlugin\n\t\t\t{\n\t\t\t}\n\t\t\tModeOptionsPlugin\n\t\t\t{\n\t\t\t}\n\t\t}\n\t}\n}\n";
    }
    KtObject* layout = LoadObjectText(path.c_str());
    ASSERT_NE(layout, nullptr);
    KtObject* window = KtWordObject(DoMethod(layout, Kt_GetFirstGroupObject));
    ASSERT_EQ(PanelWindows(), std::vector<KtObject*>{window});
    EXPECT_EQ(DoMethod(window, Kt_GetWindowX), 123u);
    KtObject* container = KtWordObject(DoMethod(GetPanelWindowColumn(window), Kt_GetFirstGroupObject));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(DoMethod(container, Kt_GetPluginCount), 2u);
    PluginTabParts tab{};
    ASSERT_TRUE(GetPluginTab(container, 1, &tab));
    EXPECT_TRUE(IsPluginPanel(KtWordObject(DoMethod(tab.page, Kt_GetFirstGroupObject))));

    // A panel window writes no members: what is saved is only the list.
    const std::string saved = scratch.Path() + "/saved.KtStr";
    ASSERT_EQ(SaveObjectText(layout, saved.c_str()), 1u);
    std::stringstream text;
    text << std::ifstream(saved).rdbuf();
    EXPECT_NE(text.str().find("PluginContainerWindow"), std::string::npos);
    EXPECT_EQ(text.str().find("PluginContainer\n"), std::string::npos);
    DisposeObject(layout);
    EXPECT_TRUE(PanelWindows().empty());
}

}  // namespace
