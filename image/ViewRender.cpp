#include "image/ViewRender.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "host/PixelBuffer.h"
#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/ImageView.h"
#include "image/PixelRows.h"
#include "kt/core/Root.h"

namespace {

inline constexpr uint32_t Kt_GetHostScreen = 0x4601b8;

// Guards the first initialisation of a record's display semaphore; the
// semaphore itself then guards the buffer.
std::mutex displayLockGuard;
ImageLibBase* displayLockReady = nullptr;

ImageLibBase* DisplayRecord()
{
    ImageLibBase* base = GetImageLibBase();
    if (!base)
        return nullptr;
    std::lock_guard<std::mutex> hold(displayLockGuard);
    // Opening the application record prepares the semaphore; a record made
    // some other way (tests, tools) gets it here, once.
    if (displayLockReady != base) {
        if (!base->displaySemaphore.Mutex)
            InitSemaphore(&base->displaySemaphore);
        displayLockReady = base;
    }
    return base;
}

HostScreen* BufferScreen(ImageLibBase* base, HostScreen* given)
{
    if (given)
        return given;
    if (base->screen) {
        if (auto* screen = KtWordPointer<HostScreen>(DoMethod(base->screen, Kt_GetHostScreen)))
            return screen;
    }
    HostScreen* screen = DefaultScreen.load();
    return screen ? screen : LockPubScreen(nullptr);
}

int64_t Clamp64(int64_t v, int64_t low, int64_t high)
{
    return v < low ? low : (v > high ? high : v);
}

uint32_t PlainFormat(int bits)
{
    if (bits == 16)
        return PIXFMT_RGB565;
    return bits == 24 ? PIXFMT_BGR24 : PIXFMT_BGRX32;
}

// The second band of the display buffer, made once beside a shared
// buffer on the same connection; the caller holds the display semaphore.
PixelBuffer* DisplaySpare(ImageLibBase* base, PixelBuffer* buffer, HostScreen* screen)
{
    if (!buffer->Shared)
        return nullptr;
    if (!base->displaySpareTried) {
        base->displaySpareTried = true;
        HostScreen* host = BufferScreen(base, screen);
        PixelBuffer* spare =
            host ? AllocPixelBuffer(host, buffer->Width, buffer->Height, 24, nullptr, nullptr) : nullptr;
        if (spare && (!spare->Shared || spare->Display != buffer->Display)) {
            FreePixelBuffer(spare);
            spare = nullptr;
        }
        base->displaySpare = spare;
    }
    PixelBuffer* spare = base->displaySpare;
    if (!spare || spare->Display != buffer->Display || spare->Width < buffer->Width ||
        spare->Height < buffer->Height)
        return nullptr;
    return spare;
}

} // namespace

bool PlanViewRect(const ViewArea& area, int32_t imageWidth, int32_t imageHeight, int32_t x1,
                  int32_t y1, int32_t x2, int32_t y2, ViewRect* out)
{
    const int64_t W = imageWidth, H = imageHeight;
    const int64_t DW = area.displayedWidth, DH = area.displayedHeight;
    if (W <= 0 || H <= 0 || DW <= 0 || DH <= 0 || area.visibleWidth <= 0 || area.visibleHeight <= 0)
        return false;
    int64_t vx1 = area.originX + int64_t(x1) * DW / W;
    int64_t vx2 = std::max(vx1, area.originX + DW * (int64_t(x2) + 1) / W - 1);
    int64_t vy1 = area.originY + int64_t(y1) * DH / H;
    int64_t vy2 = std::max(vy1, area.originY + DH * (int64_t(y2) + 1) / H - 1);
    // Zoomed out a view pixel shows the first image pixel of those it
    // spans, and columns go by the 10-bit step: the view pixel past the one
    // the proportion names can still show the rectangle's last column or
    // row, and would keep its old colour. The rectangle reaches as far as
    // its pixels are shown.
    if (const int64_t step = ViewColumnStep(area, imageWidth); step > 0)
        vx2 = std::max(vx2, area.originX + ((int64_t(x2) + 1) * 1024 - 1) / step);
    vy2 = std::max(vy2, area.originY + ((int64_t(y2) + 1) * DH - 1) / H);

    // The visible part of the view, never past the displayed image: a
    // rectangle named outside the image or a view wider than its image
    // would otherwise read past the plane rows.
    vx1 = std::max({vx1, int64_t(area.originX) + area.scrollX, int64_t(area.originX), int64_t(0)});
    vx2 = std::min({vx2, int64_t(area.originX) + area.scrollX + area.visibleWidth - 1,
                    int64_t(area.originX) + DW - 1});
    vy1 = std::max({vy1, int64_t(area.originY) + area.scrollY, int64_t(area.originY), int64_t(0)});
    vy2 = std::min({vy2, int64_t(area.originY) + area.scrollY + area.visibleHeight - 1,
                    int64_t(area.originY) + DH - 1});
    if (area.hasClip) {
        vx1 = std::max(vx1, int64_t(area.clipX1));
        vx2 = std::min(vx2, int64_t(area.clipX2));
        vy1 = std::max(vy1, int64_t(area.clipY1));
        vy2 = std::min(vy2, int64_t(area.clipY2));
    }
    if (vx1 > vx2 || vy1 > vy2)
        return false;
    *out = {int32_t(vx1), int32_t(vy1), int32_t(vx2), int32_t(vy2)};
    return true;
}

int32_t ViewSourceRow(const ViewArea& area, int32_t imageHeight, int32_t row)
{
    if (area.displayedHeight <= 0)
        return 0;
    int64_t source = (int64_t(row) - area.originY) * imageHeight / area.displayedHeight;
    return int32_t(Clamp64(source, 0, imageHeight - 1));
}

uint32_t ViewColumnStep(const ViewArea& area, int32_t imageWidth)
{
    if (area.displayedWidth <= 0)
        return 1024;
    return uint32_t(int64_t(imageWidth) * 1024 / area.displayedWidth);
}

int32_t ViewBandEnd(const ViewRect& plan, int32_t firstRow, int32_t bandRows)
{
    return int32_t(std::min<int64_t>(plan.y2, int64_t(firstRow) + bandRows));
}

namespace {

// What every row of a band shares: its source columns (zoomed), worked out
// once per band and then only read, by the drawing thread and the helpers.
struct BandColumns {
    int32_t from = 0, n = 0;
    bool unzoomed = true, zoomedOut = false;
    size_t span = 0;                    // source columns from the first to the last
    std::vector<int32_t> columns;
    std::vector<uint8_t> shuffles;      // 32-bit pixels zoomed well out
};

void PrepareBandColumns(const ViewPlanes& planes, const ViewArea& area, int32_t x1, int32_t x2, int bits,
                        BandColumns* band)
{
    band->from = x1 - area.originX;
    band->n = x2 - x1 + 1;
    band->unzoomed = area.displayedWidth == planes.width;
    if (band->unzoomed || band->n <= 0)
        return;
    band->columns.resize(size_t(band->n));
    ScaleColumnTable(band->from, x2 - area.originX, ViewColumnStep(area, planes.width), band->columns.data());
    band->span = size_t(band->columns.back()) - size_t(band->columns.front()) + 1;
    band->zoomedOut = ColumnsZoomedOut(band->columns.data(), band->n);
    if (bits == 32 && band->zoomedOut) {
        band->shuffles.resize(size_t(band->n) * ColumnShuffleBytes);
        ColumnShuffles(band->columns.data(), band->n, planes.width, band->shuffles.data());
    }
}

void ConvertBandRows(const ViewPlanes& planes, const ViewArea& area, const BandColumns& band, int32_t firstRow,
                     int32_t lastRow, uint8_t* out, int32_t bytesPerRow, int bits)
{
    const int32_t from = band.from, n = band.n;
    const size_t rowBytes = size_t(n) * size_t(bits / 8);
    // Scratch of this thread for zoomed rows whose columns lie close.
    std::vector<uint32_t> words;
    if (!band.unzoomed && !(bits == 32 && band.zoomedOut))
        words.resize(band.span);
    const uint8_t* shuffles = band.shuffles.empty() ? nullptr : band.shuffles.data();
    int32_t previousSource = -1;
    uint8_t* previousRow = nullptr;
    for (int32_t row = firstRow; row <= lastRow; row++) {
        uint8_t* destination = out + size_t(row - firstRow) * size_t(bytesPerRow);
        const int32_t source = ViewSourceRow(area, planes.height, row);
        // Zoomed in, neighbouring view rows show the same image row.
        if (source == previousSource) {
            std::memcpy(destination, previousRow, rowBytes);
            continue;
        }
        const uint8_t* r = planes.red[source];
        const uint8_t* g = planes.green[source];
        const uint8_t* b = planes.blue[source];
        if (bits == 32 && band.unzoomed)
            PackScreenWords(r + from, g + from, b + from, destination, n);
        else if (bits == 32 && shuffles) {
            // Zoomed well out every view row samples a row of its own.
            const int32_t following = ViewSourceRow(area, planes.height, row + 1);
            const uint8_t* const next[3] = {planes.red[following], planes.green[following], planes.blue[following]};
            ScaleRowByColumnsWords(r, g, b, destination, band.columns.data(), n, words.data(), shuffles,
                                   following != source ? next : nullptr);
        } else if (bits == 32)
            ScaleRowByColumnsWords(r, g, b, destination, band.columns.data(), n, words.data());
        else if (band.unzoomed)
            PackScreenRowBits(r + from, g + from, b + from, destination, n, bits);
        else
            ScaleRowByColumnsBits(r, g, b, destination, band.columns.data(), n, words.data(), bits);
        previousSource = source;
        previousRow = destination;
    }
}

} // namespace

void ConvertViewRows(const ViewPlanes& planes, const ViewArea& area, int32_t x1, int32_t x2,
                     int32_t firstRow, int32_t lastRow, uint8_t* out, int32_t bytesPerRow, int bits)
{
    if (x1 > x2 || firstRow > lastRow || !planes.red || !planes.green || !planes.blue)
        return;
    BandColumns band;
    PrepareBandColumns(planes, area, x1, x2, bits, &band);
    ConvertBandRows(planes, area, band, firstRow, lastRow, out, bytesPerRow, bits);
}

namespace {

// Helpers that convert slices of a band beside the thread that draws it: a
// band reads megabytes of plane rows, more than one core can fetch in the
// time the server takes to copy the band before it. They are started with
// the first band big enough to share and kept until the application record
// is closed (StopViewHelpers); one that cannot be started leaves the work
// to the others and to the drawing thread, which converts slices itself
// until none is left unclaimed, so a helper that is slow to wake only does
// less of the band.
//
// The drawing thread waits here for the slices helpers are converting while
// it holds the view's render lock, the image's render lock, the document's
// render semaphore and the display semaphore. That cannot deadlock as long
// as the helpers take no lock but this pool's own mutex and call nothing
// that could: they only read plane rows (held still by the drawing
// thread's locks until every helper has left the band) and write the band.
// Meanwhile the drawing thread hands finished rows on (to be put) outside
// the pool's mutex; a slice is marked finished only after its rows are
// written, and read as finished with the ordering that makes them seen.
class BandHelpers {
public:
    static BandHelpers& Get()
    {
        // Made once and never destroyed: a running helper must not meet a
        // destroyed pool at process exit; StopViewHelpers joins them.
        static BandHelpers* helpers = new BandHelpers;
        return *helpers;
    }

    // Converts the band. `ready` (may be empty) is called on this thread
    // with rows that are finished, in order and each row once, in pieces
    // of a few slices as soon as each piece is whole, the rest at the end.
    void Convert(const ViewPlanes& planes, const ViewArea& area, int32_t x1, int32_t x2,
                 int32_t firstRow, int32_t lastRow, uint8_t* out, int32_t bytesPerRow, int bits,
                 const ViewRowsReady& ready)
    {
        if (x1 > x2 || firstRow > lastRow || !planes.red || !planes.green || !planes.blue)
            return;
        BandColumns band;
        PrepareBandColumns(planes, area, x1, x2, bits, &band);
        const int64_t rows = int64_t(lastRow) - firstRow + 1;
        const int64_t pixels = rows * (int64_t(x2) - x1 + 1);
        auto alone = [&] {
            ConvertBandRows(planes, area, band, firstRow, lastRow, out, bytesPerRow, bits);
            if (ready)
                ready(firstRow, lastRow);
        };
        if (rows < 2 * SliceRows || pixels < MinimumPixels)
            return alone();
        std::lock_guard<std::mutex> one(callers_);
        if (!started_)
            StartHelpers();
        if (threads_.empty())
            return alone();
        Job job{planes, area, band, firstRow, lastRow, out, bytesPerRow, bits};
        // Small slices: a helper the system stops for a while holds up
        // only the few rows it has claimed.
        job.slices = int32_t(rows / SliceRows);
        job.sliceRows = int32_t((rows + job.slices - 1) / job.slices);
        job.sliceDone.reset(new std::atomic<bool>[size_t(job.slices)]());
        Reporter reporter{job, ready};
        {
            std::lock_guard<std::mutex> hold(mutex_);
            current_ = &job;
            generation_++;
        }
        wake_.notify_all();
        Run(job, &reporter);
        // The job lives on this stack: it is left only when every slice is
        // done and no helper is inside it any more. Meanwhile the pieces
        // the helpers finish are handed on as they become whole.
        std::unique_lock<std::mutex> hold(mutex_);
        while (job.finished.load() != job.slices) {
            if (!ready) {
                done_.wait(hold, [&] { return job.finished.load() == job.slices; });
                break;
            }
            job.callerWaits = true;
            done_.wait(hold, [&] { return job.finished.load() == job.slices || reporter.PieceWhole(); });
            job.callerWaits = false;
            hold.unlock();
            reporter.Report(false);
            hold.lock();
        }
        done_.wait(hold, [&] { return job.users == 0; });
        current_ = nullptr;
        hold.unlock();
        reporter.Report(true);
    }

    // Joins every helper; the next band that wants them starts them again.
    void Stop()
    {
        std::lock_guard<std::mutex> one(callers_);
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
        started_ = false;
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = false;
    }

    int Count()
    {
        std::lock_guard<std::mutex> one(callers_);
        return int(threads_.size());
    }

    void SetLimit(int most)
    {
        std::lock_guard<std::mutex> one(callers_);
        limit_ = most < 0 ? -1 : most;
    }

private:
    static constexpr int64_t SliceRows = 16;
    static constexpr int64_t MinimumPixels = 65536;
    static constexpr unsigned MostHelpers = 3;
    static constexpr int32_t FirstPieceSlices = 2, PieceSlices = 4;

    struct Job {
        const ViewPlanes& planes;
        const ViewArea& area;
        const BandColumns& band;
        int32_t firstRow, lastRow;
        uint8_t* out;
        int32_t bytesPerRow;
        int bits;
        int32_t slices = 0, sliceRows = 0;
        std::atomic<int32_t> claimed{0};
        std::atomic<int32_t> finished{0};
        std::unique_ptr<std::atomic<bool>[]> sliceDone{};   // set once a slice's rows are written
        int32_t users = 0;          // helpers inside Run, under mutex_
        bool callerWaits = false;   // for a piece to be whole, under mutex_
    };

    // The drawing thread's side of handing finished rows on in order.
    struct Reporter {
        Job& job;
        const ViewRowsReady& ready;
        int32_t reported = 0;   // slices handed on
        int32_t whole = 0;      // slices finished, counted from the first without a gap

        bool PieceWhole()
        {
            if (!ready)
                return false;
            while (whole < job.slices && job.sliceDone[size_t(whole)].load(std::memory_order_acquire))
                whole++;
            // The first piece small, so that the server starts early.
            const int32_t piece = std::min(reported == 0 ? FirstPieceSlices : PieceSlices, job.slices - reported);
            return whole > reported && whole - reported >= piece;
        }

        // Hands on the next whole piece, or with `all` every finished row
        // not handed on yet.
        void Report(bool all)
        {
            if (!PieceWhole() && !(all && whole > reported))
                return;
            const int64_t first = int64_t(job.firstRow) + int64_t(reported) * job.sliceRows;
            const int64_t last =
                std::min<int64_t>(job.lastRow, int64_t(job.firstRow) + int64_t(whole) * job.sliceRows - 1);
            reported = whole;
            if (first <= last)
                ready(int32_t(first), int32_t(last));
        }
    };

    BandHelpers() = default;

    // Under callers_. Tried once per start: a system that refuses threads
    // is not asked again for every band.
    void StartHelpers()
    {
        started_ = true;
        const unsigned cores = std::thread::hardware_concurrency();
        unsigned wanted = cores > 1 ? std::min(cores - 1, MostHelpers) : 0;
        if (limit_ >= 0)
            wanted = std::min(wanted, unsigned(limit_));
        threads_.reserve(wanted);
        for (unsigned i = 0; i < wanted; i++) {
            try {
                threads_.emplace_back(&BandHelpers::Serve, this);
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    // The drawing thread passes its reporter, and hands on what is whole
    // after each of its slices.
    void Run(Job& job, Reporter* reporter = nullptr)
    {
        for (;;) {
            const int32_t slice = job.claimed.fetch_add(1);
            if (slice >= job.slices)
                return;
            // Rounding the slice height up can leave the last slices empty.
            const int64_t first = int64_t(job.firstRow) + int64_t(slice) * job.sliceRows;
            if (first <= job.lastRow) {
                const int32_t last = int32_t(std::min<int64_t>(job.lastRow, first + job.sliceRows - 1));
                ConvertBandRows(job.planes, job.area, job.band, int32_t(first), last,
                                job.out + size_t(first - job.firstRow) * size_t(job.bytesPerRow), job.bytesPerRow,
                                job.bits);
            }
            job.sliceDone[size_t(slice)].store(true, std::memory_order_release);
            const bool last = job.finished.fetch_add(1) + 1 == job.slices;
            if (reporter) {
                reporter->Report(false);
            } else {
                std::lock_guard<std::mutex> hold(mutex_);
                if (last || job.callerWaits)
                    done_.notify_all();
            }
        }
    }

    void Serve()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        uint64_t seen = generation_;
        for (;;) {
            wake_.wait(hold, [&] { return stopping_ || generation_ != seen; });
            if (stopping_)
                return;
            seen = generation_;
            Job* job = current_;
            if (!job)
                continue;
            job->users++;
            hold.unlock();
            Run(*job);
            hold.lock();
            if (--job->users == 0)
                done_.notify_all();
        }
    }

    std::mutex callers_;            // one band at a time; guards the fields below it
    std::vector<std::thread> threads_;
    bool started_ = false;
    int limit_ = -1;                // most helpers to start, -1 as many as suit the machine
    std::mutex mutex_;              // the helpers' only lock; guards the fields below it
    std::condition_variable wake_, done_;
    Job* current_ = nullptr;
    uint64_t generation_ = 0;
    bool stopping_ = false;
};

} // namespace

void ConvertViewBand(const ViewPlanes& planes, const ViewArea& area, int32_t x1, int32_t x2, int32_t firstRow,
                     int32_t lastRow, uint8_t* out, int32_t bytesPerRow, int bits, const ViewRowsReady& ready)
{
    BandHelpers::Get().Convert(planes, area, x1, x2, firstRow, lastRow, out, bytesPerRow, bits, ready);
}

void StopViewHelpers()
{
    BandHelpers::Get().Stop();
}

int ViewHelperCount()
{
    return BandHelpers::Get().Count();
}

void SetViewHelperLimit(int most)
{
    BandHelpers::Get().SetLimit(most);
}

// ---- The display band buffer ---------------------------------------------------

int32_t DisplayBandRows()
{
    ImageLibBase* base = GetImageLibBase();
    if (!base || base->bandRows == 0)
        return DefaultDisplayBandRows;
    return int32_t(std::min<uint32_t>(base->bandRows, 4096));
}

PixelBuffer* ObtainDisplayBuffer(HostScreen* screen)
{
    ImageLibBase* base = DisplayRecord();
    if (!base)
        return nullptr;
    ObtainSemaphore(&base->displaySemaphore);
    if (base->displayBuffer)
        return nullptr;
    HostScreen* host = BufferScreen(base, screen);
    if (!host)
        return nullptr;
    uint8_t* data = nullptr;
    int bytesPerRow = 0;
    PixelBuffer* buffer =
        AllocPixelBuffer(host, host->Width, DisplayBandRows() + 1, 24, &data, &bytesPerRow);
    if (!buffer)
        return nullptr;
    base->displayBuffer = buffer;
    base->displayData = data;
    base->displayBytesPerRow = uint32_t(bytesPerRow);
    return buffer;
}

void ReleaseDisplayBuffer()
{
    if (ImageLibBase* base = GetImageLibBase())
        ReleaseSemaphore(&base->displaySemaphore);
}

namespace {

// The caller holds the display semaphore.
void FreeDisplayBuffersHeld(ImageLibBase* base)
{
    FreePixelBuffer(base->displaySpare);
    FreePixelBuffer(base->displayBuffer);
    base->displaySpare = nullptr;
    base->displaySpareTried = false;
    base->displayBuffer = nullptr;
    base->displayData = nullptr;
    base->displayBytesPerRow = 0;
}

} // namespace

void UseDisplayBuffers()
{
    ImageLibBase* base = DisplayRecord();
    if (!base)
        return;
    ObtainSemaphore(&base->displaySemaphore);
    base->displayUsers++;
    ReleaseSemaphore(&base->displaySemaphore);
}

void DropDisplayBuffers()
{
    ImageLibBase* base = DisplayRecord();
    if (!base)
        return;
    ObtainSemaphore(&base->displaySemaphore);
    if (base->displayUsers > 0 && --base->displayUsers == 0)
        FreeDisplayBuffersHeld(base);
    ReleaseSemaphore(&base->displaySemaphore);
}

void FreeDisplayBuffers(ImageLibBase* base)
{
    if (!base || !base->displaySemaphore.Mutex)
        return;
    ObtainSemaphore(&base->displaySemaphore);
    FreeDisplayBuffersHeld(base);
    ReleaseSemaphore(&base->displaySemaphore);
}

int InitDisplayLock(void* screenInfo)
{
    DisplayRecord();
    return screenInfo ? 1 : 0;
}

// ---- Rendering ------------------------------------------------------------------

int32_t RenderViewArea(ImageInstance* image, const ViewArea& area, RastPort* rp, HostScreen* screen,
                       int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!image || !rp)
        return 0;
    ViewPlanes planes{};
    planes.width = image->width;
    planes.height = image->height;
    const bool grey = image->depth == 8;
    if (grey) {
        planes.red = planes.green = planes.blue = image->workGrey;
    } else {
        planes.red = image->workR;
        planes.green = image->workG;
        planes.blue = image->workB;
    }
    if (!planes.red || !planes.green || !planes.blue)
        return 0;
    ViewRect plan;
    if (!PlanViewRect(area, image->width, image->height, x1, y1, x2, y2, &plan))
        return 0;

    ObtainDisplayBuffer(screen ? screen : rp->Screen);
    ImageLibBase* base = GetImageLibBase();
    PixelBuffer* buffer = base ? base->displayBuffer : nullptr;
    if (!buffer || !base->displayData || buffer->Width <= 0) {
        ReleaseDisplayBuffer();
        return 0;
    }
    const int bits = DisplayPixelBits;
    if (bits != 16 && bits != 24 && bits != 32) {
        ReleaseDisplayBuffer();
        return 0;
    }
    uint8_t* data = base->displayData;
    const int32_t bytesPerRow = int32_t(base->displayBytesPerRow);
    const int32_t bandRows = std::min(DisplayBandRows(), buffer->Height - 1);
    // The buffer belongs to the connection it was made on; a window of
    // another connection gets the same pixels through a plain put.
    const bool plainPut = buffer->Shared && buffer->Display != rp->Display;
    ImageInstance* document = image->document ? image->document : image;
    // With a second shared band the server copies one band while the next
    // is converted into the other; each band is written again only after
    // the puts that read it have been waited for.
    PixelBuffer* spare = plainPut ? nullptr : DisplaySpare(base, buffer, screen ? screen : rp->Screen);
    uint8_t* const bandData[2] = {data, spare ? spare->Data : nullptr};
    const int32_t bandBytes[2] = {bytesPerRow, spare ? int32_t(spare->BytesPerRow) : 0};
    int next = 0;
    bool pending = false;

    int32_t drawn = 0;
    for (int32_t row = plan.y1; row <= plan.y2;) {
        if (!grey && row != plan.y1 && image->viewRefresh.load() != ViewRefreshNeverInterrupt &&
            image->noInterrupt.load() == 0 && ImageInterruptPending(document))
            break;
        const int32_t last = ViewBandEnd(plan, row, bandRows);
        const int32_t rows = last - row + 1;
        // A view row wider than the buffer (a screen reopened wider) goes
        // in pieces of the buffer's width.
        for (int32_t column = plan.x1; column <= plan.x2; column += buffer->Width) {
            const int32_t columnEnd = std::min<int32_t>(plan.x2, column + buffer->Width - 1);
            const int32_t width = columnEnd - column + 1;
            // A render of the document writes its working rows under its
            // render semaphore: the band is read under it too, so a frame
            // never shows a row half-composited.
            if (!spare) {
                ObtainSemaphore(&document->renderSemaphore);
                ConvertViewBand(planes, area, column, columnEnd, row, last, data, bytesPerRow, bits, {});
                ReleaseSemaphore(&document->renderSemaphore);
                if (plainPut)
                    WritePixelArrayAt(data, bytesPerRow, rp, column, row, width, rows, PlainFormat(bits));
                else
                    WritePixelArray(buffer, 0, 0, bytesPerRow, rp, column, row, width, rows);
                continue;
            }
            // The band's rows go to the server in pieces as they are
            // finished, so that it copies while the rest are converted. The
            // first piece waits for the puts of the band before, which read
            // the other buffer, where the band after this one goes. That
            // wait for the server is made under the render semaphore: the
            // server waits for none of our locks, and a render of the
            // document waits at most for the copy of a band more.
            PixelBuffer* target = next ? spare : buffer;
            auto put = [&](int32_t first, int32_t end) {
                if (pending) {
                    FinishPixelArray(rp);
                    pending = false;
                }
                StartPixelArrayRows(target, first - row, rp, column, first, width, end - first + 1);
            };
            ObtainSemaphore(&document->renderSemaphore);
            ConvertViewBand(planes, area, column, columnEnd, row, last, bandData[next], bandBytes[next], bits, put);
            ReleaseSemaphore(&document->renderSemaphore);
            pending = true;
            next ^= 1;
        }
        drawn += rows;
        row = last + 1;
    }
    if (pending)
        FinishPixelArray(rp);
    ReleaseDisplayBuffer();
    return drawn;
}

void RenderViewRect(KtObject* view, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ImageViewInstance* instance = ImageViewFromObject(view);
    ImageInstance* image = instance ? ImageViewImage(instance) : nullptr;
    if (!image)
        return;
    RenderInfo* info = LockRender(view);
    if (!info)
        return;
    // The geometry is read under the window's drawing, which every
    // relayout of the view (a thumbnail's too) holds while it changes it.
    ViewArea area;
    if (info->window && info->rastPort && GetImageViewArea(view, &area))
        RenderViewArea(image, area, info->rastPort, info->screen, x1, y1, x2, y2);
    UnlockRender(view);
}

namespace {

// Steps 3 to 6 of a refresh: nothing while the view cannot draw, else the
// rectangle under a render lock and the outline of the selected action.
KtWord RefreshViewNow(KtObject* view, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ImageViewInstance* instance = ImageViewFromObject(view);
    if (!instance)
        return 0;
    // The lock first: it refuses an image that is gone or going without
    // reading it, so a view of a disposed document reads nothing of it.
    ImageInstance* image = ImageViewImage(instance);
    if (!image)
        return 1;
    // A layer's planes are written by its document's steps under the
    // document's lock (a replay holds it for every layer it redoes), so a
    // view of a layer, such as its icon, reads them under that lock too.
    ImageInstance* document = image->document && image->document != image ? image->document : nullptr;
    if (document && !LockImage(document, ImageLockRead))
        return 0;
    if (!LockImage(image, ImageLockRender)) {
        if (document)
            UnlockImage(document, ImageLockRead);
        return 0;
    }
    auto unlock = [&] {
        UnlockImage(image, ImageLockRender);
        if (document)
            UnlockImage(document, ImageLockRead);
    };
    // Only whether the view has been placed yet: its geometry is read
    // under the window's drawing.
    if (!std::atomic_ref<bool>(instance->hasOrigin).load() || image->viewRefresh.load() <= 0 ||
        image->bufferState.load() != ImageBuffersBuilt) {
        unlock();
        return 1;
    }
    RenderViewRect(view, x1, y1, x2, y2);
    ImageInstance* layer = image->currentLayer;
    if (layer && layer->selectedAction) {
        KtObject* action = layer->selectedAction;
        layer->selectedAction = nullptr;
        DoMethod(action, Kt_HideAction);
        DoMethod(action, Kt_ShowAction);
        layer->selectedAction = action;
    }
    unlock();
    return 1;
}

} // namespace

KtWord RefreshImageRect(ImageInstance* document, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // The current view is read and drawn under the document's shared hold:
    // a view leaves the document under its write lock before it goes.
    if (!document || document->bufferState.load() != 1 || !LockImage(document, ImageLockRead))
        return 0;
    KtObject* view = std::atomic_ref<KtObject*>(document->currentView).load();
    if (!view) {
        UnlockImage(document, ImageLockRead);
        return 0;
    }
    auto clampInto = [](int32_t v, int32_t size) { return std::max(0, std::min(v, size - 1)); };
    const ImageSize size = LoadImageSize(document);
    x1 = clampInto(x1, size.width);
    x2 = clampInto(x2, size.width);
    y1 = clampInto(y1, size.height);
    y2 = clampInto(y2, size.height);
    const KtWord refreshed = RefreshViewNow(view, x1, y1, x2, y2);
    UnlockImage(document, ImageLockRead);
    return refreshed;
}

KtWord RefreshView(KtObject* view, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return RefreshViewNow(view, x1, y1, x2, y2);
}

KtWord RefreshImageAll(ImageInstance* document)
{
    if (!document)
        return 0;
    const ImageSize size = LoadImageSize(document);
    return RefreshImageRect(document, 0, 0, size.width - 1, size.height - 1);
}

KtWord RefreshImageViews(ImageInstance* document)
{
    if (!document || !LockImage(document, ImageLockRead))
        return 0;
    const int32_t x2 = std::max(0, document->width - 1), y2 = std::max(0, document->height - 1);
    bool currentSeen = false;
    KtObject* current = std::atomic_ref<KtObject*>(document->currentView).load();
    for (ExecNode* node = document->views.Head; node && node->Succ; node = node->Succ)
        if (KtObject* view = ImageViewOfMember(node)) {
            currentSeen = currentSeen || view == current;
            RefreshViewNow(view, 0, 0, x2, y2);
        }
    if (current && !currentSeen)
        RefreshViewNow(current, 0, 0, x2, y2);
    UnlockImage(document, ImageLockRead);
    return 1;
}

KtWord RefreshLayerRect(ImageInstance* layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!layer || !layer->parent)
        return 0;
    const int32_t dx = layer->layerRect.x, dy = layer->layerRect.y;
    return RefreshImageRect(layer->parent, x1 + dx, y1 + dy, x2 + dx, y2 + dy);
}

KtWord RefreshLayerAll(ImageInstance* layer)
{
    if (!layer)
        return 0;
    return RefreshLayerRect(layer, 0, 0, layer->width - 1, layer->height - 1);
}
