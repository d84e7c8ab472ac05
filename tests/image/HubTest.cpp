/*
 * Drives the hub object and the document list by method calls, then checks what they leave in the
 * library record and which notifications they send. The fixture opens the library, takes the hub
 * from the record, and hooks attributes with Watch so that Record appends firings to one vector in
 * the order they come. ListedDocument gives a document buffers, a list entry and a paint layer but
 * no image thread, so a colour sent through the hub is waited for by polling under the document's
 * lock. Documents in the fixture's vector are disposed before the library closes, so a test that
 * disposes one itself takes it out first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LibraryFixture.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "kt/widgets/Group.h"
#include "image/PixelRoutines.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/Notify.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/TestTask.h"

namespace {

// One firing of a hook, with the first word that came with it. The object is not kept, so firings
// from two watched objects could not be told apart.
struct Fired {
    uint32_t attribute;
    KtWord value;
};

// userData is the address of the vector to fill, so that vector has to outlive the hooks that
// carry it. Only value[0] is kept, so a watched attribute must come with at least one word.
void Record(KtWord userData, KtObject*, uint32_t attribute, const KtWord* value)
{
    KtWordPointer<std::vector<Fired>>(userData)->push_back(Fired{attribute, value[0]});
}

class HubTest : public LibraryTest {
  protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        base = OpenImageLibrary();
        // Leaves SetUp when the library did not open, so the hub is not read through a null base.
        ASSERT_TRUE(base);
        hub = base->globalImage;
    }
    void TearDown() override
    {
        // Documents go while the library record still exists, because disposing a listed one
        // changes the record's list and its active image.
        for (ImageInstance* document : documents)
            DisposeObject(ImageObject(document));
        CloseImageLibrary();
        LibraryTest::TearDown();
    }

    // With Kt_EveryTime a hook fires for different values and more than once, which
    // ActiveImageNotificationsInOrder needs: it gets a round of zeros and then a round of
    // pointers.
    void Watch(KtObject* obj, std::initializer_list<uint32_t> attributes)
    {
        for (uint32_t attribute : attributes)
            AddNotifyHook(obj, attribute, Kt_EveryTime, Record, KtWord(&fired));
    }

    // A listed document without an image thread, with one paint layer.
    ImageInstance* ListedDocument()
    {
        ImageInstance* document = NewImage(ImageKindDocument);
        if (!document || !InitImageBuffers(document, 6, 4, 24, ImageBuffersNoThread))
            return nullptr;
        // From here on TearDown disposes it. A null return therefore means that nothing was
        // listed, and callers assert on it before they go on.
        documents.push_back(document);
        DoMethod(ImageObject(document), Kt_AddImage, document);
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, 6, 4, 8);
        return document;
    }

    ImageLibBase* base = nullptr;
    KtObject* hub = nullptr;
    // What TearDown disposes. A document that a test disposes itself must leave this vector, or it
    // would be disposed twice.
    std::vector<ImageInstance*> documents;
    // Hooks hold the address of this member, not of its elements, so it may grow while they are in
    // place.
    std::vector<Fired> fired;
};

TEST_F(HubTest, GlobalColourFiresOnlyOnChange)
{
    Watch(hub, {Kt_SetGlobalColourRGB});
    DoMethod(hub, Kt_SetGlobalColourRGB, 0x00FFB164u);   // the colour it has
    EXPECT_TRUE(fired.empty());
    DoMethod(hub, Kt_SetGlobalColourRGB, 0x12345678u);    // bits above blue are not blue
    ASSERT_EQ(fired.size(), 1u);
    // Red is the low byte, then green, then blue: 0x12345678 is kept as 0x345678, which is red
    // 0x78, green 0x56 and blue 0x34. The top byte 0x12 is dropped from the word the hook gets as
    // well as from the stored colour.
    EXPECT_EQ(fired[0].value, 0x00345678u);
    EXPECT_EQ(base->globalColour[2], 0x34);
    EXPECT_EQ(DoMethod(hub, Kt_GetGlobalColourRGB), 0x00345678u);
    // The same colour as the one now stored, so the count stays at 1.
    DoMethod(hub, Kt_SetGlobalColourRGB, 0x00345678u);
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(HubTest, ComponentSettersReachTheActivePaintTarget)
{
    ImageInstance* document = ListedDocument();
    ASSERT_TRUE(document);
    ASSERT_EQ(base->activeImage, document);   // its first layer made it active
    ImageInstance* layer = document->paintTarget;
    ASSERT_TRUE(layer);
    Watch(hub, {Kt_SetGlobalGreen});
    DoMethod(hub, Kt_SetGlobalGreen, 9);
    EXPECT_EQ(base->globalColour[1], 9);
    // The component goes on to the target from the hub's own thread, which
    // sets it under the document's lock.
    auto colour = [&](int component) {
        // A failed lock gives -1, which cannot be mistaken for the 9 or the 100 looked for, so the
        // loop below simply tries again.
        if (!LockImage(document, ImageLockRead))
            return -1;
        const int value = layer->colour[component];
        UnlockImage(document, ImageLockRead);
        return value;
    };
    // The 20 seconds are only a limit: the loop ends as soon as the value arrives, and a colour
    // that never does fails the check below instead of hanging the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (colour(1) != 9 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(colour(1), 9);
    // 100 is 0x64, the low byte of the start colour 0x00FFB164, so red is unchanged when only
    // green is set.
    EXPECT_EQ(colour(0), 100);   // the others kept
    ASSERT_EQ(fired.size(), 1u);
    // A component's hook gets the component alone, not the packed colour.
    EXPECT_EQ(fired[0].value, 9u);
    // Sent to the layer itself, the change is there when the call returns, so this one is read
    // without polling.
    DoMethod(ImageObject(layer), Kt_SetLayerBlue, 1);
    EXPECT_EQ(layer->colour[2], 1);
}

// A paint target without a thread of its own (its document has none) gets
// the global colour and each component all the same, black included; the
// colour is written under the document's lock while another task reads it
// under that lock.
TEST_F(HubTest, ColoursReachAPaintTargetWithoutAThreadUnderItsDocumentsLock)
{
    ImageInstance* document = ListedDocument();
    ASSERT_TRUE(document);
    ImageInstance* layer = document->paintTarget;
    ASSERT_TRUE(layer);
    // Packs the components the way the global colour is packed, red lowest. The wider signed type
    // leaves room for -1 as a failed lock, apart from black, which is 0.
    auto colour = [&]() -> int64_t {
        if (!LockImage(document, ImageLockRead))
            return -1;
        const int64_t rgb = layer->colour[0] | layer->colour[1] << 8 | layer->colour[2] << 16;
        UnlockImage(document, ImageLockRead);
        return rgb;
    };
    // Both are shared with the reader task, hence atomic. They are declared before the reader, so
    // they are destroyed after it.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    TestTask reader([&] {
        while (!stop.load())
            if (colour() >= 0)
                reads.fetch_add(1);
    }, "colour reader");
    ASSERT_TRUE(reader.started());
    struct Case {
        const char* what;
        uint32_t method;
        uint32_t value;
        int64_t colour;
    };
    // The order matters, as each result builds on the one before: 0x332211 with red 0x44 becomes
    // 0x332244, and blue 0x55 makes that 0x552244. Black then has to clear all three.
    const Case cases[] = {
        {"whole colour", Kt_SetGlobalColourRGB, 0x332211, 0x332211},
        {"red", Kt_SetGlobalRed, 0x44, 0x332244},
        {"blue", Kt_SetGlobalBlue, 0x55, 0x552244},
        {"black", Kt_SetGlobalColourRGB, 0, 0},
    };
    for (const Case& c : cases) {
        DoMethod(hub, c.method, c.value);
        // Each case has its own time limit and is waited for before the next is sent, since the
        // next expected colour starts from this one.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (colour() != c.colour && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(colour(), c.colour) << c.what;
    }
    // Has to come before the join, because the reader's loop ends only on this flag.
    stop.store(true);
    ASSERT_TRUE(reader.join());
    // Shows that the reader did get the lock at least once, so it was not idle throughout.
    EXPECT_GT(reads.load(), 0);
}

TEST_F(HubTest, ActiveImageNotificationsInOrder)
{
    ImageInstance* document = ListedDocument();
    ASSERT_TRUE(document);
    // Hooked after the first layer made the document active, so that change is not in the count.
    Watch(hub, {Kt_SetActiveImage, Kt_SetCurrentLayer, Kt_PaintTargetChanged});
    DoMethod(hub, Kt_SetActiveImage, 0);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0].attribute, Kt_SetActiveImage);
    EXPECT_EQ(fired[1].attribute, Kt_SetCurrentLayer);
    EXPECT_EQ(fired[2].attribute, Kt_PaintTargetChanged);
    for (const Fired& f : fired)
        EXPECT_EQ(f.value, 0u);
    EXPECT_EQ(base->activeImage, nullptr);
    DoMethod(hub, Kt_SetActiveImage, 0);   // already none: nothing
    EXPECT_EQ(fired.size(), 3u);
    // Sent to the document this time, yet the hooks on the hub fire. The values come in the same
    // order as before: document, current layer, paint target.
    DoMethod(ImageObject(document), Kt_SetActiveImage, document);
    ASSERT_EQ(fired.size(), 6u);
    EXPECT_EQ(fired[3].value, KtWord(document));
    EXPECT_EQ(fired[4].value, KtWord(document->currentLayer));
    EXPECT_EQ(fired[5].value, KtWord(document->paintTarget));
}

TEST_F(HubTest, DocumentListAddAndRemove)
{
    ImageInstance* document = ListedDocument();
    ASSERT_TRUE(document);
    EXPECT_EQ(GetFirstImage(base), document);
    DoMethod(ImageObject(document), Kt_AddImage, document);   // listed once
    EXPECT_EQ(GetNextImage(document), nullptr);
    // Takes the document off the list without disposing it: it is still sent a method below, and
    // TearDown still owns it.
    DoMethod(ImageObject(document), Kt_RemoveImage);
    EXPECT_EQ(GetFirstImage(base), nullptr);
    DoMethod(ImageObject(document), Kt_RemoveImage);   // not listed: nothing
    EXPECT_EQ(GetFirstImage(base), nullptr);
}

// Whoever watches a document hears that it leaves the list when it goes,
// and it has left the list and stopped being active by then.
TEST_F(HubTest, ADisposedDocumentTellsItLeavesTheList)
{
    ImageInstance* document = ListedDocument();
    ASSERT_TRUE(document);
    ASSERT_EQ(base->activeImage, document);
    // The flags start as true and the count as 0, so the values expected below can only come from
    // the hook having run.
    struct Heard {
        KtWord value = 0;
        bool listed = true;
        bool active = true;
        int times = 0;
    } heard;
    AddNotifyHook(
        ImageObject(document), Kt_RemoveImage, Kt_EveryTime,
        [](KtWord userData, KtObject*, uint32_t, const KtWord* value) {
            auto* h = KtWordPointer<Heard>(userData);
            ImageLibBase* b = GetImageLibBase();
            h->value = value[0];
            // This test lists a single document, so any first image found here would be the one
            // that is leaving.
            h->listed = GetFirstImage(b) != nullptr;
            h->active = b->activeImage != nullptr;
            h->times++;
        },
        KtWord(&heard));
    // The address is kept as a plain word, so the comparison after the disposal does not touch the
    // document.
    const KtWord gone = KtWord(document);
    documents.clear();
    DisposeObject(ImageObject(document));
    EXPECT_EQ(heard.times, 1);
    EXPECT_EQ(heard.value, gone);
    EXPECT_FALSE(heard.listed);
    EXPECT_FALSE(heard.active);
    EXPECT_EQ(GetFirstImage(base), nullptr);
}

TEST_F(HubTest, PresetsLoadOnceAndComeFromTheCache)
{
    // Two presets with nothing in them. The hub is given the bare name, without the folder or the
    // ending.
    WriteFile("Data/Media/Presets/Soft.KtStr", "LinkedList\n{\n}\n");
    WriteFile("Data/Media/Presets/Hard.KtStr", "LinkedList\n{\n}\n");
    ImageInstance* document = ListedDocument();
    ASSERT_TRUE(document);

    DoMethod(hub, Kt_SetGlobalImageMediaName, "Soft");
    KtObject* soft = base->currentMedia;
    ASSERT_TRUE(soft);
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(hub, Kt_GetGlobalImageMediaName)), "Soft");
    // The listed document is the active one, so it gets the preset as its brush along with the
    // name.
    EXPECT_EQ(document->brush, soft);
    EXPECT_STREQ(document->brushName, "Soft");
    DoMethod(hub, Kt_SetGlobalImageMediaName, "Soft");
    // Asking for the same name again adds no second entry to the cache.
    EXPECT_EQ(DoMethod(base->presetCache, Kt_CountMembers), 1u);
    DoMethod(hub, Kt_SetGlobalImageMediaName, "Hard");
    EXPECT_NE(base->currentMedia, soft);
    // Back to the first: the cached object, not a second load.
    WriteFile("Data/Media/Presets/Soft.KtStr", "not a preset any more");
    DoMethod(hub, Kt_SetGlobalImageMediaName, "Soft");
    // A fresh load would have had to read the text just written over the file, so the same pointer
    // can only be the cached object.
    EXPECT_EQ(base->currentMedia, soft);
    EXPECT_EQ(DoMethod(base->presetCache, Kt_CountMembers), 2u);

    // A missing file, an empty name, and two names with a path in front of a cached one. Each
    // returns 0 and leaves the current preset and its name alone.
    for (const char* name : {"Missing", "", "../Soft", "Presets/Soft"}) {
        EXPECT_EQ(DoMethod(hub, Kt_SetGlobalImageMediaName, name), 0u);
        EXPECT_EQ(base->currentMedia, soft) << name;
    }
    EXPECT_STREQ(base->currentMediaName, "Soft");
}

TEST_F(HubTest, QuitAsksFirst)
{
    RequesterRecorder requesters(0);
    EXPECT_EQ(DoMethod(hub, Kt_RequestQuit), 0u);
    ASSERT_EQ(requesters.count(), 1u);
    EXPECT_EQ(requesters.shown()[0].title, "Lumivar");
    EXPECT_EQ(requesters.shown()[0].text, CatalogueString(catalogue::kQuitQuestion));
}

TEST_F(HubTest, OpenWithoutAFileGivesNothing)
{
    // A failed open returns 0 and leaves no half-made document on the list.
    EXPECT_EQ(DoMethod(hub, Kt_OpenImageFile, "nowhere.iff"), 0u);
    EXPECT_EQ(GetFirstImage(base), nullptr);
}

// OpenStandIn takes nothing but a path, so it shares these two with the test: opened tells the
// test which document was made, openedWithLayer tells the function whether to add a layer.
ImageInstance* opened = nullptr;
bool openedWithLayer = false;

// Takes the place of the file loader and knows a single path. It does not put the document on the
// list; that is left to Kt_OpenImageFile, which the test checks.
ImageInstance* OpenStandIn(const char* path)
{
    if (!path || std::string(path) != "picture.iff")
        return nullptr;
    opened = NewImage(ImageKindDocument);
    if (!opened || !InitImageBuffers(opened, 5, 3, 24, ImageBuffersNoThread))
        return nullptr;
    if (openedWithLayer)
        DoMethod(ImageObject(opened), Kt_NewLayer, ImageKindPaintLayer, 5, 3, 8);
    return opened;
}

TEST_F(HubTest, OpenedFileIsListedActiveAndHasAPaintLayer)
{
    for (bool withLayer : {false, true}) {
        // The current hooks are copied and only openImage is replaced, so the others stay as they
        // were.
        ImageLibraryHooks hooks = GetImageLibraryHooks();
        hooks.openImage = OpenStandIn;
        SetImageLibraryHooks(hooks);
        openedWithLayer = withLayer;
        auto* document = KtWordPointer<ImageInstance>(DoMethod(hub, Kt_OpenImageFile, "picture.iff"));
        ASSERT_TRUE(document);
        documents.push_back(document);
        EXPECT_EQ(document, opened);
        EXPECT_EQ(base->activeImage, document);
        ASSERT_TRUE(document->currentLayer);
        // A file that brings its own layer gets no second one.
        EXPECT_EQ(GetFirstLayer(document), document->currentLayer);
        EXPECT_EQ(GetNextObject(GetFirstLayer(document)), nullptr);
        // The first pass's document is still listed during the second pass, so the new one is
        // looked for at the end of the list, not at its head.
        ImageInstance* last = GetFirstImage(base);
        while (GetNextImage(last))
            last = GetNextImage(last);
        EXPECT_EQ(last, document);
    }
}

} // namespace
