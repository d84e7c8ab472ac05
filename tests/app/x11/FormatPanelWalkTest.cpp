// The format panel in the running editor: its load page chooses the format
// Load reads with and opens the file requester; its save page shows the
// chosen format's options, which decide how later files are coded; Save As
// brings the panel forward on its save page, and works without the panel.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/panels/KTIOPlugin.h"
#include "app/panels/MainMenuPlugin.h"
#include "app/panels/PluginContainer.h"
#include "app/panels/PluginContainerWindow.h"
#include "formats/JPEGKTIO.h"
#include "formats/FormatLibrary.h"
#include "formats/KTIOFormat.h"
#include "formats/SaveImage.h"
#include "formats/TGAKTIO.h"
#include "kt/widgets/FileRequester.h"
#include "kt/widgets/ListTree.h"
#include "kt/widgets/Pages.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/ObjectTree.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

std::atomic<KtObject*> shownRequester{nullptr};

void RequesterShown(KtObject* requester)
{
    shownRequester.store(requester);
}

KtObject* FirstMember(KtObject* group)
{
    return KtWordObject(DoMethod(group, Kt_GetFirstGroupObject));
}

KtObject* NthMember(KtObject* group, int n)
{
    KtObject* member = FirstMember(group);
    for (; member && n > 0; --n)
        member = KtWordObject(DoMethod(group, Kt_GetNextGroupObject, member));
    return member;
}

// Where a panel sits in the panel windows: its window, its container and
// the index of the container's tab that holds it.
struct PanelPlace {
    KtObject* window = nullptr;
    KtObject* container = nullptr;
    uint32_t tab = 0;
    PluginTabParts parts{};
};

bool FindPanel(KtObject* panel, PanelPlace* place)
{
    for (KtObject* window : PanelWindows())
        for (KtObject* container : PluginContainersIn(GetPanelWindowColumn(window)))
            for (uint32_t i = 0; GetPluginTab(container, i, &place->parts); ++i)
                if (Holds(place->parts.page, panel)) {
                    place->window = window;
                    place->container = container;
                    place->tab = i;
                    return true;
                }
    return false;
}

bool InFront(const PanelPlace& place)
{
    return uint32_t(DoMethod(GetPluginPages(place.container), Kt_GetPage)) == place.tab;
}

// Presses the menu's title, drags onto the entry and lets go there.
bool ChooseMenuEntry(Pointer& pointer, HostWindow* main, KtObject* menu, uint32_t command)
{
    KtObject* item = FindMainMenuItem(command);
    if (!item)
        return false;
    auto shownIn = [](KtObject* obj) -> HostWindow* {
        RenderInfo* ri = ObtainRenderInfo(obj);
        if (!ri)
            return nullptr;
        ObtainSemaphore(&ri->renderSemaphore);
        HostWindow* host = ri->window;
        ReleaseSemaphore(&ri->renderSemaphore);
        return host;
    };
    const LayoutBox* title = BoxOf(menu);
    pointer.MoveTo(main, title->left + title->width / 2, title->top + title->height / 2, 60);
    pointer.Button(true);
    const bool shown = WaitFor([&] {
        HostWindow* in = shownIn(item);
        return in && in != main && BoxOf(item)->width > 0;
    }, 3000);
    if (shown) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const LayoutBox* box = BoxOf(item);
        for (int step = 1; step <= 3; step++)
            pointer.MoveTo(shownIn(item), box->left + box->width / 2 - (3 - step) * 3, box->top + box->height / 2,
                           60);
    }
    pointer.Button(false);
    return shown;
}

// A press near the left edge of an object: the panel window is as wide as
// the panel its container shows first, so a wider panel is seen (and
// pressed) only on its left part.
void PressLeftPart(Pointer& pointer, HostWindow* window, KtObject* obj)
{
    const LayoutBox* box = BoxOf(obj);
    pointer.MoveTo(window, box->left + std::min(10, box->width / 2), box->top + box->height / 2, 60);
    pointer.Button(true);
    pointer.Button(false);
}

// The image type byte of a TGA file's header, or -1.
int TargaImageType(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    return bytes.size() > kTargaHeaderSize ? bytes[2] : -1;
}

class FormatPanelWalk : public EditorWalk {
protected:
    void SetUp() override
    {
        EditorWalk::SetUp();
        shownRequester.store(nullptr);
        SetFileRequesterOpenedHook(RequesterShown);
        SetJPEGProgressive(1);
        TargaRLESwitch.store(0);
    }
    void TearDown() override
    {
        SetFileRequesterOpenedHook(nullptr);
        EditorWalk::TearDown();
        SetJPEGProgressive(1);
        TargaRLESwitch.store(0);
    }
};

// At start neither list has a choice and both options groups say there are
// none. PCX chosen and Load pressed: the file requester asks, and a PPM
// picked there opens (every format has its say). On the save page JPEG
// shows its quality and progressive panel, whose box decides the coding;
// TARGA shows its run-length box, which decides whether TGA files are
// compressed.
TEST_F(FormatPanelWalk, LoadAsksForTheFileAndTheSavePageShowsTheFormatsOptions)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string ppm = scratch.file("picture.ppm");
    ASSERT_TRUE(WriteNetpbm(ppm, MakeSmoothPicture(64, 48)));
    const std::string compressed = scratch.file("compressed.tga"), plain = scratch.file("plain.tga");

    bool startNone = false, startNoChoice = false, requesterAsked = false, jpegShown = false, targaShown = false;
    bool jpegBack = false;
    std::string loadName;
    int32_t openedWidth = 0, progressiveAfter = -1, rleOn = -1, rleOff = -1;
    KTIOStatus compressedSaved = KTIO_FAILED, plainSaved = KTIO_FAILED;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        KtObject* panel = base->formatPanel;
        KTIOPluginParts p{};
        PanelPlace place;
        if (!GetKTIOPluginParts(panel, &p) || !FindPanel(panel, &place))
            return Fail("the format panel is not in the panel windows");
        HostWindow* window = OpenWindowOf(place.window);
        if (!window)
            return Fail("the panel window did not open");
        startNone = FirstMember(p.loadOptions) == p.loadNone && FirstMember(p.saveOptions) == p.saveNone;
        startNoChoice = !DoMethod(p.loadList, Kt_GetActiveItem) && !DoMethod(p.saveList, Kt_GetActiveItem);
        pointer.ClickOn(window, place.parts.label);
        if (!WaitFor([&] { return InFront(place) && BoxOf(p.loadButton)->width > 0; }))
            return Fail("the format panel's tab did not bring it forward");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        PressLeftPart(pointer, window, FindKTIOPluginItem(p.loadList, "PCX"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::snprintf(base->loadDrawer, sizeof base->loadDrawer, "%s", scratch.path().c_str());
        std::snprintf(base->loadFile, sizeof base->loadFile, "%s", "picture.ppm");
        pointer.ClickOn(window, p.loadButton);
        requesterAsked = WaitFor([] { return shownRequester.load() != nullptr; }, 8000);
        if (!requesterAsked)
            return Fail("Load brought up no file requester");
        // The panel's thread chose the format before it opened the
        // requester that the walk has seen.
        loadName = base->loadFormatName;
        KtObject* requester = shownRequester.load();
        HostWindow* requesterWindow = OpenWindowOf(requester);
        if (!requesterWindow)
            return Fail("the file requester did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        pointer.ClickOn(requesterWindow, FileRequesterButton(requester, true));
        WaitFor([] { return ActiveDocument() && ActiveDocument()->width == 64; }, 8000);
        ImageInstance* document = ActiveDocument();
        openedWidth = document ? document->width : 0;
        if (!document)
            return Fail("the picture did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));

        // The save page's tab is the second of the panel's tab row (after
        // its leading space).
        PressLeftPart(pointer, window, NthMember(KtWordObject(DoMethod(p.pages, Kt_GetTabRow)), 2));
        if (!WaitFor([&] { return DoMethod(p.pages, Kt_GetPage) == 1 && BoxOf(p.saveButton)->width > 0; }))
            return Fail("the save page did not show");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        PressLeftPart(pointer, window, FindKTIOPluginItem(p.saveList, "JPEG"));
        jpegShown = WaitFor([&] {
            return FirstMember(p.saveOptions) != p.saveNone && FindInTree(p.saveOptions, "Slider") &&
                   FindInTree(p.saveOptions, "CheckBox");
        });
        if (!jpegShown)
            return Fail("JPEG showed no options");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        PressLeftPart(pointer, window, FindInTree(p.saveOptions, "CheckBox"));
        WaitFor([] { return GetJPEGProgressive() == 0; });
        progressiveAfter = int32_t(GetJPEGProgressive());

        PressLeftPart(pointer, window, FindKTIOPluginItem(p.saveList, "TARGA"));
        targaShown = WaitFor([&] {
            return FirstMember(p.saveOptions) != p.saveNone && !FindInTree(p.saveOptions, "Slider") && FindInTree(p.saveOptions, "CheckBox");
        });
        if (!targaShown)
            return Fail("TARGA showed no run-length box");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto saveTarga = [&](const std::string& path) {
            KtObject* targa = NewObject("TARGAKTIO", TAG_DONE);
            const KTIOStatus saved = SaveImageStatus(document, path.c_str(), nullptr, targa, KTIO_CALLER_COPY);
            DisposeObject(targa);
            return saved;
        };
        PressLeftPart(pointer, window, FindInTree(p.saveOptions, "CheckBox"));
        WaitFor([] { return TargaRLESwitch.load() == 1; });
        rleOn = TargaRLESwitch.load();
        compressedSaved = saveTarga(compressed);
        PressLeftPart(pointer, window, FindInTree(p.saveOptions, "CheckBox"));
        WaitFor([] { return TargaRLESwitch.load() == 0; });
        rleOff = TargaRLESwitch.load();
        plainSaved = saveTarga(plain);

        PressLeftPart(pointer, window, FindKTIOPluginItem(p.saveList, "JPEG"));
        jpegBack = WaitFor([&] { return FindInTree(p.saveOptions, "Slider") != nullptr; });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(startNone) << "an options group did not start with its \"None\" text";
    EXPECT_TRUE(startNoChoice) << "a list started with a choice";
    EXPECT_EQ(loadName, "PCX");
    EXPECT_EQ(openedWidth, 64) << "the PPM picked after choosing PCX did not open";
    EXPECT_EQ(progressiveAfter, 0) << "the panel's progressive box did not turn progressive coding off";
    EXPECT_EQ(rleOn, 1);
    EXPECT_EQ(rleOff, 0);
    EXPECT_EQ(compressedSaved, KTIO_OK);
    EXPECT_EQ(plainSaved, KTIO_OK);
    EXPECT_EQ(TargaImageType(compressed), kTargaTypeRLE);
    EXPECT_EQ(TargaImageType(plain), kTargaTypeRaw);
    // Another reader takes the uncompressed file as it stands.
    EXPECT_EQ(RunCommand("tgatoppm " + plain + " > " + scratch.file("plain.ppm") + " 2>/dev/null"), 0);
    NetpbmPicture read;
    EXPECT_TRUE(ReadNetpbm(scratch.file("plain.ppm"), read));
    EXPECT_EQ(read.width, 64);
    EXPECT_TRUE(jpegBack) << "choosing JPEG again did not bring its panel back";
}

// Save As from the File menu: with the format panel in the layout the
// panel comes forward on its save page before the save requester asks;
// with a layout without it the requester asks all the same.
class FormatPanelSaveAsWalk : public FormatPanelWalk, public testing::WithParamInterface<bool> {};

constexpr const char* kLayoutWithoutFormats =
    "VGroup\n{\n\tPluginContainerWindow\n\t{\n\t\tPluginContainer\n\t\t{\n"
    "\t\t\tModeOptionsPlugin\n\t\t\t{\n\t\t\t}\n\t\t\tColourChooserPlugin\n\t\t\t{\n\t\t\t}\n\t\t}\n\t}\n}\n";

TEST_P(FormatPanelSaveAsWalk, SaveAsShowsTheSavePageFirst)
{
    const bool withPanel = GetParam();
    if (!withPanel) {
        std::ofstream layout(Directory() / "Data" / "Prefs" / "PluginContainerSnapShot.KtStr", std::ios::trunc);
        layout << kLayoutWithoutFormats;
    }
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string ppm = scratch.file("picture.ppm");
    ASSERT_TRUE(WriteNetpbm(ppm, MakeSmoothPicture(40, 30)));

    bool panelKnown = false, behindAtFirst = false, frontWhenAsked = false, savePageWhenAsked = false;
    bool asked = false;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        KtObject* panel = base->formatPanel;
        panelKnown = panel != nullptr;
        KTIOPluginParts p{};
        PanelPlace place;
        if (panel && (!GetKTIOPluginParts(panel, &p) || !FindPanel(panel, &place)))
            return Fail("the format panel is not in the panel windows");
        if (panel)
            behindAtFirst = !InFront(place) && DoMethod(p.pages, Kt_GetPage) == 0;
        if (!OpenInView(ppm).window)
            return Fail("the picture did not open in a view");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!ChooseMenuEntry(pointer, main, MainFileMenu(), MenuSaveAs))
            return Fail("the File menu did not drop");
        asked = WaitFor([] { return shownRequester.load() != nullptr; }, 8000);
        if (!asked)
            return Fail("Save As brought up no requester");
        if (panel) {
            // The panel's own thread shows the page as the requester opens.
            WaitFor([&] { return InFront(place) && DoMethod(p.pages, Kt_GetPage) == 1; }, 2000);
            frontWhenAsked = InFront(place);
            savePageWhenAsked = DoMethod(p.pages, Kt_GetPage) == 1;
        }
        KtObject* requester = shownRequester.load();
        HostWindow* requesterWindow = OpenWindowOf(requester);
        if (!requesterWindow)
            return Fail("the save requester did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pointer.ClickOn(requesterWindow, FileRequesterButton(requester, false));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(asked);
    EXPECT_EQ(panelKnown, withPanel);
    if (withPanel) {
        EXPECT_TRUE(behindAtFirst) << "the format panel was already in front on its save page";
        EXPECT_TRUE(frontWhenAsked) << "the format panel was not brought forward";
        EXPECT_TRUE(savePageWhenAsked) << "the format panel did not show its save page";
    }
    // Nothing was saved: the requester was cancelled.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"picture.ppm"});
}

INSTANTIATE_TEST_SUITE_P(Layouts, FormatPanelSaveAsWalk, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithTheFormatPanel") : std::string("WithoutIt");
                         });

}  // namespace


