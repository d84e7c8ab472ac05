// Group layout without a display: a render info with a fixed font height
// and no window, members whose size limits are set by hand, and the boxes
// the layout gives them.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"

namespace {

// A member that counts the size requests it gets and, when asked to, takes
// itself out of its group while it handles an event.
struct SpyData {
    // Must stay the first field: a KtObject pointer is cast to SpyData and back.
    KtObject header;
    int sizeRequests;
    // When set, the next event makes the spy leave this group; null means events are passed on as
    // usual.
    KtObject* leaveGroup;
};

KtClass spyClass;

KtObject* SpyNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    // The inner Root object answers whatever the spy does not handle itself.
    obj->super = NewObject("Root", TAG_DONE);
    return obj;
}

KtWord SpyDispose(KtObject* obj)
{
    // The inner object was made separately in SpyNew, so it is disposed first, while the instance
    // that points to it still exists.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord SpyDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    auto* spy = reinterpret_cast<SpyData*>(obj);
    // The request is counted and then still passed on, so the spy reports sizes like a plain Root
    // object.
    if (methodID == Kt_AskMinMax)
        ++spy->sizeRequests;
    // The removal runs inside the group's own event loop, and its answer is returned without
    // passing the event further.
    if (methodID == Kt_HandleIDCMP && spy->leaveGroup)
        return DoMethod(spy->leaveGroup, Kt_Remove, obj);
    return DoMethodA(obj->super, methodID, args);
}

// Size limits for one member, in the order the cases list them: {10, 5, 100, 5, 100} is 10 to 100
// wide, exactly 5 high, with weight 100. Members are visible unless a sixth value says otherwise.
struct Limits {
    int32_t minW, minH, maxW, maxH, weight;
    bool hidden = false;
};

// Supplies the spy class, a render info with a 12-pixel font and 2-pixel frames, and helpers that
// build groups and lay them out. Groups are disposed in TearDown; a member taken out of its group
// has to be disposed by the test.
class GroupLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenKtLibrary();
        // The spy class names "Root" as its base, so it is registered once the library is open. It
        // is freed after the last object is disposed and before the library closes.
        InitClass(&spyClass, KtClassSpec{"LayoutSpy", "LayoutSpy", 0x7a0000, "Root", SpyNew, SpyDispose, SpyDispatch,
                                         nullptr, sizeof(SpyData), 0});
        InitSemaphore(&info_.renderSemaphore);
        info_.rastPort = &port_;
        info_.fontHeight = 12;
        info_.frameWidth = 2;
        info_.frameHeight = 2;
    }
    void TearDown() override
    {
        for (KtObject* obj : owned_)
            DisposeObject(obj);
        FreeSemaphoreMutex(&info_.renderSemaphore);
        FreeClass(&spyClass);
        CloseKtLibrary();
    }

    // A plain object whose size limits stay as given.
    KtObject* Member(const Limits& l)
    {
        KtObject* obj = NewObject("Root", Kt_SetWeight, l.weight, TAG_DONE);
        // Kt_GetBox gives the object's own box, so writing through the pointer changes the object
        // itself.
        LayoutBox* box = Box(obj);
        box->minWidth = l.minW;
        box->minHeight = l.minH;
        box->maxWidth = l.maxW;
        box->maxHeight = l.maxH;
        // The size starts at the minimum. A hidden member is skipped by the layout and keeps this
        // size, which the sharing test checks.
        box->width = l.minW;
        box->height = l.minH;
        if (l.hidden)
            DoMethod(obj, Kt_Hide);
        return obj;
    }

    // Builds a group with one member per entry, in order. The members pointer may be null when the
    // test does not need them. The group is not yet registered for disposal; Lay does that.
    KtObject* GroupOf(uint32_t mode, const std::vector<Limits>& limits, std::vector<KtObject*>* members)
    {
        KtObject* group = NewObject("Group", Kt_SetLayoutMode, mode, TAG_DONE);
        for (const Limits& l : limits) {
            KtObject* m = Member(l);
            DoMethod(group, Kt_AddTail, m);
            if (members)
                members->push_back(m);
        }
        return group;
    }

    KtObject* Lay(KtObject* group, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        // The group is recorded for disposal here, so it must pass through Lay only once. Tests
        // that lay it out again send Kt_Layout directly.
        owned_.push_back(group);
        DoMethod(group, Kt_SetRenderInfo, &info_);
        DoMethod(group, Kt_AskMinMax);
        DoMethod(group, Kt_Layout, x, y, w, h);
        return group;
    }

    static LayoutBox* Box(KtObject* obj) { return KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox)); }

    RastPort port_;
    RenderInfo info_{};
    std::vector<KtObject*> owned_;
};

TEST_F(GroupLayout, SharesTheRoomAlongTheAxis)
{
    struct Case {
        const char* name;
        uint32_t mode;
        std::vector<Limits> members;
        int32_t room;
        std::vector<int32_t> sizes;
    };
    // Room left over after the minimums is split by weight. With minimums 10, 20 and 30 in 120,
    // the spare 60 goes half each to the two weighted members: 40, 50 and 30. In the next case 250
    // and 10 leave 40, so both get 20 more. A member capped at 50 passes the rest of its half of
    // 300 on, giving 250.
    const Case cases[] = {
        {"weights 100 and 200 split 300 as 100 and 200", KtLayoutHorizontal,
         {{0, 10, 1000, 10, 100}, {0, 10, 1000, 10, 200}}, 300, {100, 200}},
        {"the extra goes to the growing members, weight 0 keeps its minimum", KtLayoutHorizontal,
         {{10, 5, 100, 5, 100}, {20, 5, 100, 5, 100}, {30, 5, 100, 5, 0}}, 120, {40, 50, 30}},
        {"minimums win over weights", KtLayoutHorizontal,
         {{250, 5, 1000, 5, 100}, {10, 5, 1000, 5, 100}}, 300, {270, 30}},
        {"a member at its maximum gives the rest to the others", KtLayoutHorizontal,
         {{0, 5, 50, 5, 100}, {0, 5, 1000, 5, 100}}, 300, {50, 250}},
        {"hidden members take no room", KtLayoutHorizontal,
         {{0, 5, 1000, 5, 100}, {0, 5, 1000, 5, 100, true}, {0, 5, 1000, 5, 100}}, 300, {150, 0, 150}},
        {"columns share the height the same way", KtLayoutVertical,
         {{10, 0, 10, 1000, 100}, {10, 0, 10, 1000, 200}}, 300, {100, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KtObject*> members;
        const bool row = c.mode == KtLayoutHorizontal;
        KtObject* group = Lay(GroupOf(c.mode, c.members, &members), 0, 0, row ? c.room : 50, row ? 50 : c.room);
        int32_t position = 0;
        for (size_t i = 0; i < members.size(); ++i) {
            const LayoutBox* box = Box(members[i]);
            if (c.members[i].hidden) {
                // The products with row pick the minimum along the axis, since one of the two
                // factors is 0 and the other 1.
                EXPECT_EQ(row ? box->width : box->height, c.members[i].minW * row + c.members[i].minH * !row)
                    << "a hidden member keeps its size";
                continue;
            }
            EXPECT_EQ(row ? box->width : box->height, c.sizes[i]) << "member " << i;
            EXPECT_EQ(row ? box->left : box->top, position) << "member " << i;
            // Members follow each other without gaps, and hidden ones do not move the position.
            position += c.sizes[i];
        }
        // Hidden members get no room but still count as members.
        EXPECT_EQ(DoMethod(group, Kt_CountMembers), members.size());
    }
}

TEST_F(GroupLayout, SizeRequestsAddUpAlongAndTakeTheLargestAcross)
{
    struct Case {
        const char* name;
        uint32_t mode;
        uint32_t frame;
        int32_t minW, minH, maxW, maxH;
    };
    // The second member has weight 0 and so cannot grow: its minimum counts as its maximum. The
    // row's maximum width is therefore 100 + 30, not 100 + 50, and the column's maximum height 30
    // + 5. The hidden 99s must not appear in any total.
    const std::vector<Limits> members = {{10, 20, 100, 30, 100}, {30, 5, 50, 40, 0}, {99, 99, 99, 99, 100, true}};
    const Case cases[] = {
        {"row", KtLayoutHorizontal, 0, 40, 20, 100 + 30, 40},
        {"column", KtLayoutVertical, 0, 30, 25, 100, 30 + 5},
        {"a raised frame adds its width on both sides", KtLayoutHorizontal, KtFrameRaised, 44, 24, 134, 44},
        {"a plain frame takes no room", KtLayoutHorizontal, KtFramePlain, 40, 20, 130, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KtObject* group = GroupOf(c.mode, members, nullptr);
        // The frame is set before Lay because it is part of the size the group asks for. At 2
        // pixels a side, a raised frame turns 40 by 20 into 44 by 24.
        DoMethod(group, Kt_SetFrameStyle, c.frame);
        Lay(group, 0, 0, 500, 500);
        // Lay has asked once already. Asking again must give the same totals, so they have to be
        // rebuilt and not added to.
        DoMethod(group, Kt_AskMinMax);
        const LayoutBox* box = Box(group);
        EXPECT_EQ(box->minWidth, c.minW);
        EXPECT_EQ(box->minHeight, c.minH);
        EXPECT_EQ(box->maxWidth, c.maxW);
        EXPECT_EQ(box->maxHeight, c.maxH);
    }
}

TEST_F(GroupLayout, NestedGroupsPlaceTheirMembersInsideTheirOwnBox)
{
    std::vector<KtObject*> inner;
    KtObject* column = GroupOf(KtLayoutVertical, {{20, 30, 100, 1000, 100}, {20, 30, 100, 1000, 100}}, &inner);
    KtObject* row = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE);
    KtObject* side = Member({10, 10, 1000, 1000, 100});
    DoMethod(row, Kt_AddTail, side);
    DoMethod(row, Kt_AddTail, column);
    // Only the outer row is laid out here; the column receives its box from the row and passes it
    // on. Positions are absolute, so the inner members start at 7 and 57, each 50 high.
    Lay(row, 5, 7, 200, 100);
    const LayoutBox* sideBox = Box(side);
    const LayoutBox* columnBox = Box(column);
    EXPECT_EQ(sideBox->left, 5);
    EXPECT_EQ(columnBox->left, 5 + sideBox->width);
    EXPECT_EQ(sideBox->width + columnBox->width, 200);
    EXPECT_EQ(Box(inner[0])->top, 7);
    EXPECT_EQ(Box(inner[1])->top, 7 + 50);
    EXPECT_EQ(Box(inner[0])->left, columnBox->left);
    EXPECT_EQ(Box(inner[0])->height + Box(inner[1])->height, 100);
}

TEST_F(GroupLayout, LessRoomThanTheMinimumClipsTheGroup)
{
    KtObject* group = Lay(GroupOf(KtLayoutHorizontal, {{100, 10, 100, 10, 100}, {100, 10, 100, 10, 100}}, nullptr),
                          3, 4, 150, 10);
    const LayoutBox* box = Box(group);
    EXPECT_EQ(box->width, 150);
    ASSERT_NE(box->clipRegion, nullptr);
    EXPECT_EQ(box->clipRegion->bounds.MinX, 3);
    // Region bounds are inclusive, so 150 pixels starting at 3 end at 152.
    EXPECT_EQ(box->clipRegion->bounds.MaxX, 3 + 150 - 1);
    // The minimums add up to 200: more than the first 150, less than these 300.
    DoMethod(group, Kt_Layout, 3, 4, 300, 10);
    EXPECT_EQ(box->clipRegion, nullptr) << "room enough again removes the clip";
}

TEST_F(GroupLayout, PagesShowOnePageCentredAndWrapToTheFirst)
{
    std::vector<KtObject*> pages;
    KtObject* group = GroupOf(KtLayoutPages, {{10, 10, 40, 20, 100}, {10, 10, 40, 20, 100}}, &pages);
    Lay(group, 0, 0, 100, 60);
    EXPECT_EQ(KtWordObject(DoMethod(group, Kt_GetPageObject)), pages[1]) << "the member inserted last shows";
    EXPECT_NE(DoMethod(pages[0], Kt_IsHidden), 0u);
    // A page number past the end shows the first page. It is not taken modulo the count, which
    // would give page 1 for 7 with two pages.
    DoMethod(group, Kt_SetPage, 7);
    EXPECT_EQ(KtWordObject(DoMethod(group, Kt_GetPageObject)), pages[0]);
    EXPECT_EQ(DoMethod(pages[0], Kt_IsHidden), 0u);
    EXPECT_NE(DoMethod(pages[1], Kt_IsHidden), 0u);
    const LayoutBox* page = Box(pages[0]);
    // The page stops at its maximum of 40 by 20 and the spare room is halved on both sides, which
    // puts it at 30, 20.
    EXPECT_EQ(page->left, (100 - 40) / 2);
    EXPECT_EQ(page->top, (60 - 20) / 2);
}

TEST_F(GroupLayout, EmptyPagesGroupIgnoresSetPage)
{
    KtObject* group = Lay(NewObject("Group", Kt_SetLayoutMode, KtLayoutPages, TAG_DONE), 0, 0, 10, 10);
    // With no members there is no first page to fall back to, so the call answers 0 and there is
    // still no page object.
    EXPECT_EQ(DoMethod(group, Kt_SetPage, 0), 0u);
    EXPECT_EQ(DoMethod(group, Kt_GetPageObject), 0u);
}

// The member calls answered alike by both list classes.
TEST_F(GroupLayout, MemberProtocolOfGroupsAndLists)
{
    for (const char* cls : {"Group", "LinkedList"}) {
        SCOPED_TRACE(cls);
        KtObject* list = NewObject(cls, TAG_DONE);
        owned_.push_back(list);
        EXPECT_EQ(DoMethod(list, Kt_GetLastItem), 0u) << "empty list";
        EXPECT_EQ(DoMethod(list, Kt_AddTail, 0), 0u) << "NULL object";
        KtObject* a = NewObject("Root", TAG_DONE);
        KtObject* b = NewObject("Root", TAG_DONE);
        KtObject* c = NewObject("Root", TAG_DONE);
        KtObject* stray = NewObject("Root", TAG_DONE);
        EXPECT_EQ(DoMethod(list, Kt_AddTail, b), 1u);
        // The list holds b alone and stray is not in it, so a goes to the head. With c at the tail
        // the order is a, b, c, which the index and neighbour checks below rely on.
        EXPECT_EQ(DoMethod(list, Kt_InsertMember, a, stray), 1u) << "an unknown position means the head";
        EXPECT_EQ(DoMethod(list, Kt_InsertMember, c, KtInsertAtTail), 1u);
        EXPECT_EQ(KtWordObject(DoMethod(list, Kt_GetFirstItem)), a);
        EXPECT_EQ(KtWordObject(DoMethod(list, Kt_GetNextItem, a)), b);
        EXPECT_EQ(KtWordObject(DoMethod(list, Kt_GetPrevItem, c)), b);
        EXPECT_EQ(DoMethod(list, Kt_GetPrevItem, a), 0u);
        EXPECT_EQ(DoMethod(list, Kt_GetPrevItem, 0), 0u);
        EXPECT_EQ(KtWordObject(DoMethod(list, Kt_GetLastItem)), c);
        EXPECT_EQ(DoMethod(list, Kt_IndexOfMember, c), 2u);
        // An absent member gives 3, one past the last valid index, so callers have to compare with
        // the count and not with a negative value.
        EXPECT_EQ(DoMethod(list, Kt_IndexOfMember, stray), 3u) << "absent: the count";
        EXPECT_EQ(KtWordObject(DoMethod(list, Kt_MemberAtIndex, 1)), b);
        EXPECT_EQ(DoMethod(list, Kt_MemberAtIndex, 3), 0u);
        EXPECT_EQ(DoMethod(list, Kt_Remove, stray), 0u);
        EXPECT_EQ(DoMethod(list, Kt_Remove, b), 1u);
        EXPECT_TRUE(IsLiveObject(b)) << "removing does not dispose";
        EXPECT_EQ(KtWordObject(DoMethod(list, Kt_GetNextItem, a)), c);
        // Neither b nor stray is in the list any more when it is disposed in TearDown, so both are
        // disposed here.
        DisposeObject(b);
        DisposeObject(stray);
    }
}

TEST_F(GroupLayout, ChangingTheMembersKeepsTheRoomTheGroupWasGiven)
{
    std::vector<KtObject*> members;
    KtObject* group = Lay(GroupOf(KtLayoutHorizontal, {{10, 10, 1000, 1000, 100}, {0, 0, 1000, 1000, 100}}, &members),
                          5, 5, 200, 20);
    ASSERT_EQ(Box(group)->width, 200);
    // The minimum stays the same, so nothing further out lays the group out
    // again: it must keep its own box.
    ASSERT_EQ(DoMethod(group, Kt_Remove, members[1]), 1u);
    DisposeObject(members[1]);
    EXPECT_EQ(Box(group)->left, 5);
    EXPECT_EQ(Box(group)->width, 200);
    EXPECT_EQ(Box(group)->height, 20);
    EXPECT_EQ(Box(members[0])->width, 200) << "the member left takes the room";
}

TEST_F(GroupLayout, RemovingAMemberHiddenByItsGroupLeavesItVisible)
{
    KtObject* group = NewObject("Group", TAG_DONE);
    owned_.push_back(group);
    // The group is hidden before the member arrives, so the member's hidden state comes from the
    // group. Removing it has to undo that state.
    DoMethod(group, Kt_Hide);
    KtObject* member = NewObject("Root", TAG_DONE);
    DoMethod(group, Kt_AddTail, member);
    EXPECT_NE(DoMethod(member, Kt_IsHidden), 0u);
    EXPECT_EQ(DoMethod(group, Kt_Remove, member), 1u);
    EXPECT_EQ(DoMethod(member, Kt_IsHidden), 0u);
    DisposeObject(member);
}

TEST_F(GroupLayout, HeldLayoutResumesOnceAndOnlyWithoutAnArgument)
{
    KtObject* group = NewObject("Group", TAG_DONE);
    owned_.push_back(group);
    EXPECT_EQ(static_cast<intptr_t>(DoMethod(group, Kt_HoldLayout)), 0);
    // The first hold answers 0 and a repeated one -1. After both, one release answers 0 and the
    // next 1, so holds do not nest. The casts make the word signed, so that -1 can be compared.
    EXPECT_EQ(static_cast<intptr_t>(DoMethod(group, Kt_HoldLayout)), -1);
    EXPECT_EQ(static_cast<intptr_t>(DoMethod(group, Kt_ReleaseLayout, 1)), 0);
    EXPECT_EQ(static_cast<intptr_t>(DoMethod(group, Kt_ReleaseLayout, 1)), 1);
}

TEST_F(GroupLayout, ABatchOfInsertionsUnderAHeldLayoutRelaysOutOnce)
{
    KtObject* group = Lay(NewObject("Group", TAG_DONE), 0, 0, 100, 100);
    KtObject* spy = NewObject("LayoutSpy", TAG_DONE);
    DoMethod(group, Kt_AddTail, spy);
    DoMethod(group, Kt_DrawObject);   // member changes relay out only once drawn
    auto* counter = reinterpret_cast<SpyData*>(spy);
    // Adding and drawing may have asked for sizes already, so the count starts again from here.
    counter->sizeRequests = 0;
    DoMethod(group, Kt_HoldLayout);
    for (int i = 0; i < 3; ++i)
        DoMethod(group, Kt_AddTail, NewObject("Root", TAG_DONE));
    EXPECT_EQ(counter->sizeRequests, 0) << "held: no relayout";
    // The argument 0 lets the postponed layout run, once for all three insertions.
    DoMethod(group, Kt_ReleaseLayout, 0);
    EXPECT_EQ(counter->sizeRequests, 1);
    DoMethod(group, Kt_HoldLayout);
    DoMethod(group, Kt_ReleaseLayout, 1);
    EXPECT_EQ(counter->sizeRequests, 1) << "released with an argument: no relayout";
    DoMethod(group, Kt_AddTail, NewObject("Root", TAG_DONE));
    EXPECT_EQ(counter->sizeRequests, 2) << "not held: each change relays out";
}

TEST_F(GroupLayout, AMemberMayRemoveItselfWhileTheGroupPassesItAnEvent)
{
    KtObject* group = Lay(NewObject("Group", TAG_DONE), 0, 0, 100, 100);
    KtObject* spy = NewObject("LayoutSpy", TAG_DONE);
    KtObject* other = NewObject("Root", TAG_DONE);
    DoMethod(group, Kt_AddTail, spy);
    DoMethod(group, Kt_AddTail, other);
    // Set after both members are in, so the spy leaves only when the event below reaches it.
    reinterpret_cast<SpyData*>(spy)->leaveGroup = group;
    const auto start = std::chrono::steady_clock::now();
    // The event is null, which works because the spy acts on the method alone.
    DoMethod(group, Kt_HandleIDCMP, 0);
    // Membership alone would look right even after a long wait that finally gave up, so the time
    // is checked as well.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "it did not wait for itself";
    EXPECT_EQ(DoMethod(group, Kt_CountMembers), 1u);
    EXPECT_EQ(KtWordObject(DoMethod(group, Kt_GetFirstGroupObject)), other);
    // The spy has left the group and is no longer disposed with it.
    DisposeObject(spy);
}

TEST_F(GroupLayout, DropsInsertWhereThePointFallsAlongTheAxis)
{
    struct Case {
        int32_t y;
        int after;   // index of the member the new one follows, -1 for the head
    };
    // Three members of 20 fill the 60 exactly, with their middles at 10, 30 and 50. A point before
    // a middle inserts in front of that member, one on or past it goes behind: 9 means the head,
    // 10 follows member 0, and 25 still does because member 1 has its middle at 30. Points below
    // the group go to the end.
    const Case cases[] = {{0, -1}, {9, -1}, {10, 0}, {19, 0}, {25, 0}, {30, 1}, {55, 2}, {500, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        std::vector<KtObject*> members;
        KtObject* group = Lay(GroupOf(KtLayoutVertical, {{10, 20, 10, 20, 100}, {10, 20, 10, 20, 100},
                                                         {10, 20, 10, 20, 100}}, &members),
                              0, 0, 10, 60);
        KtObject* dropped = NewObject("Root", TAG_DONE);
        EXPECT_EQ(DoMethod(group, Kt_InsertAtPoint, dropped, 5, c.y), 1u);
        // The new member comes right after its predecessor, so -1 for the head becomes index 0.
        EXPECT_EQ(static_cast<int>(DoMethod(group, Kt_IndexOfMember, dropped)), c.after + 1);
    }
}

}  // namespace
