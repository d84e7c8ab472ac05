// The shortcut form: its four attributes reach the right inner fields, and
// a text object file keeps exactly those four and nothing of the fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/intuition.h"
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUpList.h"
#include "kt/widgets/ShortcutKey.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/Window.h"

namespace {

// Gives each test an open library, a directory of its own for saved files and a list of objects to
// dispose of.
class ShortcutKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenKtLibrary();
        // `mkdtemp` replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal. The final name is in it only after the call succeeds.
        char pattern[] = "/tmp/shortcutkey.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // Objects are disposed of before the library closes.
        for (KtObject* obj : owned_)
            DisposeObject(obj);
        // The file goes first because `rmdir` removes only an empty directory. In tests that save
        // nothing this call finds no file, and its result is ignored.
        std::remove((dir_ + "/key.KtStr").c_str());
        rmdir(dir_.c_str());
        CloseKtLibrary();
    }
    // Takes over disposal of created and loaded objects alike and returns the object, so it can
    // wrap the call that makes it.
    KtObject* Own(KtObject* obj)
    {
        EXPECT_NE(obj, nullptr);
        owned_.push_back(obj);
        return obj;
    }
    static std::string String(KtObject* obj, uint32_t getter)
    {
        // A null answer becomes a visible marker: a `std::string` must not be built from null, and
        // a missing text stays distinct from an empty one.
        const char* text = KtWordPointer<const char>(DoMethod(obj, getter));
        return text ? text : "(null)";
    }
    // The form's inner fields by the user data the form gives them.
    static std::vector<KtObject*> Fields(KtObject* form)
    {
        // Walks the groups below the form's super object with an explicit stack. The result is
        // indexed by user data, so the place of a field in the layout does not matter; a field
        // that was not found stays null, and `at` throws for user data above 3.
        std::vector<KtObject*> fields(4, nullptr);
        std::vector<KtObject*> pending{form->super};
        while (!pending.empty()) {
            KtObject* group = pending.back();
            pending.pop_back();
            for (KtWord m = DoMethod(group, Kt_GetFirstGroupObject); m; m = DoMethod(group, Kt_GetNextGroupObject, m)) {
                KtObject* member = KtWordObject(m);
                const uint32_t cls = GetClassID(member);
                // A pop-up list is taken as a field and not searched further, since its members
                // are the choices it offers. Only plain groups are put on the stack.
                if (cls == StringEditClassWord || cls == PopUpListClassWord)
                    fields.at(DoMethod(member, Kt_GetUserData)) = member;
                else if (cls == GroupClassWord)
                    pending.push_back(member);
            }
        }
        return fields;
    }
    std::string dir_;
    std::vector<KtObject*> owned_;
};

TEST_F(ShortcutKeyTest, FormIsBuiltWithItsFieldsEmptyAndNoQualifier)
{
    KtObject* form = Own(NewObject("ShortcutKey", TAG_DONE));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(GetClassID(form), ShortcutKeyClassWord);
    const std::vector<KtObject*> fields = Fields(form);
    // Stops the test here if a field is missing, because the lines below use all four.
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(fields[i], nullptr) << "field " << i;
    EXPECT_EQ(GetClassID(fields[KtShortcutQualifierField]), PopUpListClassWord);
    for (int i : {KtShortcutKeyField, KtShortcutMethodField, KtShortcutArgumentField})
        EXPECT_EQ(String(fields[i], Kt_GetString), "");
    EXPECT_EQ(DoMethod(form, Kt_GetShortcutKeyQualifier), 0u);
    // The qualifier names, in the order their indices mean.
    std::vector<std::string> names;
    KtObject* chooser = fields[KtShortcutQualifierField];
    // A choice's position is the qualifier's number: "None" is 0, and "Shift", the sixth name, is
    // 5, the number the saved text shows.
    for (KtWord m = DoMethod(chooser, Kt_GetFirstGroupObject); m; m = DoMethod(chooser, Kt_GetNextGroupObject, m))
        names.push_back(String(KtWordObject(m), Kt_GetLabel));
    EXPECT_EQ(names, (std::vector<std::string>{"None", "Left Command", "Right Command", "Left Alt", "Right Alt",
                                               "Shift"}));
    // The key field takes three characters from the keyboard, no more.
    KtObject* key = fields[KtShortcutKeyField];
    // The field is selected before any keys are sent to it. Of the four characters the last is
    // dropped, and the form's getter then reads "abc".
    DoMethod(key, Kt_Select);
    for (char c : std::string("abcd")) {
        KtEvent event{};
        event.Class = IDCMP_VANILLAKEY;
        event.Code = static_cast<uint8_t>(c);
        DoMethod(key, Kt_HandleIDCMP, &event);
    }
    EXPECT_EQ(String(form, Kt_GetShortcutKey), "abc");
}

TEST_F(ShortcutKeyTest, AttributesReachTheirFields)
{
    KtObject* form = Own(NewObject("ShortcutKey", TAG_DONE));
    const std::vector<KtObject*> fields = Fields(form);
    DoMethod(form, Kt_SetShortcutKey, "F5");
    DoMethod(form, Kt_SetShortcutKeyQualifier, KtShortcutRightAlt);
    DoMethod(form, Kt_SetShortcutKeyMethodString, "Kt_OpenWindow");
    // A negative target checks that the sign survives the trip through an unsigned word, both in
    // the setter's answer and in the getter below.
    EXPECT_EQ(DoMethod(form, Kt_SetShortcutKeyTarget, -7), static_cast<KtWord>(-7)) << "the setter answers it";

    EXPECT_EQ(String(fields[KtShortcutKeyField], Kt_GetString), "F5");
    EXPECT_EQ(String(fields[KtShortcutMethodField], Kt_GetString), "Kt_OpenWindow");
    // The target is kept apart from the argument field, which stays empty after it is set.
    EXPECT_EQ(String(fields[KtShortcutArgumentField], Kt_GetString), "");
    // The chooser's page is the qualifier itself, with no offset between them.
    EXPECT_EQ(DoMethod(fields[KtShortcutQualifierField], Kt_GetPage), static_cast<KtWord>(KtShortcutRightAlt));
    EXPECT_EQ(String(form, Kt_GetShortcutKey), "F5");
    EXPECT_EQ(String(form, Kt_GetShortcutKeyMethodString), "Kt_OpenWindow");
    EXPECT_EQ(static_cast<int32_t>(DoMethod(form, Kt_GetShortcutKeyQualifier)), KtShortcutRightAlt);
    EXPECT_EQ(static_cast<int32_t>(DoMethod(form, Kt_GetShortcutKeyTarget)), -7);
}

TEST_F(ShortcutKeyTest, TextFileKeepsTheFourAttributesAndLoadsThemBack)
{
    KtObject* form = Own(NewObject("ShortcutKey", TAG_DONE));
    DoMethod(form, Kt_SetShortcutKey, "q");
    DoMethod(form, Kt_SetShortcutKeyQualifier, KtShortcutShift);
    DoMethod(form, Kt_SetShortcutKeyTarget, 42);
    DoMethod(form, Kt_SetShortcutKeyMethodString, "Kt_Stop");
    // Typed straight into an inner field and not set through the form, so it must not turn up in
    // the file.
    DoMethod(Fields(form)[KtShortcutArgumentField], Kt_SetString, "lost");
    const std::string path = dir_ + "/key.KtStr";
    ASSERT_EQ(SaveObjectText(form, path.c_str()), 1u);
    std::ifstream in(path);
    std::stringstream saved;
    saved << in.rdbuf();
    // Comparing the whole text means an extra line, such as one for an inner field, fails the
    // test. The qualifier is written as its number, 5 for Shift.
    EXPECT_EQ(saved.str(),
              "ShortcutKey\n"
              "{\n"
              "\tKt_SetShortcutKey,\t\t\tq,\n"
              "\tKt_SetShortcutKeyQualifier,\t\t\t5,\n"
              "\tKt_SetShortcutKeyTarget,\t\t\t42,\n"
              "\tKt_SetShortcutKeyMethodString,\t\t\tKt_Stop,\n"
              "}\n");

    // Loading makes a second object that needs its own disposal. Reading from it shows that the
    // values came from the file and not from the first form.
    KtObject* loaded = Own(LoadObjectText(path.c_str()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(String(loaded, Kt_GetShortcutKey), "q");
    EXPECT_EQ(static_cast<int32_t>(DoMethod(loaded, Kt_GetShortcutKeyQualifier)), KtShortcutShift);
    EXPECT_EQ(static_cast<int32_t>(DoMethod(loaded, Kt_GetShortcutKeyTarget)), 42);
    EXPECT_EQ(String(loaded, Kt_GetShortcutKeyMethodString), "Kt_Stop");
}

}  // namespace
