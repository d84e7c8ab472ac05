// The options panel of one mode object, built from its description
// (ModePanels.h) as a RootPlugin of labelled gadgets, and the traffic
// between those gadgets and the mode's settings: each gadget calls its
// setter through a notification, and a setter moves its gadget back without
// the gadget announcing the value once more to the mode.
#pragma once

#include <cstdint>
#include <vector>

#include "modes/ModeCore.h"
#include "modes/ModePanels.h"

struct KtObject;

class ModeGadgets {
public:
    // Builds the panel for `mode` (the outermost mode object, which the
    // notifications target) and connects every gadget to its setter. The
    // panel is NULL when the panel classes are missing or a part could not
    // be made; the mode then runs on its settings alone.
    ModeGadgets(const ModePanel& description, KtObject* mode);

    KtObject* Panel() const { return panel_; }
    // The gadget of a setting or an action, or NULL.
    KtObject* GadgetOf(uint32_t setter) const;

    // Moves every gadget whose value differs from its setting to it. What
    // the gadgets announce meanwhile does not reach the mode.
    void ShowSettings(ModeCore& core);
    // An action's moves done through the gadgets (new maxima first, then
    // the value, whose notification calls the setter); a setting the gadget
    // could not carry (no gadget, or it showed the value already) is sent
    // to the mode's setter directly.
    void Apply(ModeCore& core, const std::vector<SettingMove>& moves);
    // The new maxima of a set of moves only, for settings already stored.
    void ApplyMaxima(const std::vector<SettingMove>& moves);

    // True while this thread moves the gadgets of `mode` to its settings:
    // a setter call then is the gadget repeating the mode's own value.
    static bool Echoing(const KtObject* mode);

private:
    struct Gadget {
        const PanelRow* row;
        KtObject* object;
    };
    bool Build(const ModePanel& description);
    void Connect();
    static int32_t Shown(const Gadget& gadget);
    static void Show(const Gadget& gadget, int32_t value);
    static bool Setting(ModeCore& core, const Gadget& gadget, int32_t* value);

    KtObject* mode_;
    KtObject* panel_ = nullptr;
    std::vector<Gadget> gadgets_;
};
