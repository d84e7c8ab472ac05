// What each mode's options panel holds: its title, and per row the label,
// the gadget, its range, format and initial value, and the setter its
// notification calls. ModeGadgets builds the panels from it.
#pragma once

#include <cstddef>
#include <cstdint>

enum class PanelGadget { CompactSlider, Angle, CheckBox, PopUpList, NumberEdit, Button };

struct PanelRow {
    PanelGadget gadget;
    uint32_t label;             // catalogue string of the row's label (of the box itself for a CheckBox)
    uint32_t setter;            // the setting or action the gadget drives
    int32_t minimum, maximum;   // sliders only
    const char* format;         // sliders only: "%ld", "%ld.5" or "%ld%%"
    int32_t initial;            // the mode's default
    int32_t group;              // rows of one number share a vertical group
    int32_t spaceBefore;        // a TB_Space of this size before the row, or 0
    uint32_t colour;            // a slider tint (0x00BBGGRR), or 0
    bool horizontal;            // Kt_SetLayoutMode 2
    const uint32_t* entries;    // pop-up entries as catalogue strings, 0-terminated
    bool initialFromLayer;      // the initial value comes from the bound layer
    uint32_t bit;               // a CheckBox showing one bit of the setting's word, or 0 for the whole value
};

struct ModePanel {
    const char* mode;           // mode name
    const char* title;          // fixed title, or NULL when titleString is used
    uint32_t titleString;       // catalogue string of the title
    const PanelRow* rows;
    size_t rowCount;
    const uint32_t* groupLabels; // per group: a framed group's label (catalogue), 0 for none; may be NULL
};

// The panel a mode shows: its own, the one of the mode it stands on
// ("Blur" for FireBlur), or NULL for the modes without settings.
const ModePanel* FindModePanel(const char* mode);
const ModePanel* ModePanelAt(size_t index);   // NULL past the last
