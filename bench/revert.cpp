// File > Revert of a 4000 x 3000 JPEG beside opening the same file through
// the hub: a revert reads the file into a new document and only then drops
// the painted one, so it should cost little more than the open.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/ClassRegistry.h"
#include "app/panels/MainMenuPlugin.h"
#include "formats/FormatLibrary.h"
#include "formats/RegisterFormats.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "host/exec.h"
#include "kt/core/KtBase.h"
#include "tests/support/XServerLock.h"

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

uint32_t RegisterAll()
{
    InitAllImageClasses(GetKtBase());
    return 1;
}

int Quiet(const char*, const char*, KTIOStatus)
{
    return 1;
}

struct Fixture {
    std::string jpeg;
    ImageLibBase* base = nullptr;
};

const Fixture& fixture()
{
    static const Fixture made = [] {
        Fixture f;
        char pattern[] = "/tmp/lumivar-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return f;
        const std::string directory = pattern, ppm = directory + "/picture.ppm";
        f.jpeg = directory + "/picture.jpg";
        FILE* file = std::fopen(ppm.c_str(), "wb");
        if (!file)
            return f;
        std::fprintf(file, "P6\n%u %u\n255\n", kWidth, kHeight);
        std::vector<uint8_t> row(kWidth * 3);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                row[x * 3] = uint8_t((x * 255) / kWidth + ((x ^ y) & 7));
                row[x * 3 + 1] = uint8_t((y * 255) / kHeight);
                row[x * 3 + 2] = uint8_t(((x + y) * 255) / (kWidth + kHeight) + (x * y) % 11);
            }
            std::fwrite(row.data(), 1, row.size(), file);
        }
        if (std::fclose(file) != 0 ||
            std::system(("cjpeg -quality 90 -outfile " + f.jpeg + " " + ppm).c_str()) != 0)
            return f;
        InstallImageFileHooks();
        ImageLibraryHooks hooks = GetImageLibraryHooks();
        hooks.registerClasses = RegisterAll;
        SetImageLibraryHooks(hooks);
        SetKTIOErrorHook(Quiet);
        f.base = OpenImageLibrary();
        if (f.base)
            MainMenuBar();
        return f;
    }();
    return made;
}

void BM_OpenThroughTheHub(benchmark::State& state)
{
    if (!fixture().base)
        return state.SkipWithError("no fixture");
    for (auto _ : state) {
        auto* document = KtWordPointer<ImageInstance>(
            DoMethod(fixture().base->globalImage, Kt_OpenImageFile, fixture().jpeg.c_str()));
        if (!document)
            return state.SkipWithError("open failed");
        state.PauseTiming();
        DisposeObject(ImageObject(document));
        state.ResumeTiming();
    }
}

// Each revert reads the file anew and drops the document it replaces.
void BM_Revert(benchmark::State& state)
{
    if (!fixture().base)
        return state.SkipWithError("no fixture");
    if (!DoMethod(fixture().base->globalImage, Kt_OpenImageFile, fixture().jpeg.c_str()))
        return state.SkipWithError("open failed");
    fixture().base->areYouSure.store(0);
    for (auto _ : state) {
        ImageInstance* before = fixture().base->activeImage;
        RunMenuCommand(MenuTargetDocument, MenuRevert);
        if (fixture().base->activeImage == before)
            return state.SkipWithError("revert kept the document");
    }
    if (ImageInstance* last = fixture().base->activeImage)
        DisposeObject(ImageObject(last));
}

BENCHMARK(BM_OpenThroughTheHub)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Revert)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Opening a document opens its view window on the display: the server is
// held the way the X tests hold it, so the window never takes the focus
// from one of theirs or covers it.
int main(int argc, char** argv)
{
    std::unique_ptr<XServerLock> server;
    if (std::getenv("DISPLAY"))
        server = std::make_unique<XServerLock>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The disposed documents' view windows close on their own threads: the
    // server is let go once they are gone.
    for (int wait = 0; wait < 300 && GetKtBase() && GetKtBase()->liveThreads.load() > 0; ++wait)
        Delay(1);
    return 0;
}
