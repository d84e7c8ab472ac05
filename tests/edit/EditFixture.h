// Headless fixture for brushes and actions: the object library, the image
// engine and editing classes, the catalogue, and a small application record
// (mode "Paint", black layers, undo factor 3, the default gradient).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "edit/actions/RootAction.h"
#include "edit/media/RootMedia.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibBase.h"

ImageLibBase* InstallEditTestBase();

class EditTest : public testing::Test {
  protected:
    void SetUp() override { base = InstallEditTestBase(); }
    void TearDown() override;

    // A 24-bit document without an image thread, with a brush of that class,
    // size and pressure.
    ImageInstance* NewDocument(int32_t width, int32_t height, const char* mediaClass = "RootMedia",
                               int32_t size = 1, int32_t pressure = 255);
    ImageInstance* NewPaintLayer(ImageInstance* document);
    // A RootAction with flags, qualifier and points (pressure 0).
    KtObject* NewAction(uint32_t flags, int32_t qualifier, const std::vector<std::pair<int32_t, int32_t>>& points);

    static std::vector<uint8_t> Coverage(ImageInstance* layer);
    static void ClearCoverage(ImageInstance* layer);

    ImageLibBase* base = nullptr;
    std::vector<ImageInstance*> documents;
    std::vector<KtObject*> media;
    std::vector<KtObject*> looseActions;   // not handed to a history
};
