// The mode options in an open panel window, whose own thread lays them out
// and hit-tests them: modes chosen faster than that thread takes their
// panels in leave the newest mode's panel alone in the holder, every panel
// of a mode that is gone is disposed after its last change there, and at
// the end every queued change has been made before the window goes.
#include <string>
#include <vector>

#include "app/panels/ModeOptionsPlugin.h"
#include "host/exec.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/ModeData.h"
#include "image/RootMode.h"
#include "kt/core/KtBase.h"
#include "kt/core/LiveObjects.h"
#include "kt/core/MemberIDs.h"
#include "kt/widgets/Window.h"
#include "modes/ModePanels.h"
#include "tests/host/x11/XHostFixture.h"
#include "tests/support/EveryClassLibrary.h"
#include "tests/support/ObjectTree.h"
#include "tests/support/ObjectWindow.h"

namespace {

// One life of an object: whether that life has ended, whatever is made
// at its address later.
struct Life {
    KtObject* object = nullptr;
    LiveObjects::Serial serial = 0;
    bool Ended() const { return LiveObjects::CallDepth(object, serial) < 0; }
};

class ModeOptionsWindowThread : public XHostTest {
protected:
    void SetUp() override
    {
        XHostTest::SetUp();
        if (HasFatalFailure())
            return;
        base_ = OpenLibraryWithEveryClass();
        ASSERT_NE(base_, nullptr);
        window_ = NewObject("PluginContainerWindow", Kt_SetWindowX, 60, Kt_SetWindowY, 60, TAG_DONE);
        KtObject* container = NewObject("PluginContainer", TAG_DONE);
        KtObject* options = NewObject("ModeOptionsPlugin", TAG_DONE);
        ASSERT_TRUE(window_ && container && options);
        DoMethod(container, Kt_AddTail, options);
        DoMethod(window_, Kt_AddTail, container);
        DoMethod(window_, Kt_Start);
        ASSERT_NE(OpenHostWindowOf(window_), nullptr);
        holder_ = GetModeOptionsHolder(options);
        ASSERT_EQ(holder_, base_->modeOptionsHolder);
        document_ = NewImage(ImageKindDocument);
        ASSERT_NE(document_, nullptr);
        ASSERT_TRUE(InitImageBuffers(document_, 16, 16, 24, 0));
        DoMethod(ImageObject(document_), Kt_AddImage, document_);
        DoMethod(ImageObject(document_), Kt_NewLayer, ImageKindPaintLayer, 16, 16, 8);
        layer_ = document_->currentLayer;
        ASSERT_NE(layer_, nullptr);
    }
    void TearDown() override
    {
        if (document_)
            DisposeObject(ImageObject(document_));
        FinishModeOptionsChanges();
        DisposeObject(window_);
        CloseLibraryWithEveryClass(base_);
        XHostTest::TearDown();
    }

    // The newest mode chosen for the layer, read under the document's lock.
    KtObject* NewestMode()
    {
        if (!LockImage(document_, ImageLockRead))
            return nullptr;
        KtObject* mode = layer_->pendingModeObject ? layer_->pendingModeObject : layer_->modeObject;
        UnlockImage(document_, ImageLockRead);
        return mode;
    }

    ImageLibBase* base_ = nullptr;
    KtObject* window_ = nullptr;
    KtObject* holder_ = nullptr;
    ImageInstance* document_ = nullptr;
    ImageInstance* layer_ = nullptr;
};

TEST_F(ModeOptionsWindowThread, ModesChosenFasterThanTheWindowTakesThemLeaveTheNewestsPanelAlone)
{
    const char* const kModes[] = {"Emboss", "Pixelize", "Adjust", "Solarize", "Posterize", "RadialBlur",
                                  "Emboss", "Threshold", "Pixelize", "Adjust"};
    std::vector<Life> panels;
    for (int round = 0; round < 3; round++)
        for (const char* name : kModes) {
            ASSERT_NE(FindModePanel(name), nullptr) << name << " has options";
            DoMethod(ImageObject(layer_), Kt_SetLayerMode, name);
            KtObject* mode = NewestMode();
            ASSERT_NE(mode, nullptr);
            KtObject* panel = KtWordObject(DoMethod(mode, Kt_GetModeOptionsPanel));
            ASSERT_NE(panel, nullptr) << name;
            panels.push_back({panel, LiveObjects::SerialOf(panel)});
        }
    const Life newest = panels.back();
    EXPECT_TRUE(WaitUntil([&] { return Members(holder_) == std::vector<KtObject*>{newest.object}; }))
        << "the holder shows " << Members(holder_).size() << " panels";
    // Each mode but the newest two (the one it replaces stays the layer's
    // until the newest is applied) is gone, and its panel after it.
    EXPECT_TRUE(WaitUntil([&] {
        for (size_t i = 0; i + 2 < panels.size(); i++)
            if (!panels[i].Ended())
                return false;
        return true;
    })) << "a panel of a mode that is gone was not disposed";
    EXPECT_FALSE(newest.Ended());

    DisposeObject(ImageObject(document_));
    document_ = nullptr;
    FinishModeOptionsChanges();
    EXPECT_TRUE(Members(holder_).empty()) << "the last panel left with its mode";
    EXPECT_TRUE(newest.Ended());
    EXPECT_TRUE(panels[panels.size() - 2].Ended());
}

}  // namespace
