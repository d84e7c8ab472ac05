/*
 * Holds the panel descriptions as constant tables and finds them by mode name or by index. Small
 * helpers each make or alter one row, the row arrays list a panel's gadgets from top to bottom,
 * and Panels ties each array to its mode and title. FindModePanel first swaps the name of a mode
 * that borrows a panel for the name of its owner, then searches Panels. The pointers handed out
 * lead into these static tables, so callers neither free them nor need to copy them.
 */
#include "modes/ModePanels.h"

#include <cstring>

namespace {

using G = PanelGadget;

// Fields are filled by position, here and in Row, so a new member in PanelRow has to be fitted
// into both lists.
PanelRow Slider(uint32_t label, uint32_t setter, int32_t lo, int32_t hi, const char* format, int32_t initial,
                int32_t group)
{
    return {G::CompactSlider, label, setter, lo, hi, format, initial, group, 0, 0, false, nullptr, false, 0};
}

PanelRow Row(G gadget, uint32_t label, uint32_t setter, int32_t initial, int32_t group)
{
    return {gadget, label, setter, 0, 0, nullptr, initial, group, 0, 0, false, nullptr, false, 0};
}

// Like the other modifiers, takes the row by value and returns the changed copy, so that calls can
// be nested inside a table.
PanelRow Spaced(PanelRow row, int32_t space)
{
    row.spaceBefore = space;
    return row;
}

// The colour has blue in the high byte: 0x3200F0 is red 240, green 0, blue 50.
PanelRow Tinted(PanelRow row, uint32_t colour)
{
    row.colour = colour;
    return row;
}

// A check box of one bit of a flags word (the getter answers the whole word).
PanelRow Bit(PanelRow row, uint32_t bit)
{
    row.bit = bit;
    return row;
}

PanelRow Entries(PanelRow row, const uint32_t* entries)
{
    row.entries = entries;
    return row;
}

// The closing 0 is what stops the loop that adds the entries, so 0 cannot be used as an entry.
const uint32_t GreyFormulas[] = {101, 102, 104, 105, 106, 107, 108, 109, 110, 111, 112, 0};
const uint32_t VisionStyles[] = {101, 102, 104, 0};

const PanelRow SolarizeRows[] = {Slider(89, 2062, 0, 255, "%ld", 127, 1)};
const PanelRow ThresholdRows[] = {Slider(89, 2059, 0, 256, "%ld", 127, 0), Slider(147, 2079, 0, 255, "%ld", 0, 0),
                                  Slider(149, 2099, 0, 255, "%ld", 255, 0)};
PanelRow Horizontal(PanelRow row)
{
    row.horizontal = true;
    return row;
}
const PanelRow PosterizeRows[] = {Horizontal(Slider(113, 2061, 1, 7, "%ld", 5, 0))};
const PanelRow ColourToGreyRows[] = {Entries(Row(G::PopUpList, 100, 2078, 9, 0), GreyFormulas)};
// Each slider has a group of its own. The button's group 0 ends the eighth, so it stands directly
// in the outer group.
const PanelRow AdjustRows[] = {
    Slider(323, 2251, -359, 359, "%ld", 0, 1),   Slider(324, 2271, -255, 255, "%ld", 0, 2),
    Slider(80, 2141, -255, 255, "%ld", 0, 3),    Slider(81, 2121, 0, 255, "%ld", 127, 4),
    Slider(82, 2161, 0, 400, "%ld", 100, 5),     Tinted(Slider(83, 2061, -255, 255, "%ld", 0, 6), 0x3200F0),
    Tinted(Slider(84, 2081, -255, 255, "%ld", 0, 7), 0x14FF46),
    Tinted(Slider(85, 2101, -255, 255, "%ld", 0, 8), 0xF0823C), Spaced(Row(G::Button, 150, 2241, 0, 0), 4)};
// The format appends a fixed .5 to the whole number kept as the setting: the initial 3 reads 3.5.
const PanelRow BlurRows[] = {Slider(94, 2458, 0, 255, "%ld.5", 3, 1), Slider(95, 2478, 0, 255, "%ld.5", 3, 2)};
const PanelRow UnsharpRows[] = {Slider(87, 2061, 0, 255, "%ld", 50, 1), Slider(88, 2081, 1, 100, "%ld.5", 1, 2),
                                Slider(89, 2101, 0, 100, "%ld", 0, 3)};
const PanelRow BasReliefRows[] = {Row(G::Angle, 90, 2106, 45, 0), Slider(88, 2086, 1, 128, "%ld.5", 2, 0),
                                  Slider(87, 2066, -100, 100, "%ld", 100, 1)};
const PanelRow EmbossRows[] = {Row(G::Angle, 90, 2106, 135, 0), Slider(88, 2086, 1, 128, "%ld.5", 1, 1),
                               Slider(87, 2066, -200, 200, "%ld", 100, 2), Spaced(Row(G::CheckBox, 13, 2126, 0, 0), 3)};
const PanelRow DoubleVisionRows[] = {Row(G::Angle, 90, 2086, 90, 0), Slider(87, 2066, 1, 100, "%ld%%", 40, 1),
                                     Entries(Row(G::PopUpList, 69, 2106, 1, 2), VisionStyles)};
const PanelRow OctaVisionRows[] = {Row(G::Angle, 90, 2086, 45, 0), Slider(87, 2066, 1, 100, "%ld%%", 40, 1),
                                   Entries(Row(G::PopUpList, 69, 2106, 1, 2), VisionStyles)};
// Only sets a flag: the gadget is still built with the row's initial value, 0 in the rows marked
// here.
PanelRow FromLayer(PanelRow row)
{
    row.initialFromLayer = true;
    return row;
}
const PanelRow RadialBlurRows[] = {FromLayer(Row(G::NumberEdit, 98, 2146, 0, 1)),
                                   FromLayer(Row(G::NumberEdit, 99, 2166, 0, 2)), Row(G::Button, 195, 2186, 0, 0),
                                   Slider(114, 2086, -255, 255, "%ld", 30, 3), Slider(96, 2126, 1, 100, "%ld%%", 7, 4)};
// Each group is one setting word shown as two check boxes, for bits 1 and 2, and each box has its
// own setter. The initial ticks stand for the words 1, 2 and 3.
const PanelRow ChannelFlipRows[] = {Bit(Row(G::CheckBox, 279, 2078, 1, 1), 1), Bit(Row(G::CheckBox, 280, 2098, 0, 1), 2),
                                    Bit(Row(G::CheckBox, 279, 2118, 0, 2), 1), Bit(Row(G::CheckBox, 280, 2138, 1, 2), 2),
                                    Bit(Row(G::CheckBox, 279, 2158, 1, 3), 1), Bit(Row(G::CheckBox, 280, 2178, 1, 3), 2)};
// Indexed by group number; the leading 0 only fills the place of group 0, which is never opened.
const uint32_t ChannelFlipGroups[] = {0, 83, 84, 85};
const PanelRow PixelizeRows[] = {Slider(8, 2080, 1, 256, "%ld", 6, 1), Slider(9, 2100, 1, 256, "%ld", 6, 2)};
const PanelRow RandomizeRows[] = {Slider(94, 2080, 1, 1000, "%ld", 12, 1), Slider(95, 2100, 1, 1000, "%ld", 12, 2),
                                  Slider(98, 2120, -400, 400, "%ld%%", 0, 3), Slider(99, 2140, -400, 400, "%ld%%", 0, 4)};
const PanelRow RubTiledRows[] = {FromLayer(Slider(8, 2061, 1, 256, "%ld", 0, 1)),
                                 FromLayer(Slider(9, 2081, 1, 256, "%ld", 0, 2)), Spaced(Row(G::Button, 150, 2101, 0, 0), 4)};

// Takes the array by reference so that N, and with it the row count, follows the table when rows
// are added or removed.
template <size_t N>
ModePanel Panel(const char* mode, const char* title, uint32_t titleString, const PanelRow (&rows)[N],
                const uint32_t* groups = nullptr)
{
    return {mode, title, titleString, rows, N, groups};
}

const ModePanel Panels[] = {
    Panel("Solarize", "Solarize", 0, SolarizeRows),
    Panel("Threshold", nullptr, 89, ThresholdRows),
    Panel("Posterize", "Posterize", 0, PosterizeRows),
    Panel("ColourToGrey", "ColourToGrey", 0, ColourToGreyRows),
    Panel("Adjust", "Adjust", 0, AdjustRows),
    Panel("Blur", nullptr, 93, BlurRows),
    Panel("UnsharpMask", "UnsharpMask", 0, UnsharpRows),
    Panel("BasRelief", nullptr, 86, BasReliefRows),
    Panel("Emboss", "Emboss", 0, EmbossRows),
    Panel("DoubleVision", "DoubleVision", 0, DoubleVisionRows),
    Panel("OctaVision", "OctaVision", 0, OctaVisionRows),
    Panel("RadialBlur", "RadialBlur", 0, RadialBlurRows),
    Panel("ChannelFlip", "ChannelFlip", 0, ChannelFlipRows, ChannelFlipGroups),
    Panel("Pixelize", "Pixelize", 0, PixelizeRows),
    Panel("Randomize", "Randomize", 0, RandomizeRows),
    Panel("RubTiled", "RubTiled", 0, RubTiledRows),
};

// Modes that show the panel of the mode they stand on.
const char* const Borrowed[][2] = {{"FireBlur", "Blur"}, {"Tile", "RubTiled"}};

}  // namespace

const ModePanel* FindModePanel(const char* mode)
{
    if (!mode)
        return nullptr;
    // The search goes on with the replaced name: "FireBlur" becomes "Blur", which borrows from no
    // one, so one step is enough. Names must match exactly, case included.
    for (const auto& borrowed : Borrowed)
        if (std::strcmp(borrowed[0], mode) == 0)
            mode = borrowed[1];
    for (const ModePanel& panel : Panels)
        if (std::strcmp(panel.mode, mode) == 0)
            return &panel;
    // Reached by modes without settings, such as "Negative", as well as by unknown names.
    return nullptr;
}

const ModePanel* ModePanelAt(size_t index)
{
    return index < sizeof Panels / sizeof Panels[0] ? &Panels[index] : nullptr;
}
