// A directory of the test's own under the system's temporary directory,
// filled with subdirectories and files and removed with all it holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumivar-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
        EXPECT_FALSE(path_.empty()) << "no scratch directory";
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    // The full path of a name inside; directories on the way are made.
    std::string Dir(const std::string& relative) const
    {
        const std::string full = path_ + "/" + relative;
        std::filesystem::create_directories(full);
        return full;
    }
    std::string File(const std::string& relative) const
    {
        const std::string full = path_ + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full) << "x";
        return full;
    }

private:
    std::string path_;
};
