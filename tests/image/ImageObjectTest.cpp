// The image standing as an object in a window tree: its size answers, its
// layout, its drawing without a view and its input going to the current tool.
#include <gtest/gtest.h>

#include "ImageTestBase.h"
#include "image/ImageInstance.h"
#include "image/ImageView.h"
#include "image/ToolEvent.h"
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"

namespace {

// A tool that keeps the tool event it was handed and answers 1.
struct SeenInput {
    // Static, because the dispatcher is a plain function that gets no pointer to the running test.
    // The values outlast the tool, so they can be checked after it is disposed.
    static inline ImageInstance* document = nullptr;
    static inline KtEvent* event = nullptr;
    static inline int calls = 0;
};

// Answers the tool event itself and hands every other method to the Root object held in super.
KtWord DispatchKeepingTool(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    if (methodID == Kt_HandleToolEvent) {
        // The first argument word carries the address of the ToolEvent. Its two pointers are
        // copied out here, so the structure need not outlive the call.
        const auto* toolEvent = KtWordPointer<const ToolEvent>(args[0]);
        SeenInput::document = toolEvent->document;
        SeenInput::event = toolEvent->event;
        SeenInput::calls++;
        return 1;
    }
    return DoMethodA(obj->super, methodID, args);
}

KtObject* ConstructKeepingTool(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    // Without its Root part the object could not pass methods on, so the bare instance is freed
    // again and the construction fails with null.
    if (obj && !(obj->super = NewObject("Root", TAG_DONE))) {
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord DestructKeepingTool(KtObject* obj)
{
    // The Root part goes first, since its pointer is stored in the instance that the next line
    // frees.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtObject* NewKeepingTool()
{
    // Static, so the class is registered on the first call and found registered on later ones.
    static KtClass cls;
    if (!cls.registered) {
        KtClassSpec spec{};
        spec.name = "KeepingTestTool";
        spec.idText = "KeepingTestTool 1.0";
        spec.classWord = 0x7e0000;
        spec.superName = "Root";
        spec.construct = ConstructKeepingTool;
        spec.destruct = DestructKeepingTool;
        spec.dispatch = DispatchKeepingTool;
        // The tool has no data of its own; what it sees goes to SeenInput.
        spec.instanceSize = sizeof(KtObject);
        spec.classNumber = 0x7e;
        if (!InitClass(&cls, spec))
            return nullptr;
    }
    return NewObject("KeepingTestTool", TAG_DONE);
}

class ImageObjectTest : public ImageEngineTest {};

TEST_F(ImageObjectTest, AsksOnePixelAtLeastAndItsPictureSizeAtMostAndLaysOutWithin)
{
    ImageInstance* document = NewDocument(40, 25);
    ASSERT_TRUE(document);
    KtObject* image = ImageObject(document);
    ASSERT_EQ(DoMethod(image, Kt_AskMinMax), 0u);
    // The box is fetched once and read again after each layout below, so the pointer must refer to
    // the object's live box and not to a snapshot.
    auto* box = KtWordPointer<LayoutBox>(DoMethod(image, Kt_GetBox));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->minWidth, 1);
    EXPECT_EQ(box->minHeight, 1);
    EXPECT_EQ(box->maxWidth, 40);
    EXPECT_EQ(box->maxHeight, 25);
    EXPECT_EQ(box->width, 40);
    EXPECT_EQ(box->height, 25);

    struct Case {
        int32_t x, y, w, h;
        int32_t width, height;
    };
    // The position is taken as given, while the size is held between 1 and the picture size: 20 x
    // 10 fits and stays, 500 x 300 is cut to 40 x 25, and 0 x -5 is raised to 1 x 1.
    for (const Case& c : {Case{3, 4, 20, 10, 20, 10}, Case{0, 0, 500, 300, 40, 25}, Case{7, 9, 0, -5, 1, 1}}) {
        DoMethod(image, Kt_Layout, c.x, c.y, c.w, c.h);
        EXPECT_EQ(box->left, c.x);
        EXPECT_EQ(box->top, c.y);
        EXPECT_EQ(box->width, c.width) << c.w;
        EXPECT_EQ(box->height, c.height) << c.h;
    }
    // Drawn without a view there is nowhere to draw: it says so and
    // changes nothing.
    EXPECT_EQ(DoMethod(image, Kt_DrawObject), 0u);
    EXPECT_EQ(DoMethod(image, Kt_RefreshRect, 0, 0, 10, 10), 0u);
}

TEST_F(ImageObjectTest, InputGoesToTheCurrentToolWithTheImage)
{
    ImageInstance* document = NewDocument(8, 8);
    ASSERT_TRUE(document);
    KtEvent* event = reinterpret_cast<KtEvent*>(&SeenInput::calls);   // only passed on
    // No tool: not handled.
    base->currentTool.store(nullptr);
    // The answer 2 means that no tool took the event. With a tool set, the tool's own answer comes
    // back, which is 1 for the one used below.
    EXPECT_EQ(DoMethod(ImageObject(document), Kt_HandleIDCMP, event), 2u);

    KtObject* tool = NewKeepingTool();
    ASSERT_TRUE(tool);
    base->currentTool.store(tool);
    SeenInput::calls = 0;
    EXPECT_EQ(DoMethod(ImageObject(document), Kt_HandleIDCMP, event), 1u);
    // Taken out before the tool is disposed, because the record is shared by the whole test
    // program and would otherwise keep a pointer to a freed object.
    base->currentTool.store(nullptr);
    DisposeObject(tool);
    EXPECT_EQ(SeenInput::calls, 1);
    EXPECT_EQ(SeenInput::document, document);
    EXPECT_EQ(SeenInput::event, event);
}

} // namespace
