#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ImageTestBase.h"
#include "image/Resample.h"

namespace {

// A plane held as rows, with row pointers for the kernels.
struct Plane {
    int32_t width, height;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t*> pointers;
    Plane(int32_t w, int32_t h, uint8_t fill = 0) : width(w), height(h), rows(size_t(h), std::vector<uint8_t>(size_t(w), fill))
    {
        for (auto& row : rows)
            pointers.push_back(row.data());
    }
    PlaneView view() const { return PlaneView{pointers.data(), width, height}; }
    PlaneTarget target() { return PlaneTarget{pointers.data(), width, height}; }
};

Plane RowOf(const std::vector<uint8_t>& values)
{
    Plane p(int32_t(values.size()), 1);
    p.rows[0] = values;
    p.pointers[0] = p.rows[0].data();
    return p;
}

Plane ColumnOf(const std::vector<uint8_t>& values)
{
    Plane p(1, int32_t(values.size()));
    for (size_t i = 0; i < values.size(); i++)
        p.rows[i][0] = values[i];
    return p;
}

std::vector<uint8_t> Column(const Plane& p)
{
    std::vector<uint8_t> out;
    for (const auto& row : p.rows)
        out.push_back(row[0]);
    return out;
}

TEST(Resample, NearestTakesIndexTimesOldOverNew)
{
    Plane src = RowOf({10, 20, 30, 40, 50});
    Plane dst(3, 1);
    ASSERT_EQ(ResampleNearest(src.view(), dst.target()), 1);
    EXPECT_EQ(dst.rows[0], (std::vector<uint8_t>{10, 20, 40}));   // 0, 5/3, 10/3
    Plane up(4, 2);
    Plane two = RowOf({7, 9});
    ASSERT_EQ(ResampleNearest(two.view(), up.target()), 1);
    EXPECT_EQ(up.rows[1], (std::vector<uint8_t>{7, 7, 9, 9}));
}

TEST(Resample, BilinearEnlargementRisesAcrossTheRow)
{
    Plane src = RowOf({0, 255});
    Plane dst(4, 1);
    ASSERT_EQ(ResampleSmooth(src.view(), dst.target()), 1);
    // Half-pixel centres: the two left samples sit on the first source pixel,
    // the third halfway, the last on the second pixel; each of the four
    // weighted terms is truncated on its own, so the top reads 254.
    EXPECT_EQ(dst.rows[0], (std::vector<uint8_t>{0, 0, 126, 254}));
}

TEST(Resample, BoxAverageBinsTable)
{
    struct Case {
        std::vector<uint8_t> source;
        int32_t newSize;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        // bins 0, 1, 1, 2: column 3 falls into bin 2 and takes no part
        {{10, 20, 40, 250}, 2, {10, 30}},
        {{0, 100, 200}, 2, {0, 100}},   // bins 0, 1, 2
        {{9, 9, 9, 9, 9, 9}, 1, {9}},
    };
    for (const Case& c : cases) {
        // One row (columns shrink, rows kept) and one column (rows shrink).
        Plane row = RowOf(c.source);
        Plane rowOut(c.newSize, 1);
        ASSERT_EQ(ResampleSmooth(row.view(), rowOut.target()), 1);
        Plane col = ColumnOf(c.source);
        Plane colOut(1, c.newSize);
        ASSERT_EQ(ResampleSmooth(col.view(), colOut.target()), 1);
        // A kept axis is interpolated at half-pixel centres, which for a
        // single row or column is the value itself.
        EXPECT_EQ(rowOut.rows[0], c.expected);
        EXPECT_EQ(Column(colOut), c.expected);
    }
}

TEST(Resample, HundredToFiftyAveragesPairsFromOne)
{
    std::vector<uint8_t> source(100);
    for (int i = 0; i < 100; i++)
        source[size_t(i)] = uint8_t(i * 2);
    Plane src = RowOf(source);
    Plane dst(50, 1);
    ASSERT_EQ(ResampleSmooth(src.view(), dst.target()), 1);
    EXPECT_EQ(dst.rows[0][0], 0);
    for (int d = 1; d < 50; d++)
        EXPECT_EQ(dst.rows[0][size_t(d)], (source[size_t(2 * d - 1)] + source[size_t(2 * d)]) / 2) << d;
}

TEST(Resample, BothAxesShrinkDivideByRowsThenColumns)
{
    Plane src(4, 4);
    const uint8_t values[4][4] = {{1, 2, 3, 100}, {4, 5, 6, 100}, {7, 8, 9, 100}, {100, 100, 100, 100}};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            src.rows[size_t(y)][size_t(x)] = values[y][x];
    Plane dst(2, 2);
    ASSERT_EQ(ResampleSmooth(src.view(), dst.target()), 1);
    // Bins {0}, {1, 2} on both axes; row and column 3 take no part.
    EXPECT_EQ(dst.rows[0], (std::vector<uint8_t>{1, (2 + 3) / 2}));
    EXPECT_EQ(dst.rows[1], (std::vector<uint8_t>{(4 + 7) / 2, (5 + 6 + 8 + 9) / 2 / 2}));
}

TEST(Resample, MixedAxesUseTheirOwnKernels)
{
    // Columns shrink 4 -> 2, rows grow 1 -> 2: each row interpolated (one
    // source row: the row itself), then box-averaged.
    Plane wide = RowOf({10, 20, 40, 250});
    Plane out(2, 2);
    ASSERT_EQ(ResampleSmooth(wide.view(), out.target()), 1);
    EXPECT_EQ(out.rows[0], (std::vector<uint8_t>{10, 30}));
    EXPECT_EQ(out.rows[1], (std::vector<uint8_t>{10, 30}));
    // Columns grow 1 -> 2, rows shrink 4 -> 2: rows binned {0}, {1, 2}.
    Plane tall = ColumnOf({10, 20, 40, 250});
    Plane out2(2, 2);
    ASSERT_EQ(ResampleSmooth(tall.view(), out2.target()), 1);
    EXPECT_EQ(out2.rows[0], (std::vector<uint8_t>{10, 10}));
    EXPECT_EQ(out2.rows[1], (std::vector<uint8_t>{30, 30}));
}

TEST(Resample, RefusesEmptyAndOversizedPlanes)
{
    Plane src(2, 2);
    Plane dst(2, 2);
    EXPECT_EQ(ResampleSmooth(PlaneView{nullptr, 2, 2}, dst.target()), 0);
    EXPECT_EQ(ResampleNearest(src.view(), PlaneTarget{dst.pointers.data(), 0, 2}), 0);
    EXPECT_EQ(ResampleSmooth(PlaneView{src.pointers.data(), MaxResampleSide + 1, 2}, dst.target()), 0);
}

class ScaleImageIntoTest : public ImageEngineTest {
  protected:
    ImageInstance* Picture(int32_t w, int32_t h, int32_t depth)
    {
        ImageInstance* image = NewImage(ImageKindPaintLayer);
        if (image && !InitImageBuffers(image, w, h, depth, 0)) {
            DisposeObject(ImageObject(image));
            return nullptr;
        }
        pictures.push_back(image);
        return image;
    }
    void TearDown() override
    {
        for (ImageInstance* p : pictures)
            DisposeObject(ImageObject(p));
        ImageEngineTest::TearDown();
    }
    std::vector<ImageInstance*> pictures;
};

TEST_F(ScaleImageIntoTest, DepthPairs)
{
    ImageInstance* colour = Picture(2, 1, 24);
    ImageInstance* grey = Picture(2, 1, 8);
    ASSERT_TRUE(colour && grey);
    colour->workR[0][0] = 10, colour->workG[0][0] = 20, colour->workB[0][0] = 30;
    colour->workR[0][1] = 40, colour->workG[0][1] = 50, colour->workB[0][1] = 60;
    grey->workGrey[0][0] = 77, grey->workGrey[0][1] = 88;

    ImageInstance* greyOut = Picture(4, 1, 8);
    ASSERT_EQ(ScaleImageInto(greyOut, colour, 0), 1);    // green becomes grey
    EXPECT_EQ(Row(greyOut->workGrey, 0, 4), (std::vector<uint8_t>{20, 20, 50, 50}));

    ImageInstance* colourOut = Picture(4, 1, 24);
    ASSERT_EQ(ScaleImageInto(colourOut, grey, 0), 1);    // grey into each channel
    for (PlaneRows plane : {colourOut->workR, colourOut->workG, colourOut->workB})
        EXPECT_EQ(Row(plane, 0, 4), (std::vector<uint8_t>{77, 77, 88, 88}));

    ASSERT_EQ(ScaleImageInto(colourOut, colour, ScaleSmooth), 1);
    // Every channel goes through the same kernel: 24-bit agrees with 8-bit.
    ImageInstance* greyCopy = Picture(2, 1, 8);
    ImageInstance* greyScaled = Picture(4, 1, 8);
    greyCopy->workGrey[0][0] = 10, greyCopy->workGrey[0][1] = 40;
    ASSERT_EQ(ScaleImageInto(greyScaled, greyCopy, ScaleSmooth), 1);
    EXPECT_EQ(Row(colourOut->workR, 0, 4), Row(greyScaled->workGrey, 0, 4));

    EXPECT_EQ(ScaleImageInto(nullptr, colour, 0), 0);
    EXPECT_EQ(ScaleImageInto(colourOut, nullptr, 0), 0);
}

} // namespace
