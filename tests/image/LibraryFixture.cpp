/*
 * Gives each library test a directory, a catalogue and a format library of its own, and undoes all
 * of it afterwards. SetUp remembers the old directory and record before changing either, and
 * TearDown puts both back.
 */
#include "LibraryFixture.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {
// Only its address matters: CloseFormats checks that it gets back the pointer OpenFormatsOk handed
// out.
int formatsToken;
}

int LibraryTest::OpenFormatsOk(void** library)
{
    *library = &formatsToken;
    return 0;
}

int LibraryTest::OpenFormatsUninitialised(void**)
{
    // Any non-zero code would mean failure to the opener; the library pointer is left untouched.
    return 2;
}

void LibraryTest::CloseFormats(void* library)
{
    EXPECT_EQ(library, &formatsToken);
}

void LibraryTest::SetUp()
{
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    previousDirectory = cwd;
    // Made absolute from the old directory, so it still names the source after the chdir below.
    catalogueSource = previousDirectory + "/Data/Lingua/Lumivar.etf";
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/lumivar-library-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    directory = pattern;
    ASSERT_EQ(chdir(directory.c_str()), 0);
    RestoreCatalogue();
    OpenKtLibrary();
    previousRecord = GetKtBase()->appRecord;
    ImageLibraryHooks hooks{};
    hooks.openFormats = OpenFormatsOk;
    hooks.closeFormats = CloseFormats;
    SetImageLibraryHooks(hooks);
}

void LibraryTest::TearDown()
{
    SetImageLibraryHooks(ImageLibraryHooks{});
    GetKtBase()->appRecord = previousRecord;
    CloseKtLibrary();
    // Leaves the temporary directory before it is removed.
    if (chdir(previousDirectory.c_str()) != 0)
        ADD_FAILURE() << "cannot return to " << previousDirectory;
    std::filesystem::remove_all(directory);
}

void LibraryTest::WriteFile(const std::string& relative, const std::string& text)
{
    const std::filesystem::path path = std::filesystem::path(directory) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

void LibraryTest::RemoveCatalogue()
{
    std::filesystem::remove(std::filesystem::path(directory) / "Data/Lingua/Lumivar.etf");
}

void LibraryTest::RestoreCatalogue()
{
    const std::filesystem::path target = std::filesystem::path(directory) / "Data/Lingua/Lumivar.etf";
    std::filesystem::create_directories(target.parent_path());
    // Overwriting lets this run with the copy still in place; copy_file would otherwise report an
    // error.
    std::filesystem::copy_file(catalogueSource, target, std::filesystem::copy_options::overwrite_existing);
}
