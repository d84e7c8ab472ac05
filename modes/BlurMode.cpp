#include "modes/ModeCore.h"

#include <new>

Bounds BlurSourceBounds(int32_t xr, int32_t yr, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        int32_t width, int32_t height)
{
    xr = ClampInt(xr, 0, 255);
    yr = ClampInt(yr, 0, 255);
    // One row above the window as well: the row that leaves it when the sums
    // of the previous row are carried on.
    return {ClampInt(x1 - xr, 0, width - 1), ClampInt(y1 - yr - 1, 0, height - 1),
            ClampInt(x2 + xr, 0, width - 1), ClampInt(y2 + yr, 0, height - 1)};
}

// sums[k] += sign * row[clamp(k)] for k = k0..k1, columns outside the
// document repeating the edge columns.
static void AccumulateRow(int32_t* sums, const uint8_t* row, int32_t k0, int32_t k1, int32_t width)
{
    int32_t k = k0;
    for (; k < 0 && k <= k1; ++k)
        sums[k] += row[0];
    const int32_t inner = k1 < width - 1 ? k1 : width - 1;
    for (; k <= inner; ++k)
        sums[k] += row[k];
    for (; k <= k1; ++k)
        sums[k] += row[width - 1];
}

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

bool BlurRect(BlurSums& state, bool reuse, int32_t xr, int32_t yr, const Picture& src, int32_t x1,
              int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t height, const Result& out)
{
    xr = ClampInt(xr, 0, 255);
    yr = ClampInt(yr, 0, 255);
    if (state.width != width || state.xr != xr || state.yr != yr) {
        try {
            for (auto& sums : state.sums)
                sums.assign(size_t(width) + 2 * size_t(xr) + 1, 0);
        } catch (const std::bad_alloc&) {
            for (auto& sums : state.sums)
                std::vector<int32_t>().swap(sums);
            state.width = -1;
            return false;
        }
        state.width = width;
        state.xr = xr;
        state.yr = yr;
        state.Forget();
    }
    const uint32_t n = uint32_t(2 * xr + 1) * uint32_t(2 * yr + 1);
    const uint32_t reciprocal = (1u << 24) / n;
    const int32_t k0 = x1 - xr, k1 = x2 + xr;
    uint8_t* const* planes[3] = {src.r, src.g, src.b};
    uint8_t* const* outs[3] = {out.r, out.g, out.b};
    for (int32_t j = y1; j <= y2; ++j) {
        const bool carry = reuse && j == state.lastRow + 1 && x1 == state.lastX1 && x2 == state.lastX2;
        for (int ch = 0; ch < 3; ++ch) {
            int32_t* sums = state.sums[ch].data() + xr;   // indexed by column, from -xr
            uint8_t* const* plane = planes[ch];
            if (carry) {
                SlideRow(sums, plane[ClampInt(j + yr, 0, height - 1)], plane[ClampInt(j - yr - 1, 0, height - 1)],
                         k0, k1, width);
            } else {
                for (int32_t k = k0; k <= k1; ++k)
                    sums[k] = 0;
                for (int32_t l = -yr; l <= yr; ++l)
                    AccumulateRow(sums, plane[ClampInt(j + l, 0, height - 1)], k0, k1, width);
            }
            uint32_t d = 0;
            for (int32_t k = x1 - xr; k <= x1 + xr; ++k)
                d += uint32_t(sums[k]);
            uint8_t* row = outs[ch][j - y1];
            for (int32_t x = x1; x < x2; ++x) {
                row[x - x1] = static_cast<uint8_t>((reciprocal * d) >> 24);
                d += uint32_t(sums[x + xr + 1] - sums[x - xr]);
            }
            row[x2 - x1] = static_cast<uint8_t>((reciprocal * d) >> 24);
        }
        state.lastRow = j;
        state.lastX1 = x1;
        state.lastX2 = x2;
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
        FetchedRows source(call.host);
        if (!source.Under(BlurSourceBounds(xr_, yr_, call.x1, call.y1, call.x2, call.y2, call.width, call.height))) {
            mark_ = {};
            return PassThrough(call);
        }
        mark_ = call.host->MarkAfter();
        if (!BlurRect(sums_, reuse, xr_, yr_, source.rows, call.x1, call.y1, call.x2, call.y2, call.width,
                      call.height, call.out)) {
            mark_ = {};
            return PassThrough(call);
        }
        return 1;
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
        rebuild_ = true;
        *result = 0;
        return SettingAnswer::Changed;
    }

    bool DoGet(uint32_t id, KtWord* result) override
    {
        int32_t* field = Field(id - 10);
        if (!field)
            return false;
        *result = WordOf32(*field);
        return true;
    }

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
