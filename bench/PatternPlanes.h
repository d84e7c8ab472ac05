// A patterned picture as three planes with their row tables, ready for the
// view conversion, for the benchmarks that convert without a document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/ViewRender.h"

struct PatternPlanes {
    std::vector<uint8_t> red, green, blue;
    std::vector<uint8_t*> redRows, greenRows, blueRows;
    ViewPlanes view{};

    PatternPlanes(int width, int height)
        : red(size_t(width) * height), green(red.size()), blue(red.size()), redRows(height), greenRows(height),
          blueRows(height)
    {
        for (size_t i = 0; i < red.size(); i++) {
            red[i] = uint8_t(i);
            green[i] = uint8_t(i >> 8);
            blue[i] = uint8_t(i * 7);
        }
        for (int y = 0; y < height; y++) {
            redRows[y] = &red[size_t(y) * width];
            greenRows[y] = &green[size_t(y) * width];
            blueRows[y] = &blue[size_t(y) * width];
        }
        view = {redRows.data(), greenRows.data(), blueRows.data(), nullptr, width, height};
    }
};
