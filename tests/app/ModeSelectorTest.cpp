// The mode selector and the mode-options panel without a display: the
// stepping table of the arrows, the mode list file, what a choice changes
// with no document open, the label following the hub, the two special
// items of the pop-up and the record's pointers to the options holder.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/ClassRegistry.h"
#include "app/panels/ModeList.h"
#include "app/panels/ModeOptionsPlugin.h"
#include "app/panels/PaintModeSelectorPlugin.h"
#include "app/panels/RootPlugin.h"
#include "host/intuition.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/PopUp.h"
#include "tests/support/ObjectTree.h"
#include "tests/support/RequesterRecorder.h"

namespace {

// A null pointer turns into the visible text "(null)", because building a std::string from null is
// undefined. A missing string then fails a comparison with a readable message instead of ending
// the run.
std::string Text(const char* text)
{
    return text ? text : "(null)";
}

std::string LabelOf(KtObject* obj)
{
    return Text(KtWordPointer<const char>(DoMethod(obj, Kt_GetLabel)));
}

// Its address serves as the non-null handle that OpenNoFormats gives out. The value is never read,
// and CloseNoFormats has nothing to release.
int dummyFormats;
int OpenNoFormats(void** library)
{
    *library = &dummyFormats;
    return 0;
}
void CloseNoFormats(void*) {}
uint32_t RegisterAll()
{
    InitAllImageClasses(GetKtBase());
    return 1;
}

// The application record open with every class this build has, as the
// editor opens it, but no window.
class ModeSelector : public testing::Test {
protected:
    // The hooks have to be in place before OpenImageLibrary, which is when the classes get
    // registered. A failed ASSERT here skips the test body, but TearDown still runs, so the
    // members start out null or empty.
    void SetUp() override
    {
        ImageLibraryHooks hooks{};
        hooks.registerClasses = RegisterAll;
        hooks.openFormats = OpenNoFormats;
        hooks.closeFormats = CloseNoFormats;
        SetImageLibraryHooks(hooks);
        base_ = OpenImageLibrary();
        ASSERT_NE(base_, nullptr);
        ASSERT_NE(FindClass("RootPlugin"), nullptr);
        selector_ = NewObject("PaintModeSelectorPlugin", TAG_DONE);
        ASSERT_NE(selector_, nullptr);
        parts_ = GetPaintModeSelectorParts(selector_);
        ASSERT_NE(parts_.popUp, nullptr);
    }
    // Takes things down in dependency order: the selector and the documents go while the library
    // and their classes still exist, then the library closes, and the classes are freed last.
    void TearDown() override
    {
        DisposeObject(selector_);
        for (ImageInstance* document : documents_)
            DisposeObject(ImageObject(document));
        CloseImageLibrary();
        FreeAllImageClasses(GetKtBase());
        // The hooks are global state, so they are emptied again. Otherwise the next library opened
        // in this process would still get the ones from this fixture.
        SetImageLibraryHooks(ImageLibraryHooks{});
        // Freed after the selector is gone, since PutOnScreen handed the selector a pointer to
        // this render info.
        FreeSemaphoreMutex(&renderInfo_.renderSemaphore);
    }

    // What releasing the pointer on an item of the pop-up announces.
    void Choose(KtObject* item) { FireNotify(parts_.popUp, Kt_PopUpChosen, item); }
    KtObject* FileItem(const char* name)
    {
        return FindIn(parts_.fileList, name);
    }
    // Searches depth first, testing a member before what lies inside it, and returns the first
    // match or null. The recursion is needed because the file's list nests modes inside category
    // items.
    static KtObject* FindIn(KtObject* list, const char* name)
    {
        for (KtObject* member : Members(list)) {
            // Members without a mode name, such as separators, give null here and must not reach
            // strcmp. Their own members are still searched below.
            if (const char* itemName = ModeItemName(member); itemName && std::strcmp(itemName, name) == 0)
                return member;
            if (KtObject* inner = FindIn(member, name))
                return inner;
        }
        return nullptr;
    }
    std::string Label() { return LabelOf(parts_.label); }

    // A listed document without an image thread, with one paint layer.
    ImageInstance* PaintLayer()
    {
        ImageInstance* document = NewImage(ImageKindDocument);
        if (!document || !InitImageBuffers(document, 6, 4, 24, ImageBuffersNoThread))
            return nullptr;
        // From here on TearDown disposes the document, so a test must not dispose it itself.
        documents_.push_back(document);
        DoMethod(ImageObject(document), Kt_AddImage, document);
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, 6, 4, 8);
        // The layer just added is the current one, so this hands back the paint layer and not the
        // document. The document can be reached through the layer's parent.
        return document->currentLayer;
    }

    // A screen of that height for the fit test of the flat list.
    void PutOnScreen(int16_t height, uint32_t fontHeight, uint32_t frameHeight)
    {
        screen_.Height = height;
        renderInfo_.screen = &screen_;
        renderInfo_.fontHeight = fontHeight;
        renderInfo_.frameHeight = frameHeight;
        // A test may call this several times with other sizes. The semaphore is set up on the
        // first call only, while the screen and font values are replaced each time.
        if (!renderInfo_.renderSemaphore.Mutex)
            InitSemaphore(&renderInfo_.renderSemaphore);
        DoMethod(selector_, Kt_SetRenderInfo, &renderInfo_);
    }

    ImageLibBase* base_ = nullptr;
    KtObject* selector_ = nullptr;
    // Borrowed pointers to the selector's inner objects. They are valid only while selector_
    // lives.
    PaintModeSelectorParts parts_{};
    std::vector<ImageInstance*> documents_;
    HostScreen screen_{};
    RenderInfo renderInfo_{};
};

TEST(ModeList, TheFlatListHoldsEveryModeOnceWithTheSeparatorAfterThePaintingModes)
{
    // There is no fixture here, so the test opens the toolkit itself. The list has to be disposed
    // before the matching close.
    OpenKtLibrary();
    KtObject* list = BuildFlatModeList();
    ASSERT_NE(list, nullptr);
    const std::vector<KtObject*> members = Members(list);
    ASSERT_EQ(members.size(), 27u) << "26 modes and the separator";
    std::vector<std::string> names;
    for (KtObject* member : members)
        names.push_back(ModeItemName(member) ? ModeItemName(member) : "-");
    EXPECT_EQ(names[3], "-") << "the separator";
    EXPECT_EQ(GetClassID(members[3]), SpaceClassWord);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"Paint", "Fire", "RubThru"}));
    EXPECT_EQ(names.back(), "UnsharpMask");
    // The separator was entered as "-", so it counts as one distinct name. 26 different modes plus
    // "-" make 27, and one repeated mode would leave 26.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 27u) << "no mode twice";
    DisposeObject(list);
    CloseKtLibrary();
}

TEST(ModeList, TheArrowsStepOverTheSeparatorAndWrapAtBothEnds)
{
    OpenKtLibrary();
    KtObject* list = BuildFlatModeList();
    ASSERT_NE(list, nullptr);
    // Each row gives a starting mode, a direction and the expected result. RubThru stands at index
    // 2 and the separator at 3, so a step forward must land on Adjust at 4. Paint at index 0 steps
    // back to the last entry, UnsharpMask. A name that yields no item must give null, not fall
    // back to the first entry.
    struct Case {
        const char* from;
        bool forward;
        const char* to;   // NULL: nothing
    } cases[] = {
        {"RubThru", true, "Adjust"},     {"Adjust", false, "RubThru"},
        {"Paint", false, "UnsharpMask"}, {"UnsharpMask", true, "Paint"},
        {"Paint", true, "Fire"},         {"Negative", true, "OctaVision"},
        {"RubTiled", true, nullptr},     {"", false, nullptr},
    };
    for (const Case& c : cases) {
        KtObject* item = StepModeItem(list, c.from, c.forward);
        EXPECT_EQ(Text(item ? ModeItemName(item) : nullptr), Text(c.to))
            << c.from << (c.forward ? " next" : " previous");
    }
    // A missing name and a missing list are both answered with null, as when nothing is selected
    // or no list was built.
    EXPECT_EQ(StepModeItem(list, nullptr, true), nullptr);
    EXPECT_EQ(StepModeItem(nullptr, "Paint", true), nullptr);
    DisposeObject(list);
    CloseKtLibrary();
}

TEST_F(ModeSelector, TheModeListFileNamesEveryModeOnceAndOffersTheFlatList)
{
    ASSERT_NE(parts_.fileList, nullptr) << "Data/ModeList.KtStr did not load";
    EXPECT_EQ(Members(parts_.content).front(), parts_.fileList) << "the file's list is what the pop-up shows";
    std::multiset<std::string> named;
    // Walks the tree with an explicit stack. The members of an item are pushed whether or not the
    // item itself has a name, so modes below an unnamed category title are still reached.
    std::vector<KtObject*> pending = Members(parts_.fileList);
    while (!pending.empty()) {
        KtObject* item = pending.back();
        pending.pop_back();
        const std::vector<KtObject*> inner = Members(item);
        // Only menu items that carry an object name are collected. Category titles without one and
        // separators stay out of the count.
        if (GetClassID(item) == MenuItemClassWord && DoMethod(item, Kt_GetObjectName))
            named.insert(ModeItemName(item));
        pending.insert(pending.end(), inner.begin(), inner.end());
    }
    // The table has a null slot where the flat list puts its separator, so that slot is skipped.
    for (std::size_t i = 0; i < FlatModeNameCount; i++)
        if (const char* name = FlatModeNames[i]) {
            EXPECT_EQ(named.count(name), 1u) << name;
        }
    EXPECT_EQ(named.count(UncategorisedItemName), 1u);
    for (const std::string& name : named)
        if (name != UncategorisedItemName) {
            // A mode's class name is its item name with "Mode" added: "Fire" needs a class
            // "FireMode". A misspelt name in the data file shows up here.
            EXPECT_NE(FindClass((name + "Mode").c_str()), nullptr) << name << " has no mode class";
        }
    // The table's length includes its null slot, and the switch item makes up for it: 26 modes and
    // one switch give 27.
    EXPECT_EQ(named.size(), FlatModeNameCount) << "the modes and the switch, nothing else";
}

TEST_F(ModeSelector, AChoiceWithNoDocumentChangesTheCurrentModeAndTheLabelOnly)
{
    EXPECT_EQ(Label(), Text(CatalogueString(catalogue::kMode)));
    KtObject* rubThru = FileItem("RubThru");
    ASSERT_NE(rubThru, nullptr);
    Choose(rubThru);
    EXPECT_STREQ(base_->defaultModeName, "RubThru");
    EXPECT_EQ(Label(), Text(KtWordPointer<const char>(DoMethod(rubThru, Kt_GetMenuItemText))))
        << "the label is the chosen item's text";

    // A new layer takes the chosen mode.
    ImageInstance* layer = PaintLayer();
    ASSERT_NE(layer, nullptr);
    // The layer was created after the choice, so its mode can only have come from defaultModeName.
    EXPECT_STREQ(layer->modeName, "RubThru");

    // A category's own title is no mode: nothing changes.
    KtObject* category = nullptr;
    // Any member with members of its own is a category. The loop keeps the last one found, and
    // which one it is does not matter.
    for (KtObject* member : Members(parts_.fileList))
        if (!Members(member).empty())
            category = member;
    ASSERT_NE(category, nullptr);
    const std::string before = Label();
    Choose(category);
    EXPECT_STREQ(base_->defaultModeName, "RubThru");
    EXPECT_EQ(Label(), before);
}

TEST_F(ModeSelector, TheLabelFollowsEveryModeSwitchTheHubAnnounces)
{
    ImageInstance* layer = PaintLayer();
    ASSERT_NE(layer, nullptr);
    // As the image-control panel or an undo switches it.
    DoMethod(ImageObject(layer), Kt_SetLayerMode, "Negative");
    EXPECT_EQ(Label(), "Negative");
    FireNotify(base_->globalImage, Kt_SetLayerMode, "NoSuchMode");
    EXPECT_EQ(Label(), "") << "a mode the list lacks shows no label";

    // Another paint target brings its mode along, also for new layers.
    std::strcpy(base_->defaultModeName, "Fire");
    // The default was just set to "Fire" and the label is empty, so "Negative" in both can only
    // come from this announcement. It is the layer's pending mode, as no render has made it active
    // yet.
    FireNotify(base_->globalImage, Kt_PaintTargetChanged, layer);
    EXPECT_STREQ(base_->defaultModeName, "Negative");
    EXPECT_EQ(Label(), "Negative");
    // A target that is no paint layer keeps the name.
    FireNotify(base_->globalImage, Kt_PaintTargetChanged, layer->parent);
    EXPECT_STREQ(base_->defaultModeName, "Negative");
}

TEST_F(ModeSelector, GoingBackToTheActiveModeWhileAnotherWaitsIsAChange)
{
    ImageInstance* layer = PaintLayer();
    ASSERT_NE(layer, nullptr);
    DoMethod(ImageObject(layer), Kt_SetLayerMode, "Negative");
    ASSERT_STREQ(layer->pendingModeName, "Negative");
    ASSERT_STREQ(layer->modeName, "Paint") << "the new mode waits for the next render";
    // As the previous arrow does right after next.
    DoMethod(ImageObject(layer), Kt_SetLayerMode, "Paint");
    // Comparing the request with modeName alone would find "Paint" already active and drop it,
    // leaving "Negative" to take over at the next render. The pending name has to be compared and
    // replaced.
    EXPECT_STREQ(layer->pendingModeName, "Paint");
    EXPECT_EQ(Label(), "Paint");
}

TEST_F(ModeSelector, TheSpecialItemsSwitchBetweenTheFileAndTheFlatList)
{
    KtObject* uncategorised = FileItem(UncategorisedItemName);
    ASSERT_NE(uncategorised, nullptr);
    // Records the requesters shown from here on, so the warning can be counted and its text
    // compared.
    RequesterRecorder requesters;

    Choose(uncategorised);   // not on a screen: nothing
    EXPECT_EQ(Members(parts_.content).front(), parts_.fileList);

    PutOnScreen(300, 13, 2);   // (300 - 50) / 17 = 14 rows for 28 members
    Choose(uncategorised);
    ASSERT_EQ(requesters.count(), 1u);
    EXPECT_EQ(requesters.shown()[0].title, Text(CatalogueString(catalogue::kWarningTitle)));
    EXPECT_EQ(requesters.shown()[0].text, Text(CatalogueString(catalogue::kModeListTooLong)));
    EXPECT_EQ(Members(parts_.content).front(), parts_.fileList) << "the list stays";

    PutOnScreen(300, 0, 0);   // a screen without a font height must not divide by zero
    Choose(uncategorised);
    EXPECT_EQ(requesters.count(), 2u);

    // Now (1024 - 50) / 17 gives 57 rows, enough for the 28 members. The list is swapped and the
    // warning count stays at 2.
    PutOnScreen(1024, 13, 2);
    Choose(uncategorised);
    EXPECT_EQ(requesters.count(), 2u);
    // The content holds one list at a time: the other is taken out, not hidden beside it.
    EXPECT_EQ(Members(parts_.content), std::vector<KtObject*>{parts_.flatList});

    // This item belongs to neither list. The selector recognises it by its object name, so the
    // text "Sorted" plays no part.
    KtObject* categorised = NewObject("MenuItem", Kt_SetMenuItemText, "Sorted", TAG_DONE);
    DoMethod(categorised, Kt_SetObjectName, CategorisedItemName);
    Choose(categorised);
    DisposeObject(categorised);
    EXPECT_EQ(Members(parts_.content), std::vector<KtObject*>{parts_.fileList});
    EXPECT_STREQ(base_->defaultModeName, "Paint") << "the special items are no modes";
    DoMethod(selector_, Kt_SetRenderInfo, 0);
    // Disposed while the flat list is on show (the teardown disposes the
    // other way round): both lists go exactly once.
    Choose(uncategorised);
}

TEST_F(ModeSelector, TheSelectorLeavesTheHubWhenDisposed)
{
    ImageInstance* layer = PaintLayer();
    ASSERT_NE(layer, nullptr);
    DisposeObject(selector_);
    // Cleared so that TearDown does not dispose the same object again.
    selector_ = nullptr;
    // Both announcements the selector listens to are fired. A hook left behind would run on the
    // disposed object, so getting past these lines is the check.
    FireNotify(base_->globalImage, Kt_SetLayerMode, "Blur");
    FireNotify(base_->globalImage, Kt_PaintTargetChanged, layer);
    SUCCEED() << "no hook of the disposed selector ran";
}

TEST_F(ModeSelector, TheTitleBarIsHiddenInARowAndShownInAColumn)
{
    RootPluginParts plugin{};
    ASSERT_TRUE(GetRootPluginParts(selector_, &plugin));
    KtObject* row = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE);
    KtObject* column = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE);
    ASSERT_TRUE(DoMethod(row, Kt_AddTail, selector_));
    // The panel looks at its parent's layout direction when asked for its size. Asking twice must
    // not hide the title bar twice, or a single show in the column would leave it hidden.
    DoMethod(selector_, Kt_AskMinMax);
    DoMethod(selector_, Kt_AskMinMax);
    EXPECT_EQ(DoMethod(plugin.titleBar, Kt_IsHidden), 1u) << "hidden once however often it is sized";
    DoMethod(row, Kt_Remove, selector_);
    ASSERT_TRUE(DoMethod(column, Kt_AddTail, selector_));
    DoMethod(selector_, Kt_AskMinMax);
    EXPECT_EQ(DoMethod(plugin.titleBar, Kt_IsHidden), 0u) << "a column shows the title bar";
    // Taken out before the groups are disposed, because the selector still belongs to the fixture
    // and TearDown disposes it.
    DoMethod(column, Kt_Remove, selector_);
    DisposeObject(row);
    DisposeObject(column);
}

TEST_F(ModeSelector, PanelsWriteNoContents)
{
    // There is nothing to write to here, and the panel must still answer 1, so saving a layout
    // does not fail on it.
    EXPECT_EQ(DoMethod(selector_, Kt_SaveContents, 0), 1u);
    KtObject* options = NewObject("ModeOptionsPlugin", TAG_DONE);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(DoMethod(options, Kt_SaveContents, 0), 1u);
    DisposeObject(options);
}

TEST_F(ModeSelector, TheOptionsHolderIsKnownWhileItsPanelLivesAndKeepsTheModesPanel)
{
    KtObject* first = NewObject("ModeOptionsPlugin", TAG_DONE);
    ASSERT_NE(first, nullptr);
    KtObject* holder = GetModeOptionsHolder(first);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(base_->modeOptionsHolder, holder);
    EXPECT_EQ(base_->modeOptionsPanel, first);

    // A mode's panel shown in it belongs to the mode and outlives the holder.
    KtObject* modePanel = NewObject("Group", TAG_DONE);
    ASSERT_TRUE(DoMethod(holder, Kt_AddTail, modePanel));
    // The holder has to let go of its members before it is disposed, or the mode's panel would go
    // with it. The test therefore disposes modePanel itself afterwards.
    DisposeObject(first);
    EXPECT_TRUE(IsLiveObject(modePanel));
    EXPECT_EQ(GetParentObject(modePanel), nullptr);
    EXPECT_EQ(base_->modeOptionsHolder, nullptr);
    EXPECT_EQ(base_->modeOptionsPanel, nullptr) << "no mode may bring forward a panel that is gone";
    DisposeObject(modePanel);

    // An older panel going does not take the newer one's place away.
    KtObject* older = NewObject("ModeOptionsPlugin", TAG_DONE);
    KtObject* newer = NewObject("ModeOptionsPlugin", TAG_DONE);
    ASSERT_TRUE(older && newer);
    // The newer panel has already replaced the older one in the record. A panel that goes may
    // clear the two pointers only if they still name it and its holder.
    DisposeObject(older);
    EXPECT_EQ(base_->modeOptionsHolder, GetModeOptionsHolder(newer));
    EXPECT_EQ(base_->modeOptionsPanel, newer);
    DisposeObject(newer);
}

}  // namespace
