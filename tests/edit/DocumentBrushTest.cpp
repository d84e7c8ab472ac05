// A document given another brush: the layers wait for a re-render only
// when the new brush smears otherwise than the old one.
#include <vector>

#include "tests/edit/EditFixture.h"

namespace {

using DocumentBrushTest = EditTest;

TEST_F(DocumentBrushTest, OnlyAChangedSmearModeMarksEveryLayerForARender)
{
    struct Case {
        const char* what;
        int oldSmear, newSmear;
        bool marked;
    };
    const std::vector<Case> cases = {
        {"same smear mode", 0, 0, false},
        {"same, smearing", 1, 1, false},
        {"smearing starts", 0, 1, true},
        {"smearing ends", 1, 0, true},
    };
    for (const Case& c : cases) {
        ImageInstance* document = NewDocument(8, 6);
        ASSERT_NE(document, nullptr);
        ASSERT_NE(NewPaintLayer(document), nullptr);
        ASSERT_NE(NewPaintLayer(document), nullptr);
        // Both brushes have their mode before the counters are read, so the call that swaps the
        // brush is the one thing between the two readings.
        DoMethod(document->brush, Kt_SetMediaSmearMode, c.oldSmear);
        KtObject* next = NewObject("RootMedia", TAG_DONE);
        ASSERT_NE(next, nullptr);
        media.push_back(next);
        DoMethod(next, Kt_SetMediaSmearMode, c.newSmear);
        std::vector<int> before, after;
        for (ImageInstance* layer = GetFirstLayer(document); layer; layer = GetNextObject(layer))
            before.push_back(layer->uncommitted.load());
        DoMethod(ImageObject(document), Kt_SetImageMedia, next);
        // The one step expected of a marked layer is taken off again, so a single comparison
        // serves both kinds of case. If two layers stood at 3 and rose to 4, 3 and 3 would be
        // stored and match the values before.
        for (ImageInstance* layer = GetFirstLayer(document); layer; layer = GetNextObject(layer))
            after.push_back(layer->uncommitted.load() - (c.marked ? 1 : 0));
        EXPECT_EQ(document->brush, next) << c.what;
        // Two empty vectors would also compare equal, so the count proves that both layers were
        // walked.
        ASSERT_EQ(before.size(), 2u) << c.what;
        EXPECT_EQ(after, before) << c.what;
    }
}

TEST_F(DocumentBrushTest, TheBrushIsKeptWhenTheDocumentCannotBeLocked)
{
    ImageInstance* document = NewDocument(8, 6);
    ASSERT_NE(document, nullptr);
    ImageInstance* layer = NewPaintLayer(document);
    ASSERT_NE(layer, nullptr);
    DoMethod(document->brush, Kt_SetMediaSmearMode, 0);
    KtObject* next = NewObject("RootMedia", TAG_DONE);
    ASSERT_NE(next, nullptr);
    media.push_back(next);
    // Going from 0 to 1 would mark the layer if the lock were granted, so an unchanged counter
    // below comes from the refused lock and not from equal modes.
    DoMethod(next, Kt_SetMediaSmearMode, 1);
    const int before = layer->uncommitted.load();
    // A document on its way out grants no lock.
    const int32_t state = document->bufferState.exchange(ImageBuffersDying);
    DoMethod(ImageObject(document), Kt_SetImageMedia, next);
    document->bufferState.store(state);
    // The new brush is in place even without the lock; what falls away is the marking of the
    // layer.
    EXPECT_EQ(document->brush, next);
    EXPECT_EQ(layer->uncommitted.load(), before);
}

}  // namespace
