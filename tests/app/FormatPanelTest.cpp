// The format panel without a window: its choices go into the application
// record with a format object each, the chosen format's options panel
// takes the place of the "None" text and goes back to its format when
// another is chosen or the panel goes, and the save page can be asked for.
#include <gtest/gtest.h>

#include <string>

#include "app/ClassRegistry.h"
#include "app/panels/KTIOPlugin.h"
#include "formats/RootKTIO.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"

namespace {

int dummyFormats;
int OpenNoFormats(void** library)
{
    *library = &dummyFormats;
    return 0;
}
void CloseNoFormats(void*) {}
uint32_t RegisterAll()
{
    InitAllImageClasses(GetKtBase());
    return 1;
}

KtObject* FirstMember(KtObject* group)
{
    return KtWordObject(DoMethod(group, Kt_GetFirstGroupObject));
}

class FormatPanel : public testing::Test {
protected:
    void SetUp() override
    {
        ImageLibraryHooks hooks{};
        hooks.registerClasses = RegisterAll;
        hooks.openFormats = OpenNoFormats;
        hooks.closeFormats = CloseNoFormats;
        SetImageLibraryHooks(hooks);
        base_ = OpenImageLibrary();
        ASSERT_NE(base_, nullptr);
        panel_ = NewObject("KTIOPlugin", TAG_DONE);
        ASSERT_NE(panel_, nullptr);
        ASSERT_TRUE(GetKTIOPluginParts(panel_, &parts_));
    }
    void TearDown() override
    {
        DisposeObject(panel_);
        CloseImageLibrary();
        FreeAllImageClasses(GetKtBase());
        SetImageLibraryHooks(ImageLibraryHooks{});
    }
    void Choose(KtObject* list, const char* name)
    {
        KtObject* item = FindKTIOPluginItem(list, name);
        ASSERT_NE(item, nullptr) << name;
        DoMethod(item, Kt_Select);
    }

    ImageLibBase* base_ = nullptr;
    KtObject* panel_ = nullptr;
    KTIOPluginParts parts_{};
};

TEST_F(FormatPanel, StartsWithoutAChoiceAndIsTheRecordsPanel)
{
    EXPECT_EQ(base_->formatPanel, panel_);
    EXPECT_EQ(DoMethod(parts_.loadList, Kt_GetActiveItem), 0u);
    EXPECT_EQ(DoMethod(parts_.saveList, Kt_GetActiveItem), 0u);
    EXPECT_EQ(FirstMember(parts_.loadOptions), parts_.loadNone);
    EXPECT_EQ(FirstMember(parts_.saveOptions), parts_.saveNone);
    EXPECT_STREQ(base_->saveFormatName, "ILBM");
    EXPECT_EQ(DoMethod(parts_.pages, Kt_GetPage), 0u);
    EXPECT_EQ(DoMethod(panel_, Kt_SaveContents), 1u);
    for (uint32_t id : {Kt_ShowKTIOSavePage, Kt_ShowKTIOSavePageToo}) {
        DoMethod(parts_.pages, Kt_SetPage, 0);
        EXPECT_EQ(DoMethod(panel_, id), 1u);
        EXPECT_EQ(DoMethod(parts_.pages, Kt_GetPage), 1u);
    }
    DisposeObject(panel_);
    panel_ = nullptr;
    EXPECT_EQ(base_->formatPanel, nullptr) << "the record keeps a panel that is gone";
}

// Each choice of the save list stores its name and a format object, and
// shows that format's own panel in place of "None"; the panel shown before
// goes back to its format, which is disposed.
TEST_F(FormatPanel, SaveChoicesShowTheirFormatsPanels)
{
    for (const char* name : {"JPEG", "TARGA", "JPEG"}) {
        SCOPED_TRACE(name);
        Choose(parts_.saveList, name);
        EXPECT_STREQ(base_->saveFormatName, name);
        ASSERT_NE(base_->saveFormat, nullptr);
        EXPECT_EQ(std::string(base_->saveFormat->cls->name), std::string(name) + "KTIO");
        KtObject* shown = FirstMember(parts_.saveOptions);
        EXPECT_NE(shown, parts_.saveNone);
        EXPECT_EQ(shown, KtWordObject(DoMethod(base_->saveFormat, Kt_GetKTIOSaveOptions)));
        EXPECT_EQ(DoMethod(parts_.saveOptions, Kt_CountMembers), 1u);
    }
    // Load formats have no options panel: "None" stays.
    for (const char* name : {"PCX", "JPEG"}) {
        SCOPED_TRACE(name);
        Choose(parts_.loadList, name);
        EXPECT_STREQ(base_->loadFormatName, name);
        ASSERT_NE(base_->loadFormat, nullptr);
        EXPECT_EQ(FirstMember(parts_.loadOptions), parts_.loadNone);
    }
    // The panel goes with JPEG's panel on show: that panel is its format's,
    // which the record keeps, so it is still whole.
    KtObject* jpegPanel = FirstMember(parts_.saveOptions);
    DisposeObject(panel_);
    panel_ = nullptr;
    EXPECT_EQ(KtWordObject(DoMethod(base_->saveFormat, Kt_GetKTIOSaveOptions)), jpegPanel);
    EXPECT_EQ(GetParentObject(jpegPanel), nullptr);
}

// A panel made again shows the choices made before.
TEST_F(FormatPanel, APanelMadeAgainShowsTheEarlierChoices)
{
    Choose(parts_.loadList, "PPM");
    Choose(parts_.saveList, "JPEG");
    DisposeObject(panel_);
    panel_ = NewObject("KTIOPlugin", TAG_DONE);
    ASSERT_TRUE(GetKTIOPluginParts(panel_, &parts_));
    EXPECT_EQ(KtWordObject(DoMethod(parts_.loadList, Kt_GetActiveItem)), FindKTIOPluginItem(parts_.loadList, "PPM"));
    EXPECT_EQ(KtWordObject(DoMethod(parts_.saveList, Kt_GetActiveItem)), FindKTIOPluginItem(parts_.saveList, "JPEG"));
    EXPECT_NE(FirstMember(parts_.saveOptions), parts_.saveNone);
}

}  // namespace
