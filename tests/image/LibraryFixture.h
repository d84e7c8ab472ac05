// Runs a test in a temporary working directory holding a Data/ of its own
// (the catalogue copied from the build's), with the format library stood in
// by a hook, and keeps the library base's record pointer as it found it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "image/ImageLibrary.h"
#include "kt/core/KtBase.h"

class LibraryTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file below the temporary directory, making its directories.
    void WriteFile(const std::string& relative, const std::string& text);
    void RemoveCatalogue();
    void RestoreCatalogue();

    static int OpenFormatsOk(void** library);
    static int OpenFormatsUninitialised(void** library);
    static void CloseFormats(void* library);

    std::string directory;
    std::string previousDirectory;
    std::string catalogueSource;
    ImageLibBase* previousRecord = nullptr;
};
