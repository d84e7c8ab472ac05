// The JPEG options of the save requester, as a person uses them: the
// quality slider and the progressive check box under the format chooser
// decide how the next file is coded, and the next requester shows them as
// they were left.
#include <cstdio>
#include <filesystem>
#include <string>

#include <jpeglib.h>

#include "formats/JPEGKTIO.h"
#include "image/HubMethods.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/FileRequester.h"
#include "kt/widgets/Slider.h"
#include "kt/widgets/StringEdit.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

// Saves two pictures as JPEG through the save requester and judges the files by their headers. The
// first save steps the slider down to 40 and leaves the box on; the second reads the slider and
// turns the box off. The hook hands each new requester to the walk through shownRequester, which
// is cleared before each Save click. After the walk, ReadCoding extracts the tables and the
// progressive flag from the files, and TablesOfQuality makes the tables they must equal.
std::atomic<KtObject*> shownRequester{nullptr};

void RequesterShown(KtObject* requester)
{
    shownRequester.store(requester);
}

// Both functions that fill this copy the tables from the same libjpeg structures, so two of them
// can be compared with memcmp, with no reordering. read stays false for a file that could not be
// opened or lacks either table.
struct CodedFile {
    bool read = false;
    bool progressive = false;
    UINT16 luma[DCTSIZE2] = {};
    UINT16 chroma[DCTSIZE2] = {};
};

CodedFile ReadCoding(const std::string& path)
{
    CodedFile coded;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return coded;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before the create call, which can already report errors
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    // The header is enough: it gives the tables and the frame type without decoding a pixel. A
    // slot with no table is null, so a file with a single table leaves read false.
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && info.quant_tbl_ptrs[0] && info.quant_tbl_ptrs[1]) {
        coded.read = true;
        coded.progressive = info.progressive_mode;
        // The tables belong to the decompressor and are freed with it, so they are copied before
        // the destroy call.
        std::memcpy(coded.luma, info.quant_tbl_ptrs[0]->quantval, sizeof coded.luma);
        std::memcpy(coded.chroma, info.quant_tbl_ptrs[1]->quantval, sizeof coded.chroma);
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return coded;
}

// The tables the codec makes for a quality, baseline-limited.
CodedFile TablesOfQuality(int quality)
{
    CodedFile coded;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // The colour space must be set before jpeg_set_defaults, which derives the components from it.
    // RGB input is coded as YCbCr, with table 0 for luma and table 1 for chroma.
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    // Quality 40 scales the standard tables by 5000 / 40 = 125 percent, so a luma entry of 16
    // becomes 20. TRUE caps the entries at 255, the baseline limit.
    jpeg_set_quality(&info, quality, TRUE);
    coded.read = true;
    std::memcpy(coded.luma, info.quant_tbl_ptrs[0]->quantval, sizeof coded.luma);
    std::memcpy(coded.chroma, info.quant_tbl_ptrs[1]->quantval, sizeof coded.chroma);
    jpeg_destroy_compress(&info);
    return coded;
}

class JPEGOptionsWalk : public EditorWalk {
protected:
    void SetUp() override
    {
        EditorWalk::SetUp();
        shownRequester.store(nullptr);
        SetFileRequesterOpenedHook(RequesterShown);
        // The start is fixed at 90 with the box on, so the slider has 50 steps to go down to 40.
        SetJPEGQuality(90);
        SetJPEGProgressive(1);
    }
    void TearDown() override
    {
        SetFileRequesterOpenedHook(nullptr);
        EditorWalk::TearDown();
        // The settings outlive the editor, so the values left by the test are put back for
        // whatever runs next.
        SetJPEGQuality(90);
        SetJPEGProgressive(1);
    }
};

// Quality 40 chosen on the slider codes the saved file with the tables of
// quality 40, progressively as the box is left on; the next requester shows
// 40 again, and the box turned off there writes a baseline file.
TEST_F(JPEGOptionsWalk, SliderAndBoxDecideTheNextSave)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string first = scratch.file("first.ppm"), second = scratch.file("second.ppm");
    ASSERT_TRUE(WriteNetpbm(first, MakeSmoothPicture(96, 64)));
    ASSERT_TRUE(WriteNetpbm(second, MakeSmoothPicture(80, 48)));

    int shownAgain = -1, checkedAgain = -1;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        std::snprintf(base->saveDrawer, sizeof base->saveDrawer, "%s", scratch.path().c_str());
        // Saves one opened PPM through the requester; `adjust` works the
        // JPEG options before Ok.
        auto save = [&](const std::string& ppm, const std::function<bool(HostWindow*, KtObject*, KtObject*)>& adjust,
                        const std::string& expected) -> bool {
            if (!DoMethod(base->globalImage, Kt_OpenImageFile, ppm.c_str()))
                return Fail("the PPM did not open"), false;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            // Cleared before the click, so that the second save waits for its own requester and
            // does not pick up the first one's pointer.
            shownRequester.store(nullptr);
            pointer.ClickOn(main, RunningToolBar().saveButton);
            if (!WaitFor([] { return shownRequester.load() != nullptr; }, 8000))
                return Fail("Save brought up no requester"), false;
            KtObject* requester = shownRequester.load();
            HostWindow* window = OpenWindowOf(requester);
            KtObject* slider = nullptr;
            KtObject* box = nullptr;
            // The tree is searched again on each poll until both objects exist and the slider has
            // been laid out; before that its box gives no place to click.
            WaitFor([&] {
                slider = FindInTree(requester, "Slider");
                box = FindInTree(requester, "CheckBox");
                return slider && box && BoxOf(slider)->width > 0;
            });
            if (!window || !slider || !box)
                return Fail("the save requester shows no JPEG options"), false;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (!adjust(window, slider, box))
                return false;
            pointer.ClickOn(window, FileRequesterButton(requester, true));
            // The file exists from the moment it is created, so the pause that follows leaves time
            // for its contents to be written.
            if (!WaitFor([&] { return std::filesystem::exists(expected); }, 8000))
                return Fail("Ok wrote no " + expected), false;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return true;
        };
        const bool firstSaved = save(first, [&](HostWindow* window, KtObject* slider, KtObject*) {
            // Each press beside the knob, on its low side, steps down by one.
            const LayoutBox* box = BoxOf(slider);
            // The pointer rests near the left end, for a 200 pixel slider 4 + 10 = 14 pixels in,
            // so the knob stays to its right all the way down to 40.
            pointer.MoveTo(window, box->left + 4 + box->width / 20, box->top + box->height / 2, 60);
            // A person sees each step before pressing again, so no press is
            // queued behind one the slider has not taken yet.
            for (int i = 0; i < 100 && int32_t(DoMethod(slider, Kt_GetValue)) > 40; ++i) {
                // The value before the press tells when the slider has taken it. The cap of 100
                // presses ends the loop if the slider stops moving.
                const int32_t before = int32_t(DoMethod(slider, Kt_GetValue));
                pointer.Button(true);
                pointer.Button(false);
                WaitFor([&] { return int32_t(DoMethod(slider, Kt_GetValue)) != before; }, 3000);
            }
            if (int32_t(DoMethod(slider, Kt_GetValue)) != 40)
                return Fail("the slider did not come to 40"), false;
            return true;
        }, scratch.file("first.jpg"));
        if (!firstSaved)
            return;
        save(second, [&](HostWindow* window, KtObject* slider, KtObject* box) {
            shownAgain = int32_t(DoMethod(slider, Kt_GetValue));
            pointer.ClickOn(window, box);
            // Records 0 as soon as the box reads unchecked, or 1 if the wait runs out; the
            // expectation after the walk reports the latter.
            checkedAgain = WaitFor([&] { return DoMethod(box, Kt_GetChecked) == 0; }) ? 0 : 1;
            return true;
        }, scratch.file("second.jpg"));
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    const CodedFile expected = TablesOfQuality(40);
    const CodedFile firstFile = ReadCoding(scratch.file("first.jpg"));
    const CodedFile secondFile = ReadCoding(scratch.file("second.jpg"));
    ASSERT_TRUE(firstFile.read && secondFile.read);
    EXPECT_EQ(0, std::memcmp(firstFile.luma, expected.luma, sizeof expected.luma)) << "not coded at quality 40";
    EXPECT_EQ(0, std::memcmp(firstFile.chroma, expected.chroma, sizeof expected.chroma));
    EXPECT_TRUE(firstFile.progressive) << "the box was left on";
    EXPECT_EQ(shownAgain, 40) << "the next requester does not show the quality chosen";
    EXPECT_EQ(checkedAgain, 0) << "the click did not turn the box off";
    EXPECT_FALSE(secondFile.progressive) << "with the box off the file is still progressive";
    // The slider was not touched in the second requester, so equal tables show that the quality
    // was kept for coding and not just for display.
    EXPECT_EQ(0, std::memcmp(secondFile.luma, expected.luma, sizeof expected.luma));
    // ReadCoding stops at the header; djpeg decodes the whole picture, so damaged image data shows
    // here.
    EXPECT_EQ(RunCommand("djpeg -pnm " + scratch.file("second.jpg") + " > /dev/null"), 0);
}

}  // namespace
