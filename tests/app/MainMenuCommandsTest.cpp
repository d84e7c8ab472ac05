// The main menu's commands without a display: what each does to the active
// document, what they do without one, and the entries the bar enables and
// disables as the active document comes and goes.
#include <gtest/gtest.h>

#include <vector>

#include "app/ClassRegistry.h"
#include "app/panels/MainMenuPlugin.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"
#include "kt/core/KtBase.h"
#include "kt/core/Root.h"
#include "kt/widgets/Menus.h"
#include "tests/support/RequesterRecorder.h"

namespace {

// Only the address is used, as a handle that is not null for a formats library without any
// formats.
int dummyFormats;
int OpenNoFormats(void** library)
{
    *library = &dummyFormats;
    return 0;
}
void CloseNoFormats(void*) {}
// Handed over as a hook, so that the library registers the classes as it opens. TearDown undoes it
// with FreeAllImageClasses once the library is closed.
uint32_t RegisterAll()
{
    InitAllImageClasses(GetKtBase());
    return 1;
}

class MainMenuCommands : public testing::Test {
protected:
    void SetUp() override
    {
        ImageLibraryHooks hooks{};
        hooks.registerClasses = RegisterAll;
        hooks.openFormats = OpenNoFormats;
        hooks.closeFormats = CloseNoFormats;
        // The hooks must be set before OpenImageLibrary, which works through them.
        SetImageLibraryHooks(hooks);
        base_ = OpenImageLibrary();
        ASSERT_NE(base_, nullptr);
        // The bar is asked for before any document exists, so its entries are there to follow the
        // first one.
        ASSERT_NE(MainMenuBar(), nullptr);
    }
    void TearDown() override
    {
        // Teardown runs from the inside out: no active document, then the documents, the menu bar,
        // the library and its classes. The empty hooks at the end keep these functions from
        // reaching a later test.
        DoMethod(base_->globalImage, Kt_SetActiveImage, 0);
        ObtainSemaphore(&base_->imageListSemaphore);
        std::vector<ImageInstance*> listed;
        // The list ends in a tail node whose Succ is null and which is no document, so the walk
        // stops there. The documents are copied out under the semaphore and disposed after its
        // release, since disposing one during the walk could take away the node the loop stands
        // on.
        for (ExecNode* node = base_->documents.Head; node && node->Succ; node = node->Succ)
            listed.push_back(Listed(node));
        ReleaseSemaphore(&base_->imageListSemaphore);
        for (ImageInstance* document : listed)
            DisposeObject(ImageObject(document));
        DisposeMainMenuBar();
        CloseImageLibrary();
        FreeAllImageClasses(GetKtBase());
        SetImageLibraryHooks(ImageLibraryHooks{});
    }
    static ImageInstance* Listed(ExecNode* node)
    {
        // The list node is embedded in the document as its field member, so stepping back by that
        // field's offset gives the document itself.
        return reinterpret_cast<ImageInstance*>(reinterpret_cast<char*>(node) - offsetof(ImageInstance, member));
    }
    // A listed, active document without an image thread, with a paint layer.
    ImageInstance* Document(int32_t width, int32_t height)
    {
        ImageInstance* document = NewImage(ImageKindDocument);
        if (!document || !InitImageBuffers(document, width, height, 24, ImageBuffersNoThread))
            return nullptr;
        DoMethod(ImageObject(document), Kt_AddImage, document);
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, width, height, 8);
        // Sent last, so that the document is already listed and has its layer when it becomes the
        // active one. Null is returned if the image or its buffers can't be made.
        DoMethod(ImageObject(document), Kt_SetActiveImage, document);
        return document;
    }
    int Count()
    {
        ObtainSemaphore(&base_->imageListSemaphore);
        int count = 0;
        for (ExecNode* node = base_->documents.Head; node && node->Succ; node = node->Succ)
            count++;
        ReleaseSemaphore(&base_->imageListSemaphore);
        return count;
    }
    static bool Disabled(uint32_t command)
    {
        KtObject* item = FindMainMenuItem(command);
        // A command without an entry reads as not disabled, so a true result also shows that the
        // entry exists.
        return item && DoMethod(item, Kt_IsDisabled) != 0;
    }

    ImageLibBase* base_ = nullptr;
};

TEST_F(MainMenuCommands, HalvingKeepsEachSideAtLeastOne)
{
    struct Case {
        int32_t width, height, halfWidth, halfHeight;
    };
    // Halving drops the fraction but stops at 1: 5x2 becomes 2x1, and 1x1 stays 1x1 instead of
    // becoming 0x0. Earlier documents stay listed until TearDown; the commands reach the newest
    // because it is active.
    for (const Case& c : {Case{3, 3, 1, 1}, Case{1, 1, 1, 1}, Case{5, 2, 2, 1}, Case{8, 6, 4, 3}}) {
        ImageInstance* document = Document(c.width, c.height);
        ASSERT_NE(document, nullptr);
        RunMenuCommand(MenuTargetDocument, MenuHalfSize);
        EXPECT_EQ(document->width, c.halfWidth) << c.width << "x" << c.height;
        EXPECT_EQ(document->height, c.halfHeight) << c.width << "x" << c.height;
        // Doubling starts from the halved size, so the lost fraction does not come back: 3 becomes
        // 1 and then 2.
        RunMenuCommand(MenuTargetDocument, MenuDoubleSize);
        EXPECT_EQ(document->width, c.halfWidth * 2) << c.width << "x" << c.height;
        EXPECT_EQ(document->height, c.halfHeight * 2) << c.width << "x" << c.height;
    }
}

TEST_F(MainMenuCommands, RevertWithoutAPathDoesNothing)
{
    RequesterRecorder requesters(1);
    // Set to 1 while the command runs and back to 0 before the checks, so that the count of
    // requesters is taken with the setting on.
    base_->areYouSure.store(1);
    ImageInstance* document = Document(4, 3);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->path[0], '\0');
    RunMenuCommand(MenuTargetDocument, MenuRevert);
    base_->areYouSure.store(0);
    EXPECT_EQ(Count(), 1);
    // The same pointer shows that the document was not closed and opened again.
    EXPECT_EQ(base_->activeImage, document);
    EXPECT_EQ(requesters.count(), 0u) << "nothing asked";
}

TEST_F(MainMenuCommands, WithoutADocumentTheDocumentCommandsDoNothing)
{
    RequesterRecorder requesters(1);
    // Each of the 23 commands goes to each of the 3 targets, 69 runs in all, whatever target the
    // command normally belongs to.
    for (uint32_t command : {MenuSave, MenuSaveAs, MenuSaveCopy, MenuWebSave, MenuRevert, MenuClose, MenuCloseAll,
                             MenuHalfSize, MenuDoubleSize, MenuRotate90, MenuRotate180, MenuRotate270, MenuFillBlack,
                             MenuFillWhite, MenuFillColour, MenuInvert, MenuDuplicate, MenuNewView, MenuShowHideView,
                             MenuFitView, MenuScreenGrab, MenuSourceSave, MenuSourceClose})
        for (uint32_t target : {MenuTargetDocument, MenuTargetLayer, MenuTargetSourceImage})
            RunMenuCommand(target, command);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(requesters.count(), 0u);
    EXPECT_TRUE(RequesterRecorder::internalErrors().empty());
}

TEST_F(MainMenuCommands, DuplicateMakesADocumentOfItsOwn)
{
    ImageInstance* document = Document(7, 5);
    ASSERT_NE(document, nullptr);
    document->workR[2][3] = 200;
    // The corners are inclusive, so 0,0 to 6,4 covers the whole 7x5 image. The changed value is
    // committed before the copy is made.
    CommitWorkingPlanes(document, 0, 0, 6, 4, 0, 0);
    RunMenuCommand(MenuTargetDocument, MenuDuplicate);
    ASSERT_EQ(Count(), 2);
    // The duplicate becomes the active document, which is how the test finds it.
    ImageInstance* copy = base_->activeImage;
    ASSERT_NE(copy, document);
    EXPECT_EQ(copy->width, 7);
    EXPECT_EQ(copy->height, 5);
    EXPECT_EQ(copy->workR[2][3], 200);
    EXPECT_NE(copy->currentLayer, nullptr);
}

TEST_F(MainMenuCommands, DocumentEntriesFollowTheActiveDocument)
{
    const std::vector<uint32_t> document = {MenuSave, MenuSaveAs, MenuSaveCopy, MenuWebSave, MenuRevert, MenuClose};
    // Gives one flag for each of the six commands and a last one for the whole image menu, hence
    // the size plus one in the expected vectors.
    auto states = [&] {
        std::vector<bool> disabled;
        for (uint32_t command : document)
            disabled.push_back(Disabled(command));
        disabled.push_back(DoMethod(MainImageMenu(), Kt_IsDisabled) != 0);
        return disabled;
    };
    const std::vector<bool> allOff(document.size() + 1, true), allOn(document.size() + 1, false);
    EXPECT_EQ(states(), allOff);
    ImageInstance* first = Document(4, 4);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(states(), allOn);
    ImageInstance* second = Document(5, 5);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(states(), allOn) << "a second document enables nothing twice";
    // Two activations came before this, and clearing the active document once must still disable
    // everything.
    DoMethod(base_->globalImage, Kt_SetActiveImage, 0);
    EXPECT_EQ(states(), allOff);
    DoMethod(ImageObject(first), Kt_SetActiveImage, first);
    EXPECT_EQ(states(), allOn);
    // The commands that need no document are never disabled.
    for (uint32_t command : {MenuNew, MenuOpen, MenuCloseAll, MenuPreferences, MenuAbout, MenuQuit})
        EXPECT_FALSE(Disabled(command)) << command;
}

}  // namespace
