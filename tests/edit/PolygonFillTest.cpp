#include <gtest/gtest.h>

#include <vector>

#include "PlaneFixture.h"
#include "edit/PolygonFill.h"

namespace {

GradientSpec Flat(int16_t value)
{
    GradientSpec g{};
    g.type = GradientFlat;
    g.value = value;
    return g;
}

int Fill(TestPlane& plane, const std::vector<PolygonPoint>& points, int16_t value = 255)
{
    return FillPolygonPlane(CoveragePlane{plane.pointers.data(), plane.width, plane.height},
                            Polygon{int32_t(points.size()), points.data()}, Flat(value));
}

std::vector<int32_t> RowWidths(const TestPlane& plane)
{
    std::vector<int32_t> widths;
    for (const auto& row : plane.rows) {
        int32_t n = 0;
        for (uint8_t b : row)
            n += b != 0;
        widths.push_back(n);
    }
    return widths;
}

TEST(PolygonFill, TwoVerticesOrFewerPaintNothing)
{
    TestPlane plane(8, 8);
    EXPECT_EQ(Fill(plane, {}), 1);
    EXPECT_EQ(Fill(plane, {{1, 1}}), 1);
    EXPECT_EQ(Fill(plane, {{1, 1}, {6, 6}}), 1);
    EXPECT_EQ(plane.CountAbove(0), 0);
}

TEST(PolygonFill, SquareLeavesBottomRowAndRightColumnOut)
{
    TestPlane plane(32, 32);
    ASSERT_EQ(Fill(plane, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}), 1);
    for (int32_t y = 0; y < 32; y++)
        for (int32_t x = 0; x < 32; x++)
            EXPECT_EQ(plane.at(x, y), (x >= 10 && x <= 19 && y >= 10 && y <= 19) ? 255 : 0) << x << "," << y;
}

TEST(PolygonFill, ShapesTable)
{
    struct Case {
        const char* name;
        std::vector<PolygonPoint> points;
        std::vector<int32_t> widths;   // covered pixels per row of an 8 x 6 plane
    };
    const Case cases[] = {
        {"triangle", {{0, 0}, {4, 0}, {0, 4}}, {4, 3, 2, 1, 0, 0}},
        // Horizontal sides take no part; the rectangle's rows still fill.
        {"rectangle with a split top", {{1, 1}, {3, 1}, {5, 1}, {5, 3}, {1, 3}}, {0, 4, 4, 0, 0, 0}},
        // A bow-tie: two lobes meeting at (3, 2), each filled, by the even-odd rule.
        {"bow-tie", {{0, 0}, {6, 4}, {6, 0}, {0, 4}}, {0, 3, 6, 3, 0, 0}},
        // Drawn twice round: every pixel is crossed an even number of times.
        {"square twice", {{1, 1}, {4, 1}, {4, 4}, {1, 4}, {1, 1}, {4, 1}, {4, 4}, {1, 4}}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TestPlane plane(8, 6);
        ASSERT_EQ(Fill(plane, c.points), 1) << c.name;
        EXPECT_EQ(RowWidths(plane), c.widths) << c.name;
    }
}

TEST(PolygonFill, ValueAddsAndSubtractsWithSaturation)
{
    const std::vector<PolygonPoint> square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    TestPlane plane(4, 4, 100);
    Fill(plane, square, 200);
    EXPECT_EQ(plane.at(1, 1), 255);
    Fill(plane, square, -255);
    EXPECT_EQ(plane.at(1, 1), 0);
    EXPECT_EQ(plane.at(3, 3), 0);
}

TEST(PolygonFill, OutsideThePlaneWritesNothing)
{
    const std::vector<std::vector<PolygonPoint>> polygons = {
        {{-20, 0}, {-10, 0}, {-10, 5}, {-20, 5}},                 // wholly left
        {{0, 40}, {8, 40}, {8, 50}},                               // wholly below
        {{-2000000000, -2000000000}, {-1999999000, -2000000000}, {-1999999000, -1999999000}},
    };
    for (const auto& points : polygons) {
        TestPlane plane(8, 8);
        EXPECT_EQ(Fill(plane, points), 1);
        EXPECT_EQ(plane.CountAbove(0), 0);
    }
}

TEST(PolygonFill, PartlyAboveOrLeftMatchesTheUnclippedFill)
{
    // The same triangle in a tall plane and moved up and left by k into a
    // small one: the rows the small plane shows are equal, so edges that
    // start above the plane are stepped to row 0 exactly.
    const std::vector<PolygonPoint> base = {{3, 0}, {37, 11}, {9, 29}, {21, 13}};
    for (int32_t k : {1, 5, 12, 17}) {
        TestPlane full(48, 40);
        Fill(full, base);
        std::vector<PolygonPoint> moved;
        for (const PolygonPoint& p : base)
            moved.push_back({p.x - k, p.y - k});
        TestPlane part(48, 40 - k);
        Fill(part, moved);
        for (int32_t y = 0; y < part.height; y++)
            for (int32_t x = 0; x < part.width - k; x++)
                ASSERT_EQ(part.at(x, y), full.at(x + k, y + k)) << "k=" << k << " at " << x << "," << y;
    }
}

TEST(PolygonFill, HugeCoordinatesFinishAndClip)
{
    // Vertices far outside: the rows the polygon does not meet cost nothing
    // and the sides neither wrap nor need stepping row by row to the plane.
    TestPlane plane(16, 16);
    ASSERT_EQ(Fill(plane, {{-1000000000, -1000000000}, {1000000000, -1000000000}, {0, 1000000000}}), 1);
    EXPECT_EQ(plane.CountAbove(0), 16 * 16);

    // The diagonal from one int32 corner to the other passes through the
    // plane's origin: the upper right half (x > y) is covered, the lower left not.
    TestPlane extreme(16, 16);
    ASSERT_EQ(Fill(extreme, {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MAX}}), 1);
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x++) {
            if (x > y + 1 || x < y - 1) {
                EXPECT_EQ(extreme.at(x, y), x > y ? 255 : 0) << x << "," << y;
            }
        }
}

TEST(PolygonFill, SpanIsClippedAndOnlyFlatGradientsPaint)
{
    TestPlane plane(6, 2);
    CoveragePlane cp{plane.pointers.data(), plane.width, plane.height};
    FillGradientSpan(cp, 0, -5, 2, Flat(50));
    FillGradientSpan(cp, 1, 4, 100, Flat(50));
    FillGradientSpan(cp, 2, 0, 5, Flat(50));    // row outside
    FillGradientSpan(cp, -1, 0, 5, Flat(50));
    FillGradientSpan(cp, 0, 5, 4, Flat(50));    // empty
    GradientSpec other = Flat(50);
    other.type = 1;
    FillGradientSpan(cp, 1, 0, 1, other);
    EXPECT_EQ(plane.rows[0], (std::vector<uint8_t>{50, 50, 50, 0, 0, 0}));
    EXPECT_EQ(plane.rows[1], (std::vector<uint8_t>{0, 0, 0, 0, 50, 50}));
}

} // namespace
