// Documents of the image engine with layers in the paint modes, for running
// modes through the compositor itself. Headless: no image thread, no hub.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/Compositor.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/PixelRoutines.h"
#include "image/RootMode.h"
#include "kt/core/KtBase.h"
#include "modes/ModeClasses.h"
#include "tests/support/ModeFixture.h"

// Gives tests an image engine without threads or a hub, and a reference to check it against. The
// library and its classes are set up once per process, before the first document is made; each
// test then creates documents and mode layers, renders into the working planes and copies them out
// as a TestPicture. DirectResult computes the same kind of picture with a bare mode core and no
// compositor. Documents belong to the fixture, which disposes of them after each test.
inline void InstallModeTestLibrary()
{
    // Static because the library base keeps a pointer to it after this function returns.
    static ImageLibBase record;
    static bool installed = false;
    // SetUp comes here for every test. A second pass would initialise the semaphore and the
    // document list again while they are in use.
    if (installed)
        return;
    OpenKtLibrary();
    InitImageClass();
    InitRootModeClass();
    InitPaintModeClass();
    // On failure this returns with installed still false, so the next test tries again. The fatal
    // failure in SetUp also keeps the test body from running.
    ASSERT_EQ(InitModeClasses(), 1u);
    InitSemaphore(&record.imageListSemaphore);
    NewList(&record.documents);
    std::strcpy(record.defaultModeName, "Paint");
    record.thumbnailWidth = 64;
    record.thumbnailHeight = 48;
    // Published last, when the semaphore, the list and the default values are in place.
    GetKtBase()->appRecord = &record;
    installed = true;
}

class ModeDocumentTest : public testing::Test {
protected:
    void SetUp() override { InstallModeTestLibrary(); }
    void TearDown() override
    {
        // Only documents are in the list; NewModeLayer does not add its layers to it.
        for (ImageInstance* image : images)
            DisposeObject(ImageObject(image));
    }

    ImageInstance* NewDocument(const TestPicture& picture, int32_t depth = 24)
    {
        ImageInstance* document = NewImage(ImageKindDocument);
        if (!document || !InitImageBuffers(document, picture.width, picture.height, depth, ImageBuffersNoThread)) {
            // ASSERT macros need a void function, so failure is recorded here and null returned;
            // callers that want to stop must test the pointer.
            ADD_FAILURE() << "no document";
            return nullptr;
        }
        images.push_back(document);
        SetCommitted(document, picture);
        return document;
    }

    // Replaces the pixels behind the engine's back, with no notification. The loops run over the
    // picture's size, so it must not be larger than the document.
    static void SetCommitted(ImageInstance* document, const TestPicture& picture)
    {
        if (document->depth == 24) {
            PlaneRows committed[3] = {document->committedR, document->committedG, document->committedB};
            PlaneRows working[3] = {document->workR, document->workG, document->workB};
            // Committed and working planes get the same values, so a row that is never rendered
            // reads back as the plain picture.
            for (int ch = 0; ch < 3; ++ch)
                for (int32_t y = 0; y < picture.height; ++y)
                    for (int32_t x = 0; x < picture.width; ++x)
                        committed[ch][y][x] = working[ch][y][x] = picture.at(ch, x, y);
        } else {
            // Other depths have just the grey plane filled, from channel 0; the other two channels
            // are ignored.
            for (int32_t y = 0; y < picture.height; ++y)
                for (int32_t x = 0; x < picture.width; ++x)
                    document->workGrey[y][x] = picture.at(0, x, y);
        }
    }

    // A full-size paint layer at full coverage in the given mode.
    ImageInstance* NewModeLayer(ImageInstance* document, const char* mode, Colour colour = {0, 0, 0},
                                uint8_t coverage = 255)
    {
        auto* layer = reinterpret_cast<ImageInstance*>(DoMethod(ImageObject(document), Kt_NewLayer,
                                                                ImageKindPaintLayer, document->width,
                                                                document->height, 8));
        if (!layer) {
            ADD_FAILURE() << "no layer";
            return nullptr;
        }
        // The colour is first written as pending; the commit below has to follow it.
        layer->pendingColour[0] = colour.r;
        layer->pendingColour[1] = colour.g;
        layer->pendingColour[2] = colour.b;
        CommitLayerSettings(layer);
        // Coverage goes straight into the rows, past any drawing routine, so the row extents have
        // to be filled separately afterwards.
        for (int32_t y = 0; y < layer->height; ++y)
            std::memset(layer->workGrey[y], coverage, size_t(layer->width));
        FillRowExtents(layer);
        DoMethod(ImageObject(layer), Kt_SetLayerMode, mode);
        // Catches a mode name the layer did not take, which would otherwise leave the test running
        // on another mode.
        EXPECT_STREQ(layer->modeName, mode);
        return layer;
    }

    // Renders the full width into the document's own working planes. Both row numbers are
    // inclusive: 0 and 9 give ten rows.
    static void Render(ImageInstance* document, int32_t y1, int32_t y2)
    {
        RenderImageRect(document, 0, y1, document->width - 1, y2, document->workR, document->workG,
                        document->workB, nullptr, nullptr);
    }

    // Returns a copy, so a result stays valid when the document is rendered again. It reads the
    // three colour planes and so needs a 24-bit document.
    static TestPicture Working(ImageInstance* document)
    {
        TestPicture p(document->width, document->height);
        PlaneRows working[3] = {document->workR, document->workG, document->workB};
        for (int ch = 0; ch < 3; ++ch)
            for (int32_t y = 0; y < p.height; ++y)
                for (int32_t x = 0; x < p.width; ++x)
                    p.at(ch, x, y) = working[ch][y][x];
        return p;
    }

    std::vector<ImageInstance*> images;
};

// What a mode makes of a picture when called directly, row by row.
inline TestPicture DirectResult(ModeCore& mode, const TestPicture& picture, const ModeCall& preset = ModeCall{},
                                const TestPicture* source = nullptr)
{
    TestPicture out(picture.width, picture.height);
    TestModeHost host(&picture);
    host.source = source;
    // Each row is a run of its own, but the mode object is the same throughout, so whatever it
    // keeps between runs carries over from row to row.
    for (int32_t y = 0; y < picture.height; ++y) {
        ModeRun run(mode, host, picture, 0, y, picture.width - 1, y, preset);
        for (int ch = 0; ch < 3; ++ch)
            for (int32_t x = 0; x < picture.width; ++x)
                out.at(ch, x, y) = run.at(ch, x, y);
    }
    return out;
}
