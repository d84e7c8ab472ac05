// Arbitrary bytes as an IFF ILBM picture: read from memory and converted as
// the picture widget converts it, then loaded from a file by a BitMap.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/exec.h"
#include "host/graphics.h"
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/widgets/BitMap.h"
#include "kt/widgets/IlbmPicture.h"

// Each input goes through two separate routes: a decode straight from memory, then a load by a
// BitMap object from disk. The object and the path are made on the first call and kept, so later
// inputs overwrite the same file and reuse the same object.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static KtObject* bitMap = [] {
        InitExec();
        OpenKtLibrary();
        return NewObject("BitMap", TAG_DONE);
    }();
    static const std::string path = [] {
        char pattern[] = "/tmp/fuzzilbmXXXXXX";
        const char* dir = mkdtemp(pattern);
        return std::string(dir ? dir : "/tmp") + "/picture";
    }();

    IlbmPicture picture;
    if (ReadIlbm(data, size, &picture) == IlbmOk) {
        // Rounds the width up to a multiple of four, so a width of 5 gives 8, and the buffer has
        // room for rows padded that way.
        const uint32_t stride = (picture.width + 3u) & ~3u;
        std::vector<uint8_t> indices(size_t(stride) * picture.height);
        const HostBitMap* planes = picture.planes;
        PlanarToChunky(planes->Planes[0], indices.data(), picture.width, planes->Rows, planes->Depth,
                       planes->BytesPerRow, 0);
        FreeBitMap(picture.planes);
    }

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    DoMethod(bitMap, Kt_SetImageFile, path.c_str());
    const BitMapPicture shown = GetBitMapPicture(bitMap);
    volatile uint32_t sum = 0;
    // Reads three bytes per pixel; the volatile sum keeps the compiler from dropping the reads.
    for (uint32_t y = 0; y < shown.height; y++)
        for (uint32_t x = 0; x < shown.width * 3; x++)
            sum = sum + shown.bgr[size_t(y) * shown.bgrStride + x];
    return 0;
}
