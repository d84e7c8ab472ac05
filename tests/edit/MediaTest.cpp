/*
 * Paints with brush objects on small documents and compares the resulting pixels with values
 * worked out by hand. The fixture's helpers wrap a dab or a line in a message for the document's
 * own brush, and MediaPaint carries it out. Results are read from the layer's workGrey plane, or
 * from the document's work planes when the brush smears. Size, mode and seed are set on the brush
 * before the stroke that should use them. Smear tests also depend on the order of their dabs,
 * since each one drags from the place of the one before. The last tests resize a brush while it
 * paints and take one through its text form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <atomic>
#include <set>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "EditFixture.h"
#include "edit/media/BrushKernels.h"
#include "image/History.h"
#include "image/PixelRoutines.h"
#include "kt/core/ObjectText.h"

namespace {

// Helpers for painting through the brush that belongs to the document. The messages start zeroed,
// so a field that a helper does not set reaches the brush as 0 or null.
class MediaTest : public EditTest {
  protected:
    KtObject* Brush(ImageInstance* document) { return document->brush; }

    void Dab(ImageInstance* document, ImageInstance* layer, int32_t x, int32_t y, int32_t qualifier = MediaAdd,
             const uint32_t* pressure = nullptr)
    {
        MediaPaintMsg msg{};
        msg.subOp = Kt_MediaDab;
        msg.document = document;
        msg.layer = layer;
        msg.qualifier = qualifier;
        msg.x0 = x;
        msg.y0 = y;
        // The message holds the caller's address, so the pressure word has to stay alive until
        // MediaPaint returns.
        msg.pressure = pressure;
        MediaPaint(Brush(document), msg);
    }

    // The default mode asks for a row of dabs. Passing 0 leaves the line bit out, which the
    // freehand test uses.
    void Line(ImageInstance* document, ImageInstance* layer, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              uint32_t mode = StrokeLineOfDabs)
    {
        MediaPaintMsg msg{};
        msg.subOp = Kt_MediaLine;
        msg.document = document;
        msg.layer = layer;
        msg.qualifier = MediaAdd;
        msg.strokeMode = mode;
        msg.x0 = x0, msg.y0 = y0, msg.x1 = x1, msg.y1 = y1;
        MediaPaint(Brush(document), msg);
    }

    // Columns of row y that hold paint: first and last, or (-1, -1).
    static std::pair<int32_t, int32_t> PaintedColumns(ImageInstance* layer, int32_t y)
    {
        // -1 means that nothing has been found yet. Only the outer ends are reported: paint in
        // columns 2 and 11 alone gives (2, 11), just as a solid run between them does.
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < layer->width; x++)
            if (layer->workGrey[y][x]) {
                if (first < 0)
                    first = x;
                last = x;
            }
        return {first, last};
    }
};

TEST_F(MediaTest, CreationDefaultsAndSizes)
{
    KtObject* brush = NewObject("RootMedia", TAG_DONE);
    ASSERT_TRUE(brush);
    media.push_back(brush);
    // A new brush reports size 0 and has no picture yet, although its width and height already
    // read 70.
    EXPECT_EQ(DoMethod(brush, Kt_GetMediaSize), 0u);
    EXPECT_EQ(DoMethod(brush, Kt_GetMediaWidth), 70u);
    EXPECT_EQ(DoMethod(brush, Kt_GetMediaHeight), 70u);
    EXPECT_EQ(DoMethod(brush, Kt_GetMediaPressure), 20u);
    EXPECT_EQ(DoMethod(brush, Kt_GetMediaBrushImage), 0u);

    DoMethod(brush, Kt_SetMediaSize, 40);
    EXPECT_EQ(DoMethod(brush, Kt_GetMediaSize), 40u);
    EXPECT_EQ(DoMethod(brush, Kt_GetMediaHeight), 40u);
    auto* picture = KtWordPointer<ImageInstance>(DoMethod(brush, Kt_GetMediaBrushImage));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 40);
    EXPECT_EQ(picture->workGrey[20][20], 255);

    // A 100 x 50 master: the brush is half as high as it is wide.
    ImageInstance* master = NewImage(ImageKindPaintLayer);
    ASSERT_TRUE(InitImageBuffers(master, 100, 50, 24, 0));
    // The test writes a value to the green plane alone, so the 200 expected in the finished brush
    // shows which plane is read.
    for (int32_t y = 0; y < 50; y++)
        std::memset(master->workG[y], 200, 100);
    DoMethod(brush, Kt_SetMasterMediaImage, master);
    DoMethod(brush, Kt_SetMediaSize, 40);
    // The height follows the master's proportions: 40 * 50 / 100 = 20.
    EXPECT_EQ(DoMethod(brush, Kt_GetMediaHeight), 20u);
    // The picture is asked for again, as the earlier pointer was fetched before the master and the
    // size were set.
    picture = KtWordPointer<ImageInstance>(DoMethod(brush, Kt_GetMediaBrushImage));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->height, 20);
    EXPECT_EQ(picture->workGrey[10][20], 200);   // the master's green, scaled
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(brush, Kt_GetMasterMediaImageName)), "");
}

TEST_F(MediaTest, DabStampsTheRoundBrush)
{
    ImageInstance* document = NewDocument(16, 16, "RootMedia", 4, 255);
    ImageInstance* layer = NewPaintLayer(document);
    ASSERT_TRUE(layer);
    // A 4 x 4 brush centred on 8 spans columns and rows 6 to 9, which puts its middle 2 x 2 on 7
    // and 8.
    Dab(document, layer, 8, 8);
    // The 4 x 4 brush reads 255 in its middle 2 x 2; 255 x 255 >> 8 = 254.
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x++)
            EXPECT_EQ(layer->workGrey[y][x], (x == 7 || x == 8) && (y == 7 || y == 8) ? 254 : 0) << x << "," << y;
    // Painting must also mark the touched rows in the layer's row extents, not just change their
    // pixels.
    EXPECT_FALSE(RowExtentEmpty(layer, 7));
    // The same dab subtracted takes off exactly what it added, 254 - 254 = 0.
    Dab(document, layer, 8, 8, MediaSubtract);
    EXPECT_EQ(layer->workGrey[7][7], 0);
}

TEST_F(MediaTest, DefaultBrushAddsAtMostNineteenPerDab)
{
    ImageInstance* document = NewDocument(100, 100, "RootMedia", 70, 20);
    ImageInstance* layer = NewPaintLayer(document);
    Dab(document, layer, 50, 50);
    uint8_t most = 0;
    for (int32_t y = 0; y < 100; y++)
        most = std::max(most, *std::max_element(layer->workGrey[y], layer->workGrey[y] + 100));
    // At pressure 20 the brush's full value gives 20 * 255 >> 8 = 19, because 5100 / 256 is
    // rounded down.
    EXPECT_EQ(most, 19);
}

TEST_F(MediaTest, PressureWordScalesTheAddingStrength)
{
    struct Case {
        uint32_t word;
        uint8_t expected;
    };
    // The top byte of the word counts as a signed number added to 88, and the sum over 255 scales
    // the strength of 200. Top byte 0 gives 200 * 88 / 255 = 69 and then 69 * 255 >> 8 = 68. 0xf0
    // is -16, so 72 remains, giving 56 and then 55. 0xa8 is -88 and leaves nothing.
    const Case cases[] = {
        {255, uint8_t((200 * 88 / 255) * 255 >> 8)},   // top byte 0
        {0xa8000000u, 0},                               // top byte -88
        {0xf0000000u, uint8_t((200 * 72 / 255) * 255 >> 8)},
    };
    for (const Case& c : cases) {
        // A new document for each case keeps one dab's paint from adding to the next. The
        // one-pixel brush puts the whole result at (1, 1).
        ImageInstance* document = NewDocument(4, 4, "RootMedia", 1, 200);
        ImageInstance* layer = NewPaintLayer(document);
        Dab(document, layer, 1, 1, MediaAdd, &c.word);
        EXPECT_EQ(layer->workGrey[1][1], c.expected) << std::hex << c.word;
    }
}

TEST_F(MediaTest, LineOfDabsLeavesTheEndPointAndRendersTheDocument)
{
    ImageInstance* document = NewDocument(16, 8, "RootMedia", 1, 255);
    ImageInstance* layer = NewPaintLayer(document);
    // The layer is made white and the setting committed before the line, so a coverage of 254
    // should appear as 254 in the document's red plane.
    layer->pendingColour[0] = layer->pendingColour[1] = layer->pendingColour[2] = 255;
    CommitLayerSettings(layer);
    // Ten dabs cover columns 0 to 9. Column 10 stays empty, so a following line that starts there
    // would not paint the joint twice.
    Line(document, layer, 0, 5, 10, 5);
    for (int32_t x = 0; x < 16; x++)
        EXPECT_EQ(layer->workGrey[5][x], x < 10 ? 254 : 0) << x;
    // The line announced one rectangle, and the document composited it.
    EXPECT_EQ(document->workR[5][3], 254);
    EXPECT_EQ(document->workR[0][3], 0);
}

TEST_F(MediaTest, LineWithoutLineBitIsOneDabUnlessFreehand)
{
    ImageInstance* document = NewDocument(16, 8, "RootMedia", 1, 255);
    ImageInstance* layer = NewPaintLayer(document);
    // Without the line bit the message paints one dab at its start and ignores the end point.
    Line(document, layer, 2, 2, 12, 2, 0);
    EXPECT_EQ(PaintedColumns(layer, 2), std::make_pair(2, 2));
    DoMethod(document->brush, Kt_SetMediaFreehandMode, 1);
    // Freehand mode draws the line even though the bit is missing, again without its end column
    // 12. Row 4 keeps it apart from the dab on row 2.
    Line(document, layer, 2, 4, 12, 4, 0);
    EXPECT_EQ(PaintedColumns(layer, 4), std::make_pair(2, 11));
}

TEST_F(MediaTest, CurvePassesThroughItsMiddlePoint)
{
    ImageInstance* document = NewDocument(40, 40, "RootMedia", 1, 255);
    ImageInstance* layer = NewPaintLayer(document);
    MediaPaintMsg msg{};
    msg.subOp = Kt_MediaCurve;
    msg.document = document;
    msg.layer = layer;
    msg.qualifier = MediaAdd;
    // The middle point has to lie on the curve. Used as the control point of a plain quadratic
    // curve it would be missed by far: halfway, y would be 30 / 4 + 5 / 2 + 30 / 4 = 17.5 instead
    // of 5.
    msg.x0 = 2, msg.y0 = 30, msg.x1 = 20, msg.y1 = 5, msg.x2 = 38, msg.y2 = 30;
    MediaPaint(document->brush, msg);
    EXPECT_EQ(layer->workGrey[30][2], 254);
    // Smallest distance, in columns plus rows, from a painted pixel to (20, 5). One pixel is
    // allowed for rounding, and with nothing painted the start value makes the check fail.
    int32_t best = INT32_MAX;
    for (int32_t y = 0; y < 40; y++)
        for (int32_t x = 0; x < 40; x++)
            if (layer->workGrey[y][x])
                best = std::min(best, std::abs(x - 20) + std::abs(y - 5));
    EXPECT_LE(best, 1);
}

TEST_F(MediaTest, AirBrushScattersOnlyAtLowPressure)
{
    // Locates a dab by its top painted row and the left edge 30 rows further down. That row is
    // near the middle of the 70-pixel disc, where the edge is steep and a sideways shift shows
    // clearly.
    auto footprint = [&](const char* cls, int32_t pressure, uint64_t seed) {
        ImageInstance* document = NewDocument(120, 120, cls, 70, pressure);
        ImageInstance* layer = NewPaintLayer(document);
        DoMethod(document->brush, Kt_SetMediaSeed, seed);
        Dab(document, layer, 60, 60);
        int32_t top = -1;
        for (int32_t y = 0; y < 120 && top < 0; y++)
            if (PaintedColumns(layer, y).first >= 0)
                top = y;
        return std::make_pair(PaintedColumns(layer, top + 30).first, top);
    };
    const auto still = footprint("RootMedia", 255, 1);
    EXPECT_EQ(footprint("AirBrushMedia", 255, 1), still);   // f = 1: no scatter
    std::set<int32_t> dx, dy;
    for (uint64_t seed = 1; seed <= 12; seed++) {
        const auto moved = footprint("AirBrushMedia", 20, seed);   // f = 7
        // The plain brush at the same pressure has the same outline, so subtracting its position
        // leaves only the scatter.
        const auto plain = footprint("RootMedia", 20, seed);
        dx.insert(moved.first - plain.first);
        dy.insert(moved.second - plain.second);
    }
    // With f = 7 the offsets run from -3 to 3. Twelve seeds must give more than one value on each
    // axis, so a constant shift would not pass.
    for (const std::set<int32_t>* offsets : {&dx, &dy}) {
        EXPECT_GE(*offsets->begin(), -3);
        EXPECT_LE(*offsets->rbegin(), 3);
        EXPECT_GT(offsets->size(), 1u);
    }
}

TEST_F(MediaTest, JitterRepeatsFromTheSameSeed)
{
    // Every run has its own document and brush, so the seed is all that can make two runs agree or
    // differ.
    auto paint = [&](uint64_t seed) {
        ImageInstance* document = NewDocument(64, 64, "AirBrushMedia", 5, 40);
        ImageInstance* layer = NewPaintLayer(document);
        DoMethod(document->brush, Kt_SetMediaJitter, 80);
        DoMethod(document->brush, Kt_SetMediaSeed, seed);
        Line(document, layer, 5, 5, 58, 40);
        return Coverage(layer);
    };
    EXPECT_EQ(paint(99), paint(99));
    EXPECT_NE(paint(99), paint(100));
}

TEST_F(MediaTest, BadInputPaintsNothingOutsideThePlanes)
{
    ImageInstance* document = NewDocument(8, 8, "RootMedia", 0, 255);
    ImageInstance* layer = NewPaintLayer(document);
    // Size 0: no brush can be made, so nothing is painted.
    Dab(document, layer, 4, 4);
    EXPECT_EQ(DoMethod(document->brush, Kt_GetMediaBrushImage), 0u);
    EXPECT_EQ(Coverage(layer), std::vector<uint8_t>(64, 0));
    DoMethod(document->brush, Kt_SetMediaSize, -5);
    Dab(document, layer, 4, 4);
    EXPECT_EQ(Coverage(layer), std::vector<uint8_t>(64, 0));
    // A null message is refused with 0.
    EXPECT_EQ(DoMethod(document->brush, Kt_MediaPaint, 0), 0u);

    DoMethod(document->brush, Kt_SetMediaSize, 3);
    // Placing the brush around such a centre must not wrap round and land on the layer.
    Dab(document, layer, INT32_MIN, INT32_MAX);
    Dab(document, layer, -2, 20);
    EXPECT_EQ(Coverage(layer), std::vector<uint8_t>(64, 0));
    // A line between far points walks only the dabs near the layer.
    Line(document, layer, INT32_MIN, -50, INT32_MAX, -50);
    Line(document, layer, -50, INT32_MIN, -50, INT32_MAX);
    EXPECT_EQ(Coverage(layer), std::vector<uint8_t>(64, 0));
    // The line crosses the whole layer, so both border columns take paint even though its ends lie
    // a million pixels away. 254 is the amount of a single dab, and row 0 is out of reach of a
    // 3-pixel brush centred on row 4.
    Line(document, layer, -1000000, 4, 1000000, 4);
    EXPECT_EQ(layer->workGrey[4][0], 254);
    EXPECT_EQ(layer->workGrey[4][7], 254);
    EXPECT_EQ(layer->workGrey[0][0], 0);
    EXPECT_FALSE(RowExtentEmpty(layer, 4));
}

} // namespace

namespace {

// Supplies an 8 x 3 picture whose columns hold 30 * x, so a pixel's value tells which column it
// was dragged from.
class SmearTest : public MediaTest {
  protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        // A one-pixel-centred 3 x 3 round brush that smears.
        document = NewDocument(8, 3, "RootMedia", 3, 255);
        DoMethod(document->brush, Kt_SetMediaSmearMode, 1);
        DoMethod(document->brush, Kt_SetMediaSize, 3);
        layer = NewPaintLayer(document);
        for (PlaneRows plane : {document->committedR, document->committedG, document->committedB})
            for (int32_t y = 0; y < 3; y++)
                for (int32_t x = 0; x < 8; x++)
                    plane[y][x] = uint8_t(30 * x);
        // The ramp was written to the committed planes only. This brings the work planes, which
        // the smear changes, into line with them.
        RestoreFromCommitted(document, 0, 0, 7, 2, 0, 0);
    }
    ImageInstance* document = nullptr;
    ImageInstance* layer = nullptr;
};

TEST_F(SmearTest, DabsDragThePictureAndReplayRestoresIt)
{
    Dab(document, layer, 2, 1);   // first dab of the stroke: drags from itself
    EXPECT_EQ(document->workR[1][2], 60);
    // Column 4 held 120 and now takes the 60 of column 2, the place of the previous dab.
    Dab(document, layer, 4, 1);   // drags the pixel at 2 over the one at 4
    EXPECT_EQ(document->workR[1][4], 60);
    EXPECT_EQ(document->workG[1][4], 60);
    EXPECT_EQ(document->workR[1][3], 90);   // outside the brush's one pixel
    // A count above 0 shows that the work planes hold paint which the layer's coverage does not
    // account for.
    EXPECT_GT(document->directPaint.load(), 0);
    EXPECT_EQ(Coverage(layer), std::vector<uint8_t>(24, 0));   // the layer takes nothing

    // The other button pulls the working planes back towards the committed picture.
    Dab(document, layer, 4, 1, MediaSubtract);
    // From 60 the pixel returns to 119, one short of the committed 120, as a single dab does not
    // pull quite all the way.
    EXPECT_EQ(document->workR[1][4], 119);

    // Replaying drops the direct paint, so the pixel is exactly 120 again and the count is back at
    // 0.
    ReplayImage(layer);
    EXPECT_EQ(document->directPaint.load(), 0);
    EXPECT_EQ(document->workR[1][4], 120);
}

TEST_F(SmearTest, DabsAtTheEdgeStayInside)
{
    Dab(document, layer, 0, 0);
    // Centred on (-1, -1), the 3 x 3 brush reaches from -2 to 0 and touches the document at (0, 0)
    // alone.
    Dab(document, layer, -1, -1);
    // The previous dab lay mostly off the document: its centre takes the
    // nearest pixel that was on it, (0, 0).
    Dab(document, layer, 7, 2);
    EXPECT_EQ(document->workR[2][7], 0);
    // Column 6 keeps its own 30 * 6 = 180, because only the centre of the brush has an effect.
    EXPECT_EQ(document->workR[2][6], 180);
    // Dabs that miss the document still count as the previous position, which is why the dab at
    // (5, 1) has nothing to drag and leaves 150.
    Dab(document, layer, 9, 4);
    Dab(document, layer, INT32_MAX, INT32_MIN);
    Dab(document, layer, 5, 1);   // dragged from wholly outside: left alone
    EXPECT_EQ(document->workR[1][5], 150);
}

// A brush rebuilt from one thread while another paints with it.
TEST_F(MediaTest, SizeChangesDuringAStroke)
{
    ImageInstance* document = NewDocument(64, 64, "AirBrushMedia", 9, 100);
    ImageInstance* layer = NewPaintLayer(document);
    std::atomic<bool> stop{false};
    std::thread resizer([&] {
        // Alternates between sizes 13 and 5 so that the brush picture keeps changing under the
        // painting thread.
        for (int i = 0; !stop.load(); i++)
            DoMethod(document->brush, Kt_SetMediaSize, i % 2 ? 5 : 13);
    });
    for (int i = 0; i < 400; i++)
        Line(document, layer, 5 + i % 50, 5, 60 - i % 50, 58);
    stop.store(true);
    // The thread uses this function's locals by reference, so it has to end before they go out of
    // scope, and before the coverage is read.
    resizer.join();
    const std::vector<uint8_t> coverage = Coverage(layer);
    // Which size each dab meets depends on timing, so the test can only ask that something was
    // painted.
    EXPECT_GT(std::count_if(coverage.begin(), coverage.end(), [](uint8_t v) { return v != 0; }), 0);
}

} // namespace

namespace {

// Brush presets are text object files of a brush with its attribute rows.
TEST_F(MediaTest, PresetTextSetsTheBrushAttributes)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/lumivar-preset-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/Soft.KtStr";
    {
        // The enclosing block closes the stream, so the text has been written out before
        // LoadObjectText opens the file.
        std::ofstream file(path);
        // The class name comes first, then a braced list of rows, each giving a setter and its
        // value.
        file << "AirBrushMedia\n{\n\tKt_SetMediaPressure,\t\t\t90,\n\tKt_SetMediaJitter,\t\t\t10,\n"
                "\tKt_SetMediaFreehandMode,\t\t\t1,\n\tKt_SetMediaSize,\t\t\t12,\n}\n";
    }
    KtObject* preset = LoadObjectText(path.c_str());
    ASSERT_TRUE(preset);
    media.push_back(preset);
    EXPECT_EQ(GetClassID(preset), AirBrushMediaClassWord);
    EXPECT_EQ(DoMethod(preset, Kt_GetMediaPressure), 90u);
    EXPECT_EQ(DoMethod(preset, Kt_GetMediaJitter), 10u);
    EXPECT_EQ(DoMethod(preset, Kt_GetMediaFreehandMode), 1u);
    EXPECT_EQ(DoMethod(preset, Kt_GetMediaSize), 12u);
    EXPECT_TRUE(DoMethod(preset, Kt_GetMediaBrushImage));

    // Written back, the rows read the same values.
    const std::string copy = std::string(dir) + "/Copy.KtStr";
    ASSERT_EQ(SaveObjectText(preset, copy.c_str()), 1u);
    // Loading the copy into a second object makes sure that the values come from the saved text
    // and not from the first brush.
    KtObject* again = LoadObjectText(copy.c_str());
    ASSERT_TRUE(again);
    media.push_back(again);
    EXPECT_EQ(DoMethod(again, Kt_GetMediaPressure), 90u);
    EXPECT_EQ(DoMethod(again, Kt_GetMediaSize), 12u);
    std::filesystem::remove_all(dir);
}

} // namespace
