/*
 * Turns a mode's panel description into a tree of gadgets and keeps those gadgets and the mode's
 * settings in step. The constructor builds the tree from a flat word list, then has each gadget's
 * announcement call the mode's setter. ShowSettings carries values the other way, from settings to
 * gadgets, under a thread-local mark that Echoing reads, so that the resulting setter calls can be
 * told apart from a user's. Apply leaves that mark unset, because there the setter calls are
 * wanted. When the build fails the gadget list is emptied, and the other methods then find nothing
 * to move.
 */
#include "modes/ModeGadgets.h"

#include "kt/core/Catalogue.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Object.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Angle.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/ValueAttributes.h"

namespace {

// The panel family's title setter; the panel classes live above the modes.
constexpr uint32_t Kt_SetPluginTitle = 0x3e8000a;

constexpr uint32_t kGroupFrameStyle = 1;    // a labelled group of rows
constexpr uint32_t kFieldFrameStyle = 2;    // the frame around a number field

// Per thread, so a setter call arriving from another thread while the gadgets move is not taken
// for an echo.
thread_local const KtObject* echoingMode = nullptr;

// Marks this thread as moving the gadgets of one mode for as long as it lives.
class EchoGuard {
public:
    // Keeps the mark it replaces, so that a guard nested inside another puts the outer mode back
    // when it ends.
    explicit EchoGuard(const KtObject* mode) : outer_(echoingMode) { echoingMode = mode; }
    ~EchoGuard() { echoingMode = outer_; }
    EchoGuard(const EchoGuard&) = delete;
    EchoGuard& operator=(const EchoGuard&) = delete;

private:
    const KtObject* outer_;
};

// The attribute a gadget announces its value on.
uint32_t AnnouncedOn(PanelGadget gadget)
{
    // Show also sends this ID to set the value, so for gadgets with a value it must be the
    // attribute's setter.
    switch (gadget) {
    case PanelGadget::CompactSlider: return Kt_SetValue;
    case PanelGadget::Angle: return Kt_SetAngle;
    case PanelGadget::CheckBox: return Kt_SetChecked;
    case PanelGadget::PopUpList: return Kt_SetPage;
    case PanelGadget::NumberEdit: return Kt_SetNumber;
    case PanelGadget::Button: return Kt_Pressed;
    }
    return 0;
}

uint32_t AskedWith(PanelGadget gadget)
{
    switch (gadget) {
    case PanelGadget::CompactSlider: return Kt_GetValue;
    case PanelGadget::Angle: return Kt_GetAngle;
    case PanelGadget::CheckBox: return Kt_GetChecked;
    case PanelGadget::PopUpList: return Kt_GetPage;
    case PanelGadget::NumberEdit: return Kt_GetNumber;
    case PanelGadget::Button: return 0;
    }
    return 0;
}

// A missing catalogue string becomes an empty one, so the word list never carries a null label.
const char* Text(uint32_t number)
{
    const char* text = CatalogueString(number);
    return text ? text : "";
}

// Widens through intptr_t to keep the sign: a minimum of -359 is still -359 in a word wider than
// 32 bits.
KtWord Signed(int32_t value)
{
    return static_cast<KtWord>(static_cast<intptr_t>(value));
}

}  // namespace

ModeGadgets::ModeGadgets(const ModePanel& description, KtObject* mode) : mode_(mode)
{
    if (Build(description))
        Connect();
    else
        gadgets_.clear();
}

bool ModeGadgets::Build(const ModePanel& description)
{
    // A panel is a RootPlugin; without that class (a program made of the
    // lower layers only) the mode has no panel at all.
    if (!FindClass("RootPlugin"))
        return false;
    // Sized once, before the word list takes the address of each gadget.object for TB_Store.
    // Growing the vector after that would leave those addresses dangling.
    gadgets_.assign(description.rowCount, Gadget{nullptr, nullptr});
    std::vector<KtWord> words;
    auto put = [&words](auto... entries) { (words.push_back(ToKtWord(entries)), ...); };
    const char* title = description.title ? description.title : Text(description.titleString);
    put(TB_Child, "RootPlugin", Kt_SetPluginTitle, title, TB_VGroup);
    int32_t openGroup = 0;
    for (size_t i = 0; i < description.rowCount; ++i) {
        const PanelRow& row = description.rows[i];
        Gadget& gadget = gadgets_[i];
        gadget.row = &row;
        // A group ends as soon as the number changes, so rows of one group must be adjacent.
        // Numbers 0, 0, 1 put two rows straight into the outer group and open a new group before
        // the third; group 0 opens none.
        if (row.group != openGroup) {
            if (openGroup)
                put(TB_End);
            openGroup = row.group;
            if (openGroup) {
                put(TB_VGroup);
                // The label table is indexed by group number, so it needs an entry for every
                // number up to the highest one used.
                if (const uint32_t label = description.groupLabels ? description.groupLabels[openGroup] : 0)
                    put(Kt_SetLabel, Text(label), Kt_SetFrameStyle, kGroupFrameStyle);
            }
        }
        if (row.spaceBefore)
            put(TB_Space, row.spaceBefore);
        switch (row.gadget) {
        case PanelGadget::CompactSlider:
            put(TB_Text, Text(row.label), TB_Child, "CompactSlider", TB_Store, &gadget.object, Kt_SetMin,
                Signed(row.minimum), Kt_SetMax, Signed(row.maximum), Kt_SetFormat, row.format, Kt_SetValue,
                Signed(row.initial), Kt_SetImmediate, 1);
            if (row.colour)
                put(Kt_SetColour, row.colour);
            if (row.horizontal)
                put(Kt_SetLayoutMode, KtLayoutHorizontal);
            put(TB_End);
            break;
        case PanelGadget::Angle:
            put(TB_Text, Text(row.label), TB_Child, "Angle", TB_Store, &gadget.object, Kt_SetAngle,
                Signed(row.initial), TB_End);
            break;
        case PanelGadget::CheckBox:
            put(TB_Child, "CheckBox", TB_Store, &gadget.object, Kt_SetLabel, Text(row.label), Kt_SetChecked,
                row.initial ? 1 : 0, TB_End);
            break;
        case PanelGadget::PopUpList:
            put(TB_Text, Text(row.label), TB_Child, "PopUpList", TB_Store, &gadget.object);
            for (const uint32_t* entry = row.entries; entry && *entry; ++entry)
                put(TB_Text, Text(*entry));
            put(Kt_SetPage, Signed(row.initial), TB_End);
            break;
        case PanelGadget::NumberEdit:
            put(TB_Text, Text(row.label), TB_HGroup, Kt_SetFrameStyle, kFieldFrameStyle, TB_NumberEdit, TB_Store,
                &gadget.object, Kt_SetNumber, Signed(row.initial), TB_End, TB_End);
            break;
        case PanelGadget::Button:
            put(TB_Child, "Button", TB_Store, &gadget.object, TB_Text, Text(row.label), TB_End);
            break;
        }
    }
    // The loop closes a group only when the next one starts, so the last is closed here. The two
    // ends after it close the outer group and the RootPlugin.
    if (openGroup)
        put(TB_End);
    put(TB_End, TB_End, TB_Done);
    panel_ = BuildObjectTree(words.data(), false);
    if (!panel_)
        return false;
    for (const Gadget& gadget : gadgets_)
        if (!gadget.object) {
            // A part is missing: no half panel, the mode runs on its settings.
            DisposeObject(panel_);
            panel_ = nullptr;
            return false;
        }
    return true;
}

void ModeGadgets::Connect()
{
    // The 2 counts the words that follow: the setter's ID and the placeholder for the announced
    // value.
    for (const Gadget& gadget : gadgets_)
        AddNotify(gadget.object, AnnouncedOn(gadget.row->gadget), Kt_EveryTime, mode_, 2, gadget.row->setter,
                  Kt_TriggerArg);
}

KtObject* ModeGadgets::GadgetOf(uint32_t setter) const
{
    for (const Gadget& gadget : gadgets_)
        if (gadget.row->setter == setter)
            return gadget.object;
    return nullptr;
}

int32_t ModeGadgets::Shown(const Gadget& gadget)
{
    return static_cast<int32_t>(DoMethod(gadget.object, AskedWith(gadget.row->gadget)));
}

// Each gadget is set through the attribute it announces on.
void ModeGadgets::Show(const Gadget& gadget, int32_t value)
{
    DoMethod(gadget.object, AnnouncedOn(gadget.row->gadget), Signed(value));
}

// The value the gadget stands for: the setting, or for a check box of one
// bit of a flags word, whether that bit is set.
bool ModeGadgets::Setting(ModeCore& core, const Gadget& gadget, int32_t* value)
{
    KtWord word = 0;
    // A getter's ID is its setter's plus 10: setter 2059 is read back through 2069.
    if (!core.Get(gadget.row->setter + 10, &word))
        return false;
    // The bit test comes first because several check boxes can share one word. With a word of 2,
    // the box for bit 1 shows 0 and the box for bit 2 shows 1.
    if (gadget.row->bit)
        *value = (word & gadget.row->bit) ? 1 : 0;
    else if (gadget.row->gadget == PanelGadget::CheckBox)
        *value = word ? 1 : 0;
    else
        *value = static_cast<int32_t>(static_cast<intptr_t>(word));
    return true;
}

void ModeGadgets::ShowSettings(ModeCore& core)
{
    EchoGuard guard(mode_);
    for (const Gadget& gadget : gadgets_) {
        int32_t value = 0;
        // Buttons hold no value to compare, and a setting the mode does not answer for leaves its
        // gadget as it is.
        if (gadget.row->gadget == PanelGadget::Button || !Setting(core, gadget, &value))
            continue;
        if (Shown(gadget) != value)
            Show(gadget, value);
    }
}

void ModeGadgets::ApplyMaxima(const std::vector<SettingMove>& moves)
{
    for (const SettingMove& move : moves)
        if (KtObject* gadget = GadgetOf(move.setter); gadget && move.newMaximum)
            DoMethod(gadget, Kt_SetMax, Signed(move.maximum));
}

void ModeGadgets::Apply(ModeCore& core, const std::vector<SettingMove>& moves)
{
    // The maxima go first, so that a value above the old maximum already finds the wider range.
    ApplyMaxima(moves);
    for (const SettingMove& move : moves) {
        for (const Gadget& gadget : gadgets_)
            if (gadget.row->setter == move.setter && Shown(gadget) != move.value)
                Show(gadget, move.value);
        // Reads the setting back to see whether a notification has stored the value. If it has,
        // the setter is not called a second time; if the getter fails or answers another value,
        // the mode gets the call directly.
        KtWord stored = 0;
        if (!core.Get(move.setter + 10, &stored) || static_cast<int32_t>(stored) != move.value)
            DoMethod(mode_, move.setter, Signed(move.value));
    }
}

bool ModeGadgets::Echoing(const KtObject* mode)
{
    // Outside a guard the mark is null, so without the first test a null mode would count as
    // echoing.
    return mode && echoingMode == mode;
}
