// The parts of the start that need no display: the directory the program
// runs in, and the registry of the application's classes.
#include <gtest/gtest.h>

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ClassRegistry.h"
#include "app/Startup.h"
#include "image/ImageLibrary.h"
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"

namespace {

namespace fs = std::filesystem;

class ProgramDirectory : public testing::Test {
protected:
    void SetUp() override
    {
        before_ = fs::current_path();
        char pattern[] = "/tmp/lumivar-dir-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = fs::canonical(pattern);
        fs::create_directories(dir_ / "bin");
    }
    void TearDown() override
    {
        fs::current_path(before_);
        fs::remove_all(dir_);
    }
    fs::path before_;
    fs::path dir_;
};

TEST_F(ProgramDirectory, TheDirectoryOfTheProgramsPathBecomesCurrent)
{
    struct Case {
        std::string argv0;
        int changed;
        fs::path expected;   // empty: where the test was
    } cases[] = {
        {(dir_ / "bin" / "prog").string(), 1, dir_ / "bin"},
        {"prog", 0, {}},
        {"/prog", 0, {}},                             // a leading "/" is not taken
        {(dir_ / "missing" / "prog").string(), 0, {}},
        {"bin/prog", 1, dir_ / "bin"},                // relative to where it was started
    };
    for (const Case& c : cases) {
        fs::current_path(dir_);
        EXPECT_EQ(ChangeToProgramDirectory(c.argv0.c_str()), c.changed) << c.argv0;
        EXPECT_EQ(fs::current_path(), c.expected.empty() ? dir_ : c.expected) << c.argv0;
    }
    EXPECT_EQ(ChangeToProgramDirectory(nullptr), 0);
}

TEST_F(ProgramDirectory, APathLongerThanTheBufferIsRefused)
{
    // 300 characters: cut at 256 it would name dir/bin, so it is refused.
    std::string argv0 = (dir_ / "bin").string() + "/";
    argv0.append(300 - argv0.size() - 5, 'x');
    argv0 += "/prog";
    fs::current_path(dir_);
    EXPECT_EQ(ChangeToProgramDirectory(argv0.c_str()), 0);
    EXPECT_EQ(fs::current_path(), dir_);
}

// ---- The class registry

std::vector<std::string> RegisteredInOrder()
{
    std::vector<std::string> names;
    ForEachClass([&](KtClass* cls) { names.emplace_back(cls->name); });
    return names;
}

TEST(ClassRegistry, BuiltClassesRegisterInTheFixedOrderAndAreAllRemoved)
{
    OpenKtLibrary();
    ASSERT_EQ(InitImageEngineClasses(), 1u);
    InitAllImageClasses(GetKtBase());

    // Every name of the sequence that is registered now, in registration
    // order, must keep the sequence's order, except those the image engine
    // registers before the rest (the preferences class, first of the
    // sequence, comes after them).
    const std::vector<std::string> registered = RegisteredInOrder();
    std::vector<std::string> seen;
    for (const char* const* name = ImageClassOrder; *name; name++)
        if (FindClass(*name))
            seen.emplace_back(*name);
    for (const char* name : {"LumivarPrefs", "ImageView", "BlurMode", "UnsharpMaskMode", "DrawTool", "LineTool", "RootTool",
                             "CollapseAction", "PointAction", "RootAction", "ColourAction", "PositionAction",
                             "RootMedia", "AirBrushMedia", "RootKTIO", "BMPKTIO", "JPEGKTIO", "TARGAKTIO"})
        EXPECT_NE(FindClass(name), nullptr) << name;
    std::vector<std::string> sequenceOrder;
    for (const std::string& name : registered)
        if (std::find(seen.begin(), seen.end(), name) != seen.end() && name != "Image" && name != "ImageView" &&
            name != "RootMode" && name != "PaintMode")
            sequenceOrder.push_back(name);
    std::vector<std::string> expected;
    for (const std::string& name : seen)
        if (name != "Image" && name != "ImageView" && name != "RootMode" && name != "PaintMode")
            expected.push_back(name);
    EXPECT_EQ(sequenceOrder, expected);

    FreeAllImageClasses(GetKtBase());
    for (const char* const* name = ImageClassOrder; *name; name++)
        EXPECT_EQ(FindClass(*name), nullptr) << *name;

    // A second run of the editor in the same process finds every class again.
    ASSERT_EQ(InitImageEngineClasses(), 1u);
    EXPECT_EQ(InitAllImageClasses(GetKtBase()), 1u);
    for (const char* name : {"BlurMode", "ColourAction", "BMPKTIO", "JPEGKTIO", "TARGAKTIO"}) {
        EXPECT_NE(FindClass(name), nullptr) << name;
        DisposeObject(NewObject(name, TAG_DONE));
    }
    FreeAllImageClasses(GetKtBase());
    CloseKtLibrary();
}

TEST(ClassRegistry, TheSequenceNamesEightySevenClasses)
{
    std::vector<std::string> names;
    for (const char* const* name = ImageClassOrder; *name; name++)
        names.emplace_back(*name);
    ASSERT_EQ(names.size(), 87u);
    EXPECT_EQ(names[24], "RootMode");
    EXPECT_EQ(names[46], "RootTool");
    EXPECT_EQ(names[55], "RootAction");
    EXPECT_EQ(names[63], "RootPlugin");
    EXPECT_EQ(names.back(), "TARGAKTIO");
}

}  // namespace
