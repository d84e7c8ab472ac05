/*
 * Checks the conversions between image, layer and view coordinates against fixed numbers.
 * FakeGeometry is in place during each test and answers for one made-up view only, so no window is
 * needed. Tests set the document's currentView by hand and clear it again before the document
 * goes.
 */
#include <gtest/gtest.h>

#include "ImageTestBase.h"
#include "image/ImageCoordinates.h"

namespace {

// Views are stand-in objects; their geometry comes from this table.
ViewGeometry zoomed{10, 20, 200, 100, 100, 50};   // 200 % at (10, 20)
// Addresses with no object behind them. They can be compared but not read through, so only
// FakeGeometry may be asked about them.
KtObject* zoomedView = reinterpret_cast<KtObject*>(0x100);
KtObject* closedView = reinterpret_cast<KtObject*>(0x200);

bool FakeGeometry(KtObject* view, ViewGeometry* out)
{
    if (view != zoomedView)
        return false;
    *out = zoomed;
    return true;
}

class ImageCoordinatesTest : public ImageEngineTest {
  protected:
    void SetUp() override
    {
        ImageEngineTest::SetUp();
        SetViewGeometryFunction(FakeGeometry);
    }
    void TearDown() override
    {
        SetViewGeometryFunction(nullptr);
        ImageEngineTest::TearDown();
    }
};

} // namespace

TEST_F(ImageCoordinatesTest, ConversionTable)
{
    ImageInstance* document = NewDocument(100, 50);
    ImageInstance* layer = NewPaintLayer(document, 0, 0, 0);
    ASSERT_NE(layer, nullptr);
    layer->layerRect.x = 5;
    layer->layerRect.y = -2;
    document->currentView = zoomedView;
    struct Case { int32_t (*convert)(ImageInstance*, int32_t); ImageInstance* image; int32_t in, out; };
    // At 200 % an image position is doubled and the origin added: 10 + 3 * 2 = 16 and 20 + 3 * 2 =
    // 26. Going back, (27 - 20) / 2 drops its half and gives 3. A layer's offset is added before
    // the zoom: (0 + 5) * 2 + 10 = 20 and (0 - 2) * 2 + 20 = 16.
    const Case cases[] = {
        {ImageToViewX, document, 3, 16},    {ImageToViewY, document, 3, 26},
        {ViewToImageX, document, 16, 3},    {ViewToImageY, document, 27, 3},
        {ViewToImageX, document, 9, 0},     // origin x - 1 at 200 %: -1 / 2 truncates to 0
        {ViewToImageX, document, 7, -1},    // -3 / 2 truncates to -1
        {LayerToViewX, layer, 0, 20},       {LayerToViewY, layer, 0, 16},
        {ViewToLayerX, layer, 20, 0},       {ViewToLayerY, layer, 16, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.convert(c.image, c.in), c.out) << c.in;
    EXPECT_EQ(ImageToViewXInView(zoomedView, 50), 110);
    EXPECT_EQ(ViewToImageYInView(zoomedView, 120), 50);
    document->currentView = nullptr;
}

TEST_F(ImageCoordinatesTest, NoViewGivesZero)
{
    ImageInstance* document = NewDocument(10, 10);
    ImageInstance* layer = NewPaintLayer(document, 0, 0, 0);
    EXPECT_EQ(ViewToImageX(document, 40), 0);
    EXPECT_EQ(ViewToLayerX(layer, 40), 0);
    EXPECT_EQ(ImageToViewX(nullptr, 4), 0);
    EXPECT_EQ(LayerToViewY(nullptr, 4), 0);
    document->currentView = closedView;   // a window that never opened
    EXPECT_EQ(ViewToImageX(document, 40), 0);
    EXPECT_EQ(ImageToViewYInView(nullptr, 3), 0);
    document->currentView = nullptr;
}
