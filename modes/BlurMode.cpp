/*
 * Box blur built on running sums: for each column it keeps the total of the 2 * yr + 1 rows around
 * the current one, then slides a window of 2 * xr + 1 columns along those totals. BlurReady must
 * size the sums first; a row is then either summed from scratch or carried on from the row above
 * by adding one row and taking one away, and BlurEmit averages it and records where the sums
 * stand. BlurMode carries sums across calls as long as the host's render marks match.
 */
#include "modes/ModeCore.h"

#include <new>

Bounds BlurSourceBounds(int32_t xr, int32_t yr, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        int32_t width, int32_t height)
{
    // The same limits as in BlurReady, so the area fetched matches the sums.
    xr = ClampInt(xr, 0, 255);
    yr = ClampInt(yr, 0, 255);
    // One row above the window as well: the row that leaves it when the sums
    // of the previous row are carried on.
    return {ClampInt(x1 - xr, 0, width - 1), ClampInt(y1 - yr - 1, 0, height - 1),
            ClampInt(x2 + xr, 0, width - 1), ClampInt(y2 + yr, 0, height - 1)};
}

// sums[k] += row[clamp(k)] (or -=) for k = k0..k1, columns outside the
// document repeating the edge columns.
template <int Sign>
static void AccumulateRow(int32_t* sums, const uint8_t* row, int32_t k0, int32_t k1, int32_t width)
{
    // Three runs, left of the document, inside it and right of it, so the long middle one needs no
    // clamp. k may start below zero, since SumsOf points xr entries into the buffer.
    int32_t k = k0;
    for (; k < 0 && k <= k1; ++k)
        sums[k] += Sign * int32_t(row[0]);
    const int32_t inner = k1 < width - 1 ? k1 : width - 1;
    for (; k <= inner; ++k)
        sums[k] += Sign * int32_t(row[k]);
    for (; k <= k1; ++k)
        sums[k] += Sign * int32_t(row[width - 1]);
}

// Does the work of an adding and a subtracting AccumulateRow in one pass.
static void SlideRow(int32_t* sums, const uint8_t* entering, const uint8_t* leaving, int32_t k0, int32_t k1,
                     int32_t width)
{
    int32_t k = k0;
    for (; k < 0 && k <= k1; ++k)
        sums[k] += int32_t(entering[0]) - leaving[0];
    const int32_t inner = k1 < width - 1 ? k1 : width - 1;
    for (; k <= inner; ++k)
        sums[k] += int32_t(entering[k]) - leaving[k];
    for (; k <= k1; ++k)
        sums[k] += int32_t(entering[width - 1]) - leaving[width - 1];
}

static int32_t* SumsOf(BlurSums& state, int ch)
{
    return state.sums[ch].data() + state.xr;   // indexed by column, from -xr
}

// Keeps the sums when nothing has changed, which is what lets a later call carry them on. Any
// change of width or radius sizes them anew and forgets the last row.
bool BlurReady(BlurSums& state, int32_t xr, int32_t yr, int32_t width)
{
    xr = ClampInt(xr, 0, 255);
    yr = ClampInt(yr, 0, 255);
    if (state.width == width && state.xr == xr && state.yr == yr)
        return true;
    try {
        for (auto& sums : state.sums)
            sums.assign(size_t(width) + 2 * size_t(xr) + 1, 0);
    } catch (const std::bad_alloc&) {
        for (auto& sums : state.sums)
            std::vector<int32_t>().swap(sums);
        // Matches no real width, so the next call tries the allocation again instead of using the
        // emptied sums.
        state.width = -1;
        return false;
    }
    state.width = width;
    state.xr = xr;
    state.yr = yr;
    state.Forget();
    return true;
}

// The sums hold only columns x1 - xr to x2 + xr, so both ends must match as well as the row being
// the next one down.
bool BlurCanCarry(const BlurSums& state, int32_t j, int32_t x1, int32_t x2)
{
    return j == state.lastRow + 1 && x1 == state.lastX1 && x2 == state.lastX2;
}

void BlurSumWindow(BlurSums& state, const Picture& src, int32_t j, int32_t x1, int32_t x2, int32_t height)
{
    const int32_t xr = state.xr, yr = state.yr, k0 = x1 - xr, k1 = x2 + xr;
    uint8_t* const* planes[3] = {src.r, src.g, src.b};
    for (int ch = 0; ch < 3; ++ch) {
        int32_t* sums = SumsOf(state, ch);
        for (int32_t k = k0; k <= k1; ++k)
            sums[k] = 0;
        for (int32_t l = -yr; l <= yr; ++l)
            AccumulateRow<1>(sums, planes[ch][ClampInt(j + l, 0, height - 1)], k0, k1, state.width);
    }
}

// Called once with sign 1 and once with -1 to move the sums down a row, which lets the caller
// fetch one row at a time. row must already be within the picture.
void BlurSlide(BlurSums& state, const Picture& src, int32_t row, int32_t sign, int32_t x1, int32_t x2)
{
    const int32_t k0 = x1 - state.xr, k1 = x2 + state.xr;
    uint8_t* const* planes[3] = {src.r, src.g, src.b};
    for (int ch = 0; ch < 3; ++ch) {
        if (sign > 0)
            AccumulateRow<1>(SumsOf(state, ch), planes[ch][row], k0, k1, state.width);
        else
            AccumulateRow<-1>(SumsOf(state, ch), planes[ch][row], k0, k1, state.width);
    }
}

void BlurEmit(BlurSums& state, int32_t j, int32_t x1, int32_t x2, RowOut out)
{
    const int32_t xr = state.xr;
    const uint32_t n = uint32_t(2 * xr + 1) * uint32_t(2 * state.yr + 1);
    // reciprocal * n is at most 2^24 and a sum at most 255 * n, so the product fits 32 bits. Radii
    // of 3 give n = 49 and 342392, and a sum of 5000 becomes 102.
    const uint32_t reciprocal = (1u << 24) / n;
    uint8_t* outs[3] = {out.r, out.g, out.b};
    for (int ch = 0; ch < 3; ++ch) {
        const int32_t* sums = SumsOf(state, ch);
        uint32_t d = 0;
        for (int32_t k = x1 - xr; k <= x1 + xr; ++k)
            d += uint32_t(sums[k]);
        uint8_t* row = outs[ch];
        for (int32_t x = x1; x < x2; ++x) {
            row[x - x1] = static_cast<uint8_t>((reciprocal * d) >> 24);
            // A negative difference wraps as unsigned, and the addition wraps back to the right
            // total.
            d += uint32_t(sums[x + xr + 1] - sums[x - xr]);
        }
        // The last column stays out of the loop, as stepping on would read sums[x2 + xr + 1],
        // which was not summed for this row.
        row[x2 - x1] = static_cast<uint8_t>((reciprocal * d) >> 24);
    }
    state.lastRow = j;
    state.lastX1 = x1;
    state.lastX2 = x2;
}

bool BlurRect(BlurSums& state, bool reuse, int32_t xr, int32_t yr, const Picture& src, int32_t x1,
              int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t height, const Result& out)
{
    if (!BlurReady(state, xr, yr, width))
        return false;
    uint8_t* const* planes[3] = {src.r, src.g, src.b};
    for (int32_t j = y1; j <= y2; ++j) {
        // With reuse false, every row is summed from scratch.
        if (reuse && BlurCanCarry(state, j, x1, x2)) {
            const int32_t entering = ClampInt(j + state.yr, 0, height - 1);
            const int32_t leaving = ClampInt(j - state.yr - 1, 0, height - 1);
            for (int ch = 0; ch < 3; ++ch)
                SlideRow(SumsOf(state, ch), planes[ch][entering], planes[ch][leaving], x1 - state.xr,
                         x2 + state.xr, width);
        } else {
            BlurSumWindow(state, src, j, x1, x2, height);
        }
        BlurEmit(state, j, x1, x2, ResultRow(out, j - y1));
    }
    return true;
}

namespace {

constexpr uint32_t SetBlurRadiusX = 2458;
constexpr uint32_t SetBlurRadiusY = 2478;
constexpr uint32_t SetBlurQuality = 2498;

class BlurMode final : public ModeCore {
public:
    const char* Name() const override { return "Blur"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        const RenderMark before = call.host ? call.host->MarkBefore() : RenderMark{};
        const bool reuse = !rebuild_ && before == mark_ && before.where != nullptr;
        rebuild_ = false;
        // Cleared first so that an early exit leaves no old mark behind for the next call to
        // match.
        mark_ = {};
        if (!BlurReady(sums_, xr_, yr_, call.width))
            return PassThrough(call);
        const int32_t y = call.y1;
        if (reuse && call.y1 == call.y2 && BlurCanCarry(sums_, y, call.x1, call.x2)) {
            // Carrying on needs only the row entering the window and the one
            // leaving it: two rows fetched, however tall the window, so a
            // blur above other layers does not re-render its whole window
            // for every row.
            const Bounds columns = BlurSourceBounds(sums_.xr, 0, call.x1, y, call.x2, y, call.width, call.height);
            const int32_t entering = ClampInt(y + sums_.yr, 0, call.height - 1);
            const int32_t leaving = ClampInt(y - sums_.yr - 1, 0, call.height - 1);
            if (entering != leaving) {
                FetchedRows rows(call.host);
                if (!rows.Under({columns.x1, entering, columns.x2, entering}))
                    return Lost(call);
                BlurSlide(sums_, rows.rows, entering, 1, call.x1, call.x2);
                // The entering row is already in the sums, so rows can be filled again.
                if (!rows.Under({columns.x1, leaving, columns.x2, leaving}))
                    return Lost(call);
                BlurSlide(sums_, rows.rows, leaving, -1, call.x1, call.x2);
            }
            mark_ = call.host->MarkAfter();
            BlurEmit(sums_, y, call.x1, call.x2, ResultRow(call.out, 0));
            return 1;
        }
        FetchedRows source(call.host);
        if (!source.Under(BlurSourceBounds(xr_, yr_, call.x1, call.y1, call.x2, call.y2, call.width, call.height)))
            return Lost(call);
        mark_ = call.host->MarkAfter();
        // The result can be ignored: BlurReady has just succeeded with these radii and this width.
        BlurRect(sums_, reuse, xr_, yr_, source.rows, call.x1, call.y1, call.x2, call.y2, call.width, call.height,
                 call.out);
        return 1;
    }

    // The sums may be half updated: the next row starts afresh.
    int Lost(ModeCall& call)
    {
        sums_.Forget();
        mark_ = {};
        return PassThrough(call);
    }

    int32_t* Field(uint32_t id)
    {
        switch (id) {
        case SetBlurRadiusX: return &xr_;
        case SetBlurRadiusY: return &yr_;
        case SetBlurQuality: return &quality_;
        default: return nullptr;
        }
    }

    SettingAnswer DoSet(uint32_t id, KtWord argument, KtWord* result) override
    {
        int32_t* field = Field(id);
        if (!field)
            return SettingAnswer::Unknown;
        *field = static_cast<int32_t>(argument);
        // Every accepted setter lands here, so even a quality change makes the next call start
        // afresh.
        rebuild_ = true;
        *result = 0;
        return SettingAnswer::Changed;
    }

    bool DoGet(uint32_t id, KtWord* result) override { return GetFieldSetting(Field(id - 10), result); }

private:
    int32_t xr_ = 3, yr_ = 3;
    // Kept and answered, but the average always divides by the whole window:
    // fewer samples than the sums hold would overflow the result.
    int32_t quality_ = 100;
    BlurSums sums_;
    RenderMark mark_;
    bool rebuild_ = true;
};

}  // namespace

std::unique_ptr<ModeCore> NewBlurMode() { return std::make_unique<BlurMode>(); }
