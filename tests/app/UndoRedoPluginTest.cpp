// The undo/redo panel without a window, over a document whose history holds
// stand-in actions: the buttons, the chains of actions undone together, the
// pop-ups' lists and choices, their memory items and labels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kt/core/CatalogueStrings.h"
#include "kt/widgets/ListTree.h"
#include "tests/support/RequesterRecorder.h"
#include "app/panels/RootPlugin.h"
#include "app/panels/UndoRedoPlugin.h"
#include "host/exec.h"
#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/History.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "kt/core/Catalogue.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/PopUp.h"

namespace {

// Runs the undo and redo panel against scripted actions: every one answers the action methods from
// plain fields, so a test sets what an undo or redo returns and reads back how often it was asked.
// The fixture registers that action class, builds a small document and makes it the active image;
// the tests then move actions between the history and the redo list and compare the names in
// order. Both lists keep the next action to work on first: the newest in the history, the last one
// undone in the redo list. The panel tests create a panel and fire its notifications by hand, so
// no window opens.
struct FakeAction {
    KtObject header;
    char name[16];
    ImageInstance* image;
    uint32_t flags;
    KtWord undoResult;
    KtWord redoResult;
    KtWord baseSize;
    KtWord undoData;
    int undone;
    int redone;
    int deselected;
};

// Answers from the fields alone and passes nothing on to a parent class; a method without a case
// gets 0. An undo or redo is counted even when its preset result of 0 makes it a refusal.
KtWord DispatchFake(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    // The cast relies on header being the first member and on the class being registered with the
    // full size of FakeAction.
    auto* a = reinterpret_cast<FakeAction*>(obj);
    switch (methodID) {
    case Kt_GetActionName:
        return ToKtWord(a->name);
    case Kt_SetActionImage:
        a->image = KtWordPointer<ImageInstance>(args[0]);
        return args[0];
    case Kt_GetActionImage:
        return ToKtWord(a->image);
    case Kt_GetActionFlags:
        return a->flags;
    case Kt_UndoAction:
        a->undone++;
        return a->undoResult;
    case Kt_RedoAction:
        a->redone++;
        return a->redoResult;
    case Kt_GetActionBaseSize:
        return a->baseSize;
    // The size includes the base, so undo data is size minus base: a base of 1024 with 4096 bytes
    // of undo data answers 5120.
    case Kt_GetActionSize:
        return a->baseSize + a->undoData;
    // Reports the bytes given up and drops them to 0, so freeing the same action twice counts them
    // once.
    case Kt_FreeUndoData: {
        const KtWord freed = a->undoData;
        a->undoData = 0;
        return freed;
    }
    case Kt_Deselect:
        a->deselected++;
        return 0;
    default:
        return 0;
    }
}

// Sets no fields. Add fills in most of them but not the counters, so a test expecting a count of 1
// relies on a new instance starting zeroed.
KtObject* ConstructFake(KtClass* cls, KtWord) { return NewInstance(cls); }

KtWord DestructFake(KtObject* obj)
{
    FreeInstance(obj);
    return 1;
}

// Shared by the tests in turn: SetUp registers it and TearDown frees it, so no action may outlive
// its test.
KtClass fakeActionClass;

class UndoRedoTest : public testing::Test {
protected:
    // The library is opened before any class is registered, and the record's semaphore and list
    // are made ready before the record is published through the library base.
    void SetUp() override
    {
        OpenKtLibrary();
        InitImageClass();
        InitRootPluginClass();
        InitUndoRedoPluginClass();
        KtClassSpec spec{};
        spec.name = "FakeUndoAction";
        spec.idText = spec.name;
        spec.classWord = RootActionClassWord;
        spec.construct = ConstructFake;
        spec.destruct = DestructFake;
        spec.dispatch = DispatchFake;
        spec.instanceSize = sizeof(FakeAction);
        InitClass(&fakeActionClass, spec);

        InitSemaphore(&record_.imageListSemaphore);
        NewList(&record_.documents);
        GetKtBase()->appRecord = &record_;
        document_ = NewImage(ImageKindDocument);
        ASSERT_NE(document_, nullptr);
        ASSERT_NE(InitImageBuffers(document_, 16, 16, 24, ImageBuffersNoThread), nullptr);
        record_.activeImage = document_;
        // Both lists are borrowed from the document; TearDown disposes the document and nothing
        // else for them.
        history_ = GetImageHistory(document_);
        redo_ = GetImageRedoList(document_);
        ASSERT_NE(history_, nullptr);
        ASSERT_NE(redo_, nullptr);
    }
    void TearDown() override
    {
        // Undoes SetUp from the top down. The active image is cleared first so the record never
        // points at a disposed document, and the document goes while the action class is still
        // registered, because its lists may still hold actions. This also runs when an assertion
        // in SetUp fails.
        record_.activeImage = nullptr;
        DisposeObject(ImageObject(document_));
        GetKtBase()->appRecord = nullptr;
        FreeSemaphoreMutex(&record_.imageListSemaphore);
        FreeClass(&fakeActionClass);
        FreeUndoRedoPluginClass();
        FreeRootPluginClass();
        FreeImageClass();
        CloseKtLibrary();
    }

    // Actions added oldest first, so the last one made is the newest.
    FakeAction* Add(const char* name, uint32_t flags = ActionLine, KtWord base = 44, KtWord data = 0)
    {
        // By default an action agrees to both undo and redo; a test that wants a refusal sets the
        // result to 0 afterwards.
        auto* a = reinterpret_cast<FakeAction*>(NewObject("FakeUndoAction", TAG_DONE));
        // Names longer than 15 characters are cut to fit the field.
        std::snprintf(a->name, sizeof a->name, "%s", name);
        a->flags = flags;
        a->undoResult = 1;
        a->redoResult = 1;
        a->baseSize = base;
        a->undoData = data;
        // The action goes to the front of the history. The returned pointer stays good while the
        // action moves between the two lists, but not once its list is cleared.
        EXPECT_EQ(AddImageAction(document_, &a->header), 1);
        return a;
    }
    std::vector<std::string> Names(KtObject* list)
    {
        // Reads from front to back, so the first name is the action the next undo or redo would
        // take.
        std::vector<std::string> names;
        for (KtObject* a = KtWordObject(DoMethod(list, Kt_GetFirstGroupObject)); a;
             a = KtWordObject(DoMethod(list, Kt_GetNextGroupObject, a)))
            names.push_back(reinterpret_cast<FakeAction*>(a)->name);
        return names;
    }
    using Names_t = std::vector<std::string>;

    // The library base points at this member from SetUp until TearDown, so it has to live as long
    // as the fixture.
    ImageLibBase record_{};
    ImageInstance* document_ = nullptr;
    KtObject* history_ = nullptr;
    KtObject* redo_ = nullptr;
};

TEST_F(UndoRedoTest, ButtonsWithEmptyListsDoNothing)
{
    PressUndo();
    PressRedo();
    EXPECT_TRUE(Names(history_).empty());
    EXPECT_TRUE(Names(redo_).empty());
    // Without a document both say there is nothing to work on.
    RequesterRecorder requesters(1);
    record_.activeImage = nullptr;
    PressUndo();
    PressRedo();
    const auto shown = requesters.shown();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& requester : shown)
        EXPECT_EQ(requester.text, CatalogueString(catalogue::kNoActiveImage));
}

TEST_F(UndoRedoTest, UndoTakesTheNewestAndRedoBringsItBack)
{
    Add("a");
    FakeAction* b = Add("b");
    // Only the newest action moves. It is also told once to deselect, which the counter below
    // shows.
    PressUndo();
    EXPECT_EQ(Names(history_), Names_t({"a"}));
    EXPECT_EQ(Names(redo_), Names_t({"b"}));
    EXPECT_EQ(b->undone, 1);
    EXPECT_EQ(b->deselected, 1);
    PressRedo();
    EXPECT_EQ(Names(history_), Names_t({"b", "a"}));
    EXPECT_TRUE(Names(redo_).empty());
    EXPECT_EQ(b->redone, 1);
}

TEST_F(UndoRedoTest, ANewerActionFlaggedToGoWithTheNextIsUndoneWithIt)
{
    Add("older");
    FakeAction* middle = Add("middle");
    Add("newer", ActionLine | ActionFlagUndoNext);
    // One press takes two actions. "newer" goes first and its flag pulls "middle" along; "middle"
    // has no flag, so "older" stays. Since an undone action is put at the front of the redo list,
    // "middle" ends up before "newer".
    PressUndo();
    EXPECT_EQ(Names(history_), Names_t({"older"}));
    EXPECT_EQ(Names(redo_), Names_t({"middle", "newer"}));
    EXPECT_EQ(middle->undone, 1);
}

TEST_F(UndoRedoTest, ARefusedUndoGoesBackToItsPlaceAndStopsTheChain)
{
    Add("older");
    FakeAction* middle = Add("middle");
    Add("newer");
    // Refusing makes "middle" a barrier. Undone by itself it must land back between its
    // neighbours, not at the front of the history.
    middle->undoResult = 0;
    EXPECT_EQ(UndoOneAction(document_, &middle->header), 0);
    EXPECT_EQ(Names(history_), Names_t({"newer", "middle", "older"}));
    // The target is "older", at index 2. "newer" is undone, "middle" refuses, and the walk stops
    // there, so the count is 1 and "older" is not reached.
    EXPECT_EQ(UndoBackTo(document_, &reinterpret_cast<FakeAction*>(
                                        DoMethod(history_, Kt_MemberAtIndex, 2))->header),
              1);
    EXPECT_EQ(Names(history_), Names_t({"middle", "older"}));
    EXPECT_EQ(Names(redo_), Names_t({"newer"}));
}

TEST_F(UndoRedoTest, ARefusedRedoStaysFirstInTheRedoList)
{
    FakeAction* a = Add("a");
    PressUndo();
    // The undo has already succeeded, so only the way back is refused; the action must not get
    // lost between the lists.
    a->redoResult = 0;
    PressRedo();
    EXPECT_EQ(Names(redo_), Names_t({"a"}));
    EXPECT_TRUE(Names(history_).empty());
}

TEST_F(UndoRedoTest, UndoBackToTheThirdEntryUndoesThreeAndRedoUpToTheSecondRedoesTwo)
{
    for (const char* name : {"1", "2", "3", "4", "5"})
        Add(name);
    // Members count from 0 and the history reads 5, 4, 3, 2, 1, so index 2 is "3".
    KtObject* third = KtWordObject(DoMethod(history_, Kt_MemberAtIndex, 2));
    ASSERT_STREQ(reinterpret_cast<FakeAction*>(third)->name, "3");
    // The chosen entry is undone too: 5, 4 and 3 in that order, each put at the front of the redo
    // list, which leaves 3, 4, 5.
    EXPECT_EQ(UndoBackTo(document_, third), 3);
    EXPECT_EQ(Names(history_), Names_t({"2", "1"}));
    EXPECT_EQ(Names(redo_), Names_t({"3", "4", "5"}));

    // In the redo list index 1 is "4", so "3" and then "4" are redone and "5" stays.
    KtObject* second = KtWordObject(DoMethod(redo_, Kt_MemberAtIndex, 1));
    EXPECT_EQ(RedoUpTo(document_, second), 2);
    EXPECT_EQ(Names(history_), Names_t({"4", "3", "2", "1"}));
    EXPECT_EQ(Names(redo_), Names_t({"5"}));

    // An entry no longer in its list (chosen from a stale pop-up) does nothing.
    EXPECT_EQ(UndoBackTo(document_, KtWordObject(DoMethod(redo_, Kt_MemberAtIndex, 0))), 0);
    // "4" now sits in the history, so for the redo list it is a stale entry and nothing moves.
    EXPECT_EQ(RedoUpTo(document_, second), 0);
    EXPECT_EQ(Names(history_).size(), 4u);
}

TEST_F(UndoRedoTest, MemoryLabelsShowKilobytes)
{
    // The bases add up to 1024 + 512 = 1536 and the undo data to 4096 + 6144 = 10240.
    Add("a", ActionLine, 1024, 4096);
    Add("b", ActionLine, 512, 6144);
    const ActionSizes sizes = SumActionSizes(history_);
    EXPECT_EQ(sizes.base, 1536u);
    EXPECT_EQ(sizes.size, 1536u + 10240u);
    char freeLabel[256], clearLabel[256], redoLabel[256];
    // The free label shows size less base, 10240 / 1024 = 10. The clear label shows the base
    // alone, 1536 / 1024, rounded down to 1.
    FormatUndoLabels(sizes, freeLabel, clearLabel, sizeof freeLabel);
    EXPECT_EQ(std::string(freeLabel), std::string(CatalogueString(44)) + " (10 KB)");
    EXPECT_EQ(std::string(clearLabel), std::string(CatalogueString(45)) + " (1 KB)");
    // The redo label counts the base: 2048 gives 2, where the size of 9000 would give 8. Its unit
    // is spelled "Kb", unlike the two undo labels, and the comparison is exact.
    FormatRedoLabel(ActionSizes{2048, 9000}, redoLabel, sizeof redoLabel);
    EXPECT_EQ(std::string(redoLabel), std::string(CatalogueString(46)) + " (2 Kb)");
}

TEST_F(UndoRedoTest, FreeingUndoDataStopsAtTheLimitAndClearingDisposesEveryAction)
{
    Add("a", ActionLine, 44, 100);
    Add("b", ActionLine, 44, 100);
    Add("c", ActionLine, 44, 100);
    // Undo data is freed whole, one action at a time, until the limit is reached: 100 is below
    // 150, 200 is not, so the third action keeps its 100 bytes.
    EXPECT_EQ(FreeListUndoData(history_, 150), 200u);
    EXPECT_EQ(SumActionSizes(history_).size, 3u * 44 + 100);
    // A limit of 0 still frees the 100 bytes left over. The actions themselves stay in the list
    // until it is cleared.
    EXPECT_EQ(FreeListUndoData(history_, 0), 100u);
    ClearActionList(document_, history_);
    EXPECT_TRUE(Names(history_).empty());
}

TEST_F(UndoRedoTest, EntryLimitFollowsTheScreenAndTheFont)
{
    HostScreen screen;
    screen.Height = 768;
    RenderInfo ri{};
    ri.screen = &screen;
    ri.fontHeight = 12;
    // A screen of 768 holds 64 lines of height 12, and the limit is half of that, 32.
    EXPECT_EQ(ActionEntryLimit(&ri), 32);
    // Without render information there is no screen or font to measure, so the default applies.
    EXPECT_EQ(ActionEntryLimit(nullptr), DefaultActionEntryLimit);
    ri.fontHeight = 0;   // a font of no height must not divide by zero
    EXPECT_EQ(ActionEntryLimit(&ri), DefaultActionEntryLimit);

    for (int i = 0; i < 40; i++)
        Add(std::to_string(i).c_str());
    KtObject* tree = NewObject("ListTree", TAG_DONE);
    ri.fontHeight = 12;
    // The list runs to one entry past the limit: 33 of the 40 actions for a limit of 32.
    EXPECT_EQ(ListActionEntries(document_, history_, tree, ActionEntryLimit(&ri)), 33);
    EXPECT_EQ(DoMethod(tree, Kt_CountMembers), 33u);
    // Each entry is an item of the tree carrying its action, and so does its text.
    KtObject* entry = KtWordObject(DoMethod(tree, Kt_GetFirstGroupObject));
    KtObject* text = KtWordObject(DoMethod(entry, Kt_GetFirstGroupObject));
    EXPECT_EQ(GetClassID(entry), ListTreeItemClassWord);
    EXPECT_EQ(DoMethod(entry, Kt_GetUserData), DoMethod(history_, Kt_GetFirstGroupObject));
    EXPECT_EQ(DoMethod(text, Kt_GetUserData), DoMethod(history_, Kt_GetFirstGroupObject));
    // The loop added "39" last, so as the newest action it heads the tree.
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(text, Kt_GetLabel)), "39");
    DisposeObject(tree);

    tree = NewObject("ListTree", TAG_DONE);
    // The history is still complete after the first tree was disposed: the entries only refer to
    // the actions. The default limit also lists one more than its own value.
    EXPECT_EQ(ListActionEntries(document_, history_, tree, ActionEntryLimit(nullptr)), 11);
    DisposeObject(tree);
}

class UndoRedoPanelTest : public UndoRedoTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the panel can be created only once its class is
        // registered.
        UndoRedoTest::SetUp();
        panel_ = NewObject("UndoRedoPlugin", TAG_DONE);
        ASSERT_NE(panel_, nullptr);
        ASSERT_TRUE(GetUndoRedoPluginParts(panel_, &parts_));
    }
    void TearDown() override
    {
        // The panel has to go before the base fixture frees its class and the document.
        DisposeObject(panel_);
        UndoRedoTest::TearDown();
    }
    // What the pop-up asks its listeners for when it opens.
    KtObject* Open(KtObject* popUp)
    {
        // The listener writes the content it built through this address. It stays null when the
        // listener has nothing to show.
        KtObject* slot = nullptr;
        FireNotify(popUp, Kt_PopUpOpening, &slot);
        return slot;
    }
    // Hands the content from Open back to the listeners, so it should be the last use a test makes
    // of it.
    void Close(KtObject* popUp, KtObject* content) { FireNotify(popUp, Kt_PopUpClosed, content); }
    KtObject* Member(KtObject* group, int index) { return KtWordObject(DoMethod(group, Kt_MemberAtIndex, index)); }
    // The list tree of the entries, last in the content's first row.
    KtObject* Tree(KtObject* content)
    {
        KtObject* row = Member(content, 0);
        return row ? KtWordObject(DoMethod(row, Kt_GetLastGroupObject)) : nullptr;
    }

    KtObject* panel_ = nullptr;
    UndoRedoPluginParts parts_{};
};

TEST_F(UndoRedoPanelTest, ThePanelIsAHiddenTitledPanelThatWritesNoContents)
{
    EXPECT_EQ(panel_->cls->classWord, UndoRedoPluginClassWord);
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(panel_, Kt_GetPluginTitle)), "UndoRedo");
    RootPluginParts root{};
    ASSERT_TRUE(GetRootPluginParts(panel_, &root));
    // The title exists, but the bar that would show it is hidden.
    EXPECT_NE(DoMethod(root.titleBar, Kt_IsHidden), 0u);
    EXPECT_EQ(DoMethod(panel_, Kt_SaveContents, 0), 1u);
    EXPECT_EQ(DoMethod(parts_.undoButton, Kt_GetUserData), UndoButtonData);
    EXPECT_EQ(DoMethod(parts_.redoButton, Kt_GetUserData), RedoButtonData);
}

TEST_F(UndoRedoPanelTest, PressingTheButtonsUndoesAndRedoes)
{
    Add("a");
    Add("b");
    // The notification stands in for a click, so this covers the connection from the button to the
    // undo code, which calling PressUndo directly would skip.
    FireNotify(parts_.undoButton, Kt_Pressed, 1);
    EXPECT_EQ(Names(history_), Names_t({"a"}));
    FireNotify(parts_.redoButton, Kt_Pressed, 1);
    EXPECT_EQ(Names(history_), Names_t({"b", "a"}));
}

TEST_F(UndoRedoPanelTest, ThePopUpsWithoutADocumentSaySoAndOpenNothing)
{
    RequesterRecorder requesters(1);
    record_.activeImage = nullptr;
    EXPECT_EQ(Open(parts_.undoPopUp), nullptr);
    EXPECT_EQ(Open(parts_.redoPopUp), nullptr);
    const auto shown = requesters.shown();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& requester : shown)
        EXPECT_EQ(requester.text, CatalogueString(catalogue::kNoActiveImage));
}

TEST_F(UndoRedoPanelTest, TheUndoPopUpListsTheHistoryAndUndoesBackToTheChosenEntry)
{
    // Four actions of 1024 base and 2048 undo data give 8 KB to free and 4 KB to clear, the
    // numbers the labels must show below.
    for (const char* name : {"1", "2", "3", "4"})
        Add(name, ActionLine, 1024, 2048);
    KtObject* content = Open(parts_.undoPopUp);
    ASSERT_NE(content, nullptr);
    // The list tree of the four entries, the separator, the two memory items.
    ASSERT_EQ(DoMethod(content, Kt_CountMembers), 4u);
    KtObject* tree = Tree(content);
    ASSERT_EQ(GetClassID(tree), ListTreeClassWord);
    ASSERT_EQ(DoMethod(tree, Kt_CountMembers), 4u);
    EXPECT_EQ(std::string(parts_.freeLabel), std::string(CatalogueString(44)) + " (8 KB)");
    EXPECT_EQ(std::string(parts_.clearLabel), std::string(CatalogueString(45)) + " (4 KB)");
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(Member(content, 2), Kt_GetMenuItemText)), parts_.freeLabel);
    // Released on the third entry's text.
    KtObject* thirdText = KtWordObject(DoMethod(Member(tree, 2), Kt_GetFirstGroupObject));
    // The choice is announced while the content is still alive; closing comes after it.
    FireNotify(parts_.undoPopUp, Kt_PopUpChosen, thirdText);
    Close(parts_.undoPopUp, content);
    EXPECT_EQ(Names(history_), Names_t({"1"}));
    EXPECT_EQ(Names(redo_), Names_t({"2", "3", "4"}));

    // The separator chooses nothing; the free item frees the undo data.
    content = Open(parts_.undoPopUp);
    // The content is built afresh at each opening, so the tree now has the single action left.
    ASSERT_EQ(DoMethod(content, Kt_CountMembers), 4u);
    ASSERT_EQ(DoMethod(Tree(content), Kt_CountMembers), 1u);
    FireNotify(parts_.undoPopUp, Kt_PopUpChosen, Member(content, 1));
    EXPECT_EQ(Names(history_), Names_t({"1"}));
    // Only the undo data goes: the size falls from 3072 to the base of 1024 and the action stays
    // listed.
    FireNotify(parts_.undoPopUp, Kt_PopUpChosen, Member(content, 2));
    EXPECT_EQ(SumActionSizes(history_).size, 1024u);
    // The clear item then empties the history itself.
    FireNotify(parts_.undoPopUp, Kt_PopUpChosen, Member(content, 3));
    EXPECT_TRUE(Names(history_).empty());
    Close(parts_.undoPopUp, content);
}

TEST_F(UndoRedoPanelTest, TheRedoPopUpRedoesUpToTheChosenEntryAndClearsTheRest)
{
    for (const char* name : {"1", "2", "3"})
        Add(name);
    // Index 2 is the oldest action, "1", so all three are undone and the redo list starts with it.
    UndoBackTo(document_, KtWordObject(DoMethod(history_, Kt_MemberAtIndex, 2)));
    ASSERT_EQ(Names(redo_), Names_t({"1", "2", "3"}));
    KtObject* content = Open(parts_.redoPopUp);
    ASSERT_NE(content, nullptr);
    // One member fewer than the undo pop-up has, as there is no item for freeing undo data; the
    // clear item is therefore at index 2.
    ASSERT_EQ(DoMethod(content, Kt_CountMembers), 3u);
    ASSERT_EQ(DoMethod(Tree(content), Kt_CountMembers), 3u);
    // Released on the second entry itself, as the pointer picks an item.
    FireNotify(parts_.redoPopUp, Kt_PopUpChosen, Member(Tree(content), 1));
    Close(parts_.redoPopUp, content);
    EXPECT_EQ(Names(history_), Names_t({"2", "1"}));
    EXPECT_EQ(Names(redo_), Names_t({"3"}));

    content = Open(parts_.redoPopUp);
    ASSERT_EQ(DoMethod(content, Kt_CountMembers), 3u);
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(Member(content, 2), Kt_GetMenuItemText)),
                 parts_.redoClearLabel);
    // Clearing the redo list leaves the actions already redone in the history.
    FireNotify(parts_.redoPopUp, Kt_PopUpChosen, Member(content, 2));
    Close(parts_.redoPopUp, content);
    EXPECT_TRUE(Names(redo_).empty());
    EXPECT_EQ(Names(history_), Names_t({"2", "1"}));
}

}  // namespace
