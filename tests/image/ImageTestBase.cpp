/*
 * Builds the surroundings in which the engine tests run: one application record for the whole
 * program, and per test a list of documents that are disposed at the end. Tests make documents and
 * layers through the helpers here, fill their planes, render them and compare rows of bytes.
 */
#include "ImageTestBase.h"

#include <cstring>

#include "image/Compositor.h"
#include "image/PixelRoutines.h"
#include "image/RootMode.h"
#include "kt/core/KtBase.h"

// The record and the classes are set up on the first call only; each call then resets the few
// fields below the block. currentTool is not among them, so a test that sets it has to clear it.
ImageLibBase* InstallTestImageLibBase()
{
    static ImageLibBase record;
    static bool installed = false;
    if (!installed) {
        OpenKtLibrary();
        InitImageClass();
        InitRootModeClass();
        InitPaintModeClass();
        InitSemaphore(&record.imageListSemaphore);
        NewList(&record.documents);
        std::strcpy(record.defaultModeName, "Paint");
        record.thumbnailWidth = 64;
        record.thumbnailHeight = 48;
        GetKtBase()->appRecord = &record;
        installed = true;
    }
    record.autoRedo.store(0);
    std::memset(record.globalColour, 0, 3);
    record.activeImage = nullptr;
    return &record;
}

// Disposes what is still listed. A test that disposes a document itself must take it off the list
// first, or it would be disposed twice.
void ImageEngineTest::TearDown()
{
    for (ImageInstance* document : documents)
        DisposeObject(ImageObject(document));
    documents.clear();
}

ImageInstance* ImageEngineTest::NewDocument(int32_t width, int32_t height, uint32_t flags)
{
    ImageInstance* document = NewImage(ImageKindDocument);
    if (!document)
        return nullptr;
    // A document without buffers is disposed here and never listed, so the caller gets either null
    // or a complete one.
    if (!InitImageBuffers(document, width, height, 24, flags)) {
        DisposeObject(ImageObject(document));
        return nullptr;
    }
    documents.push_back(document);
    return document;
}

ImageInstance* ImageEngineTest::NewPaintLayer(ImageInstance* document, uint8_t r, uint8_t g, uint8_t b)
{
    auto* layer = reinterpret_cast<ImageInstance*>(
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, document->width,
                 document->height, 8));
    if (!layer)
        return nullptr;
    // The colour goes into the pending fields first; CommitLayerSettings then puts it into effect.
    // The layer is not listed for TearDown.
    layer->pendingColour[0] = r;
    layer->pendingColour[1] = g;
    layer->pendingColour[2] = b;
    CommitLayerSettings(layer);
    return layer;
}

void ImageEngineTest::FillWorking(ImageInstance* document, uint8_t value)
{
    for (PlaneRows plane : {document->workR, document->workG, document->workB})
        for (int32_t y = 0; y < document->height; y++)
            std::memset(plane[y], value, size_t(document->width));
}

std::vector<uint8_t> ImageEngineTest::Row(PlaneRows plane, int32_t y, int32_t width)
{
    return std::vector<uint8_t>(plane[y], plane[y] + width);
}

void ImageEngineTest::Render(ImageInstance* document)
{
    // The corners are inclusive, hence the - 1: a width of 16 covers columns 0 to 15.
    RenderImageRect(document, 0, 0, document->width - 1, document->height - 1, document->workR,
                    document->workG, document->workB, nullptr, nullptr);
}
