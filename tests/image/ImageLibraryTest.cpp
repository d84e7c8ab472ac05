#include <gtest/gtest.h>

#include <cstring>

#include "LibraryFixture.h"
#include "image/HubMethods.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/MemberList.h"
#include "tests/support/RequesterRecorder.h"

namespace {

TEST_F(LibraryTest, FirstOpenGivesTheDefaults)
{
    // Must stand before the open, so that a requester raised while opening is counted.
    RequesterRecorder requesters;
    ImageLibBase* base = OpenImageLibrary();
    ASSERT_TRUE(base);
    EXPECT_EQ(requesters.count(), 0u);
    EXPECT_EQ(GetKtBase()->appRecord, base);
    EXPECT_EQ(base->ktBase, GetKtBase());
    EXPECT_EQ(base->openCount, 1);
    EXPECT_STREQ(base->saveFormatName, "ILBM");
    EXPECT_EQ(base->globalColour[0], 100);
    EXPECT_EQ(base->globalColour[1], 177);
    EXPECT_EQ(base->globalColour[2], 255);
    EXPECT_EQ(base->thumbnailWidth, 64u);
    EXPECT_EQ(base->thumbnailHeight, 48u);
    EXPECT_EQ(base->bandRows, 256u);
    EXPECT_EQ(base->scaleFlags, 5u);
    EXPECT_STREQ(base->defaultModeName, "Paint");
    EXPECT_STREQ(base->currentMediaName, "AirBrush");
    EXPECT_EQ(base->maxUndoRedoSize.load(), 3u);
    EXPECT_EQ(base->autoRedo.load(), 0u);
    ASSERT_TRUE(base->gradient);
    EXPECT_EQ(base->gradient->type, GradientFlat);
    EXPECT_EQ(base->gradient->value, 255);
    EXPECT_EQ(base->gradient->w, 0);
    EXPECT_TRUE(base->catalogueTable);
    EXPECT_TRUE(base->presetCache);
    EXPECT_TRUE(base->formatLibrary);
    EXPECT_EQ(base->activeImage, nullptr);

    // The hub: an 8 x 8, 24-bit image of kind 0 with committed planes and a thread.
    ASSERT_TRUE(base->globalImage);
    // The members of the hub are read directly from here on, which is why the line above asserts
    // instead of expecting.
    ImageInstance* hub = ImageFromObject(base->globalImage);
    EXPECT_EQ(hub->kind, ImageKindDocument);
    EXPECT_EQ(hub->width, 8);
    EXPECT_EQ(hub->height, 8);
    EXPECT_EQ(hub->depth, 24);
    EXPECT_TRUE(hub->committedR);
    EXPECT_TRUE(hub->port);
    // The packed word has globalColour[0] in its low byte: 100 is 0x64, 177 is 0xB1 shifted by 8
    // and 255 is 0xFF shifted by 16, together 0x00FFB164.
    EXPECT_EQ(DoMethod(base->globalImage, Kt_GetGlobalColourRGB), 0x00FFB164u);
    // Without the preferences file (and its class) there is no preferences object.
    EXPECT_EQ(base->prefs, nullptr);
    CloseImageLibrary();
    // The record is read after the last close, so closing may empty it but must leave its memory
    // valid.
    EXPECT_EQ(base->openCount, 0);
    EXPECT_EQ(GetKtBase()->appRecord, nullptr);
}

TEST_F(LibraryTest, OpenTwiceNeedsTwoCloses)
{
    ImageLibBase* first = OpenImageLibrary();
    ImageLibBase* second = OpenImageLibrary();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    // A second open hands out the same record and only raises the count; the hub has to survive
    // until the count is back at 0.
    EXPECT_EQ(first->openCount, 2);
    CloseImageLibrary();
    EXPECT_EQ(first->openCount, 1);
    EXPECT_TRUE(first->globalImage);
    EXPECT_EQ(DoMethod(first->globalImage, Kt_GetGlobalColourRGB), 0x00FFB164u);
    CloseImageLibrary();
    EXPECT_EQ(first->openCount, 0);
    EXPECT_EQ(first->globalImage, nullptr);
    CloseImageLibrary();   // one close too many changes nothing
    EXPECT_EQ(first->openCount, 0);
}

TEST_F(LibraryTest, MissingCatalogueIsASeriousErrorAndCanBeRetried)
{
    RemoveCatalogue();
    {
        // The block ends this recorder before the retry makes its own, so the count of 0 below
        // speaks for the retry alone.
        RequesterRecorder requesters;
        EXPECT_EQ(OpenImageLibrary(), nullptr);
        ASSERT_EQ(requesters.count(), 1u);
        EXPECT_EQ(requesters.shown()[0].title, "Serious Error");
        EXPECT_EQ(requesters.shown()[0].text, "Cant open language file Data/Lingua/Lumivar.etf");
        EXPECT_EQ(GetKtBase()->appRecord, nullptr);
    }
    RestoreCatalogue();
    RequesterRecorder requesters;
    ImageLibBase* base = OpenImageLibrary();
    ASSERT_TRUE(base);
    EXPECT_EQ(base->openCount, 1);
    EXPECT_EQ(requesters.count(), 0u);
    CloseImageLibrary();
}

TEST_F(LibraryTest, FormatLibraryFailures)
{
    struct Case {
        int (*open)(void**);
        const char* text;
    };
    // A null open hook counts as a library that cannot be opened; a hook that returns a non-zero
    // code counts as one that opened but failed to initialise.
    const Case cases[] = {
        {nullptr, "Cant Open KTIO.library"},
        {OpenFormatsUninitialised, "Cant Initialise KTIO.library"},
    };
    for (const Case& c : cases) {
        // Starts from empty hooks, which also drops the close hook of the fixture: a failed open
        // has no library to give back.
        ImageLibraryHooks hooks{};
        hooks.openFormats = c.open;
        SetImageLibraryHooks(hooks);
        RequesterRecorder requesters;
        EXPECT_EQ(OpenImageLibrary(), nullptr) << c.text;
        ASSERT_EQ(requesters.count(), 1u);
        EXPECT_EQ(requesters.shown()[0].title, "Serious Error");
        EXPECT_EQ(requesters.shown()[0].text, c.text);
    }
    // Undone in full: a later open with a working library succeeds.
    ImageLibraryHooks hooks{};
    hooks.openFormats = OpenFormatsOk;
    hooks.closeFormats = CloseFormats;
    SetImageLibraryHooks(hooks);
    ImageLibBase* base = OpenImageLibrary();
    ASSERT_TRUE(base);
    CloseImageLibrary();
}

TEST_F(LibraryTest, PreferencesFileIsLoadedWhenPresent)
{
    // The path lies below the working directory of the test, and the file must exist before the
    // open that looks for it. Its empty list gives an object with 0 members, which differs from
    // the null prefs of an open without the file.
    WriteFile("Data/Prefs/LumivarPrefs.KtStr", "MemberList\n{\n}\n");
    ImageLibBase* base = OpenImageLibrary();
    ASSERT_TRUE(base);
    ASSERT_TRUE(base->prefs);
    EXPECT_EQ(DoMethod(base->prefs, Kt_CountMembers), 0u);
    CloseImageLibrary();
}

} // namespace
