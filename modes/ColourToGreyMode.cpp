/*
 * Turns rows of the picture to grey by one of eleven formulas, chosen by a setting. DoProcess has
 * ForEachRow run ColourToGreyRow on the rows; that picks the formula once per row, and GreyRow
 * applies it to each pixel and writes the same value to all three channels. DoSet and DoGet change
 * and report the formula under the lock that ModeCore holds around them.
 */
#include "modes/ModeCore.h"

#include <algorithm>
#include <cstring>

void CopyRow(RowIn in, RowOut out, int32_t n)
{
    // A negative n would become a huge size_t in the copies below.
    if (n <= 0)
        return;
    std::memcpy(out.r, in.r, size_t(n));
    std::memcpy(out.g, in.g, size_t(n));
    std::memcpy(out.b, in.b, size_t(n));
}

template <typename Grey>
static void GreyRow(RowIn in, RowOut out, int32_t n, Grey grey)
{
    for (int32_t i = 0; i < n; ++i) {
        // The grey is worked out from all three channels before one is written, so in and out may
        // name the same row.
        const uint8_t v = static_cast<uint8_t>(grey(uint32_t(in.r[i]), uint32_t(in.g[i]), uint32_t(in.b[i])));
        out.r[i] = v;
        out.g[i] = v;
        out.b[i] = v;
    }
}

void ColourToGreyRow(RowIn in, int32_t formula, RowOut out, int32_t n)
{
    switch (formula) {
    case 0: GreyRow(in, out, n, [](uint32_t r, uint32_t g, uint32_t b) { return std::min({r, g, b}); }); break;
    case 1: GreyRow(in, out, n, [](uint32_t r, uint32_t g, uint32_t b) { return std::max({r, g, b}); }); break;
    case 2: GreyRow(in, out, n, [](uint32_t r, uint32_t g, uint32_t b) { return (r + g + b) / 3; }); break;
    case 3: GreyRow(in, out, n, [](uint32_t r, uint32_t, uint32_t) { return r; }); break;
    case 4: GreyRow(in, out, n, [](uint32_t, uint32_t g, uint32_t) { return g; }); break;
    case 5: GreyRow(in, out, n, [](uint32_t, uint32_t, uint32_t b) { return b; }); break;
    case 6: GreyRow(in, out, n, [](uint32_t, uint32_t g, uint32_t b) { return (g + b) >> 1; }); break;
    case 7: GreyRow(in, out, n, [](uint32_t r, uint32_t, uint32_t b) { return (r + b) >> 1; }); break;
    case 8: GreyRow(in, out, n, [](uint32_t r, uint32_t g, uint32_t) { return (r + g) >> 1; }); break;
    // The weights add up to 1000000, so white stays 255; pure red gives 212671 x 255 / 1000000 =
    // 54, against 76 by formula 10.
    case 9:
        GreyRow(in, out, n, [](uint32_t r, uint32_t g, uint32_t b) {
            return uint32_t((212671ull * r + 715160ull * g + 72169ull * b) / 1000000ull);
        });
        break;
    case 10: GreyRow(in, out, n, [](uint32_t r, uint32_t g, uint32_t b) { return (299 * r + 587 * g + 114 * b) / 1000; }); break;
    default:
        // An unknown formula leaves the picture as it is rather than letting
        // the compositor blend whatever the output rows held before.
        CopyRow(in, out, n);
        break;
    }
}

namespace {

constexpr uint32_t SetGreyFormula = 2078;

class ColourToGreyMode final : public ModeCore {
public:
    const char* Name() const override { return "ColourToGrey"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        const int32_t formula = formula_;
        ForEachRow(call, [formula](RowIn in, RowOut out, int32_t n, int32_t) { ColourToGreyRow(in, formula, out, n); });
        return 1;
    }
    SettingAnswer DoSet(uint32_t id, KtWord argument, KtWord* result) override
    {
        if (id != SetGreyFormula)
            return SettingAnswer::Unknown;
        // Numbers outside 0 to 10 are stored too and end in the default case of ColourToGreyRow.
        formula_ = static_cast<int32_t>(argument);
        *result = 0;
        return SettingAnswer::Changed;
    }
    bool DoGet(uint32_t id, KtWord* result) override
    {
        // The getter's ID is the setter's plus 10, so 2088 reads what 2078 wrote.
        if (id != SetGreyFormula + 10)
            return false;
        *result = WordOf32(formula_);
        return true;
    }

private:
    int32_t formula_ = 9;
};

}  // namespace

std::unique_ptr<ModeCore> NewColourToGreyMode() { return std::make_unique<ColourToGreyMode>(); }
