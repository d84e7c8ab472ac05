// The preferences file without a screen: the editor's own record opened in a
// scratch copy of the data directory, the preferences written and read back,
// the rows of a file reaching the settings they name, and bad files giving
// the defaults or the nearest allowed values.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/ClassRegistry.h"
#include "app/LumivarPrefs.h"
#include "formats/RegisterFormats.h"
#include "host/exec.h"
#include "image/ActionProtocol.h"
#include "image/History.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "kt/core/KtBase.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Root.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/StringEdit.h"
#include "tests/support/RequesterRecorder.h"

namespace {

namespace fs = std::filesystem;

// What Save writes for the built-in defaults of a first start.
const char* const kDefaultsText =
    "LumivarPrefs\n"
    "{\n"
    "\tKt_SetSmartRefreshPrefs,\t\t\t0,\n"
    "\tKt_SetIconRedrawPrefs,\t\t\t0,\n"
    "\tKt_SetMagnifyRedrawPrefs,\t\t\t0,\n"
    "\tKt_SetAreYouSurePrefs,\t\t\t0,\n"
    "\tKt_SetCreateBackupsPrefs,\t\t\t0,\n"
    "\tKt_SetToolTipsPrefs,\t\t\t0,\n"
    "\tKt_SetGlobalColourRGB,\t\t\tffb164,\n"
    "\tKt_SetGlobalImageMediaName,\t\t\tAirBrush,\n"
    "\tKt_SetMaxUndoRedoSize,\t\t\t3,\n"
    "\tKt_SetRedrawMode,\t\t\t0,\n"
    "\tKt_SetScreenModeID,\t\t\t0,\n"
    "\tKt_SetTabModePrefs,\t\t\t0,\n"
    "\tKt_SetSavePath,\t\t\t,\n"
    "\tKt_SetLoadPath,\t\t\t,\n"
    "\tKt_SetWindowX,\t\t\t-825307442,\n"
    "\tKt_SetWindowY,\t\t\t-825307442,\n"
    "\tKt_SetWindowW,\t\t\t0,\n"
    "\tKt_SetWindowH,\t\t\t0,\n"
    "}\n";

// Reads in binary, so comparisons are byte for byte. A file that cannot be opened gives an empty
// string and no failure, so a caller that needs the file must check for that itself.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stream does not create directories, so the parents are made first. The unnamed stream closes
// at the end of its statement, so the text is in the file before the caller goes on to open it.
void WriteAll(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

uint32_t RegisterClasses()
{
    return InitAllImageClasses(GetKtBase());
}

// An edit with 20,000 bytes of undo data, in the action family the history
// budgets.
struct UndoDataAction {
    // Has to stay the first member: the functions below cast between KtObject* and
    // UndoDataAction*, which works only while both share one address.
    KtObject header;
    // Only a byte count; no buffer stands behind it. Zero means that the undo data has been freed.
    KtWord undoData;
};
KtClass undoDataActionClass;

// Reports a size of 100 bytes plus the undo data, 20,100 for a new edit. Freeing returns the
// number of bytes given up and sets the count to zero, so a second call returns 0 and the size
// falls to 100. The tests read that zero to see which edits were trimmed.
KtWord DispatchUndoDataAction(KtObject* obj, uint32_t methodID, const KtWord*)
{
    auto* action = reinterpret_cast<UndoDataAction*>(obj);
    switch (methodID) {
    case Kt_GetActionBaseSize:
        return 100;
    case Kt_GetActionSize:
        return 100 + action->undoData;
    case Kt_FreeUndoData: {
        const KtWord freed = action->undoData;
        action->undoData = 0;
        return freed;
    }
    default:
        return 0;
    }
}

KtObject* ConstructUndoDataAction(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (obj)
        reinterpret_cast<UndoDataAction*>(obj)->undoData = 20000;
    return obj;
}

KtWord DestructUndoDataAction(KtObject* obj)
{
    FreeInstance(obj);
    return 1;
}

uint32_t RegisterUndoDataAction()
{
    // A class that is still registered counts as success, so that the same static KtClass is not
    // initialised twice.
    if (undoDataActionClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "PrefsTestEdit";
    spec.idText = "PrefsTestEdit";
    spec.classWord = PointActionClassWord;
    spec.construct = ConstructUndoDataAction;
    spec.destruct = DestructUndoDataAction;
    spec.dispatch = DispatchUndoDataAction;
    spec.instanceSize = sizeof(UndoDataAction);
    spec.classNumber = 0x138a;
    return InitClass(&undoDataActionClass, spec);
}

// The record opened as the editor opens it, in a scratch directory holding
// a copy of the build's Data/ without a preferences file.
class PrefsFile : public testing::Test {
protected:
    // The order matters. The build's Data/ is found relative to the starting directory, so the
    // test must be run from the directory that holds it. The shipped preferences are read before
    // their copy is removed, and the change into the scratch directory makes the relative
    // PrefsPath point there for everything that follows.
    void SetUp() override
    {
        before_ = fs::current_path();
        char pattern[] = "/tmp/lumivar-prefs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::copy(before_ / "Data", dir_ / "Data", fs::copy_options::recursive);
        shipped_ = ReadAll(dir_ / PrefsPath);
        fs::remove(dir_ / PrefsPath);
        fs::current_path(dir_);
        InitExec();
        OpenKtLibrary();
        InstallImageFileHooks();
        // The hooks are fetched, changed in one member and set again, so that the others stay as
        // they were.
        ImageLibraryHooks hooks = GetImageLibraryHooks();
        hooks.registerClasses = RegisterClasses;
        SetImageLibraryHooks(hooks);
    }
    // The record is closed while the Kt library is still open. The old directory is restored
    // before the scratch one is deleted, because the next SetUp asks for the current path, and
    // that fails in a directory that no longer exists.
    void TearDown() override
    {
        Close();
        CloseKtLibrary();
        fs::current_path(before_);
        fs::remove_all(dir_);
    }

    ImageLibBase* Open()
    {
        base_ = OpenImageLibrary();
        return base_;
    }
    // Does nothing when no record is open, so tests may close early and TearDown can still call
    // it. The classes are freed only after the image library has closed.
    void Close()
    {
        if (!base_)
            return;
        CloseImageLibrary();
        FreeAllImageClasses(GetKtBase());
        base_ = nullptr;
    }
    // The record opened afresh with `text` as the preferences file.
    ImageLibBase* ReopenWith(const std::string& text)
    {
        // The text has to be in place before Open, since the settings are taken from the file at
        // that point. On the first call there is nothing to close.
        Close();
        WriteAll(PrefsPath, text);
        return Open();
    }
    PrefsWindowParts Parts()
    {
        // ASSERT macros need a function that returns void, so a failure here is only recorded and
        // the caller gets zeroed parts.
        PrefsWindowParts parts{};
        EXPECT_TRUE(GetPrefsWindowParts(base_->prefs, &parts));
        return parts;
    }
    int32_t FieldNumber() { return int32_t(intptr_t(DoMethod(Parts().undoField, Kt_GetNumber))); }

    fs::path before_;
    fs::path dir_;
    std::string shipped_;
    ImageLibBase* base_ = nullptr;
};

TEST_F(PrefsFile, FirstStartHasTheDefaultsAndSaveWritesEveryRow)
{
    ASSERT_TRUE(Open());
    ASSERT_NE(base_->prefs, nullptr);
    // The object must be of the registered class, not merely some object that the reader produced.
    EXPECT_EQ(base_->prefs->cls, FindClass("LumivarPrefs"));
    EXPECT_EQ(base_->maxUndoRedoSize.load(), 3u);
    EXPECT_EQ(base_->areYouSure.load(), 0u);
    EXPECT_EQ(base_->createBackups.load(), 0u);
    EXPECT_EQ(FieldNumber(), 3);

    ASSERT_EQ(SavePrefsFile(base_->prefs), 1u);
    const std::string first = ReadAll(PrefsPath);
    EXPECT_EQ(first, kDefaultsText);

    // Read back at the next start, written again: the same bytes.
    Close();
    ASSERT_TRUE(Open());
    ASSERT_EQ(SavePrefsFile(base_->prefs), 1u);
    EXPECT_EQ(ReadAll(PrefsPath), first);
}

TEST_F(PrefsFile, ChangedSettingsSurviveTheNextStart)
{
    ASSERT_TRUE(Open());
    KtObject* prefs = base_->prefs;
    DoMethod(prefs, Kt_SetAreYouSurePrefs, 1);
    DoMethod(prefs, Kt_SetCreateBackupsPrefs, 1);
    DoMethod(prefs, Kt_SetToolTipsPrefs, 1);
    DoMethod(prefs, Kt_SetMagnifyRedrawPrefs, 1);
    DoMethod(prefs, Kt_SetMaxUndoRedoSize, 7);
    DoMethod(prefs, Kt_SetSavePath, "/home/someone/Pictures");
    DoMethod(prefs, Kt_SetLoadPath, "/tmp/in");
    // The colour is set on the global image, not on the preferences object, yet it is saved as a
    // row of the same file. This checks that path in both directions.
    DoMethod(base_->globalImage, Kt_SetGlobalColourRGB, 0x102030);
    ASSERT_EQ(SavePrefsFile(prefs), 1u);
    const std::string written = ReadAll(PrefsPath);

    Close();
    // Tool tips are kept in the Kt base, which Close leaves open. Without this reset the 1 set
    // above would still be there, and the check below would pass even if the file were never read.
    GetKtBase()->toolTips.store(0);
    ASSERT_TRUE(Open());
    prefs = base_->prefs;
    EXPECT_EQ(base_->areYouSure.load(), 1u);
    EXPECT_EQ(base_->createBackups.load(), 1u);
    EXPECT_EQ(GetKtBase()->toolTips.load(), 1u);
    EXPECT_EQ(DoMethod(prefs, Kt_GetMagnifyRedrawPrefs), 1u);
    EXPECT_EQ(base_->maxUndoRedoSize.load(), 7u);
    EXPECT_STREQ(base_->saveDrawer, "/home/someone/Pictures");
    EXPECT_STREQ(base_->loadDrawer, "/tmp/in");
    EXPECT_EQ(DoMethod(base_->globalImage, Kt_GetGlobalColourRGB), 0x102030u);
    ASSERT_EQ(SavePrefsFile(prefs), 1u);
    EXPECT_EQ(ReadAll(PrefsPath), written);
}

TEST_F(PrefsFile, TheShippedFileIsWhatTheWriterWrites)
{
    // ReadAll gives an empty string for a missing file, so this stops the test from going on with
    // no shipped text at all.
    ASSERT_FALSE(shipped_.empty());
    ASSERT_TRUE(ReopenWith(shipped_));
    // What a person expects: backups, the questions and the tips on.
    EXPECT_EQ(base_->createBackups.load(), 1u);
    EXPECT_EQ(base_->areYouSure.load(), 1u);
    EXPECT_EQ(GetKtBase()->toolTips.load(), 1u);
    EXPECT_EQ(base_->maxUndoRedoSize.load(), 3u);
    ASSERT_EQ(SavePrefsFile(base_->prefs), 1u);
    EXPECT_EQ(ReadAll(PrefsPath), shipped_);
}

TEST_F(PrefsFile, UndoSizeFromAFileSetsTheFieldAndTheHistoryBudget)
{
    // 40 x 30 x 24 bits: 3,600 bytes a unit of the undo size. An edit whose
    // undo data is 20,000 bytes fits a budget of 12 (43,200) twice, but not
    // one of 3 (10,800).
    struct Case {
        const char* file;
        uint32_t undoSize;
        // One entry for each edit to add, true where its undo data must survive. With a budget of
        // 10,800 even the newest edit loses its 20,000 bytes, so both entries are false.
        std::vector<bool> kept;   // oldest first
    };
    const Case cases[] = {
        {"LumivarPrefs\n{\n\tKt_SetMaxUndoRedoSize,\t\t\t12,\n}\n", 12, {true, true}},
        {"LumivarPrefs\n{\n\tKt_SetMaxUndoRedoSize,\t\t\t3,\n}\n", 3, {false, false}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ReopenWith(c.file));
        // Registered again on every pass, because the class is freed at the end of the loop body.
        ASSERT_EQ(RegisterUndoDataAction(), 1u);
        EXPECT_EQ(base_->maxUndoRedoSize.load(), c.undoSize);
        EXPECT_EQ(FieldNumber(), int32_t(c.undoSize));

        ImageInstance* document = NewImage(ImageKindDocument);
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(InitImageBuffers(document, 40, 30, 24, 0));
        std::vector<KtObject*> edits;
        for (size_t i = 0; i < c.kept.size(); i++) {
            edits.push_back(NewObject("PrefsTestEdit", TAG_DONE));
            ASSERT_NE(edits.back(), nullptr);
            ASSERT_EQ(AddImageAction(document, edits.back()), 1);
        }
        EXPECT_EQ(document->undoBudget, UndoBudget(c.undoSize, 40, 30, 24));
        // A trimmed edit is still a live object; only its undoData has dropped to 0, so the
        // pointers kept in edits can be read here.
        for (size_t i = 0; i < edits.size(); i++)
            EXPECT_EQ(reinterpret_cast<UndoDataAction*>(edits[i])->undoData != 0, c.kept[i])
                << "undo size " << c.undoSize << ", edit " << i;
        // The document goes before the class of the edits that were added to it. Freed the other
        // way round, the edits would still be in use without their class.
        DisposeObject(ImageObject(document));
        FreeClass(&undoDataActionClass);
    }
}

TEST_F(PrefsFile, BadFilesGiveTheDefaultsOrTheNearestAllowedValue)
{
    struct Case {
        const char* name;
        std::string text;
        uint32_t undoSize;
        uint32_t areYouSure;
        std::string saveDrawer = "";
    };
    // Far longer than the drawer buffer; the case below expects the first 255 characters to be
    // kept.
    const std::string longDrawer(5000, 'd');
    std::string manyRows = "LumivarPrefs\n{\n";
    // The values cycle through 1 to 50. The last row is number 19,999, and 19999 % 50 + 1 = 50,
    // which is the size the case expects.
    for (int row = 0; row < 20000; row++)
        manyRows += "\tKt_SetMaxUndoRedoSize,\t\t\t" + std::to_string(row % 50 + 1) + ",\n";
    manyRows += "}\n";
    // Undo sizes are held between 1 and 9999, so 0 and -5 give 1 and 10^12 gives 9999. Rows
    // completed before a cut still count, while the cut row leaves the default of 3. A row inside
    // a nested object does not reach the preferences: the Button's 7 is ignored and the outer 5
    // holds. The garbled text is built with an explicit length because it contains a zero byte,
    // which would otherwise end it early.
    const Case cases[] = {
        {"undo size 0 is the smallest", "LumivarPrefs\n{\nKt_SetMaxUndoRedoSize,0,\n}\n", 1, 0},
        {"undo size 10^12 is the largest", "LumivarPrefs\n{\nKt_SetMaxUndoRedoSize,1000000000000,\n}\n", 9999, 0},
        {"a negative undo size", "LumivarPrefs\n{\nKt_SetMaxUndoRedoSize,-5,\n}\n", 1, 0},
        {"digits past any number", "LumivarPrefs\n{\nKt_SetMaxUndoRedoSize,99999999999999999999999999,\n}\n",
         9999, 0},
        {"cut after a name", "LumivarPrefs\n{\n\tKt_SetAreYouSurePrefs,\t\t\t1,\n\tKt_SetMaxUndoRedoSize", 3, 1},
        {"cut inside the class name", "LumivarPr", 3, 0},
        {"empty", "", 3, 0},
        {"another class", "LinkedList\n{\n}\n", 3, 0},
        {"garbled bytes", std::string("\x01\xff{\"}}}\n,,,{{\0zz", 14) + "\n}\n{", 3, 0},
        {"an unclosed quote", "LumivarPrefs\n{\nKt_SetLoadPath,\"/tmp,\nKt_SetAreYouSurePrefs,1,\n}\n", 3, 0},
        {"nested objects",
         "LumivarPrefs\n{\nButton\n{\nKt_SetMaxUndoRedoSize,7,\n}\nWindow\n{\n}\nKt_SetMaxUndoRedoSize,5,\n}\n", 5, 0},
        {"a drawer of 5000 characters",
         "LumivarPrefs\n{\nKt_SetAreYouSurePrefs,1,\nKt_SetSavePath," + longDrawer + ",\n}\n", 3, 1,
         std::string(255, 'd')},
        {"twenty thousand rows: the last one holds", manyRows, 50, 0},
        {"a preset name that climbs out",
         "LumivarPrefs\n{\nKt_SetGlobalImageMediaName,../../etc/passwd,\nKt_SetMaxUndoRedoSize,4,\n}\n", 4, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ReopenWith(c.text)) << c.name;
        ASSERT_NE(base_->prefs, nullptr) << c.name;
        // Holds for every case, even a file that describes a LinkedList: the record still ends up
        // with a preferences object of its own class.
        EXPECT_EQ(base_->prefs->cls, FindClass("LumivarPrefs")) << c.name;
        EXPECT_EQ(base_->maxUndoRedoSize.load(), c.undoSize) << c.name;
        EXPECT_EQ(FieldNumber(), int32_t(c.undoSize)) << c.name;
        EXPECT_EQ(base_->areYouSure.load(), c.areYouSure) << c.name;
        EXPECT_EQ(std::string(base_->saveDrawer), c.saveDrawer) << c.name;
        EXPECT_STREQ(base_->currentMediaName, "AirBrush") << c.name;
    }
}

TEST_F(PrefsFile, DrawersTheFileCannotHoldAreRefusedAndLeftOut)
{
    ASSERT_TRUE(Open());
    KtObject* prefs = base_->prefs;
    // Sets a known drawer first, so that a refused one can be told from one that was accepted or
    // that cleared the setting.
    ASSERT_NE(DoMethod(prefs, Kt_SetSavePath, "/tmp/plain"), 0u);
    for (const char* drawer : {"/tmp/a,b", "/tmp/a\nb", "/tmp/\"quoted\"", "/tmp/a\tb", "/tmp//x", "/tmp/a/*b",
                               "}tmp", "/tmp/\\n"}) {
        EXPECT_EQ(DoMethod(prefs, Kt_SetSavePath, drawer), 0u) << drawer;
        EXPECT_STREQ(base_->saveDrawer, "/tmp/plain") << "refused: " << drawer;
    }
    EXPECT_EQ(DoMethod(prefs, Kt_SetGlobalImageMediaName, "a/b"), 0u);
    EXPECT_STREQ(base_->currentMediaName, "AirBrush");

    // One that the file requester chose is left out of the file, and the
    // rows after it still read back.
    std::snprintf(base_->loadDrawer, sizeof base_->loadDrawer, "%s", "/tmp/Photos, 2024");
    DoMethod(prefs, Kt_SetMaxUndoRedoSize, 9);
    ASSERT_EQ(SavePrefsFile(prefs), 1u);
    const std::string written = ReadAll(PrefsPath);
    EXPECT_EQ(written.find("Photos"), std::string::npos);
    Close();
    ASSERT_TRUE(Open());
    EXPECT_STREQ(base_->loadDrawer, "");
    EXPECT_STREQ(base_->saveDrawer, "/tmp/plain");
    EXPECT_EQ(base_->maxUndoRedoSize.load(), 9u);
}

TEST_F(PrefsFile, AFailedSaveKeepsWhatIsThereAndSaysSo)
{
    ASSERT_TRUE(Open());
    // Differs from the default of 3, so there is a real change that the failed save cannot store.
    DoMethod(base_->prefs, Kt_SetMaxUndoRedoSize, 20);
    // Something that no file can be renamed over stands where the file goes.
    WriteAll(fs::path(PrefsPath) / "kept", "what was there");
    // Has to exist before the save, so that the message is recorded and can be compared below.
    RequesterRecorder requesters(1);
    EXPECT_EQ(SavePrefsFile(base_->prefs), 0u);
    ASSERT_EQ(requesters.count(), 1u);
    EXPECT_EQ(requesters.shown()[0].text, "The preferences could not be saved to Data/Prefs/LumivarPrefs.KtStr.");
    EXPECT_EQ(ReadAll(fs::path(PrefsPath) / "kept"), "what was there");
    // Looks for leftovers of the failed attempt: besides the obstacle itself, only the panel
    // snapshot file may be in the directory.
    for (const fs::directory_entry& entry : fs::directory_iterator("Data/Prefs"))
        EXPECT_TRUE(entry.path() == fs::path(PrefsPath) || entry.path().filename() == "PluginContainerSnapShot.KtStr")
            << "left behind: " << entry.path();
    // PrefsPath is a directory with a file in it here, so a plain remove would fail.
    fs::remove_all(PrefsPath);
}

}  // namespace
