/*
 * Drives a document's history and redo lists through method calls and checks order, removal and
 * ownership. Fill puts three objects into a new document's history, each at the head, so the last
 * one added comes first. Objects still in a list go when the document is disposed; a removed one
 * belongs to the test, which collects it in owned for disposal at teardown.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ImageTestBase.h"
#include "image/History.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"

namespace {

// A document's history list of three entries added the way the history
// adds actions.
struct Filled {
    ImageInstance* document = nullptr;
    KtObject* list = nullptr;
    KtObject* entries[3] = {};   // oldest first; the list holds them newest first
};

class HistoryListTest : public ImageEngineTest {
  protected:
    void TearDown() override
    {
        for (KtObject* obj : owned)
            DisposeObject(obj);
        ImageEngineTest::TearDown();
    }

    Filled Fill()
    {
        Filled f;
        f.document = NewDocument(8, 8);
        f.list = f.document ? GetImageHistory(f.document) : nullptr;
        // This is an EXPECT because the ASSERT macros return without a value and cannot be used in
        // a function that returns one.
        EXPECT_NE(f.list, nullptr);
        for (KtObject*& entry : f.entries) {
            entry = NewObject("Root", TAG_DONE);
            EXPECT_EQ(DoMethod(f.list, Kt_AddHead, entry), 1u);
        }
        return f;
    }

    std::vector<KtObject*> owned;
};

TEST_F(HistoryListTest, NewestFirstThroughTheGroupProtocol)
{
    const Filled f = Fill();
    EXPECT_EQ(KtWordObject(DoMethod(f.list, Kt_GetFirstGroupObject)), f.entries[2]);
    EXPECT_EQ(KtWordObject(DoMethod(f.list, Kt_GetNextGroupObject, f.entries[2])), f.entries[1]);
    EXPECT_EQ(KtWordObject(DoMethod(f.list, Kt_GetPrevGroupObject, f.entries[0])), f.entries[1]);
    EXPECT_EQ(KtWordObject(DoMethod(f.list, Kt_GetLastGroupObject)), f.entries[0]);
    EXPECT_EQ(DoMethod(f.list, Kt_CountMembers), 3u);
    // Indexes count from the newest entry, so the oldest of three is at 2.
    EXPECT_EQ(DoMethod(f.list, Kt_IndexOfMember, f.entries[0]), 2u);
    EXPECT_EQ(KtWordObject(DoMethod(f.list, Kt_MemberAtIndex, 0)), f.entries[2]);
}

TEST_F(HistoryListTest, RemovingAnEntryClearsTheSelectionOnlyWhenItWasSelected)
{
    struct Case {
        const char* what;
        int selected;   // index into the entries
        int removed;    // index into the entries, -1: an object not in the list
        KtWord answer;  // of the removal
        bool stillSelected;
    };
    const Case cases[] = {
        {"the selected entry", 1, 1, 1, false},
        {"another entry", 1, 0, 1, true},
        {"an object not in the list", 2, -1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Filled f = Fill();
        KtObject* selected = f.entries[c.selected];
        KtObject* removed = c.removed >= 0 ? f.entries[c.removed] : NewObject("Root", TAG_DONE);
        DoMethod(f.list, Kt_SetActiveItem, selected);
        ASSERT_EQ(KtWordObject(DoMethod(f.list, Kt_GetActiveItem)), selected);
        EXPECT_EQ(DoMethod(f.list, Kt_Remove, removed), c.answer);
        // Only after the removal may teardown dispose of it: an entry still in the list would also
        // go with the document and be disposed twice.
        owned.push_back(removed);
        EXPECT_TRUE(IsLiveObject(removed)) << "removing leaves the entry to the caller";
        EXPECT_EQ(KtWordObject(DoMethod(f.list, Kt_GetActiveItem)), c.stillSelected ? selected : nullptr);
    }
}

TEST_F(HistoryListTest, BothListsAreListTreesAndGoWithTheDocument)
{
    Filled f = Fill();
    KtObject* redo = GetImageRedoList(f.document);
    ASSERT_NE(redo, nullptr);
    for (KtObject* list : {f.list, redo})
        EXPECT_EQ(GetClassID(list), ListTreeClassWord);
    KtObject* undone = NewObject("Root", TAG_DONE);
    EXPECT_EQ(DoMethod(redo, Kt_AddHead, undone), 1u);
    DoMethod(f.list, Kt_SetActiveItem, f.entries[0]);
    // The document is disposed here and not at teardown, so it first leaves the list the fixture
    // keeps.
    std::erase(documents, f.document);
    DisposeObject(ImageObject(f.document));
    // Nothing was removed, so the entries still belong to the lists and go with them, the selected
    // one and the undone one included.
    for (KtObject* entry : f.entries)
        EXPECT_FALSE(IsLiveObject(entry));
    EXPECT_FALSE(IsLiveObject(undone));
}

}  // namespace
