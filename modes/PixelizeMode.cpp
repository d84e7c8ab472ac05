/*
 * Fills the cells of a fixed grid with the colour of their top-left pixel. DoProcess fetches the
 * rows named by PixelizeSourceBounds, which reach back to the start of the first cell, and passes
 * the call through if they can't be had; PixelizeRect then paints the span from them. Both
 * functions must raise the block sizes and snap to the grid alike, or the kernel would read pixels
 * that were not fetched.
 */
#include "modes/ModeCore.h"

Bounds PixelizeSourceBounds(int32_t bw, int32_t bh, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t width, int32_t height)
{
    bw = bw < 1 ? 1 : bw;
    bh = bh < 1 ? 1 : bh;
    // With bw 6 and x1 20 the left edge becomes 20 - 20 % 6 = 18, the column the first cell is
    // sampled from. The far edges stay, since a sample lies at or before the pixels it colours.
    return {x1 - x1 % bw, y1 - y1 % bh, x2, y2};
}

void PixelizeRect(int32_t bw, int32_t bh, const Picture& src, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, int32_t width, int32_t height, const Result& out)
{
    // A block size below 1 (the slider's minimum) would divide by zero.
    bw = bw < 1 ? 1 : bw;
    bh = bh < 1 ? 1 : bh;
    for (int32_t y = y1; y <= y2; ++y) {
        const int32_t by = y - y % bh;
        const RowIn from = PictureRow(src, by, 0);
        const RowOut row = ResultRow(out, y - y1);
        int32_t x = x1;
        while (x <= x2) {
            const int32_t bx = x - x % bw;
            // The run ends with the cell or the span, whichever comes first: with bw 6, x 20 and
            // x2 30, bx is 18 and end is 23, so the next cell starts at 24.
            const int32_t end = bx + bw - 1 < x2 ? bx + bw - 1 : x2;
            const uint8_t r = from.r[bx], g = from.g[bx], b = from.b[bx];
            for (; x <= end; ++x) {
                row.r[x - x1] = r;
                row.g[x - x1] = g;
                row.b[x - x1] = b;
            }
        }
    }
}

namespace {

constexpr uint32_t SetPixelizeWidth = 2080;
constexpr uint32_t SetPixelizeHeight = 2100;

class PixelizeMode final : public ModeCore {
public:
    const char* Name() const override { return "Pixelize"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        FetchedRows source(call.host);
        if (!source.Under(PixelizeSourceBounds(width_, height_, call.x1, call.y1, call.x2, call.y2, call.width,
                                               call.height)))
            return PassThrough(call);
        PixelizeRect(width_, height_, source.rows, call.x1, call.y1, call.x2, call.y2, call.width, call.height,
                     call.out);
        return 1;
    }

    int32_t* Field(uint32_t id)
    {
        return id == SetPixelizeWidth ? &width_ : (id == SetPixelizeHeight ? &height_ : nullptr);
    }

    SettingAnswer DoSet(uint32_t id, KtWord argument, KtWord* result) override
    {
        int32_t* field = Field(id);
        if (!field)
            return SettingAnswer::Unknown;
        *field = static_cast<int32_t>(argument);
        *result = WordOf32(*field);
        return SettingAnswer::Changed;
    }

    // Getter IDs are the setter IDs plus 10: 2090 reads the width that 2080 sets.
    bool DoGet(uint32_t id, KtWord* result) override { return GetFieldSetting(Field(id - 10), result); }

private:
    int32_t width_ = 6, height_ = 6;
};

}  // namespace

std::unique_ptr<ModeCore> NewPixelizeMode() { return std::make_unique<PixelizeMode>(); }
