// StringEdit without a display: editing scripts over the buffer (cursor,
// insertion, deletion, limits), numbers, scrolling, and when the field
// announces its text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kt/core/ObjectText.h"
#include "kt/widgets/StringEdit.h"
#include "tests/kt/GadgetFixture.h"
#include "tests/support/NotifyRecorder.h"

namespace {

constexpr uint16_t kShift = IEQUALIFIER_LSHIFT;
// The bit of the right-hand shift key. Scripts use it beside kShift because either shift key alone
// must widen a deletion to the whole side of the cursor.
constexpr uint16_t kRightShift = 0x2;

// One key of a script: a vanilla code with its qualifier, or a cursor key.
struct Key {
    uint8_t code;
    // The defaults let a script write {'c'} for a plain character; shifted deletions and cursor
    // keys spell out more.
    uint16_t qualifier = 0;
    // Chooses StringEditCursorKey over StringEditVanillaKey; the qualifier is not passed on for
    // such a key.
    bool raw = false;
};
Key Left() { return {CURSORLEFT, 0, true}; }
Key Right() { return {CURSORRIGHT, 0, true}; }

StringEditBuffer Buffer(const char* text, int32_t maxLength, int32_t cursor)
{
    // Zeroed as a whole first, so the bytes behind a short text start out the way TailIsZero
    // demands.
    StringEditBuffer buffer{};
    buffer.maxLength = maxLength;
    StringEditSetText(buffer, text);
    // Written directly, without any clamping, so a caller must name a position between 0 and the
    // length of the text.
    buffer.cursor = cursor;
    return buffer;
}

// Everything after the text's zero must stay zero: insertion relies on it.
bool TailIsZero(const StringEditBuffer& buffer)
{
    // Starts at the terminating zero itself, so an empty text has the whole array checked.
    for (int32_t i = StringEditLength(buffer); i < KtStringEditSize; ++i)
        if (buffer.text[i] != 0)
            return false;
    return true;
}

TEST(StringEditBufferTest, EditingScripts)
{
    struct Case {
        const char* name;
        const char* text;
        int32_t maxLength, cursor;
        std::vector<Key> keys;
        const char* result;
        int32_t resultCursor;
    };
    // The cursor key script shows both stops. From 3, four Lefts reach 0 and the last one does
    // nothing; '>' goes in at 0 and leaves the cursor at 1. Four Rights then reach 4, the end of
    // ">abc", with the last again idle, and '<' lands there, which leaves the cursor at 5.
    const Case cases[] = {
        {"insert at the end", "ab", 255, 2, {{'c'}, {'d'}}, "abcd", 4},
        {"insert in the middle", "ad", 255, 1, {{'b'}, {'c'}}, "abcd", 3},
        {"insert at the front", "bc", 255, 0, {{'a'}}, "abc", 1},
        {"maximum length 3", "", 3, 0, {{'1'}, {'2'}, {'3'}, {'4'}}, "123", 3},
        {"full field ignores inserts mid-text", "abc", 3, 1, {{'x'}}, "abc", 1},
        {"backspace", "abcd", 255, 2, {{KtKeyBackspace}}, "acd", 1},
        {"backspace at the front", "abcd", 255, 0, {{KtKeyBackspace}}, "abcd", 0},
        {"delete", "abcd", 255, 1, {{KtKeyDelete}}, "acd", 1},
        {"delete at the end", "abcd", 255, 4, {{KtKeyDelete}}, "abcd", 4},
        {"shift backspace removes the head", "123456789", 255, 2, {{KtKeyBackspace, kShift}}, "3456789", 0},
        {"right shift too", "123456789", 255, 2, {{KtKeyBackspace, kRightShift}}, "3456789", 0},
        {"shift delete removes the tail", "123456789", 255, 4, {{KtKeyDelete, kShift}}, "1234", 4},
        // A text set longer than the typing limit: cutting its head must
        // not leave its old tail behind the new end.
        {"shift backspace beyond the maximum", "123456789", 5, 2, {{KtKeyBackspace, kShift}}, "3456789", 0},
        {"shift delete beyond the maximum", "123456789", 5, 7, {{KtKeyDelete, kShift}}, "1234567", 7},
        {"zero and control codes ignored", "ab", 255, 1, {{0}, {1}, {27}, {'x'}}, "axb", 2},
        {"cursor keys", "abc", 255, 3,
         {Left(), Left(), Left(), Left(), {'>'}, Right(), Right(), Right(), Right(), {'<'}}, ">abc<", 5},
        {"latin-1 bytes go in", "", 255, 0, {{0xe9}}, "\xe9", 1},
        {"other raw keys ignored", "ab", 255, 1, {{CURSORUP, 0, true}}, "ab", 1},
    };
    for (const Case& c : cases) {
        // Each script gets a fresh buffer, as the text and cursor left by one would otherwise
        // change the next.
        StringEditBuffer buffer = Buffer(c.text, c.maxLength, c.cursor);
        for (const Key& key : c.keys) {
            if (key.raw)
                StringEditCursorKey(buffer, key.code);
            else
                StringEditVanillaKey(buffer, key.code, key.qualifier);
        }
        // A string comparison stops at the first zero and cannot see bytes left behind it, which
        // is why the tail is checked separately below.
        EXPECT_STREQ(buffer.text, c.result) << c.name;
        EXPECT_EQ(buffer.cursor, c.resultCursor) << c.name;
        EXPECT_TRUE(TailIsZero(buffer)) << c.name;
    }
}

TEST(StringEditBufferTest, KeysThatEndEditing)
{
    StringEditBuffer buffer = Buffer("abc", 255, 1);
    // Return and Tab only report the end and insert nothing, so the final text differs from "abc"
    // by the x alone, put in at cursor 1.
    EXPECT_EQ(StringEditVanillaKey(buffer, KtKeyReturn, 0), StringEditKey::Ended);
    EXPECT_EQ(StringEditVanillaKey(buffer, KtKeyTab, 0), StringEditKey::Ended);
    EXPECT_EQ(StringEditVanillaKey(buffer, 'x', 0), StringEditKey::Edited);
    EXPECT_EQ(StringEditVanillaKey(buffer, 0, 0), StringEditKey::Ignored);
    EXPECT_STREQ(buffer.text, "axbc");
}

TEST(StringEditBufferTest, TextsAreCutToTheBuffer)
{
    // Longer than the buffer holds: 255 characters are kept and index 255 is left for the
    // terminating zero.
    const std::string longText(300, 'q');
    StringEditBuffer buffer = Buffer("", 255, 0);
    // Far beyond the empty text on purpose. Setting a text pulls the cursor back only when it lies
    // past the new end, so 200 survives a text of 255 characters and becomes 5 with "short".
    buffer.cursor = 200;
    StringEditSetText(buffer, longText.c_str());
    EXPECT_EQ(StringEditLength(buffer), 255);
    EXPECT_EQ(buffer.text[255], 0);
    EXPECT_EQ(buffer.cursor, 200);
    StringEditSetText(buffer, "short");
    EXPECT_EQ(buffer.cursor, 5);
    // Going from 255 characters to 5 has to clear the old bytes, not merely end the text with a
    // zero.
    EXPECT_TRUE(TailIsZero(buffer));
    // A null text counts as an empty one.
    StringEditSetText(buffer, nullptr);
    EXPECT_STREQ(buffer.text, "");
    // A full buffer takes no more characters whatever the maximum says.
    StringEditSetText(buffer, longText.c_str());
    // The cursor stands inside the text, so an insertion would have to push the last character
    // over the terminating zero.
    buffer.cursor = 10;
    EXPECT_EQ(StringEditVanillaKey(buffer, 'x', 0), StringEditKey::Ignored);
    EXPECT_EQ(StringEditLength(buffer), 255);
}

TEST(StringEditBufferTest, Numbers)
{
    struct Case {
        const char* text;
        int32_t number;
    };
    // Prefixes choose the base as in C, reading stops at the first character that is no digit, and
    // numbers out of range stick at the nearest limit. 4294967297 is 2^32 + 1 and would come out
    // as 1 if its upper bits were just dropped; 0xffffffff would likewise become -1.
    const Case cases[] = {
        {"0x10", 16},   {"010", 8},         {"-12", -12},          {"42abc", 42},
        {"abc", 0},     {"", 0},            {"4294967297", INT32_MAX}, {"-99999999999", INT32_MIN},
        {" 7", 7},      {"0xffffffff", INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringEditNumber(c.text), c.number) << c.text;
    StringEditBuffer buffer = Buffer("", 255, 0);
    StringEditSetNumber(buffer, -12);
    EXPECT_STREQ(buffer.text, "-12");
    // The longest decimal text an int32_t can need, and the one value whose negation does not fit
    // the type.
    StringEditSetNumber(buffer, INT32_MIN);
    EXPECT_STREQ(buffer.text, "-2147483648");
}

TEST(StringEditBufferTest, ScrollKeepsTheCursorInView)
{
    // Ten characters fit whatever the start.
    auto ten = [](int32_t) { return 10; };
    // Nothing fits: a field narrower than one character.
    auto none = [](int32_t) { return 0; };
    struct Case {
        int32_t length, cursor;
        // Selects the callback under which nothing fits; the scroll must then settle on the cursor
        // itself instead of looking for a start that shows it.
        bool narrow;
        int32_t scroll;
    };
    // The character under the cursor has to be among the ten shown: at 15 the start is 15 - 10 + 1
    // = 6, and at 9 it can stay 0. At the end of the text there is no character under the cursor,
    // so 30 needs only 30 - 10 = 20.
    const Case cases[] = {
        {5, 5, false, 0},   {10, 10, false, 0}, {30, 30, false, 20}, {30, 15, false, 6},
        {30, 0, false, 0},  {30, 9, false, 0},  {30, 10, false, 1},  {30, 30, true, 30},
        {30, 12, true, 12},
    };
    for (const Case& c : cases) {
        const int32_t scroll = c.narrow ? StringEditScroll(c.length, c.cursor, none)
                                        : StringEditScroll(c.length, c.cursor, ten);
        EXPECT_EQ(scroll, c.scroll) << c.length << " " << c.cursor;
    }
}

class StringEditTest : public GadgetTest {
protected:
    // Makes a field at (10, 10) that the fixture owns. Presses at (12, 12) therefore hit it and
    // presses at (300, 300) miss it.
    KtObject* Field(uint32_t flags = 0)
    {
        KtObject* field = Own(NewObject("StringEdit", Kt_SetStringFlags, flags, TAG_DONE));
        LayOut(field, 10, 10, 100, 12);
        // Text measures 0 wide without a display, so the field's limits
        // would make it 0 wide; give it the box a font would.
        Box(field)->width = 100;
        return field;
    }
    static void Type(KtObject* field, uint8_t code, uint16_t qualifier = 0)
    {
        // The key travels as an event, so it has an effect only while the field is active.
        Send(field, IDCMP_VANILLAKEY, code, 0, 0, qualifier);
    }
    static std::string Text(KtObject* field) { return KtWordPointer<const char>(DoMethod(field, Kt_GetString)); }
};

TEST_F(StringEditTest, MaximumLengthIsAtMost255)
{
    struct Case {
        KtWord argument;
        size_t accepted;
    };
    // 0 means that no character is accepted, not that there is no limit. The cast turns -1 into a
    // word of the argument's own type, and it ends at 255 like the other values that are too
    // large.
    const Case cases[] = {{3, 3}, {0, 0}, {255, 255}, {256, 255}, {1000, 255}, {static_cast<KtWord>(-1), 255}};
    for (const Case& c : cases) {
        KtObject* field = Field();
        DoMethod(field, Kt_SetMaxChars, c.argument);
        DoMethod(field, Kt_Select);
        // More keys than any of the limits, so the resulting size is what the field let in.
        for (int i = 0; i < 300; ++i)
            Type(field, 'k');
        EXPECT_EQ(Text(field).size(), c.accepted) << c.argument;
    }
}

TEST_F(StringEditTest, EditingEndsWithOneAnnouncement)
{
    KtObject* field = Field();
    NotifyRecorder heard(field, Kt_SetString);
    Press(field, 12, 12);
    for (uint8_t c : {'h', 'i'})
        Type(field, c);
    EXPECT_TRUE(heard.Words().empty());
    Type(field, KtKeyReturn);
    // Stops the test here if nothing was heard, because the next line reads the first entry.
    ASSERT_EQ(heard.Words().size(), 1u);
    EXPECT_STREQ(KtWordPointer<const char>(heard.Words()[0]), "hi");
    // Inactive now: keys are ignored and a press outside says nothing.
    Type(field, 'x');
    Press(field, 300, 300);
    EXPECT_EQ(Text(field), "hi");
    EXPECT_EQ(heard.Words().size(), 1u);
    // Active again, then a press outside ends editing.
    Press(field, 12, 12);
    Type(field, '!');
    Press(field, 300, 300);
    EXPECT_EQ(heard.Words().size(), 2u);
    // Tab ends it as well; deselecting does not announce.
    DoMethod(field, Kt_Select);
    Type(field, KtKeyTab);
    DoMethod(field, Kt_Select);
    DoMethod(field, Kt_Deselect);
    EXPECT_EQ(heard.Words().size(), 3u);
}

TEST_F(StringEditTest, SettingFromCodeAnnouncesToo)
{
    KtObject* field = Field();
    NotifyRecorder heard(field, Kt_SetString);
    DoMethod(field, Kt_SetString, "path/to");
    ASSERT_EQ(heard.Words().size(), 1u);
    // Compares the words themselves, not the characters: the announcement carries the same pointer
    // that Kt_GetString hands out.
    EXPECT_EQ(heard.Words()[0], DoMethod(field, Kt_GetString));
    EXPECT_EQ(Text(field), "path/to");
}

TEST_F(StringEditTest, EveryEditAnnouncedWhenAsked)
{
    KtObject* field = Field(KtStringAnnounceEdits);
    NotifyRecorder heard(field, Kt_SetString);
    DoMethod(field, Kt_Select);
    Type(field, 'a');
    Type(field, 'b');
    Type(field, KtKeyBackspace);
    Type(field, 1);  // ignored: no announcement
    // Two letters and one backspace changed the text, which makes three.
    EXPECT_EQ(heard.Words().size(), 3u);
    EXPECT_EQ(Text(field), "a");
}

TEST_F(StringEditTest, NumericFieldAnnouncesNumbers)
{
    KtObject* field = Field(KtStringNumeric);
    NotifyRecorder heard(field, Kt_SetNumber);
    DoMethod(field, Kt_SetNumber, -12);
    EXPECT_EQ(Text(field), "-12");
    DoMethod(field, Kt_SetString, "0x10");
    EXPECT_EQ(static_cast<int32_t>(DoMethod(field, Kt_GetNumber)), 16);
    DoMethod(field, Kt_SetString, "");
    DoMethod(field, Kt_Select);
    for (uint8_t c : {'0', '1', '0'})
        Type(field, c);
    Type(field, KtKeyReturn);
    // Whichever method changes the text, a numeric field announces a number: -12 was set as one,
    // 16 and 0 came from the texts "0x10" and "". Typing 0, 1, 0 stays silent until Return, which
    // announces 8, as the leading zero makes it octal.
    EXPECT_EQ(heard.Values(), (std::vector<int32_t>{-12, 16, 0, 8}));
}

TEST_F(StringEditTest, CursorPositionIsKeptWithinTheText)
{
    KtObject* field = Field();
    DoMethod(field, Kt_SetString, "hello");
    DoMethod(field, Kt_SetCursorPos, 3);
    EXPECT_EQ(DoMethod(field, Kt_GetCursorPos), 3u);
    DoMethod(field, Kt_SetCursorPos, 99);
    EXPECT_EQ(DoMethod(field, Kt_GetCursorPos), 5u);
    DoMethod(field, Kt_SetString, "hi");
    EXPECT_EQ(DoMethod(field, Kt_GetCursorPos), 2u);
    // From here the cursor goes from 2 to 1 with one Left, so the dash lands between the two
    // letters.
    DoMethod(field, Kt_Select);
    Send(field, IDCMP_RAWKEY, CURSORLEFT);
    Type(field, '-');
    EXPECT_EQ(Text(field), "h-i");
}

}  // namespace

namespace {

// A field saved to a text object file and loaded again keeps its text:
// the number row must not overwrite it with the text read as a number.
TEST_F(StringEditTest, TextFileKeepsTheText)
{
    // An array and not a pointer to a literal, since mkdtemp writes the final name into it.
    char pattern[] = "/tmp/stringedit.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/field.KtStr";
    KtObject* field = Field();
    DoMethod(field, Kt_SetString, "abc");
    // Neither the start nor the end of "abc", so reading 1 back shows that the saved row took
    // effect.
    DoMethod(field, Kt_SetCursorPos, 1);
    ASSERT_EQ(SaveObjectText(field, path.c_str()), 1u);
    KtObject* loaded = Own(LoadObjectText(path.c_str()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Text(loaded), "abc");
    EXPECT_EQ(DoMethod(loaded, Kt_GetCursorPos), 1u);
    std::ifstream in(path);
    std::stringstream saved;
    saved << in.rdbuf();
    // The text row has to precede the cursor row: loading clamps the position to the text present
    // at that moment, and 1 would become 0 in an empty field. No number row is expected at all.
    EXPECT_EQ(saved.str(), "StringEdit\n{\n\tKt_SetString,\t\t\tabc,\n\tKt_SetCursorPos,\t\t\t1,\n}\n");
    // The file goes first, as rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(pattern);
}

}  // namespace
