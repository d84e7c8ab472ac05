/*
 * Holds the arithmetic behind painting with dabs: a soft round brush plane, dab strength and
 * scatter ranges, repeatable random numbers, points along lines and curves, and the stamping of a
 * brush into an 8-bit plane. The functions that give points append to the caller's vector without
 * clearing it. StampCoverage clips the brush to the plane and hands each row to StampRow. Apart
 * from the random counter, no state is kept between calls.
 */
#include "edit/media/BrushKernels.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int MakeRoundBrushPlane(BytePlane brush)
{
    if (!brush.rows || brush.width < 1 || brush.height < 1)
        return 0;
    if (brush.width == 1 && brush.height == 1) {
        brush.rows[0][0] = 255;
        return 1;
    }
    const int32_t n = brush.width / 2;
    const int32_t n2 = n * n;
    for (int32_t i = 0; i <= brush.height / 2 && i < brush.height; i++) {
        uint8_t* row = brush.rows[i];
        const int32_t c = n - i < 0 ? i - n : n - i;
        for (int32_t j = 0; j <= n; j++) {
            const int32_t b = n - j;
            const int32_t d = b * b + c * c;
            // Pixels on or outside the radius are not written and keep what the plane held. Width
            // 8 gives n = 4 and n2 = 16, so a pixel 2 from the centre gets 12 * 255 / 16 = 191.
            // For width 1, n2 is 0 and this test also prevents a division by zero.
            if (d < n2) {
                const uint8_t value = uint8_t((n2 - d) * 255 / n2);
                row[j] = value;
                row[brush.width - 1 - j] = value;
            }
        }
        std::memcpy(brush.rows[brush.height - i - 1], row, size_t(brush.width));
    }
    return 1;
}

int32_t DabStrength(int32_t pressure, int32_t qualifier, const uint32_t* pressureWord)
{
    int32_t s = pressure;
    if (qualifier == 1 && pressureWord) {
        // The top byte is signed: 40 gives a factor of 128, so pressure 200 becomes 200 * 128 /
        // 255 = 100. From -88 down the strength is 0.
        const int32_t b = int8_t(*pressureWord >> 24);
        s = s * std::max(0, b + 88) / 255;
        s = std::min(s, 255);
    }
    return std::clamp(s, 0, 255);
}

uint32_t BrushRandom::Next()
{
    // splitmix64 of (seed, counter)
    uint64_t z = seed + 0x9e3779b97f4a7c15ull * (++counter);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return uint32_t(z >> 1);
}

int32_t ScatterRange(int32_t width, int32_t strength)
{
    int32_t f = 2 * width;
    if (strength > 0)
        f /= strength;
    return f < 2 ? 1 : f;
}

int32_t JitterRange(int32_t percent, int32_t side)
{
    const int64_t h = int64_t(percent) * side / 100;
    return h < 1 ? 1 : int32_t(std::min<int64_t>(h, INT32_MAX));
}

void LineDabsWithin(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t step, int64_t low, int64_t high,
                    std::vector<DabPoint>& out)
{
    if (step < 1)
        step = 1;
    const int64_t dx = int64_t(x1) - x0;
    const int64_t dy = int64_t(y1) - y0;
    const bool alongY = (dx < 0 ? -dx : dx) < (dy < 0 ? -dy : dy);
    const int64_t major = alongY ? dy : dx;
    const int64_t minor = alongY ? dx : dy;
    const int64_t length = major < 0 ? -major : major;
    if (length == 0 || low > high)
        return;
    const int64_t direction = major < 0 ? -1 : 1;
    // Slope in 32nds of a pixel for each pixel along the longer axis: (0,0) to (10,5) gives 16,
    // and with step 4 the dabs are (0,0), (4,2) and (8,4).
    const int64_t increment = minor * 32 / length;
    const int64_t major0 = alongY ? y0 : x0;
    const int64_t minor0 = int64_t(alongY ? x0 : y0) * 32;
    // Walked distances whose dab lies in low..high, as whole steps.
    int64_t nearest = direction > 0 ? low - major0 : major0 - high;
    int64_t farthest = direction > 0 ? high - major0 : major0 - low;
    // The end point is left out, so segments drawn one after another do not dab their shared point
    // twice.
    farthest = std::min(farthest, length - 1);
    if (farthest < 0)
        return;
    // Rounds up to a whole step counted from the line's start, so a window yields the same dabs as
    // the whole line would there: from 0 with low 5 and step 4, the first is at 8.
    int64_t first = nearest <= 0 ? 0 : (nearest + step - 1) / step;
    for (int64_t i = first; i * step <= farthest; i++) {
        const int64_t walked = i * step;
        const int32_t a = int32_t(major0 + direction * walked);
        const int32_t b = int32_t((minor0 + increment * walked) >> 5);
        out.push_back(alongY ? DabPoint{b, a} : DabPoint{a, b});
    }
}

void LineDabs(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t step, std::vector<DabPoint>& out)
{
    LineDabsWithin(x0, y0, x1, y1, step, INT64_MIN / 4, INT64_MAX / 4, out);
}

namespace {

int32_t Saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int64_t Truncate(float v)
{
    if (v >= 9.2e18f)
        return INT64_MAX / 4;
    if (v <= -9.2e18f)
        return INT64_MIN / 4;
    return int64_t(v);
}

} // namespace

void CurvePoints(DabPoint p0, DabPoint p1, DabPoint p2, std::vector<DabPoint>& out)
{
    // Chooses the control point so that the curve passes through p1 halfway: 0, 10, 0 gives 20,
    // and half of 20 at t = 0.5 is 10.
    const int64_t qx = 2 * int64_t(p1.x) - (int64_t(p0.x) + p2.x) / 2;
    const int64_t qy = 2 * int64_t(p1.y) - (int64_t(p0.y) + p2.y) / 2;
    for (int i = 0; i < 20; i++) {
        const float t = float(i) / 20.0f;
        const float b0 = (1.0f - t) * (1.0f - t);
        const float b1 = 2.0f * t * (1.0f - t);
        const float b2 = t * t;
        out.push_back(DabPoint{
            Saturate(Truncate(b0 * float(p0.x)) + Truncate(b1 * float(qx)) + Truncate(b2 * float(p2.x))),
            Saturate(Truncate(b0 * float(p0.y)) + Truncate(b1 * float(qy)) + Truncate(b2 * float(p2.y)))});
    }
    out.push_back(p2);
}

namespace {

// (s x b) >> 8 never exceeds 254, so the saturating byte add and subtract
// of the vector form give min(255, c + v) and max(0, c - v) exactly.
template <bool Add>
void StampRow(uint8_t* dst, const uint8_t* brush, uint32_t strength, int32_t n)
{
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i s = _mm_set1_epi16(int16_t(strength));
    for (; x + 16 <= n; x += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(brush + x));
        // The largest product, 255 * 255 = 65025, still fits 16 unsigned bits. The shift must be
        // logical, as such a value has its top bit set.
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), s), 8);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), s), 8);
        const __m128i v = _mm_packus_epi16(lo, hi);
        __m128i* out = reinterpret_cast<__m128i*>(dst + x);
        const __m128i c = _mm_loadu_si128(out);
        _mm_storeu_si128(out, Add ? _mm_adds_epu8(c, v) : _mm_subs_epu8(c, v));
    }
#endif
    for (; x < n; x++) {
        const int32_t v = int32_t((strength * brush[x]) >> 8);
        const int32_t c = Add ? dst[x] + v : dst[x] - v;
        dst[x] = uint8_t(c > 255 ? 255 : (c < 0 ? 0 : c));
    }
}

} // namespace

bool StampCoverage(BytePlane plane, const BytePlane& brush, int32_t left, int32_t top,
                   int32_t strength, bool add, DabRect* changed)
{
    if (!plane.rows || !brush.rows || brush.width < 1 || brush.height < 1)
        return false;
    const int64_t x1 = std::max<int64_t>(left, 0);
    const int64_t y1 = std::max<int64_t>(top, 0);
    const int64_t x2 = std::min<int64_t>(int64_t(left) + brush.width - 1, plane.width - 1);
    const int64_t y2 = std::min<int64_t>(int64_t(top) + brush.height - 1, plane.height - 1);
    if (x1 > x2 || y1 > y2)
        return false;
    const uint32_t s = uint32_t(std::clamp(strength, 0, 255));
    const int32_t n = int32_t(x2 - x1 + 1);
    // Left -3 with a brush 8 wide covers plane columns 0 to 4, so n is 5 and reading starts at
    // brush column 3.
    const int32_t bx = int32_t(x1 - left);
    for (int64_t y = y1; y <= y2; y++) {
        uint8_t* dst = plane.rows[y] + x1;
        const uint8_t* src = brush.rows[y - top] + bx;
        if (add)
            StampRow<true>(dst, src, s, n);
        else
            StampRow<false>(dst, src, s, n);
    }
    // Reports the clipped area even at strength 0; when the answer is false it is left untouched.
    if (changed)
        *changed = DabRect{int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2)};
    return true;
}
