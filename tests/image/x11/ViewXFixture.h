// Image views on a real X server: documents made in memory, drawn through
// the view renderer into host windows and read back.
#pragma once

#include <cstring>
#include <vector>

#include "host/PixelBuffer.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageView.h"
#include "image/RootMode.h"
#include "image/ViewRender.h"
#include "kt/core/KtBase.h"
#include "tests/host/x11/XHostFixture.h"

// The application record of these tests: only what the engine and the
// views read. The display buffer it holds lives for the whole process.
inline ImageLibBase *InstallViewTestRecord() {
  static ImageLibBase record;
  static bool installed = false;
  if (!installed) {
    OpenKtLibrary();
    InitImageClass();
    InitRootModeClass();
    InitPaintModeClass();
    InitImageViewClass();
    InitSemaphore(&record.imageListSemaphore);
    NewList(&record.documents);
    std::strcpy(record.defaultModeName, "Paint");
    GetKtBase()->appRecord = &record;
    installed = true;
  }
  record.bandRows = 0;
  return &record;
}

// A 24-bit document (without an image thread unless flags say otherwise)
// whose working pixel (x, y) is colour(x, y) = 0xRRGGBB; NULL on failure.
template <typename Colour>
ImageInstance *NewColouredDocument(int width, int height, Colour colour, uint32_t flags = ImageBuffersNoThread) {
  ImageInstance *document = NewImage(ImageKindDocument);
  if (!document) return nullptr;
  if (!InitImageBuffers(document, width, height, 24, flags)) {
    DisposeObject(ImageObject(document));
    return nullptr;
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t rgb = colour(x, y);
      document->workR[y][x] = uint8_t(rgb >> 16);
      document->workG[y][x] = uint8_t(rgb >> 8);
      document->workB[y][x] = uint8_t(rgb);
    }
  return document;
}

class ViewXTest : public XHostTest {
 protected:
  void SetUp() override {
    XHostTest::SetUp();
    base_ = InstallViewTestRecord();
  }
  void TearDown() override {
    for (ImageInstance *document : documents_) DisposeObject(ImageObject(document));
    documents_.clear();
    base_->bandRows = 0;
    XHostTest::TearDown();
  }

  template <typename Colour>
  ImageInstance *NewDocument(int width, int height, Colour colour, uint32_t flags = ImageBuffersNoThread) {
    ImageInstance *document = NewColouredDocument(width, height, colour, flags);
    if (document) documents_.push_back(document);
    return document;
  }

  static ViewArea Area(int originX, int originY, int displayedWidth, int displayedHeight,
                       int visibleWidth, int visibleHeight, int scrollX = 0, int scrollY = 0) {
    ViewArea area{};
    area.originX = originX;
    area.originY = originY;
    area.scrollX = scrollX;
    area.scrollY = scrollY;
    area.visibleWidth = visibleWidth;
    area.visibleHeight = visibleHeight;
    area.displayedWidth = displayedWidth;
    area.displayedHeight = displayedHeight;
    return area;
  }

  // The pixel value the display holds for a colour: 24-bit displays keep it,
  // 16-bit ones keep the top 5, 6 and 5 bits as one word.
  static unsigned long DisplayValue(uint32_t rgb) {
    if (DisplayPixelBits != 16) return rgb;
    return ((rgb >> 19) & 0x1f) << 11 | ((rgb >> 10) & 0x3f) << 5 | ((rgb >> 3) & 0x1f);
  }

  ImageLibBase *base_ = nullptr;
  std::vector<ImageInstance *> documents_;
};
