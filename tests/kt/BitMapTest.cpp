// The picture widget without a window: loading, sizing, transparency and
// damaged files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/graphics.h"
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/BitMap.h"
#include "kt/widgets/IlbmWriter.h"
#include "kt/widgets/Space.h"

namespace {

// Gives each test a fresh temporary directory and an empty widget. Pictures are encoded in memory,
// written to that directory and loaded by path, so the tests go through the widget's real file
// loading. Every written path is kept in files_, because TearDown can remove the directory only
// once it is empty.
class BitMapTest : public testing::Test {
protected:
    void SetUp() override
    {
        OpenKtLibrary();
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/bitmapXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        bitMap_ = NewObject("BitMap", TAG_DONE);
        ASSERT_NE(bitMap_, nullptr);
    }
    void TearDown() override
    {
        // The widget goes before the library is closed. The planar test disposes its widget itself
        // and sets bitMap_ to null, so that this call does not get a stale pointer.
        DisposeObject(bitMap_);
        // A name written repeatedly, such as "good", is listed more than once. The later removals
        // fail and their results are ignored.
        for (const std::string& file : files_)
            std::remove(file.c_str());
        rmdir(dir_.c_str());
        CloseKtLibrary();
    }

    // A picture of side x side in two colours (index 0 black, 1 given),
    // index 1 on the diagonal.
    std::string Write(const char* name, int width, int height, uint8_t red, uint8_t green, uint8_t blue)
    {
        std::vector<uint8_t> indices(size_t(width) * height, 0);
        // The column wraps at the width, so taller pictures still get one set pixel per row: at 14
        // x 16, rows 14 and 15 set columns 0 and 1.
        for (int y = 0; y < height; y++)
            indices[size_t(y) * width + (y % width)] = 1;
        const uint8_t palette[6] = {0, 0, 0, red, green, blue};
        IlbmWriteSpec spec;
        spec.width = static_cast<uint16_t>(width);
        spec.height = static_cast<uint16_t>(height);
        spec.depth = 1;
        // The spec holds bare pointers into the local index vector and palette, so encoding has to
        // finish before this method returns.
        spec.indices = indices.data();
        spec.palette = palette;
        return WriteBytes(name, EncodeIlbm(spec));
    }
    std::string WriteBytes(const char* name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = dir_ + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test loads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        files_.push_back(path);
        return path;
    }
    // Asks for the size limits before handing out the box, so the numbers read belong to the
    // current picture or fixed size. Call it again after changing either.
    LayoutBox* Box(KtObject* obj)
    {
        DoMethod(obj, Kt_AskMinMax);
        return KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    }

    std::string dir_;
    std::vector<std::string> files_;
    KtObject* bitMap_ = nullptr;
};

TEST_F(BitMapTest, LoadedPictureSizesTheBoxAndNeverStretches)
{
    const std::string path = Write("p", 24, 16, 255, 0, 0);
    EXPECT_EQ(DoMethod(bitMap_, Kt_SetImageFile, path.c_str()), 1u);
    const LayoutBox* box = Box(bitMap_);
    // Equal minimum, actual and maximum sizes leave the layout no room to stretch or shrink the
    // picture.
    EXPECT_EQ(box->width, 24);
    EXPECT_EQ(box->minWidth, 24);
    EXPECT_EQ(box->maxWidth, 24);
    EXPECT_EQ(box->height, 16);
    EXPECT_EQ(box->minHeight, 16);
    EXPECT_EQ(box->maxHeight, 16);
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(bitMap_, Kt_GetImageFile)), path.c_str());
}

TEST_F(BitMapTest, TrueColourPictureComesFromThePaletteInBlueGreenRedOrder)
{
    // The temporary path string lives until the end of the whole statement, so its pointer stays
    // valid during the load.
    DoMethod(bitMap_, Kt_LoadBitMapFile, Write("p", 5, 3, 10, 20, 30).c_str());
    const BitMapPicture picture = GetBitMapPicture(bitMap_);
    ASSERT_NE(picture.bgr, nullptr);
    EXPECT_EQ(picture.bgrStride, 16u);     // 15 rounded up to 4
    EXPECT_EQ(picture.indexStride, 32u);   // the planar row of 4 bytes
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 5; x++) {
            // The two buffers have different strides. Pixel (2, 2) is at byte 2 x 16 + 3 x 2 = 38
            // here, but at 2 x 32 + 2 = 66 in the indices.
            const uint8_t* pixel = picture.bgr + y * picture.bgrStride + 3 * x;
            // With 5 columns and 3 rows the diagonal does not wrap, so comparing x with y is
            // enough.
            const bool set = x == y;
            EXPECT_EQ(picture.indices[y * picture.indexStride + x], set ? 1 : 0);
            EXPECT_EQ(pixel[0], set ? 30 : 0);
            EXPECT_EQ(pixel[1], set ? 20 : 0);
            EXPECT_EQ(pixel[2], set ? 10 : 0);
        }
}

TEST_F(BitMapTest, OnlyFortyEightSquareIconsDrawOpaque)
{
    // 24 x 24 shows that being square is not enough, and 48 x 47 that a single missing row already
    // changes the answer. A transparency of 0 means opaque.
    struct Case {
        int width, height;
        uint32_t transparency;
    } cases[] = {{48, 48, 0}, {24, 24, 1}, {48, 47, 1}, {14, 16, 1}};
    for (const Case& c : cases) {
        // Here the file is given as a creation tag, so the picture is already loaded when
        // NewObject returns.
        KtObject* obj = NewObject("BitMap", Kt_SetImageFile, Write("c", c.width, c.height, 1, 2, 3).c_str(),
                                  TAG_DONE);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(GetBitMapPicture(obj).transparency, c.transparency) << c.width << "x" << c.height;
        DisposeObject(obj);
    }
}

TEST_F(BitMapTest, FixedSizeHoldsOnlyUntilAPictureIsLoaded)
{
    // The fixed size is set first and read back, so the later change to 32 x 8 can come only from
    // the loaded picture.
    DoMethod(bitMap_, Kt_SetFixedWidth, 48);
    DoMethod(bitMap_, Kt_SetFixedHeight, 20);
    EXPECT_EQ(Box(bitMap_)->width, 48);
    EXPECT_EQ(Box(bitMap_)->height, 20);
    DoMethod(bitMap_, Kt_SetImageFile, Write("p", 32, 8, 1, 1, 1).c_str());
    EXPECT_EQ(Box(bitMap_)->width, 32);
    EXPECT_EQ(Box(bitMap_)->height, 8);
}

TEST_F(BitMapTest, DamagedOrMissingPictureLeavesAnEmptyWidgetOfTheFixedSize)
{
    // The index array is static because the returned spec still points to it after the lambda has
    // ended. A plain local array would be gone by the time EncodeIlbm reads it.
    std::vector<uint8_t> damaged = EncodeIlbm([] {
        static const uint8_t indices[16 * 4] = {};
        IlbmWriteSpec spec;
        spec.width = 16;
        spec.height = 4;
        spec.indices = indices;
        return spec;
    }());
    // Dropping the last three bytes keeps the start of the file as encoded, so the failure has to
    // be noticed further in.
    damaged.resize(damaged.size() - 3);
    // Four ways to fail: a cut file, a file of zero bytes, a path that does not exist and a
    // directory in place of a file.
    const std::string paths[] = {WriteBytes("damaged", damaged), WriteBytes("empty", {}), dir_ + "/missing",
                                 dir_};
    DoMethod(bitMap_, Kt_SetFixedWidth, 12);
    for (const std::string& path : paths) {
        // A good picture first, so that a failed load must also drop it.
        DoMethod(bitMap_, Kt_SetImageFile, Write("good", 30, 30, 9, 9, 9).c_str());
        EXPECT_EQ(DoMethod(bitMap_, Kt_SetImageFile, path.c_str()), 0u) << path;
        const BitMapPicture picture = GetBitMapPicture(bitMap_);
        EXPECT_EQ(picture.bgr, nullptr) << path;
        EXPECT_EQ(picture.width, 0u) << path;
        // The fixed width of 12 was set before the good picture made the widget 30 wide, so it has
        // to survive a load and return after the failure. No fixed height was set, hence 0.
        EXPECT_EQ(Box(bitMap_)->width, 12) << path;
        EXPECT_EQ(Box(bitMap_)->height, 0) << path;
    }
    EXPECT_EQ(DoMethod(bitMap_, Kt_SetImageFile, nullptr), 0u);
}

TEST_F(BitMapTest, PlanarBitMapGivesTheSizeButNothingToDraw)
{
    // A drawable picture is loaded first, so the null pixels below show that the planar bitmap
    // replaced it.
    DoMethod(bitMap_, Kt_SetImageFile, Write("p", 8, 8, 1, 1, 1).c_str());
    HostBitMap* planar = AllocBitMap(40, 10, 2, BMF_CLEAR, nullptr);
    DoMethod(bitMap_, Kt_SetPlanarBitMap, planar);
    EXPECT_EQ(KtWordPointer<HostBitMap>(DoMethod(bitMap_, Kt_GetPlanarBitMap)), planar);
    EXPECT_EQ(GetBitMapPicture(bitMap_).bgr, nullptr);
    // 40 pixels need 5 bytes, but the rows are padded to 8 bytes. The width follows the padded
    // row, not the 40 asked for.
    EXPECT_EQ(Box(bitMap_)->width, 64);   // BytesPerRow x 8
    EXPECT_EQ(Box(bitMap_)->height, 10);
    // The widget is disposed while the bitmap it refers to still exists, and the bitmap is freed
    // afterwards.
    DisposeObject(bitMap_);
    bitMap_ = nullptr;
    FreeBitMap(planar);   // still ours: the widget did not own it
}

TEST_F(BitMapTest, SelectAtAnswersOnlyInsideTheBox)
{
    DoMethod(bitMap_, Kt_SetImageFile, Write("p", 10, 10, 1, 1, 1).c_str());
    // Called for its size request, which goes before the layout; the returned box is not needed.
    Box(bitMap_);
    // A box of 10 x 10 at (5, 5) covers 5 to 14 in both directions. The points below test the last
    // pixel inside and the first one outside: x = 14 and 15 on the right, 5 and 4 on the left.
    DoMethod(bitMap_, Kt_Layout, 5, 5, 10, 10);
    EXPECT_EQ(KtWordObject(DoMethod(bitMap_, Kt_SelectAt, 5, 14)), bitMap_);
    EXPECT_EQ(DoMethod(bitMap_, Kt_SelectAt, 15, 5), 0u);
    EXPECT_EQ(DoMethod(bitMap_, Kt_DeselectAt, 4, 5), 0u);
    EXPECT_EQ(KtWordObject(DoMethod(bitMap_, Kt_DeselectAt, 14, 14)), bitMap_);
}

TEST_F(BitMapTest, ToolBarNameLoadsFromTheToolBarFolder)
{
    // Tests run next to the data directory; a missing name leaves no picture.
    DoMethod(bitMap_, Kt_SetToolBarImage, "NoSuchPicture");
    // Both the short name and the full path are kept although the load failed.
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(bitMap_, Kt_GetToolBarImage)), "NoSuchPicture");
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(bitMap_, Kt_GetImageFile)),
                 "Data/Images/ToolBar/NoSuchPicture");
    EXPECT_EQ(GetBitMapPicture(bitMap_).bgr, nullptr);
}

// The data directory next to the test binaries holds every picture the tool
// bar, the tabs and the file requester name, at the size they are drawn.
TEST_F(BitMapTest, DataDirectoryPicturesLoadAtTheirDrawnSize)
{
    const char* const toolBar[] = {
        "New", "Open", "Save", "Revert", "FillLayer", "ClearLayer", "Fix", "AutoRedo",
        "DrawMain", "DrawNormal", "DrawFilled", "Line", "Curve",
        "Rectangle/Main", "Rectangle/Outlined", "Rectangle/Solid", "EllipseMain", "EllipseUnfilled",
        "EllipseFilled", "PolygonMain", "PolygonUnfilled", "PolygonFilled", "Text", "Crop", "Clone", "Symmetry", "Transform", "Colour", "Image", "FillImage",
        "MediaSettings", "Mode", "FloodFill", "Shear"};
    struct Expected {
        std::string path;
        uint32_t width, height, transparency;
    };
    std::vector<Expected> pictures;
    for (const char* name : toolBar)
        pictures.push_back({std::string("Data/Images/ToolBar/") + name, 48, 48, 0});
    // The fill, position, magnify and colour-picker buttons and the magnify
    // panel's zoom buttons are smaller, so that the tool bar stays narrow.
    for (const char* name : {"Fill", "Position", "Magnify", "ColourPicker", "Magnify+", "Magnify-"})
        pictures.push_back({std::string("Data/Images/ToolBar/") + name, 20, 20, 1});
    // The undo panel's buttons sit in the tool bar's row at half height.
    for (const char* name : {"Undo", "Redo"})
        pictures.push_back({std::string("Data/Images/ToolBar/") + name, 24, 24, 1});
    for (const char* name : {"ImageControl256", "KTIO", "ModeOptions", "ToolOptions", "Colour"})
        pictures.push_back({std::string("Data/Images/Tabs/") + name, 14, 16, 1});
    pictures.push_back({"Data/Images/Home", 16, 16, 1});
    pictures.push_back({"Data/Images/Media/AirBrush", 48, 48, 0});
    // A new widget for each picture keeps a failed load from showing the size of the one before.
    // The paths are relative, so the test depends on the working directory.
    for (const Expected& expected : pictures) {
        KtObject* obj = NewObject("BitMap", Kt_SetImageFile, expected.path.c_str(), TAG_DONE);
        ASSERT_NE(obj, nullptr);
        const BitMapPicture picture = GetBitMapPicture(obj);
        EXPECT_EQ(picture.width, expected.width) << expected.path;
        EXPECT_EQ(picture.height, expected.height) << expected.path;
        EXPECT_EQ(picture.transparency, expected.transparency) << expected.path;
        DisposeObject(obj);
    }
    // This time the short name leads to an existing file, which proves that the built path loads,
    // plus sign included.
    DoMethod(bitMap_, Kt_SetToolBarImage, "Magnify+");
    EXPECT_EQ(GetBitMapPicture(bitMap_).width, 20u);
}

}  // namespace
