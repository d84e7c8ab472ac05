/*
 * Tests the media panel without a window, from the sum that turns a layer's opacity into a
 * percentage to the choice of a brush preset from a list. The fixture's tests that need their own
 * list or presets write those files first and make the panel afterwards, so that it is built from
 * them. They then fire the pop-up's announcement in place of a click and compare the hub's current
 * media with what the sliders and the picture show. Internal errors are cleared before each of
 * these tests and must still be absent after the panel is disposed.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/panels/MediaPlugin.h"
#include "edit/media/RootMedia.h"
#include "image/HubMethods.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/BitMap.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/ValueAttributes.h"
#include "tests/app/PanelLibraryFixture.h"
#include "tests/support/RequesterRecorder.h"

namespace {

// The panel shows the transparency of the layer's 0..256 opacity (256
// opaque); a percentage set from the slider, stored as the layer stores
// it, reads back as itself.
TEST(MediaPanel, TransparencyFollowsTheLayersOpacity)
{
    // The share is rounded up, so a layer just short of opaque does not read as 0: 255 leaves 1 of
    // 256, about 0.4 per cent, shown as 1. An opacity above 256, such as 300, counts as opaque.
    const struct {
        uint32_t opacity, percent;
    } cases[] = {{256, 0}, {128, 50}, {0, 100}, {64, 75}, {255, 1}, {300, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TransparencyPercentOfOpacity(c.opacity), c.percent) << c.opacity;
    for (uint32_t percent = 0; percent <= 100; percent++) {
        // The division drops its fraction, and the rounding up on reading makes good the loss. For
        // 33 per cent, 33 * 256 / 100 is 84 and the opacity 172; read back, 84 of 256 is 32.8,
        // which gives 33 again.
        const uint32_t opacity = 256 - percent * 256 / 100;
        EXPECT_EQ(TransparencyPercentOfOpacity(opacity), percent) << percent;
    }
}

}  // namespace

// ---- Bad input, with the application record open but no window -------------

namespace {

// One list entry as the data directory writes it.
std::string Entry(const std::string& name, const std::string& picture)
{
    // The object name is what Choose looks for, and the nested BitMap names the picture for the
    // panel's face.
    return "\tButton\n\t{\n\t\tKt_SetObjectName,\t\t" + name + ",\n\t\tBitMap\n\t\t{\n\t\t\tKt_SetImageFile,\t\t" +
           picture + ",\n\t\t}\n\t}\n";
}

std::string List(const std::string& entries)
{
    return "VGroup\n{\n" + entries + "}\n";
}

class MediaPanelInput : public PanelLibraryTest {
protected:
    void SetUp() override
    {
        PanelLibraryTest::SetUp();
        RequesterRecorder::resetInternalErrors();
    }
    void TearDown() override
    {
        // Disposed before the check, so that errors raised while the panel goes away are counted
        // too.
        DisposeObject(panel_);
        EXPECT_TRUE(RequesterRecorder::internalErrors().empty());
        PanelLibraryTest::TearDown();
    }
    // Called by each test and not by SetUp, since the list has to be written first. The list part
    // is not asserted, because a damaged file may leave none.
    void MakePanel()
    {
        panel_ = NewObject("MediaPlugin", TAG_DONE);
        ASSERT_NE(panel_, nullptr);
        parts_ = GetMediaPluginParts(panel_);
        ASSERT_NE(parts_.popUp, nullptr);
        ASSERT_NE(parts_.pressure, nullptr);
        ASSERT_NE(parts_.size, nullptr);
    }
    // What releasing the pointer on a list entry announces.
    void Choose(const char* name)
    {
        KtObject* entry = parts_.list ? KtWordObject(DoMethod(parts_.list, Kt_GetFirstGroupObject)) : nullptr;
        // Stops at the first entry of that name, or at null when there is none, which the
        // assertion then reports.
        while (entry && std::string(Name(entry)) != name)
            entry = KtWordObject(DoMethod(parts_.list, Kt_GetNextGroupObject, entry));
        ASSERT_NE(entry, nullptr) << name;
        FireNotify(parts_.popUp, Kt_PopUpChosen, entry);
    }
    static const char* Name(KtObject* entry)
    {
        const char* name = KtWordPointer<const char>(DoMethod(entry, Kt_GetObjectName));
        // An entry without a name reads as empty text, which keeps null out of std::string and the
        // comparisons.
        return name ? name : "";
    }
    uint32_t Slider(KtObject* slider) { return uint32_t(DoMethod(slider, Kt_GetValue)); }
    uint32_t FaceWidth() { return GetBitMapPicture(parts_.picture).width; }

    KtObject* panel_ = nullptr;
    MediaPluginParts parts_{};
};

TEST_F(MediaPanelInput, ADamagedListOffersNoPresetAndThePanelStillWorks)
{
    // Four kinds of damage: an empty file, one cut in the middle of an entry, bytes that are no
    // text of this format, and a well-formed list of an unknown class.
    const char* const damaged[] = {
        "",
        "VGroup\n{\n\tButton\n\t{\n\t\tKt_SetObjectName,",   // cut short
        "\x01\x02\xff garbage {{{ }",
        "NoSuchClass\n{\n}\n",
    };
    for (const char* text : damaged) {
        WriteData(MediaListPath, text);
        MakePanel();
        // What little a cut file holds offers no preset.
        for (KtObject* entry = parts_.list ? KtWordObject(DoMethod(parts_.list, Kt_GetFirstGroupObject)) : nullptr;
             entry; entry = KtWordObject(DoMethod(parts_.list, Kt_GetNextGroupObject, entry)))
            EXPECT_STREQ(Name(entry), "") << text;
        // A choice on the face alone chooses nothing.
        const std::string before = base_->currentMediaName;
        // The object announced is the panel's own picture and no list entry, so the current media
        // name must stay as it was.
        FireNotify(parts_.popUp, Kt_PopUpChosen, parts_.picture);
        EXPECT_EQ(base_->currentMediaName, before);
        // The hub still loads presets, and the sliders still take values.
        DoMethod(parts_.pressure, Kt_SetValue, 77);
        EXPECT_EQ(Slider(parts_.pressure), 77u);
        DisposeObject(panel_);
        // Cleared so that TearDown does not dispose the same panel again after the last round.
        panel_ = nullptr;
    }
}

TEST_F(MediaPanelInput, AMissingPictureGivesAnEmptyFaceAndThePresetIsStillChosen)
{
    WriteData(MediaListPath, List(Entry("Round40", "Data/Images/Media/Round40") +
                                  Entry("Round15", "Data/Images/Media/NoSuchPicture")));
    MakePanel();
    // Chosen first so that the face holds a picture 48 wide, which the preset without one then has
    // to clear.
    Choose("Round40");
    EXPECT_EQ(FaceWidth(), 48u) << "the picture of a preset that has one";
    Choose("Round15");
    EXPECT_EQ(FaceWidth(), 0u) << "no picture: an empty face, not the last one";
    EXPECT_STREQ(base_->currentMediaName, "Round15");
    EXPECT_EQ(Slider(parts_.pressure), 255u);
    EXPECT_EQ(Slider(parts_.size), 15u);
    Choose("Round40");
    EXPECT_EQ(FaceWidth(), 48u) << "the panel goes on working";
}

TEST_F(MediaPanelInput, APresetWithNumbersOutOfRangeIsKeptToTheSlidersRanges)
{
    // Sizes are kept to 1 to 250 and pressures to 1 to 255. The numbers are read as signed, so -3
    // and -40 end at the lower limit.
    const struct {
        const char* name;
        const char* size;
        const char* pressure;
        uint32_t clampedSize, clampedPressure;
    } cases[] = {
        {"Zero", "0", "999", 1, 255},
        {"Huge", "100000", "-3", 250, 1},
        {"Negative", "-40", "0", 1, 1},
    };
    std::string entries;
    for (const auto& c : cases) {
        // The file takes the preset's name, because choosing an entry loads the preset by that
        // name.
        WriteData(std::string("Data/Media/Presets/") + c.name + ".KtStr",
                  std::string("RootMedia\n{\n\tKt_SetMediaSize,\t\t") + c.size + ",\n\tKt_SetMediaPressure,\t\t" +
                      c.pressure + ",\n}\n");
        entries += Entry(c.name, std::string("Data/Images/Media/") + c.name);
    }
    WriteData(MediaListPath, List(entries));
    MakePanel();
    for (const auto& c : cases) {
        Choose(c.name);
        ASSERT_STREQ(base_->currentMediaName, c.name);
        // The media object and the sliders are both checked, as a clamp in the sliders alone would
        // leave the brush with the raw number.
        EXPECT_EQ(uint32_t(DoMethod(base_->currentMedia, Kt_GetMediaSize)), c.clampedSize) << c.name;
        EXPECT_EQ(uint32_t(DoMethod(base_->currentMedia, Kt_GetMediaPressure)), c.clampedPressure) << c.name;
        EXPECT_EQ(Slider(parts_.size), c.clampedSize) << c.name;
        EXPECT_EQ(Slider(parts_.pressure), c.clampedPressure) << c.name;
    }
}

TEST_F(MediaPanelInput, WithNoDocumentOpenTheSlidersAndTheLayerHookChangeNothing)
{
    MakePanel();
    ASSERT_EQ(base_->activeImage, nullptr);
    // The media is set through the hub, with size 15 and pressure 255, so there are known values
    // to compare at the end.
    DoMethod(base_->globalImage, Kt_SetGlobalImageMediaName, "Round15");
    ASSERT_NE(base_->currentMedia, nullptr);
    const uint32_t transparency = Slider(parts_.transparency);
    // Announces that there is no current layer; the panel must accept the null and leave the
    // transparency where it stands.
    FireNotify(base_->globalImage, Kt_SetCurrentLayer, 0);
    EXPECT_EQ(Slider(parts_.transparency), transparency);
    DoMethod(parts_.transparency, Kt_SetValue, 40);
    DoMethod(parts_.size, Kt_SetValue, 30);
    DoMethod(parts_.pressure, Kt_SetValue, 20);
    // The brush's settings are steps of a document: without one, none is taken.
    EXPECT_EQ(uint32_t(DoMethod(base_->currentMedia, Kt_GetMediaSize)), 15u);
    EXPECT_EQ(uint32_t(DoMethod(base_->currentMedia, Kt_GetMediaPressure)), 255u);
    EXPECT_EQ(base_->activeImage, nullptr);
}

}  // namespace
