// The panel descriptions against the modes they drive: every gadget's
// setter must be one the mode takes, and its initial value the mode's
// default, or the panel would show one value while the mode renders another.
#include <gtest/gtest.h>

#include <cstring>

#include "modes/ModePanels.h"
#include "tests/support/ModeFixture.h"

namespace {

// Walks the panel descriptions and holds each against a newly made core of the mode it names. A
// row's setter ID leads to its getter, 10 higher, and what that answers is compared with the row's
// initial value. The second test checks which modes have a panel at all and which share one.
TEST(ModePanels, GadgetsDriveSettingsTheModeTakesFromItsDefaults)
{
    for (size_t i = 0; const ModePanel* panel = ModePanelAt(i); ++i) {
        auto mode = NewModeCore(panel->mode);
        ASSERT_TRUE(mode) << panel->mode;
        // A title may be given in either of two fields; one of them has to be set.
        EXPECT_TRUE(panel->title || panel->titleString) << panel->mode;
        for (size_t r = 0; r < panel->rowCount; ++r) {
            const PanelRow& row = panel->rows[r];
            if (row.gadget == PanelGadget::CompactSlider) {
                EXPECT_LE(row.minimum, row.maximum);
                // A slider's format must be one of these three, each of which takes exactly one
                // long.
                EXPECT_TRUE(!std::strcmp(row.format, "%ld") || !std::strcmp(row.format, "%ld.5") ||
                            !std::strcmp(row.format, "%ld%%"));
            }
            // A button triggers something and has no value to read back, so only its setter is
            // checked.
            if (row.gadget == PanelGadget::Button) {
                EXPECT_NE(mode->Set(row.setter, 0, nullptr), SettingAnswer::Unknown) << panel->mode << row.setter;
                continue;
            }
            KtWord value = 0;
            ASSERT_TRUE(mode->Get(row.setter + 10, &value)) << panel->mode << " " << row.setter;
            // ChannelFlip's getters answer a whole channel word, in which each check box stands
            // for one bit, so the value cannot be compared directly.
            if (row.gadget == PanelGadget::CheckBox && std::strcmp(panel->mode, "ChannelFlip") == 0) {
                // 2078 / 20 = 103 is odd and gives bit 1; 2098 / 20 = 104 is even and gives bit 2.
                // The word for that first pair starts as 1, so the first box must be on and the
                // second off.
                const uint32_t bit = (row.setter / 20) % 2 ? 1u : 2u;   // 2078, 2118, 2158 mirror left-right
                EXPECT_EQ((value & bit) != 0, row.initial != 0) << row.setter;
            } else if (!row.initialFromLayer) {
                // The initial value is widened with its sign first, so a negative one matches the
                // word the getter answers. Rows that take it from the layer have no fixed number
                // to compare.
                EXPECT_EQ(value, KtWord(intptr_t(row.initial))) << panel->mode << " " << row.setter;
            }
            if (row.gadget == PanelGadget::CompactSlider && !row.initialFromLayer) {
                EXPECT_GE(row.initial, row.minimum);
                EXPECT_LE(row.initial, row.maximum);
            }
            // Comes after the getter, because it may change the mode.
            EXPECT_NE(mode->Set(row.setter, KtWord(intptr_t(row.initial)), nullptr), SettingAnswer::Unknown);
        }
    }
}

TEST(ModePanels, ModesWithoutSettingsHaveNoneAndTwoBorrowTheirDelegatesPanel)
{
    for (const char* name : {"Negative", "DifferenceRGB", "Fire", "Colourize", "FlipX", "FlipY", "RubThru",
                             "BurnThru", "Paint"})
        EXPECT_EQ(FindModePanel(name), nullptr) << name;
    // The same pointer is expected, not just equal contents: both names lead to one description.
    EXPECT_EQ(FindModePanel("FireBlur"), FindModePanel("Blur"));
    EXPECT_EQ(FindModePanel("Tile"), FindModePanel("RubTiled"));
    for (size_t i = 0; ModeCoreName(i); ++i) {
        auto mode = NewModeCore(ModeCoreName(i));
        const ModePanel* panel = FindModePanel(ModeCoreName(i));
        if (panel) {
            // The lookup table and the core's own PanelOf must agree; for Tile both say RubTiled.
            EXPECT_STREQ(panel->mode, mode->PanelOf());
        }
    }
    const ModePanel* grey = FindModePanel("ColourToGrey");
    ASSERT_TRUE(grey);
    // The entries end with a null pointer, so counting stops there.
    size_t entries = 0;
    while (grey->rows[0].entries[entries])
        ++entries;
    EXPECT_EQ(entries, 11u);   // formulas 0..10, string 103 left out
}

}  // namespace
