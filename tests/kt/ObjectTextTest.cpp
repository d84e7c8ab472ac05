/*
 * Checks the text form of object trees in both directions: trees are saved to files, and text is
 * parsed back into objects whose rows become method calls on stub classes. The fixture opens the
 * library, then creates the stub classes and a temporary directory, and undoes this in TearDown.
 * Parsed text is held by the fixture for as long as the objects may need it. Results are read back
 * through the stubs' getters and recorded calls, and the number of live stubs shows whether
 * dropped objects were disposed. Comment stripping and token patching are tested directly on
 * character buffers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kt/core/KtBase.h"
#include "kt/core/ObjectText.h"
#include "kt/core/ObjectTree.h"
#include "tests/support/ObjectStubClasses.h"

using namespace stub_classes;

namespace {

class ObjectTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenKtLibrary();
        classes_ = std::make_unique<StubClasses>();
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/ktstrXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        classes_.reset();
        CloseKtLibrary();
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }
    std::string WriteFile(const char* name, const std::string& contents)
    {
        // The stream is a temporary that closes at the end of this statement, so the contents are
        // on file before the path is returned.
        std::ofstream(Path(name), std::ios::binary) << contents;
        return Path(name);
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Parses a copy that lives as long as the test's objects.
    KtObject* Parse(const std::string& text)
    {
        // Growing the outer vector moves the inner ones without moving their characters, so
        // pointers into text parsed earlier stay valid. The terminator is added before parsing
        // because it may reallocate the buffer.
        buffers_.emplace_back(text.begin(), text.end());
        buffers_.back().push_back('\0');
        return ParseKtStrText(buffers_.back().data());
    }
    std::unique_ptr<StubClasses> classes_;
    std::string dir_;
    std::vector<std::vector<char>> buffers_;
};

// Chooses values that are easy to damage on the way: a label with percent signs that must not act
// as a format, a negative number, and a mask that is written in hexadecimal.
KtObject* SmallTree()
{
    KtObject* sample = nullptr;
    KtObject* root = BuildObjectTreeTags(0, TB_Child, "Group",
                                         TB_Text, "Hello", TB_Text, "100%s%n kept",
                                         TB_Child, "Sample", TB_Store, &sample, TB_End,
                                         TB_End, TB_Done);
    // TB_Store fills in sample while the tree is being built, so it can be used only from here on.
    DoMethod(sample, kSetSampleText, "words");
    DoMethod(sample, kSetSampleNumber, -5);
    DoMethod(sample, kSetSampleMask, 0xbeef);
    return root;
}

// Each nesting level adds one tab, and a row is its name, a comma, three tabs, the value and a
// comma. The number stands in decimal and the mask as bare hexadecimal digits without 0x.
const char kSmallTreeText[] =
    "Group\n"
    "{\n"
    "\tText\n"
    "\t{\n"
    "\t\tKt_SetLabel,\t\t\tHello,\n"
    "\t}\n"
    "\tText\n"
    "\t{\n"
    "\t\tKt_SetLabel,\t\t\t100%s%n kept,\n"
    "\t}\n"
    "\tSample\n"
    "\t{\n"
    "\t\tKt_SetSampleText,\t\t\twords,\n"
    "\t\tKt_SetSampleNumber,\t\t\t-5,\n"
    "\t\tKt_SetSampleMask,\t\t\tbeef,\n"
    "\t}\n"
    "}\n";

}  // namespace

TEST_F(ObjectTextTest, SaveLoadSaveIsByteIdentical)
{
    KtObject* tree = SmallTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(SaveObjectText(tree, Path("first.KtStr").c_str()), 1u);
    EXPECT_EQ(ReadFile(Path("first.KtStr")), kSmallTreeText);

    KtObject* loaded = LoadObjectText(Path("first.KtStr").c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(ClassOf(loaded), "Group");
    std::vector<KtObject*> members = Members(loaded);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(LabelOf(members[0]), "Hello");
    EXPECT_EQ(LabelOf(members[1]), "100%s%n kept");
    // The answer comes back as an unsigned word, so the cast is needed to see -5 again.
    EXPECT_EQ(int32_t(DoMethod(members[2], kGetSampleNumber)), -5);
    EXPECT_EQ(DoMethod(members[2], kGetSampleMask), 0xbeefu);

    ASSERT_EQ(SaveObjectText(loaded, Path("second.KtStr").c_str()), 1u);
    EXPECT_EQ(ReadFile(Path("second.KtStr")), ReadFile(Path("first.KtStr")));
    DisposeObject(tree);
    DisposeObject(loaded);
}

// A fresh Sample has no text, and its row is left out altogether. Zero numbers are values like
// others and keep their rows.
TEST_F(ObjectTextTest, NullTextRowIsNotWritten)
{
    KtObject* sample = NewObject("Sample", TAG_DONE);
    ASSERT_NE(sample, nullptr);
    ASSERT_EQ(SaveObjectText(sample, Path("s.KtStr").c_str()), 1u);
    EXPECT_EQ(ReadFile(Path("s.KtStr")), "Sample\n{\n\tKt_SetSampleNumber,\t\t\t0,\n\tKt_SetSampleMask,\t\t\t0,\n}\n");
    DisposeObject(sample);
}

TEST_F(ObjectTextTest, FailedSaveKeepsTheOldFile)
{
    KtObject* sample = NewObject("Sample", TAG_DONE);
    EXPECT_EQ(SaveObjectText(sample, Path("missing/dir/s.KtStr").c_str()), 0u);
    WriteFile("keep.KtStr", "old");
    // A directory in the way of the rename: the save fails, the temporary
    // file is removed and nothing else changes.
    ASSERT_EQ(mkdir(Path("taken").c_str(), 0700), 0);
    WriteFile("taken/inside", "x");
    EXPECT_EQ(SaveObjectText(sample, Path("taken").c_str()), 0u);
    EXPECT_EQ(SaveObjectText(nullptr, Path("keep.KtStr").c_str()), 0u);
    EXPECT_EQ(ReadFile(Path("keep.KtStr")), "old");
    // The two entries are keep.KtStr and the directory taken. A temporary file left behind would
    // make three, and ls -A would show it even under a name starting with a dot.
    EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "' | wc -l) -eq 2").c_str()), 0);
    DisposeObject(sample);
}

// Comments nest: in the first case the depth goes to 2 at the inner opening, back to 1 after b and
// to 0 after c, which leaves " D". Quotes give no protection from //, a backslash followed by n
// becomes a real line break, and a tab disappears together with a blank before it.
TEST_F(ObjectTextTest, CommentStripping)
{
    struct Case {
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"/* a /* b */ c */ D", " D"},
        {"a // comment\nb", "a \nb"},
        {"line\\nbreak", "line\nbreak"},
        {"x\r\ny", "x\ny"},
        {"\tKt_SetLabel,\t\t\tv,", "Kt_SetLabel,v,"},
        {"a \tb", "ab"},
        {"\"in // quotes\"", "\"in "},
        {"/* never closed", ""},
        {"end /", "end /"},
    };
    for (const Case& c : cases) {
        // Stripping works in place, so each case gets a writable copy, with the terminator
        // included by the + 1.
        std::vector<char> buffer(c.input, c.input + std::strlen(c.input) + 1);
        char* end = StripKtStrComments(buffer.data());
        EXPECT_EQ(std::string(buffer.data()), c.output) << c.input;
        // The returned pointer marks the new end of the text, which is never longer than the
        // input.
        EXPECT_EQ(size_t(end - buffer.data()), std::strlen(c.output)) << c.input;
    }
}

TEST_F(ObjectTextTest, RowsAndTokens)
{
    KtObject* root = Parse(
        "Group\n{\n"
        "\tKt_Text,\t\t\t\"quoted, with comma\",\n"
        "\tKt_FText,\t\t\t\"quoted, with comma\",\n"
        "\tText\n\t{\n\t\tXy_SetLabel,\t\t\tother prefix,\n\t}\n"
        "\tSample\n\t{\n"
        "\t\tKt_SetSampleNumber,\t\t\t010,\n"
        "\t\tKt_SetSampleMask,\t\t\tff,\n"
        "\t\tKt_SampleAction,\t\t\t9,\n"      // a method row: not callable from a file
        "\t\tKt_GetSampleNumber,\t\t\t77,\n"  // a get row: not callable either
        "\t\tKt_NoSuchRow,\t\t\t3,\n"
        "\t\tKt_SetSamplePair,\t\t\t5,pair,\n"
        "}\n"
        "}\n}\n}\n");
    ASSERT_NE(root, nullptr);
    std::vector<KtObject*> members = Members(root);
    // Kt_Text and Kt_FText each add a member of their own, which with the Text and Sample blocks
    // makes four.
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(LabelOf(members[0]), "quoted, with comma");
    // The tokens split at commas outside quotes only, so the unchanged
    // argument of Kt_FText keeps its quotes and its comma.
    EXPECT_EQ(LabelOf(members[1]), "\"quoted, with comma\"");
    EXPECT_EQ(LabelOf(members[2]), "other prefix");
    KtObject* sample = members[3];
    // The leading zero makes 010 octal, hence 8, while the mask row reads ff as hexadecimal
    // without any prefix.
    EXPECT_EQ(DoMethod(sample, kGetSampleNumber), 8u);
    EXPECT_EQ(DoMethod(sample, kGetSampleMask), 0xffu);
    std::vector<Call> calls = StateOf(sample).calls;
    // The pair row is the one recorded call. The action row, the get row and the unknown row have
    // left no trace.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].methodID, kSetSamplePair);
    EXPECT_EQ(calls[0].first, 5u);
    EXPECT_STREQ(KtWordPointer<const char>(calls[0].second), "pair");
    DisposeObject(root);
}

// Closing braces beyond the outermost level must not lose the finished object. The loose row with
// 6 comes after it was closed, so the number stays 4.
TEST_F(ObjectTextTest, SurplusClosingBracesLeaveTheResult)
{
    for (int surplus : {3, 20}) {
        std::string text = "Sample\n{\n\tKt_SetSampleNumber,\t\t\t4,\n}\n";
        for (int i = 0; i < surplus; i++)
            text += "}\n";
        // A second object at the top level is unreachable and disposed.
        text += "Kt_SetSampleNumber,\t\t\t6,\nSample\n{\n}\nKt_Text,\tloose,\n";
        KtObject* result = Parse(text);
        ASSERT_NE(result, nullptr) << surplus;
        EXPECT_EQ(DoMethod(result, kGetSampleNumber), 4u) << surplus;
        DisposeObject(result);
    }
}

// The braces of an unknown class are still matched, including those of the Text inside it.
// Otherwise its end would be taken for the end of the Group, and the row that follows would not
// become a member.
TEST_F(ObjectTextTest, UnknownClassIsBalancedAndItsContentsDropped)
{
    KtObject* root = Parse("Group\n{\nNoSuchClass\n{\nKt_Text,\tlost,\nText\n{\n}\n}\nKt_Text,\tkept,\n}\n");
    ASSERT_NE(root, nullptr);
    std::vector<KtObject*> members = Members(root);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(LabelOf(members[0]), "kept");
    DisposeObject(root);
}

TEST_F(ObjectTextTest, BadFilesGiveTheFailureAnswer)
{
    struct Case {
        const char* name;
        std::string contents;
        bool expectObject;
    };
    // The garbage case gives its length explicitly because of the zero byte inside it. Built from
    // the pointer alone, the string would stop after three characters.
    const std::vector<Case> cases = {
        {"empty", "", false},
        {"only a comment", "// nothing\n/* at all */", false},
        {"unknown class", "Nobody\n{\n}\n", false},
        {"binary garbage", std::string("\x01\xff{\0}\"\x7f,\n,,{", 13), false},
        {"unclosed quote", "\"Group\n{\n", false},
        {"truncated in a row", "Sample\n{\nKt_SetSampleNumber,", true},
        {"truncated in a pair", "Sample\n{\nKt_SetSamplePair, 1", true},
        {"brace without a name", "{\n}\n{\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KtObject* result = LoadObjectText(WriteFile("bad.KtStr", c.contents).c_str());
        EXPECT_EQ(result != nullptr, c.expectObject);
        if (result) {
            EXPECT_EQ(ClassOf(result), "Sample");
            // The object existed before the text broke off, so it is returned, but a row cut short
            // must not be called with the arguments read so far.
            EXPECT_EQ(DoMethod(result, kGetSampleNumber), 0u);
            EXPECT_TRUE(StateOf(result).calls.empty());
        }
        // Also reached with null in the failing cases, which DisposeObject accepts.
        DisposeObject(result);
    }
    EXPECT_EQ(LoadObjectText(Path("does-not-exist.KtStr").c_str()), nullptr);
    EXPECT_EQ(LoadObjectText(dir_.c_str()), nullptr);
}

TEST_F(ObjectTextTest, ObjectsNobodyHoldsAreDisposed)
{
    auto liveStubs = [] {
        Registry& r = Objects();
        // The size is read under the registry's lock and returned by value, so the caller needs no
        // lock.
        std::lock_guard<std::mutex> guard(r.lock);
        return r.states.size();
    };
    size_t before = liveStubs();
    // Found by fuzzing: second top-level objects, including ones of classes
    // that are not stand-ins, were left behind unreachable.
    KtObject* result = Parse("Sample\n{\n}\nSample\n{\nSample\n{\n}\n}\nRoot\n{\n}\nKt_Text,\tloose,\n");
    ASSERT_NE(result, nullptr);
    // Three Sample objects appear in the text, but the first is the one returned. The second and
    // the one nested in it must be gone already.
    EXPECT_EQ(liveStubs(), before + 1);
    DisposeObject(result);
    EXPECT_EQ(liveStubs(), before);
}

// A match writes the pointer followed by a byte of 1 over the start of the token. With 8-byte
// pointers that takes 9 bytes: the 16-character token at offset 6 has room, while the bare name at
// 23 has 6 bytes with its terminator and stays as it is.
TEST_F(ObjectTextTest, TokensEndingWithANameGetTheRecord)
{
    const char tokens[] = "short\0aaaaaaaaaaaPanel\0Panel\0nothing here\0bbbbbbbbbbbbbPanel";
    std::vector<char> text(tokens, tokens + sizeof(tokens));
    int record = 0;
    const void* address = &record;
    PatchTokensNamed(text.data(), text.size(), "Panel", address);
    auto recordAt = [&](size_t at) {
        const void* stored;
        // Copied bytewise because offsets such as 6 and 42 are not aligned for reading a pointer
        // directly.
        std::memcpy(&stored, text.data() + at, sizeof(stored));
        return stored;
    };
    EXPECT_EQ(recordAt(6), address);
    EXPECT_EQ(text[6 + sizeof(address)], 1);
    // Too short to hold the record: left as it is.
    EXPECT_EQ(std::string(text.data() + 23), "Panel");
    EXPECT_EQ(std::string(text.data() + 29), "nothing here");
    EXPECT_EQ(recordAt(42), address);
}
