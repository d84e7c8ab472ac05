#include "modes/ModeCore.h"

uint32_t RandomizeValue(uint32_t seed, int32_t y, uint32_t i)
{
    // A counter-based generator: the value is a hash of (seed, row, index), so
    // no state is shared between threads or spans and a replay draws the
    // same values.
    uint64_t z = (uint64_t(seed) << 32) ^ (uint64_t(uint32_t(y)) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(i) << 1);
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<uint32_t>(z >> 33);
}

namespace {

struct Window {
    int32_t rx, ry, lx, ly;
};

// Ranges below 1 would divide by zero and beyond the sliders' ranges
// overflow the 16-bit window offsets.
Window WindowOf(const RandomizeSettings& s)
{
    Window w;
    w.rx = ClampInt(s.rangeX, 1, 1000);
    w.ry = ClampInt(s.rangeY, 1, 1000);
    w.lx = w.rx / 2 + (w.rx * ClampInt(s.biasX, -400, 400)) / 100;
    w.ly = w.ry / 2 + (w.ry * ClampInt(s.biasY, -400, 400)) / 100;
    return w;
}

}  // namespace

Bounds RandomizeSourceBounds(const RandomizeSettings& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             int32_t width, int32_t height)
{
    const Window w = WindowOf(s);
    return {ClampInt(x1 - w.lx, 0, width - 1), ClampInt(y1 - w.ly, 0, height - 1),
            ClampInt(x2 + w.rx - 1 - w.lx, 0, width - 1), ClampInt(y2 + w.ry - 1 - w.ly, 0, height - 1)};
}

void RandomizeRect(const RandomizeSettings& s, const Picture& src, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2, int32_t width, int32_t height, const Result& out)
{
    const Window w = WindowOf(s);
    for (int32_t y = y1; y <= y2; ++y) {
        const RowOut row = ResultRow(out, y - y1);
        for (int32_t x = x1; x <= x2; ++x) {
            // Pixel x takes the row's values 2x and 2x + 1, whatever the span.
            const uint32_t a = RandomizeValue(s.seed, y, 2 * uint32_t(x));
            const uint32_t b = RandomizeValue(s.seed, y, 2 * uint32_t(x) + 1);
            const int32_t sx = ClampInt(x + int32_t(a % uint32_t(w.rx)) - w.lx, 0, width - 1);
            const int32_t sy = ClampInt(y + int32_t(b % uint32_t(w.ry)) - w.ly, 0, height - 1);
            row.r[x - x1] = src.r[sy][sx];
            row.g[x - x1] = src.g[sy][sx];
            row.b[x - x1] = src.b[sy][sx];
        }
    }
}

namespace {

constexpr uint32_t SetRandomizeRangeX = 2080;
constexpr uint32_t SetRandomizeRangeY = 2100;
constexpr uint32_t SetRandomizeBiasX = 2120;
constexpr uint32_t SetRandomizeBiasY = 2140;

class RandomizeMode final : public ModeCore {
public:
    const char* Name() const override { return "Randomize"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        const RandomizeSettings s{rangeX_, rangeY_, biasX_, biasY_, seed_};
        FetchedRows source(call.host);
        if (!source.Under(RandomizeSourceBounds(s, call.x1, call.y1, call.x2, call.y2, call.width, call.height)))
            return PassThrough(call);
        RandomizeRect(s, source.rows, call.x1, call.y1, call.x2, call.y2, call.width, call.height, call.out);
        return 1;
    }

    int32_t* Field(uint32_t id)
    {
        switch (id) {
        case SetRandomizeRangeX: return &rangeX_;
        case SetRandomizeRangeY: return &rangeY_;
        case SetRandomizeBiasX: return &biasX_;
        case SetRandomizeBiasY: return &biasY_;
        default: return nullptr;
        }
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

    bool DoGet(uint32_t id, KtWord* result) override { return GetFieldSetting(Field(id - 10), result); }

private:
    int32_t rangeX_ = 12, rangeY_ = 12, biasX_ = 0, biasY_ = 0;
    // The same for every render of this mode, so redoing the layer's actions
    // gives the noise that was painted.
    uint32_t seed_ = 0x5EED1234u;
};

}  // namespace

std::unique_ptr<ModeCore> NewRandomizeMode() { return std::make_unique<RandomizeMode>(); }
