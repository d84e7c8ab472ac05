// Loads arbitrary bytes as a language catalogue and reads every string and
// group it answers.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kt/core/Catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The temporary directory is made once per process; each input then overwrites the one file in
    // it.
    static const std::string path = [] {
        char pattern[] = "/tmp/fuzzcatXXXXXX";
        const char* dir = mkdtemp(pattern);
        return std::string(dir ? dir : "/tmp") + "/c.etf";
    }();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    OpenCatalogue(path.c_str(), "");
    volatile size_t total = 0;
    // Walks each string to its terminator, so a string without one would be read past its end.
    for (uint32_t n = 0; n < CatalogueStringCount(); n++)
        for (const char* s = CatalogueString(n); *s; s++)
            total = total + 1;
    // No group count is asked for: the first null answer ends the loop, and an empty group does
    // not.
    for (uint32_t g = 0;; g++) {
        uint32_t groupSize = 0;
        const uint8_t* group = GetCatalogueGroup(g, &groupSize);
        if (!group)
            break;
        for (uint32_t i = 0; i < groupSize; i++)
            total = total + group[i];
    }
    CloseCatalogue();
    return 0;
}
