// The fill, position, magnify, colour-picker and position-action tools on
// a view without a window: what a press makes, and that input without a
// document, without an event or without a layer paints and records
// nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "EditFixture.h"
#include "edit/actions/ImageActions.h"
#include "edit/tools/ImageTools.h"
#include "edit/tools/RootTool.h"
#include "host/intuition.h"
#include "image/History.h"
#include "image/ImageView.h"
#include "kt/core/MemberIDs.h"
#include "kt/widgets/Group.h"
#include "kt/core/Root.h"
#include "kt/widgets/Window.h"

namespace {

// Every name needs its class set up in SetUp, because Tool creates the objects by these strings.
const char* const kTools[] = {"FillTool",  "PositionTool", "MagnifyTool",       "ColourPickerTool",
                              "CloneTool", "SymmetryTool", "PositionActionTool"};

// Gives each test a 64 x 48 document shown in a view of the same size. The tools vector owns what
// Tool creates, so a test never disposes a tool itself.
class ImageToolsTest : public EditTest {
  protected:
    void SetUp() override
    {
        EditTest::SetUp();
        // The classes have to exist before NewObject is asked for them by name, here for the view
        // and later for the tools.
        ASSERT_TRUE(InitImageViewClass());
        ASSERT_TRUE(InitDrawingToolClasses());
        for (auto init : {InitFillToolClass, InitPositionToolClass, InitMagnifyToolClass, InitColourPickerToolClass,
                          InitCloneToolClass, InitSymmetryToolClass, InitPositionActionToolClass})
            ASSERT_TRUE(init());
        document = NewDocument(64, 48);
        ASSERT_TRUE(document);
        for (int32_t y = 0; y < 48; y++)
            for (int32_t x = 0; x < 64; x++) {
                // Two flat halves that differ in red alone, 200 up to column 31 and 10 from column
                // 32, a step of 190. The fill test relies on that edge. The committed and work
                // planes start equal.
                const uint8_t red = x < 32 ? 200 : 10;
                document->committedR[y][x] = document->workR[y][x] = red;
                document->committedG[y][x] = document->workG[y][x] = 40;
                document->committedB[y][x] = document->workB[y][x] = 90;
            }
        view = NewObject("ImageView", TAG_DONE);
        ASSERT_TRUE(view);
        DoMethod(view, Kt_SetViewImage, document);
        DoMethod(view, Kt_AskMinMax);
        DoMethod(view, Kt_Layout, 0, 0, 64, 48);
        document->currentView = view;
    }
    void TearDown() override
    {
        // The document outlives the view here, so its pointer to the view is cleared before the
        // view goes. The tools follow, and currentTool is emptied so that the base does not keep
        // the address of a disposed tool.
        document->currentView = nullptr;
        DisposeObject(view);
        for (KtObject* tool : tools)
            DisposeObject(tool);
        base->currentTool.store(nullptr);
        EditTest::TearDown();
    }
    // Returns null when the object cannot be made, so callers assert on the result before sending
    // it anything.
    KtObject* Tool(const char* name)
    {
        KtObject* tool = NewObject(name, TAG_DONE);
        if (tool)
            tools.push_back(tool);
        return tool;
    }
    // Both structures live on this stack frame, so the pointers the tool receives are valid only
    // during the call. The coordinates are narrowed to 16 bits.
    static KtWord Send(KtObject* tool, ImageInstance* on, uint32_t cls, uint16_t code, int x, int y)
    {
        KtEvent event{};
        event.Class = cls;
        event.Code = code;
        event.MouseX = int16_t(x);
        event.MouseY = int16_t(y);
        ToolEvent toolEvent{on, &event};
        return DoMethod(tool, Kt_HandleToolEvent, &toolEvent);
    }
    // Counts the recorded steps. Tests compare it before and after input to see whether a tool has
    // added one.
    KtWord HistorySize() { return DoMethod(GetImageHistory(document), Kt_CountMembers); }

    ImageInstance* document = nullptr;
    KtObject* view = nullptr;
    std::vector<KtObject*> tools;
};

TEST_F(ImageToolsTest, InputWithoutADocumentEventOrLayerDoesNothing)
{
    // A marker to detect a pick: the document's red is 200 or 10, so a colour taken from it could
    // not leave the first byte at 1.
    const uint8_t colour[3] = {1, 2, 3};
    std::memcpy(base->globalColour, colour, 3);
    ASSERT_EQ(base->globalImage, nullptr);
    for (const char* name : kTools) {
        KtObject* tool = Tool(name);
        ASSERT_TRUE(tool) << name;
        // No document, no event.
        ToolEvent empty{nullptr, nullptr};
        EXPECT_EQ(DoMethod(tool, Kt_HandleToolEvent, &empty), 0u) << name;
        EXPECT_EQ(DoMethod(tool, Kt_HandleToolEvent, 0), 0u) << name;
        KtEvent press{};
        press.Class = IDCMP_MOUSEBUTTONS;
        press.Code = SELECTDOWN;
        ToolEvent noDocument{nullptr, &press};
        EXPECT_EQ(DoMethod(tool, Kt_HandleToolEvent, &noDocument), 0u) << name;
        ToolEvent noEvent{document, nullptr};
        EXPECT_EQ(DoMethod(tool, Kt_HandleToolEvent, &noEvent), 0u) << name;
        // A document without a layer: press, drag and release.
        using Input = std::pair<uint32_t, uint16_t>;
        // The move is the one input with code 0 and goes to x = 30, while the buttons act at x =
        // 40, so the tool sees a drag of ten pixels.
        for (auto [cls, code] : {Input{IDCMP_MOUSEBUTTONS, SELECTDOWN}, Input{IDCMP_MOUSEMOVE, 0},
                                 Input{IDCMP_MOUSEBUTTONS, SELECTUP}, Input{IDCMP_MOUSEBUTTONS, MENUDOWN},
                                 Input{IDCMP_MOUSEBUTTONS, MENUUP}})
            EXPECT_EQ(Send(tool, document, cls, code, code == 0 ? 30 : 40, 20), 0u) << name;
        // The tools share one document, so checking inside the loop names the first tool that
        // records a step.
        EXPECT_EQ(HistorySize(), 0u) << name;
        EXPECT_EQ(DoMethod(tool, Kt_ToolQuery), 0u) << name;
    }
    // Without the hub the picker has nobody to give the colour to.
    EXPECT_EQ(base->globalColour[0], 1);
}

TEST_F(ImageToolsTest, APressFillsOnceWithTheToolsSettingsInDocumentPixels)
{
    ImageInstance* layer = NewPaintLayer(document);
    ASSERT_TRUE(layer);
    // The new layer starts the history with its brush and colour steps.
    const KtWord layerSteps = HistorySize();
    KtObject* fill = Tool("FillTool");
    ASSERT_TRUE(fill);
    EXPECT_EQ(DoMethod(fill, Kt_GetFloodFillTolerance), 25u);
    EXPECT_EQ(DoMethod(fill, Kt_GetFloodFillSoftness), 30u);
    // The press lands in the left half, where red is 200.
    Send(fill, document, IDCMP_MOUSEBUTTONS, SELECTDOWN, 5, 5);
    Send(fill, document, IDCMP_MOUSEMOVE, 0, 50, 5);   // moves and releases fill nothing more
    Send(fill, document, IDCMP_MOUSEBUTTONS, SELECTUP, 50, 5);
    ASSERT_EQ(HistorySize(), layerSteps + 1);
    // The first member of the history is the newest step: the same call after the second press
    // gives the subtracting fill.
    KtObject* action = KtWordObject(DoMethod(GetImageHistory(document), Kt_GetFirstGroupObject));
    EXPECT_EQ(GetClassID(action), FloodFillActionClassWord);
    // Qualifier 1 marks an adding fill, and the right press below records 2 for a subtracting one.
    EXPECT_EQ(DoMethod(action, Kt_GetActionQualifier), 1u);
    EXPECT_EQ(DoMethod(action, Kt_GetFloodFillTolerance), 25u);
    EXPECT_EQ(DoMethod(action, Kt_GetFloodFillSoftness), 30u);
    // Columns 31 and 32 lie on either side of the red edge. With tolerance 25 the fill reaches the
    // last pixel of the left half and stops at the step of 190.
    EXPECT_EQ(layer->workGrey[20][31], 255);
    EXPECT_EQ(layer->workGrey[20][32], 0);
    // A right press takes it away again, with the tolerance given to the tool.
    DoMethod(fill, Kt_SetFloodFillTolerance, 200);
    Send(fill, document, IDCMP_MOUSEBUTTONS, MENUDOWN, 5, 5);
    Send(fill, document, IDCMP_MOUSEBUTTONS, MENUUP, 5, 5);
    ASSERT_EQ(HistorySize(), layerSteps + 2);
    action = KtWordObject(DoMethod(GetImageHistory(document), Kt_GetFirstGroupObject));
    EXPECT_EQ(DoMethod(action, Kt_GetActionQualifier), 2u);
    // The step carries the tool's setting at the time of its press: the first one was recorded
    // with 25, this one with 200.
    EXPECT_EQ(DoMethod(action, Kt_GetFloodFillTolerance), 200u);
    EXPECT_EQ(layer->workGrey[20][31], 0);
}

} // namespace
