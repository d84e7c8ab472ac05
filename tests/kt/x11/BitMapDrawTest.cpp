// Pictures drawn into a real window: index 0 lets the background through
// except on the opaque 48 x 48 icons, and nothing is drawn outside the
// picture even when its box is larger.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/BitMap.h"
#include "kt/widgets/IlbmWriter.h"
#include "tests/host/x11/XHostFixture.h"

namespace {

// Draws generated pictures into a 120 x 80 window and compares the pixels read back with expected
// colours. The fixture opens the window and fills the RenderInfo that the BitMap objects draw
// through, and it reserves a temporary file. Each test first blackens the window, so untouched
// pixels can be told from drawn ones, then has Picture write an ILBM file and lay out an object at
// 10,10. Drawing and reading back follow, and the test disposes of its object before TearDown
// frees the semaphore and closes the library.
constexpr unsigned long kBlack = 0x000000, kRed = 0xff0000, kGreen = 0x00ff00;

class BitMapOnWindow : public XHostTest {
protected:
    void SetUp() override
    {
        XHostTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so it must be tested here
        // before the window is opened.
        if (HasFatalFailure())
            return;
        OpenKtLibrary();
        win_ = Open(500, 300, 120, 80);
        ASSERT_NE(win_, nullptr);
        InitSemaphore(&info_.renderSemaphore);
        info_.screen = screen_;
        info_.window = win_;
        info_.rastPort = win_->RPort;
        path_ = "/tmp/bitmapdrawXXXXXX";
        // mkstemp replaces the X characters in path_ itself, so path_ afterwards names the file
        // that was created; the descriptor is closed because Picture reopens the file by name.
        const int fd = mkstemp(path_.data());
        ASSERT_GE(fd, 0);
        close(fd);
    }
    void TearDown() override
    {
        std::remove(path_.c_str());
        FreeSemaphoreMutex(&info_.renderSemaphore);
        CloseKtLibrary();
        XHostTest::TearDown();
    }

    // side x side, index 0 green, index 1 red on the diagonal.
    KtObject* Picture(int side)
    {
        std::vector<uint8_t> indices(size_t(side) * side, 0);
        for (int i = 0; i < side; i++)
            indices[size_t(i) * side + i] = 1;
        const uint8_t palette[6] = {0, 255, 0, 255, 0, 0};
        IlbmWriteSpec spec;
        spec.width = spec.height = static_cast<uint16_t>(side);
        spec.indices = indices.data();
        spec.palette = palette;
        const std::vector<uint8_t> bytes = EncodeIlbm(spec);
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the object is given the path.
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        KtObject* obj = NewObject("BitMap", Kt_SetImageFile, path_.c_str(), Kt_SetRenderInfo, &info_, TAG_DONE);
        DoMethod(obj, Kt_AskMinMax);
        DoMethod(obj, Kt_Layout, 10, 10, side, side);
        return obj;
    }

    void Blacken()
    {
        SetAPen(win_->RPort, 1);
        // RectFill includes its last column and row, so 119 and 79 cover all 120 x 80 pixels.
        RectFill(win_->RPort, 0, 0, 119, 79);
    }

    HostWindow* win_ = nullptr;
    RenderInfo info_{};
    std::string path_;
};

TEST_F(BitMapOnWindow, SmallPictureShowsTheBackgroundThroughIndexZero)
{
    Blacken();
    KtObject* obj = Picture(24);
    DoMethod(obj, Kt_DrawObject);
    const std::vector<unsigned long> pixels = Grab(win_, 0, 0, 120, 80);
    ASSERT_EQ(pixels.size(), 120u * 80u);
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 120; x++) {
            // No test of y's range is needed: the equality ties y to x, so x = 33 allows only y =
            // 33.
            const bool diagonal = x >= 10 && x < 34 && x - 10 == y - 10;
            ASSERT_EQ(pixels[y * 120 + x], diagonal ? kRed : kBlack) << x << "," << y;
        }
    DisposeObject(obj);
}

TEST_F(BitMapOnWindow, ToolBarIconDrawsOpaqueAndOnlyInsideThePicture)
{
    Blacken();
    KtObject* obj = Picture(48);
    // A layout that widens the box beyond the picture.
    LayoutBox* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    box->width = 100;
    box->height = 70;
    DoMethod(obj, Kt_DrawObject);
    const std::vector<unsigned long> pixels = Grab(win_, 0, 0, 120, 80);
    ASSERT_EQ(pixels.size(), 120u * 80u);
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 120; x++) {
            const bool inside = x >= 10 && x < 58 && y >= 10 && y < 58;
            // The picture starts at 10 in both directions, so its diagonal is simply x == y.
            const unsigned long expected = !inside ? kBlack : (x - y == 0 ? kRed : kGreen);
            ASSERT_EQ(pixels[y * 120 + x], expected) << x << "," << y;
        }
    DisposeObject(obj);
}

TEST_F(BitMapOnWindow, TransparencyOffDrawsIndexZeroToo)
{
    Blacken();
    KtObject* obj = Picture(16);
    DoMethod(obj, Kt_SetBitMapTransparency, 0);
    DoMethod(obj, Kt_DrawObject);
    EXPECT_EQ(PixelAt(win_, 11, 10), kGreen);
    EXPECT_EQ(PixelAt(win_, 10, 10), kRed);
    // The picture covers columns 10 to 25, so 26 is the first one outside it.
    EXPECT_EQ(PixelAt(win_, 26, 10), kBlack);
    DisposeObject(obj);
}

}  // namespace
