/*
 * Builds the smallest engine that brushes and actions can run on, then makes and disposes of the
 * objects each test uses. SetUp calls InstallEditTestBase, which starts the engine once per
 * process and resets a few settings on later calls. NewDocument records what it makes for
 * TearDown, while layers and actions are returned unrecorded.
 */
#include "EditFixture.h"

#include <cstring>

#include "image/ImageLibrary.h"
#include "image/MemberList.h"
#include "kt/core/Catalogue.h"
#include "kt/core/KtBase.h"

ImageLibBase* InstallEditTestBase()
{
    // The record and gradient are static because the library keeps pointers to them from one test
    // to the next.
    static ImageLibBase record;
    static GradientSpec gradient;
    static bool installed = false;
    if (!installed) {
        OpenKtLibrary();
        InitImageEngineClasses();
        InitEditClasses();
        OpenCatalogue("Data/Lingua/Lumivar.etf", "");
        InitSemaphore(&record.imageListSemaphore);
        NewList(&record.documents);
        std::strcpy(record.defaultModeName, "Paint");
        record.thumbnailWidth = 64;
        record.thumbnailHeight = 48;
        gradient.value = 255;
        record.gradient = &gradient;
        GetKtBase()->appRecord = &record;
        installed = true;
    }
    // Set outside the guard, so a test that changes the undo limit, colour or active image does
    // not pass that on.
    record.maxUndoRedoSize.store(3);
    record.autoRedo.store(0);
    std::memset(record.globalColour, 0, 3);
    record.activeImage = nullptr;
    return &record;
}

void EditTest::TearDown()
{
    // Brushes go last, since the documents disposed before them were given pointers to them.
    for (KtObject* action : looseActions)
        DisposeObject(action);
    for (ImageInstance* document : documents)
        DisposeObject(ImageObject(document));
    for (KtObject* m : media)
        DisposeObject(m);
    looseActions.clear();
    documents.clear();
    media.clear();
}

ImageInstance* EditTest::NewDocument(int32_t width, int32_t height, const char* mediaClass, int32_t size,
                                     int32_t pressure)
{
    ImageInstance* document = NewImage(ImageKindDocument);
    if (!document)
        return nullptr;
    // A document whose buffers fail is disposed of here and not recorded, so TearDown cannot
    // dispose of it twice.
    if (!InitImageBuffers(document, width, height, 24, ImageBuffersNoThread)) {
        DisposeObject(ImageObject(document));
        return nullptr;
    }
    documents.push_back(document);
    // If the class cannot be made, the document is still returned, but without a brush.
    KtObject* brush = NewObject(mediaClass, TAG_DONE);
    if (brush) {
        media.push_back(brush);
        DoMethod(brush, Kt_SetMediaPressure, pressure);
        DoMethod(brush, Kt_SetMediaSize, size);
        DoMethod(ImageObject(document), Kt_SetImageMedia, brush);
    }
    return document;
}

ImageInstance* EditTest::NewPaintLayer(ImageInstance* document)
{
    return reinterpret_cast<ImageInstance*>(DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer,
                                                     document->width, document->height, 8));
}

KtObject* EditTest::NewAction(uint32_t flags, int32_t qualifier,
                              const std::vector<std::pair<int32_t, int32_t>>& points)
{
    KtObject* action = NewObject("RootAction", Kt_SetActionQualifier, qualifier, Kt_SetActionFlags, flags, TAG_DONE);
    if (!action)
        return nullptr;
    for (auto [x, y] : points) {
        const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(x))}, {Kt_SetActionY, KtWord(intptr_t(y))},
                                {TAG_DONE, 0}};
        DoMethod(action, Kt_AddActionPoint, tags);
    }
    return action;
}

std::vector<uint8_t> EditTest::Coverage(ImageInstance* layer)
{
    std::vector<uint8_t> bytes;
    // Rows are joined without gaps, so pixel (x, y) is at y * width + x.
    for (int32_t y = 0; y < layer->height; y++)
        bytes.insert(bytes.end(), layer->workGrey[y], layer->workGrey[y] + layer->width);
    return bytes;
}

void EditTest::ClearCoverage(ImageInstance* layer)
{
    for (int32_t y = 0; y < layer->height; y++)
        std::memset(layer->workGrey[y], 0, size_t(layer->width));
    // The row extents are kept apart from the bytes and must be emptied along with them.
    ClearRowExtents(layer);
}
