// The tip window without a display: the state file read into its tip and
// check box, Next wrapping round, Close writing the state safely, tips
// files that are no tips, and the tips the editor ships.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kt/widgets/Button.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/TipOfTheDay.h"
#include "tests/kt/GadgetFixture.h"
#include "tests/support/ScratchDir.h"

namespace {

// A file that is missing or empty gives an empty string, so the comparison fails rather than the
// read.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& path, const std::string& text)
{
    // The stream is a temporary and closes at the end of the statement, so the text is in the file
    // before anyone reads it.
    std::ofstream(path) << text;
}

// Builds a group of Text objects labelled "Tip 0", "Tip 1" and so on, so a label tells its index.
// A count of 0 gives a well-formed group with no members.
std::string TipsText(int count)
{
    std::string text = "VGroup\n{\n";
    for (int i = 0; i < count; ++i)
        text += "\tText\n\t{\n\t\tKt_SetLabel,\t\t\tTip " + std::to_string(i) + ",\n\t}\n";
    return text + "}\n";
}

class TipOfTheDayTest : public GadgetTest {
protected:
    // A tip window over a tips file of `count` tips and the state text
    // (none: no state file).
    KtObject* Make(int count, const char* state)
    {
        tipsPath_ = scratch_.Path() + "/Tips.KtStr";
        statePath_ = scratch_.Path() + "/TipState";
        WriteAll(tipsPath_, TipsText(count));
        // One scratch directory serves all the windows of a test, so the state of an earlier case
        // would otherwise be found by a case that wants none.
        std::remove(statePath_.c_str());
        if (state)
            WriteAll(statePath_, state);
        KtObject* tips = Own(NewObject("TipOfTheDay", TAG_DONE));
        EXPECT_NE(tips, nullptr);
        // Only the paths are given here. Tests call LoadTips themselves, which leaves them time to
        // replace the tips file first.
        EXPECT_EQ(DoMethod(tips, Kt_SetTipsFile, tipsPath_.c_str()), 1u);
        EXPECT_EQ(DoMethod(tips, Kt_SetTipsStateFile, statePath_.c_str()), 1u);
        return tips;
    }
    // Selecting and then deselecting stands for a press and a release, without events or a laid
    // out box.
    static void Click(KtObject* button)
    {
        DoMethod(button, Kt_Select);
        DoMethod(button, Kt_Deselect);
    }
    // The label of the tip its page group shows.
    static std::string Shown(KtObject* tips)
    {
        // An empty string covers a missing group, a missing page and a missing label alike.
        KtObject* group = TipOfTheDayTips(tips);
        if (!group)
            return "";
        KtObject* page = KtWordObject(DoMethod(group, Kt_GetPageObject));
        const char* label = page ? KtWordPointer<const char>(DoMethod(page, Kt_GetLabel)) : nullptr;
        return label ? label : "";
    }
    ScratchDir scratch_;
    std::string tipsPath_;
    std::string statePath_;
};

TEST(TipsState, ParsedIntoCheckedNumbers)
{
    struct Case {
        const char* text;
        bool valid;
        int32_t index, show;
    };
    // A text is taken or refused as a whole: "4,2" has a usable index, but its second number is
    // neither 0 nor 1, so the index falls back to 0 as well. The largest int32_t passes, because
    // the parser does not know how many tips there are.
    const Case cases[] = {
        {"3,1", true, 3, 1},         {"2,0", true, 2, 0},           {"0,1\n", true, 0, 1},
        {"", false, 0, 1},           {"x", false, 0, 1},            {"-5,1", false, 0, 1},
        {"7", false, 0, 1},          {"4,2", false, 0, 1},          {"3,-1", false, 0, 1},
        {"99999999999,1", false, 0, 1}, {"2147483647,0", true, 2147483647, 0},
    };
    for (const Case& c : cases) {
        // No case expects -9, so a refused text is seen to write the defaults 0 and 1 and not
        // merely to leave the state alone.
        TipsState state{-9, -9};
        EXPECT_EQ(ParseTipsState(c.text, &state), c.valid) << c.text;
        EXPECT_EQ(state.index, c.index) << c.text;
        EXPECT_EQ(state.show, c.show) << c.text;
    }
    TipsState state{-9, -9};
    EXPECT_FALSE(ParseTipsState(nullptr, &state));
    EXPECT_EQ(state.show, 1);
}

TEST_F(TipOfTheDayTest, TheStateFileChoosesTheTipAndTheCheckBox)
{
    struct Case {
        const char* state;   // NULL: no file
        int32_t tip;
        bool checked;
    };
    // "9,1" parses well and fails only against the five tips loaded. The other texts that end at
    // tip 0 are refused by the parser, which also leaves the box checked.
    const Case cases[] = {
        {"3,1", 3, true}, {"2,0", 2, false}, {nullptr, 0, true}, {"x", 0, true},
        {"-5,1", 0, true}, {"7", 0, true}, {"9,1", 0, true},   // beyond the last tip: the first
    };
    for (const Case& c : cases) {
        KtObject* tips = Make(5, c.state);
        EXPECT_EQ(LoadTips(tips), 5u) << (c.state ? c.state : "none");
        EXPECT_EQ(TipIndex(tips), c.tip) << (c.state ? c.state : "none");
        EXPECT_EQ(Shown(tips), "Tip " + std::to_string(c.tip)) << (c.state ? c.state : "none");
        EXPECT_EQ(DoMethod(TipOfTheDayCheckBox(tips), Kt_GetChecked) != 0, c.checked)
            << (c.state ? c.state : "none");
    }
}

TEST_F(TipOfTheDayTest, NextWrapsAndCloseWritesTheNextTipAndTheCheckBox)
{
    KtObject* tips = Make(5, "3,1");
    ASSERT_EQ(LoadTips(tips), 5u);
    EXPECT_EQ(Shown(tips), "Tip 3");
    Click(TipOfTheDayNextButton(tips));
    EXPECT_EQ(Shown(tips), "Tip 4");
    Click(TipOfTheDayNextButton(tips));
    EXPECT_EQ(TipIndex(tips), 0);
    EXPECT_EQ(Shown(tips), "Tip 0") << "after the last tip comes the first";
    // Three more clicks lead from 0 to 3, so the window has gone round once and stands where it
    // started.
    Click(TipOfTheDayNextButton(tips));
    Click(TipOfTheDayNextButton(tips));
    Click(TipOfTheDayNextButton(tips));
    EXPECT_EQ(Shown(tips), "Tip 3");
    Click(TipOfTheDayCloseButton(tips));
    EXPECT_EQ(ReadAll(statePath_), "4,1");
    EXPECT_EQ(Shown(tips), "Tip 4") << "the next showing starts with a new tip";

    // The check box cleared goes into the state; the last tip wraps to 0.
    DoMethod(TipOfTheDayCheckBox(tips), Kt_SetChecked, 0);
    Click(TipOfTheDayCloseButton(tips));
    // Tip 4 was showing and is the last of five, so the next index is 0; the second 0 is the
    // cleared check box.
    EXPECT_EQ(ReadAll(statePath_), "0,0");
}

TEST_F(TipOfTheDayTest, AStateThatCannotBeWrittenLeavesTheOldFile)
{
    KtObject* tips = Make(3, "1,1");
    ASSERT_EQ(LoadTips(tips), 3u);
    const std::string locked = scratch_.Dir("locked");
    const std::string state = locked + "/TipState";
    WriteAll(state, "2,1");
    ASSERT_EQ(DoMethod(tips, Kt_SetTipsStateFile, state.c_str()), 1u);
    // Takes away write permission for the directory, not for the file. Overwriting the file in
    // place would still succeed, so the old content survives only if the new state first needs a
    // new entry in the directory.
    ASSERT_EQ(chmod(locked.c_str(), 0500), 0);
    Click(TipOfTheDayCloseButton(tips));
    // Given back before the checks, because the second Close has to write here.
    chmod(locked.c_str(), 0700);
    // The superuser is not held back by the directory's mode, so the first Close may have written
    // the file.
    if (geteuid() != 0) {
        EXPECT_EQ(ReadAll(state), "2,1");
    }
    // A path that does not fit the buffer is refused and the old one kept.
    EXPECT_EQ(DoMethod(tips, Kt_SetTipsStateFile, std::string(300, 'a').c_str()), 0u);
    EXPECT_EQ(DoMethod(tips, Kt_SetTipsFile, std::string(300, 'a').c_str()), 0u);
    Click(TipOfTheDayCloseButton(tips));
    EXPECT_EQ(ReadAll(state), "1,1");
}

TEST_F(TipOfTheDayTest, TipsFilesWithoutTipsShowNothingAndNextDoesNothing)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // The garbage needs its explicit length of 14, since it begins with a zero byte and would
    // otherwise be an empty string. The single text is a readable object, but not a group, so it
    // counts as no tips.
    const Case cases[] = {
        {"no tips", TipsText(0)},
        {"not a text object file", std::string("\x00\x01\x02garbage{{{}", 14)},
        {"a single text", "Text\n{\n\tKt_SetLabel,\t\t\tlonely,\n}\n"},
        {"unbalanced", "VGroup\n{\n\tText\n\t{\n"},
    };
    for (const Case& c : cases) {
        // Writes a good file with one tip, which the next line replaces before LoadTips reads it.
        KtObject* tips = Make(1, "0,1");
        WriteAll(tipsPath_, c.text);
        const uint32_t count = LoadTips(tips);
        if (std::string(c.name) == "unbalanced") {
            // The reader closes what is open: one tip.
            EXPECT_LE(count, 1u) << c.name;
            continue;
        }
        EXPECT_EQ(count, 0u) << c.name;
        EXPECT_EQ(TipOfTheDayTips(tips), nullptr) << c.name;
        // With no tips there is no count to wrap at, so the index must stay 0 and Close must write
        // back the state it was given.
        Click(TipOfTheDayNextButton(tips));
        EXPECT_EQ(TipIndex(tips), 0) << c.name;
        Click(TipOfTheDayCloseButton(tips));
        EXPECT_EQ(ReadAll(statePath_), "0,1") << c.name;
    }
    // A missing tips file is the same.
    KtObject* tips = Make(1, nullptr);
    DoMethod(tips, Kt_SetTipsFile, (scratch_.Path() + "/missing").c_str());
    EXPECT_EQ(LoadTips(tips), 0u);
}

TEST_F(TipOfTheDayTest, TheShippedTipsAreADozenShortTexts)
{
    KtObject* tips = Make(1, nullptr);
    // A relative path, so the tests have to run in the directory that contains Data.
    ASSERT_EQ(DoMethod(tips, Kt_SetTipsFile, "Data/Tips.KtStr"), 1u);
    // Has to hold before the walk below, which uses the group without checking it for null.
    ASSERT_EQ(LoadTips(tips), 12u);
    KtObject* group = TipOfTheDayTips(tips);
    for (KtObject* tip = KtWordObject(DoMethod(group, Kt_GetFirstGroupObject)); tip;
         tip = KtWordObject(DoMethod(group, Kt_GetNextGroupObject, tip))) {
        const char* label = KtWordPointer<const char>(DoMethod(tip, Kt_GetLabel));
        ASSERT_NE(label, nullptr);
        std::istringstream lines(label);
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            // Counts bytes of one line, without its newline.
            EXPECT_LE(line.size(), 33u) << "fits the window: " << line;
            ++count;
        }
        EXPECT_GE(count, 2) << label;
        EXPECT_LE(count, 4) << label;
    }
}

}  // namespace
