// Options panels the tools keep for the tool-options panel: a panel
// ("RootPlugin") holding a framed group titled by a catalogue string, with
// a label over a compact slider per setting. The panel exists only when its
// classes are registered; without it a tool runs on its defaults.
#pragma once

#include <cstdint>

#include "host/words.h"

struct KtObject;

struct ToolSlider {
    uint32_t label;      // catalogue string
    int32_t min, max, value;
    uint32_t setter;     // sent to the tool with the value when a drag ends
    KtObject** store;    // the slider, or NULL
};

// The panel, or NULL; the sliders' values go to `tool` through `setter`.
KtObject* BuildSliderOptions(KtObject* tool, uint32_t title, const ToolSlider* sliders, int count);
// Disposes a panel that no holder has taken (a holder disposes its own).
void DisposeToolOptions(KtObject* tool, KtObject* panel);

// Pieces of the other panels; each NULL when its class is missing. A
// group's members are added with Kt_AddTail.
KtObject* NewToolPanel(uint32_t title);                   // a RootPlugin
KtObject* NewFramedGroup(uint32_t title, uint32_t frame); // vertical
KtObject* AddLabel(KtObject* group, uint32_t label);
KtObject* AddNumberField(KtObject* group, KtWord userData);
KtObject* AddCheckBox(KtObject* group, uint32_t label, bool checked);
KtObject* AddSpace(KtObject* group, int32_t size);
KtObject* AddTextButton(KtObject* group, uint32_t label, KtWord userData);
