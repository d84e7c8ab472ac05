// The application record open with every class this build has, as the
// editor opens it, but no window, in a scratch copy of the data directory
// that a test may change.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ClassRegistry.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "tests/support/EveryClassLibrary.h"
#include "tests/support/ScratchDir.h"

class PanelLibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        before_ = std::filesystem::current_path();
        ASSERT_TRUE(std::filesystem::exists(before_ / "Data"));
        std::filesystem::copy(before_ / "Data", scratch_.Dir("Data"), std::filesystem::copy_options::recursive);
        std::filesystem::current_path(scratch_.Path());
        base_ = OpenLibraryWithEveryClass();
        ASSERT_NE(base_, nullptr);
    }
    void TearDown() override
    {
        for (ImageInstance* document : documents_)
            DisposeObject(ImageObject(document));
        CloseLibraryWithEveryClass(base_);
        std::filesystem::current_path(before_);
    }

    // Replaces a file of the scratch data directory (relative to it).
    void WriteData(const std::string& relative, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(relative).parent_path());
        std::ofstream(relative, std::ios::trunc) << text;
    }

    // A listed document without an image thread, with one paint layer.
    ImageInstance* ListedDocument(int32_t width = 6, int32_t height = 4)
    {
        ImageInstance* document = NewImage(ImageKindDocument);
        if (!document || !InitImageBuffers(document, width, height, 24, ImageBuffersNoThread))
            return nullptr;
        documents_.push_back(document);
        DoMethod(ImageObject(document), Kt_AddImage, document);
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, width, height, 8);
        return document;
    }

    ImageLibBase* base_ = nullptr;
    std::vector<ImageInstance*> documents_;

private:
    ScratchDir scratch_;
    std::filesystem::path before_;
};
