// Headless fixture for the image engine: the object library, the image and
// paint-mode classes, and a small application record holding only what the
// engine core reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibBase.h"

// Opens the object library once, registers the engine classes and hangs a
// test application record on the library base (mode "Paint", global colour
// black, no hub, no brush).
ImageLibBase* InstallTestImageLibBase();

class ImageEngineTest : public testing::Test {
  protected:
    void SetUp() override { base = InstallTestImageLibBase(); }
    void TearDown() override;

    // A 24-bit document without an image thread (row extents kept).
    ImageInstance* NewDocument(int32_t width, int32_t height, uint32_t flags = ImageBuffersNoThread);
    // A full-size paint layer of the document with colour (r, g, b) and mode "Paint".
    ImageInstance* NewPaintLayer(ImageInstance* document, uint8_t r, uint8_t g, uint8_t b);

    // Committed and working planes of a document set from a function of (x, y, channel).
    template <typename F>
    static void FillCommitted(ImageInstance* document, F value)
    {
        PlaneRows planes[3] = {document->committedR, document->committedG, document->committedB};
        for (int c = 0; c < 3; c++)
            for (int32_t y = 0; y < document->height; y++)
                for (int32_t x = 0; x < document->width; x++)
                    planes[c][y][x] = uint8_t(value(x, y, c));
    }
    static void FillWorking(ImageInstance* document, uint8_t value);
    static std::vector<uint8_t> Row(PlaneRows plane, int32_t y, int32_t width);
    static void Render(ImageInstance* document);

    ImageLibBase* base = nullptr;
    std::vector<ImageInstance*> documents;
};
