// A small 8-bit plane held as rows, for the kernel tests.
#pragma once

#include <cstdint>
#include <vector>

// The vector pointers holds the address of each row's bytes, in the form the kernels take. Do not
// resize rows after construction, and note that a copied plane would still point at the original's
// bytes.
struct TestPlane {
    int32_t width, height;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t*> pointers;

    TestPlane(int32_t w, int32_t h, uint8_t fill = 0)
        : width(w), height(h), rows(static_cast<size_t>(h), std::vector<uint8_t>(static_cast<size_t>(w), fill))
    {
        for (auto& row : rows)
            pointers.push_back(row.data());
    }
    uint8_t at(int32_t x, int32_t y) const { return rows[size_t(y)][size_t(x)]; }
    // Strictly above, so CountAbove(0) counts the painted pixels.
    int32_t CountAbove(uint8_t value) const
    {
        int32_t n = 0;
        for (const auto& row : rows)
            for (uint8_t b : row)
                n += b > value;
        return n;
    }
};
