// Every paint mode's options panel without a display: chosen on the current
// layer of a document with its image thread, a mode shows its panel in the
// mode-options holder; each gadget moved as a person moves it reaches its
// setting, each setter (as a text file or an undo sends it) moves its
// gadget, and every change posts exactly one re-render. The reset and centre
// buttons go through the gadgets, worked out for the layer as it is now.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/ClassRegistry.h"
#include "app/panels/ModeOptionsPlugin.h"
#include "app/panels/RootPlugin.h"
#include "host/exec.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "kt/core/Catalogue.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/widgets/Angle.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/ValueAttributes.h"
#include "modes/ModeClasses.h"
#include "modes/ModeCore.h"
#include "modes/ModePanels.h"
#include "tests/support/EveryClassLibrary.h"
#include "tests/support/ObjectTree.h"

namespace {

struct Counter {
    std::mutex lock;
    int count = 0;
    int Count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return count;
    }
};

void Count(KtWord counter, KtObject*, uint32_t, const KtWord*)
{
    auto* c = reinterpret_cast<Counter*>(counter);
    std::lock_guard<std::mutex> hold(c->lock);
    c->count++;
}

uint32_t AnnouncedOn(PanelGadget gadget)
{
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

int32_t Shown(PanelGadget kind, KtObject* gadget)
{
    const uint32_t getter = kind == PanelGadget::CompactSlider ? Kt_GetValue
                            : kind == PanelGadget::Angle       ? Kt_GetAngle
                            : kind == PanelGadget::CheckBox    ? Kt_GetChecked
                            : kind == PanelGadget::PopUpList   ? Kt_GetPage
                                                               : Kt_GetNumber;
    return static_cast<int32_t>(DoMethod(gadget, getter));
}

// What the gadget does when a person moves it to `value`: the slider's knob
// and the angle's knob set the value, a click toggles the box, a release on
// an entry of the list chooses it, and finishing the edit of a field sets
// its number.
void PersonMoves(PanelGadget kind, KtObject* gadget, int32_t value)
{
    switch (kind) {
    case PanelGadget::CompactSlider: DoMethod(gadget, Kt_SetValue, value); break;
    case PanelGadget::Angle: DoMethod(gadget, Kt_SetAngle, value); break;
    case PanelGadget::CheckBox: DoMethod(gadget, Kt_SetChecked, value); break;
    case PanelGadget::PopUpList: {
        // The pop-up opens with the list, the release lands on the entry,
        // and the pop-up closes.
        KtObject* popUp = KtWordObject(DoMethod(gadget->super, Kt_GetFirstGroupObject));
        KtObject* lent = nullptr;
        FireNotify(popUp, Kt_PopUpOpening, &lent);
        FireNotify(popUp, Kt_PopUpChosen, KtWordObject(DoMethod(gadget, Kt_MemberAtIndex, value)));
        FireNotify(popUp, Kt_PopUpClosed, 0);
        break;
    }
    case PanelGadget::NumberEdit: DoMethod(gadget, Kt_SetNumber, value); break;
    case PanelGadget::Button: FireNotify(gadget, Kt_Pressed, 0); break;
    }
}

// Another value the gadget can show.
int32_t Another(PanelGadget kind, KtObject* gadget, int32_t from)
{
    switch (kind) {
    case PanelGadget::CompactSlider: {
        const auto maximum = static_cast<int32_t>(DoMethod(gadget, Kt_GetMax));
        return from < maximum ? from + 1 : from - 1;
    }
    case PanelGadget::Angle: return (from + 10) % 360;
    case PanelGadget::CheckBox: return from ? 0 : 1;
    case PanelGadget::PopUpList:
        return (from + 1) % static_cast<int32_t>(DoMethod(gadget, Kt_CountMembers));
    default: return from + 5;
    }
}

// The setting a row stands for, as its gadget shows it.
int32_t Setting(KtObject* mode, const PanelRow& row)
{
    const KtWord word = DoMethod(mode, row.setter + 10);
    if (row.bit)
        return (word & row.bit) ? 1 : 0;
    if (row.gadget == PanelGadget::CheckBox)
        return word ? 1 : 0;
    return static_cast<int32_t>(static_cast<intptr_t>(word));
}

// The editor's record with every class, a mode-options panel, and a document
// of 8 x 8 with its image thread and one paint layer, current.
class ModeOptions : public testing::Test {
protected:
    void SetUp() override
    {
        base_ = OpenLibraryWithEveryClass();
        ASSERT_NE(base_, nullptr);
        options_ = NewObject("ModeOptionsPlugin", TAG_DONE);
        ASSERT_NE(options_, nullptr);
        holder_ = GetModeOptionsHolder(options_);
        document_ = NewImage(ImageKindDocument);
        ASSERT_NE(document_, nullptr);
        ASSERT_TRUE(InitImageBuffers(document_, 8, 8, 24, 0));
        DoMethod(ImageObject(document_), Kt_AddImage, document_);
        DoMethod(ImageObject(document_), Kt_NewLayer, ImageKindPaintLayer, 8, 8, 8);
        layer_ = document_->currentLayer;
        ASSERT_NE(layer_, nullptr);
        renderRecord_ = AddNotifyHook(ImageObject(layer_), Kt_ImageChanged, Kt_EveryTime, Count, KtWord(&renders_));
    }
    void TearDown() override
    {
        RemoveNotify(renderRecord_);
        if (document_)
            DisposeObject(ImageObject(document_));
        DisposeObject(options_);
        CloseLibraryWithEveryClass(base_);
    }

    // The layer's new mode object, chosen as the selector chooses it.
    KtObject* Choose(const char* name)
    {
        DoMethod(ImageObject(layer_), Kt_SetLayerMode, name);
        Settle();
        return layer_->pendingModeObject;
    }
    // Waits for the renders posted so far to be done.
    void Settle()
    {
        for (int i = 0; i < 500 && document_->busy.load() != 0; i++)
            Delay(1);
        Delay(3);
        for (int i = 0; i < 500 && document_->busy.load() != 0; i++)
            Delay(1);
    }
    // The renders that follow one change: waits for the first, then leaves
    // room for a second.
    int RendersAfter(int before)
    {
        for (int i = 0; i < 500 && renders_.Count() == before; i++)
            Delay(1);
        Settle();
        return renders_.Count() - before;
    }

    ImageLibBase* base_ = nullptr;
    KtObject* options_ = nullptr;
    KtObject* holder_ = nullptr;
    ImageInstance* document_ = nullptr;
    ImageInstance* layer_ = nullptr;
    Counter renders_;
    NotifyRecord* renderRecord_ = nullptr;
};

TEST_F(ModeOptions, EveryGadgetReachesItsSettingAndEverySetterMovesItsGadgetWithOneRenderPerChange)
{
    size_t modes = 0;
    for (size_t i = 0; const char* name = ModeCoreName(i); ++i, ++modes) {
        SCOPED_TRACE(name);
        KtObject* mode = Choose(name);
        ASSERT_NE(mode, nullptr);
        KtObject* panel = KtWordObject(DoMethod(mode, Kt_GetModeOptionsPanel));
        const ModePanel* description = FindModePanel(name);
        if (!description) {
            EXPECT_EQ(panel, nullptr) << "a mode without settings has no panel";
            EXPECT_TRUE(Members(holder_).empty());
            continue;
        }
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(Members(holder_), std::vector<KtObject*>{panel}) << "the current layer's mode shows its panel alone";
        const std::string title = description->title ? description->title : CatalogueString(description->titleString);
        EXPECT_EQ(KtWordPointer<const char>(DoMethod(panel, Kt_GetPluginTitle)), title);

        for (size_t r = 0; r < description->rowCount; ++r) {
            const PanelRow& row = description->rows[r];
            SCOPED_TRACE(row.setter);
            KtObject* gadget = ModeGadgetOf(mode, row.setter);
            ASSERT_NE(gadget, nullptr);
            if (row.gadget == PanelGadget::Button)
                continue;
            EXPECT_EQ(Shown(row.gadget, gadget), Setting(mode, row)) << "the gadget starts at its setting";
            Counter announced;
            NotifyRecord* record =
                AddNotifyHook(gadget, AnnouncedOn(row.gadget), Kt_EveryTime, Count, KtWord(&announced));

            // Moved by a person: the setting follows, one re-render.
            const int32_t moved = Another(row.gadget, gadget, Shown(row.gadget, gadget));
            int before = renders_.Count();
            PersonMoves(row.gadget, gadget, moved);
            EXPECT_EQ(Setting(mode, row), moved);
            EXPECT_EQ(announced.Count(), 1);
            EXPECT_EQ(RendersAfter(before), 1);

            // Set through the mode: the gadget follows, still one re-render,
            // and the gadget's announcement does not come back as a second.
            const int32_t set = Another(row.gadget, gadget, moved);
            before = renders_.Count();
            const int announcedBefore = announced.Count();
            DoMethod(mode, row.setter, static_cast<KtWord>(static_cast<intptr_t>(set)));
            EXPECT_EQ(Shown(row.gadget, gadget), set);
            EXPECT_EQ(Setting(mode, row), set);
            EXPECT_LE(announced.Count() - announcedBefore, 1);
            EXPECT_EQ(RendersAfter(before), 1);
            RemoveNotify(record);
        }
    }
    EXPECT_EQ(modes, 26u);
}

TEST_F(ModeOptions, ChoosingAnotherLayerTakesThePanelAwayAndBringsItBack)
{
    KtObject* mode = Choose("Emboss");
    KtObject* panel = KtWordObject(DoMethod(mode, Kt_GetModeOptionsPanel));
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(Members(holder_), std::vector<KtObject*>{panel});
    FireNotify(base_->globalImage, Kt_SetCurrentLayer, nullptr);
    EXPECT_TRUE(Members(holder_).empty());
    FireNotify(base_->globalImage, Kt_SetCurrentLayer, layer_);
    EXPECT_EQ(Members(holder_), std::vector<KtObject*>{panel});
    // The next mode's panel takes its place.
    KtObject* next = Choose("Pixelize");
    EXPECT_EQ(Members(holder_), std::vector<KtObject*>{KtWordObject(DoMethod(next, Kt_GetModeOptionsPanel))});
}

TEST_F(ModeOptions, ResetMovesEverySliderBackWithOneRenderPerSliderMoved)
{
    KtObject* mode = Choose("Adjust");
    const struct { uint32_t setter; int32_t value, initial; } moved[] = {{2251, 90, 0}, {2121, 200, 127}, {2101, -40, 0}};
    for (const auto& m : moved)
        PersonMoves(PanelGadget::CompactSlider, ModeGadgetOf(mode, m.setter), m.value);
    for (const auto& m : moved)
        ASSERT_EQ(static_cast<int32_t>(DoMethod(mode, m.setter + 10)), m.value);
    Settle();
    const int before = renders_.Count();
    PersonMoves(PanelGadget::Button, ModeGadgetOf(mode, 2241), 0);
    for (const auto& m : moved) {
        EXPECT_EQ(static_cast<int32_t>(DoMethod(mode, m.setter + 10)), m.initial) << m.setter;
        EXPECT_EQ(Shown(PanelGadget::CompactSlider, ModeGadgetOf(mode, m.setter)), m.initial) << m.setter;
    }
    for (int i = 0; i < 500 && renders_.Count() < before + 3; i++)
        Delay(1);
    Settle();
    EXPECT_EQ(renders_.Count() - before, 3);
}

TEST_F(ModeOptions, TheTileResetSizesFromTheSourceImageTheLayerHasNow)
{
    KtObject* mode = Choose("RubTiled");
    KtObject* width = ModeGadgetOf(mode, 2061);
    KtObject* height = ModeGadgetOf(mode, 2081);
    // Bound without a source image: an eighth of the 8 x 8 document.
    EXPECT_EQ(DoMethod(width, Kt_GetMax), 8u);
    EXPECT_EQ(Shown(PanelGadget::CompactSlider, width), 1);

    ImageInstance* source = NewImage(ImageKindDocument);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(InitImageBuffers(source, 64, 40, 24, ImageBuffersNoThread));
    DoMethod(ImageObject(layer_), Kt_SetLayerSourceImage, source);
    PersonMoves(PanelGadget::Button, ModeGadgetOf(mode, 2101), 0);
    EXPECT_EQ(DoMethod(width, Kt_GetMax), 64u);
    EXPECT_EQ(DoMethod(height, Kt_GetMax), 40u);
    EXPECT_EQ(Shown(PanelGadget::CompactSlider, width), 8);
    EXPECT_EQ(Shown(PanelGadget::CompactSlider, height), 5);
    EXPECT_EQ(DoMethod(mode, 2071), 8u);
    EXPECT_EQ(DoMethod(mode, 2091), 5u);
    Settle();   // the layer's source is not changed under a render
    DoMethod(ImageObject(layer_), Kt_SetLayerSourceImage, nullptr);
    Settle();
    DisposeObject(ImageObject(source));
}

TEST_F(ModeOptions, TheCentreButtonCentresOnTheLayerAsItIsNow)
{
    KtObject* mode = Choose("RadialBlur");
    KtObject* x = ModeGadgetOf(mode, 2146);
    KtObject* y = ModeGadgetOf(mode, 2166);
    EXPECT_EQ(Shown(PanelGadget::NumberEdit, x), 4) << "centred on the 8 x 8 layer when bound";
    EXPECT_EQ(Shown(PanelGadget::NumberEdit, y), 4);
    PersonMoves(PanelGadget::NumberEdit, x, 1);
    ASSERT_EQ(DoMethod(mode, 2156), 1u);

    DoMethod(ImageObject(layer_), Kt_SetLayerRect, 0, 0, 6, 2);
    Settle();
    ASSERT_EQ(layer_->layerRect.width, 6);
    PersonMoves(PanelGadget::Button, ModeGadgetOf(mode, 2186), 0);
    EXPECT_EQ(Shown(PanelGadget::NumberEdit, x), 3);
    EXPECT_EQ(Shown(PanelGadget::NumberEdit, y), 1);
    EXPECT_EQ(DoMethod(mode, 2156), 3u);
    EXPECT_EQ(DoMethod(mode, 2176), 1u);
}

}  // namespace
