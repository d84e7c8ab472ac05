// Menus without a window: items turning into sub-menus in place, icons,
// which object a pointer over an item selects, menu trees as text, and the
// lower-casing helper.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kt/core/ObjectText.h"
#include "kt/widgets/BitMap.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/IlbmWriter.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/PopUp.h"
#include "tests/kt/GadgetFixture.h"

namespace {

// Tests menu items, sub-menus and menu trees without a window. An item that gets its first child
// becomes a sub-menu while callers keep the same object pointer; the change shows in the item's
// super, which goes from a button to a pop-up. For a sub-menu the member calls on the item give
// its list, so the tests reach the item's own row, with its icon, through super. Every test has a
// temporary directory of its own, and the paths in files_ tell TearDown what to delete from it.
class MenusTest : public GadgetTest {
protected:
    void SetUp() override
    {
        GadgetTest::SetUp();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and dir_ can be set only after the call.
        char pattern[] = "/tmp/menusXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so the files go first. A test that writes a file
        // without listing it in files_ leaves the directory behind.
        for (const std::string& file : files_)
            std::remove(file.c_str());
        rmdir(dir_.c_str());
        GadgetTest::TearDown();
    }

    static KtObject* Item(const char* text)
    {
        return NewObject("MenuItem", Kt_SetMenuItemText, text, TAG_DONE);
    }
    static std::string TextOf(KtObject* obj)
    {
        const char* text = KtWordPointer<const char>(DoMethod(obj, Kt_GetMenuItemText));
        // A std::string must not be built from a null pointer, so an item without text reads as
        // empty. Callers cannot tell the two apart.
        return text ? text : "";
    }
    // The members as Kt_GetFirstGroupObject / Kt_GetNextGroupObject give
    // them: for a sub-menu, its list.
    static std::vector<KtObject*> Members(KtObject* obj)
    {
        std::vector<KtObject*> members;
        for (KtObject* m = KtWordObject(DoMethod(obj, Kt_GetFirstGroupObject)); m;
             m = KtWordObject(DoMethod(obj, Kt_GetNextGroupObject, m)))
            members.push_back(m);
        return members;
    }
    // Writes a one-plane picture in which every pixel has index 1 and returns its path. The tests
    // choose the sizes, so that a loaded picture can be recognised by its dimensions.
    std::string Picture(const char* name, int width, int height)
    {
        std::vector<uint8_t> indices(size_t(width) * height, 1);
        // Two colours of three bytes each, as many as a depth of 1 can address.
        const uint8_t palette[6] = {0, 0, 0, 255, 0, 0};
        IlbmWriteSpec spec;
        spec.width = static_cast<uint16_t>(width);
        spec.height = static_cast<uint16_t>(height);
        spec.depth = 1;
        // The spec only points at the local arrays, so they must outlive the encoding below.
        spec.indices = indices.data();
        spec.palette = palette;
        const std::vector<uint8_t> bytes = EncodeIlbm(spec);
        const std::string path = dir_ + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is handed out.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        files_.push_back(path);
        return path;
    }
    std::string Slurp(const std::string& path)
    {
        // Binary mode keeps every byte as written. A file that cannot be opened reads as an empty
        // string, so callers check first that saving succeeded.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Holds no trailing slash; each path built from it adds one.
    std::string dir_;
    std::vector<std::string> files_;
};

// Runs the same conversion through four adding methods. Everything set on the plain item, its
// place among its neighbours and its render info must still be there afterwards, and only the
// first child may cause the conversion.
TEST_F(MenusTest, FirstChildTurnsAnItemIntoASubMenuInItsPlaceKeepingItsState)
{
    struct Case {
        const char* name;
        uint32_t add;
    };
    const Case cases[] = {
        {"tail", Kt_AddTail},
        {"head", Kt_AddHead},
        {"further adding ID", Kt_AddMenuItemChild},
        {"last adding ID", Kt_AddMenuItemChildToo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KtObject* list = Own(NewObject("Group", TAG_DONE));
        // The item to be converted sits in the middle, so a change of place to either end would
        // show in the member list.
        KtObject* items[3] = {Item("Open"), Item("Recent"), Item("Quit")};
        for (KtObject* item : items)
            DoMethod(list, Kt_AddTail, item);
        KtObject* recent = items[1];
        DoMethod(recent, Kt_SetUserData, 42);
        DoMethod(recent, Kt_SetHelpText, "Files opened lately");
        DoMethod(recent, Kt_SetObjectName, "recent");
        DoMethod(recent, Kt_DisableObject);
        // Laid out before the first child arrives, so the conversion happens to an item already in
        // a laid-out list. The render info is checked again afterwards.
        LayOut(list, 0, 0, 200, 100);
        KtObject* plainTree = recent->super;
        EXPECT_EQ(GetClassID(plainTree), ButtonClassWord);

        KtObject* first = Item("a.jpg");
        ASSERT_EQ(DoMethod(recent, c.add, first), 1u);
        // Read again because the first child changes what super gives. The new value is kept to
        // show that the second child leaves it alone.
        KtObject* subMenuTree = recent->super;
        EXPECT_EQ(GetClassID(subMenuTree), PopUpClassWord);
        EXPECT_EQ(Members(list), (std::vector<KtObject*>{items[0], recent, items[2]})) << "it keeps its place";
        EXPECT_EQ(TextOf(recent), "Recent");
        EXPECT_EQ(DoMethod(recent, Kt_GetUserData), 42u) << "the command survives";
        EXPECT_STREQ(KtWordPointer<const char>(DoMethod(recent, Kt_GetHelpText)), "Files opened lately");
        EXPECT_STREQ(KtWordPointer<const char>(DoMethod(recent, Kt_GetObjectName)), "recent");
        EXPECT_NE(DoMethod(recent, Kt_IsDisabled), 0u);
        EXPECT_EQ(ObtainRenderInfo(recent), &info_) << "back in its window's tree";
        EXPECT_EQ(GetParentObject(recent), list);

        KtObject* second = Item("b.jpg");
        ASSERT_EQ(DoMethod(recent, c.add, second), 1u);
        EXPECT_EQ(recent->super, subMenuTree) << "a second child does not rebuild it";
        // Adding at the head puts the later child first, so that case expects b.jpg before a.jpg;
        // the other three expect the order of adding.
        const std::vector<KtObject*> expected =
            c.add == Kt_AddHead ? std::vector<KtObject*>{second, first} : std::vector<KtObject*>{first, second};
        EXPECT_EQ(Members(recent), expected);
        EXPECT_EQ(DoMethod(recent, c.add, 0), 0u) << "nothing to add";
    }
}

// There is no parent here whose member list the item would have to keep its place in. Own received
// the pointer before the conversion, which works because the item's pointer does not change.
TEST_F(MenusTest, AnItemOutsideAnyContainerBecomesASubMenuToo)
{
    KtObject* item = Own(Item("Zoom"));
    DoMethod(item, Kt_SetUserData, 7);
    KtObject* child = Item("200%");
    ASSERT_EQ(DoMethod(item, Kt_AddTail, child), 1u);
    EXPECT_EQ(GetClassID(item->super), PopUpClassWord);
    EXPECT_EQ(TextOf(item), "Zoom");
    EXPECT_EQ(DoMethod(item, Kt_GetUserData), 7u);
    EXPECT_EQ(Members(item), std::vector<KtObject*>{child});
}

TEST_F(MenusTest, ASecondImageNameLoadsIntoTheOneIcon)
{
    const std::string first = Picture("New", 16, 13);
    const std::string second = Picture("Open", 16, 10);
    for (bool subMenu : {false, true}) {
        SCOPED_TRACE(subMenu ? "sub-menu" : "plain item");
        KtObject* item = Own(Item("New"));
        // One child is enough to turn the item into a sub-menu, so the icon is tested on both
        // forms.
        if (subMenu)
            DoMethod(item, Kt_AddTail, Item("Child"));
        // Kt_CountMembers is never a pop-object call: it counts the item's row.
        const KtWord rowBefore = DoMethod(item, Kt_CountMembers);
        EXPECT_EQ(DoMethod(item, Kt_GetMenuItemImageName), 0u) << "no icon yet";
        DoMethod(item, Kt_SetMenuItemImageName, first.c_str());
        // The first image name adds two members to the row. The second must add none, as it loads
        // into the icon already there.
        EXPECT_EQ(DoMethod(item, Kt_CountMembers), rowBefore + 2) << "the icon and its gap";
        DoMethod(item, Kt_SetMenuItemImageName, second.c_str());
        EXPECT_EQ(DoMethod(item, Kt_CountMembers), rowBefore + 2) << "still one icon";
        EXPECT_EQ(KtWordPointer<const char>(DoMethod(item, Kt_GetMenuItemImageName)), second);
        if (subMenu) {
            EXPECT_EQ(Members(item).size(), 1u) << "the icon is not in the list";
        }
        // The icon is at index 1 of the row, between a leading member at 0 and the gap at 2. Super
        // is asked because a sub-menu's own member calls answer for its list.
        KtObject* icon = KtWordObject(DoMethod(item->super, Kt_MemberAtIndex, 1));
        ASSERT_EQ(GetClassID(icon), BitMapClassWord);
        // The pictures are 13 and 10 high and equally wide, so the height tells which one is
        // loaded.
        EXPECT_EQ(GetBitMapPicture(icon).height, 10u) << "the second picture is the one shown";
        LayOut(item, 0, 0, 200, 20);
        const LayoutBox* leading = Box(KtWordObject(DoMethod(item->super, Kt_MemberAtIndex, 0)));
        const LayoutBox* gap = Box(KtWordObject(DoMethod(item->super, Kt_MemberAtIndex, 2)));
        // Measured from the left edge of the leading member to the right edge of the gap, so the
        // icon and the space on both sides count together.
        EXPECT_EQ(gap->left + gap->width - leading->left, 22) << "the icon column keeps its width";
    }
}

// A point inside an item has to return the item, not the text or another part of its row lying
// under the pointer. A disabled item and empty space both give null.
TEST_F(MenusTest, APointerOverAnItemSelectsTheItemItself)
{
    KtObject* list = Own(NewObject("Group", TAG_DONE));
    KtObject* open = Item("Open");
    KtObject* save = Item("Save");
    KtObject* gone = Item("Revert");
    for (KtObject* item : {open, save, gone})
        DoMethod(list, Kt_AddTail, item);
    DoMethod(gone, Kt_DisableObject);
    LayOut(list, 0, 0, 200, 100);
    const LayoutBox* openBox = Box(open);
    const LayoutBox* goneBox = Box(gone);
    // All cases share this x and differ only in y, which is taken from the boxes after the layout.
    const int x = openBox->left + openBox->width / 2;
    struct Case {
        const char* name;
        int y;
        KtObject* selected;
    };
    const Case cases[] = {
        {"over the text of the first", openBox->top + openBox->height / 2, open},
        {"over the second", Box(save)->top + 2, save},
        {"over a disabled item", goneBox->top + goneBox->height / 2, nullptr},
        {"below every item", goneBox->top + goneBox->height + 5, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KtWordObject(DoMethod(list, Kt_SelectAt, x, c.y)), c.selected) << c.name;
}

// Saves a tree, loads it, saves the copy and compares the two texts, which covers whatever is
// written without knowing the format. Something lost in the first save would be missing from both
// texts, so the loaded tree is also checked entry by entry.
TEST_F(MenusTest, AMenuTreeSavedLoadedAndSavedAgainIsTheSameText)
{
    KtObject* bar = NewObject("MenuBar", TAG_DONE);
    KtObject* file = NewObject("Menu", Kt_SetMenuItemText, "Project", TAG_DONE);
    KtObject* edit = NewObject("Menu", Kt_SetMenuItemText, "Edit", TAG_DONE);
    DoMethod(bar, Kt_AddTail, file);
    DoMethod(bar, Kt_AddTail, edit);
    DoMethod(file, Kt_AddTail, Item("Open"));
    KtObject* recent = Item("Recent");
    DoMethod(file, Kt_AddTail, recent);
    // Recent is already in its menu when it gets a child, so it is converted in place and stays
    // between Open and Quit.
    DoMethod(recent, Kt_AddTail, Item("a.jpg"));
    DoMethod(file, Kt_AddTail, Item("Quit"));
    DoMethod(edit, Kt_AddTail, Item("Undo"));
    Own(bar);

    const std::string first = dir_ + "/first.KtStr", second = dir_ + "/second.KtStr";
    // Listed before anything is saved, so that the files are removed even if an assertion ends the
    // test early.
    files_.push_back(first);
    files_.push_back(second);
    ASSERT_EQ(SaveObjectText(bar, first.c_str()), 1u);
    KtObject* loaded = Own(LoadObjectText(first.c_str()));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(GetClassID(loaded), MenuBarClassWord);
    ASSERT_EQ(SaveObjectText(loaded, second.c_str()), 1u);
    EXPECT_EQ(Slurp(second), Slurp(first));

    const std::vector<KtObject*> menus = Members(loaded);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(TextOf(menus[0]), "Project");
    const std::vector<KtObject*> items = Members(menus[0]);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(TextOf(items[1]), "Recent");
    EXPECT_EQ(GetClassID(items[1]->super), PopUpClassWord);
    ASSERT_EQ(Members(items[1]).size(), 1u);
    EXPECT_EQ(TextOf(Members(items[1])[0]), "a.jpg");
    EXPECT_EQ(GetClassID(items[0]->super), ButtonClassWord) << "a plain item gets no children from its own row";
}

// Lowers in place and only the letters A to Z. In the last case the byte C4 stays as it is while
// the Z after it is lowered; Z is no hex digit, so it also ends the escape.
TEST_F(MenusTest, LowerCaseStringLowersOnlyLetters)
{
    struct Case {
        const char* text;
        const char* lowered;
    };
    const Case cases[] = {
        {"/Home/User/Pictures/Holiday.IFF", "/home/user/pictures/holiday.iff"},
        {"already lower 123_-+.", "already lower 123_-+."},
        {"", ""},
        {"\xC4Z", "\xC4z"},
    };
    for (const Case& c : cases) {
        // The function writes into its argument, and string literals must not be written to, so
        // each case works on a copy.
        std::string text = c.text;
        LowerCaseString(text.data());
        EXPECT_EQ(text, c.lowered);
    }
    // A null pointer is accepted; the test passes if the call returns.
    LowerCaseString(nullptr);
}

}  // namespace
