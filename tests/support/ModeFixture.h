// In-memory pictures and a mode host for driving paint modes without the
// image engine. Every row a mode may read is its own allocation holding
// exactly the columns the mode asked for, and every row table exactly the
// rows, so that a read outside the rectangle lands in AddressSanitizer's
// redzones; output rows hold exactly the span.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "modes/ModeCore.h"

struct TestPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> planes[3];

    TestPicture() = default;
    TestPicture(int32_t w, int32_t h, uint8_t fill = 0) : width(w), height(h)
    {
        for (auto& p : planes)
            p.assign(size_t(w) * size_t(h), fill);
    }
    uint8_t& at(int ch, int32_t x, int32_t y) { return planes[ch][size_t(y) * size_t(width) + size_t(x)]; }
    uint8_t at(int ch, int32_t x, int32_t y) const { return planes[ch][size_t(y) * size_t(width) + size_t(x)]; }
    void Set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) { at(0, x, y) = r, at(1, x, y) = g, at(2, x, y) = b; }

    static TestPicture Noise(int32_t w, int32_t h, uint32_t seed)
    {
        TestPicture p(w, h);
        std::mt19937 random(seed);
        for (auto& plane : p.planes)
            for (auto& v : plane)
                v = static_cast<uint8_t>(random() & 0xFF);
        return p;
    }
};

// Row tables over exactly bounds of a picture, indexed by absolute row and
// column; rows outside the picture repeat its edge rows, as the compositor's
// sources do.
class ExactRows {
public:
    ExactRows(const TestPicture& picture, const Bounds& b) : bounds_(b)
    {
        const int32_t rows = b.y2 - b.y1 + 1, columns = b.x2 - b.x1 + 1;
        for (int ch = 0; ch < 3; ++ch) {
            tables_[ch] = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * size_t(rows)));
            view_[ch] = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * size_t(rows)));
            for (int32_t i = 0; i < rows; ++i) {
                const int32_t y = ClampInt(b.y1 + i, 0, picture.height - 1);
                uint8_t* row = static_cast<uint8_t*>(std::malloc(size_t(columns)));
                for (int32_t k = 0; k < columns; ++k)
                    row[k] = picture.at(ch, b.x1 + k, y);
                tables_[ch][i] = row;
                view_[ch][i] = row - b.x1;   // indexed by absolute column
            }
        }
    }
    ~ExactRows()
    {
        const int32_t rows = bounds_.y2 - bounds_.y1 + 1;
        for (int ch = 0; ch < 3; ++ch) {
            for (int32_t i = 0; i < rows; ++i)
                std::free(tables_[ch][i]);
            std::free(tables_[ch]);
            std::free(view_[ch]);
        }
    }
    ExactRows(const ExactRows&) = delete;
    ExactRows& operator=(const ExactRows&) = delete;

    Picture picture() const
    {
        return {view_[0] - bounds_.y1, view_[1] - bounds_.y1, view_[2] - bounds_.y1};
    }

private:
    Bounds bounds_;
    uint8_t** tables_[3] = {};
    uint8_t** view_[3] = {};
};

// Output rows of exactly the span, to read back after a call.
class ExactResult {
public:
    ExactResult(int32_t columns, int32_t rows, uint8_t fill = 0xEE) : columns_(columns), rows_(rows)
    {
        for (int ch = 0; ch < 3; ++ch) {
            tables_[ch] = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * size_t(rows)));
            for (int32_t i = 0; i < rows; ++i) {
                tables_[ch][i] = static_cast<uint8_t*>(std::malloc(size_t(columns)));
                for (int32_t k = 0; k < columns; ++k)
                    tables_[ch][i][k] = fill;
            }
        }
    }
    ~ExactResult()
    {
        for (int ch = 0; ch < 3; ++ch) {
            for (int32_t i = 0; i < rows_; ++i)
                std::free(tables_[ch][i]);
            std::free(tables_[ch]);
        }
    }
    ExactResult(const ExactResult&) = delete;
    ExactResult& operator=(const ExactResult&) = delete;
    Result result() const { return {tables_[0], tables_[1], tables_[2]}; }
    uint8_t at(int ch, int32_t i, int32_t row) const { return tables_[ch][row][i]; }

private:
    int32_t columns_, rows_;
    uint8_t** tables_[3] = {};
};

// The host a mode sees: the picture under its layer, an optional source
// image, and a render number that a test advances to start a new render.
class TestModeHost final : public ModeHost {
public:
    explicit TestModeHost(const TestPicture* under) : under_(under) {}

    const TestPicture* under_;
    const TestPicture* source = nullptr;
    int32_t render = 1;
    bool failFetches = false;
    std::vector<Bounds> requests;   // every rectangle asked for

    bool FetchUnder(const Bounds& b, Picture* rows) override { return Fetch(*under_, b, rows); }
    bool FetchSourceImage(const Bounds& b, Picture* rows) override
    {
        return source && Fetch(*source, b, rows);
    }
    void Release() override { held_.reset(); }
    RenderMark MarkBefore() const override { return {this, render, 0, 0, 0}; }
    RenderMark MarkAfter() const override { return {this, render, 0, 0, 0}; }
    bool Holding() const { return held_ != nullptr; }

private:
    bool Fetch(const TestPicture& picture, const Bounds& b, Picture* rows)
    {
        requests.push_back(b);
        if (failFetches || b.x1 < 0 || b.x2 >= picture.width || b.x1 > b.x2 || b.y1 > b.y2 || held_)
            return false;
        held_ = std::make_unique<ExactRows>(picture, b);
        *rows = held_->picture();
        return true;
    }
    std::unique_ptr<ExactRows> held_;
};

// A layer covering the whole picture with coverage `cover` (8-bit), unless
// the test points the call elsewhere.
struct TestLayer {
    TestLayer(int32_t w, int32_t h, uint8_t cover = 255) : width(w), height(h), plane(size_t(w) * size_t(h), cover)
    {
        for (int32_t y = 0; y < h; ++y)
            rows.push_back(plane.data() + size_t(y) * size_t(w));
    }
    int32_t width, height;
    std::vector<uint8_t> plane;
    std::vector<uint8_t*> rows;
    uint8_t& at(int32_t x, int32_t y) { return plane[size_t(y) * size_t(width) + size_t(x)]; }
};

// Runs a mode over one rectangle of `under` as the compositor would: the
// target rows hold exactly the span, the output rows exactly the span.
struct ModeRun {
    // preset gives the layer colour, position, coverage and source image;
    // a preset without a layer size stands for a layer over the whole picture.
    ModeRun(ModeCore& mode, TestModeHost& host, const TestPicture& under, int32_t x1, int32_t y1, int32_t x2,
            int32_t y2, const ModeCall& preset = ModeCall{})
        : target(under, {x1, y1, x2, y2}), output(x2 - x1 + 1, y2 - y1 + 1), x1_(x1), y1_(y1)
    {
        ModeCall call = preset;
        call.width = under.width;
        call.height = under.height;
        call.x1 = x1, call.y1 = y1, call.x2 = x2, call.y2 = y2;
        call.under = target.picture();
        call.out = output.result();
        if (call.layerWidth == 0) {
            call.layerWidth = under.width;
            call.layerHeight = under.height;
        }
        call.host = &host;
        answer = mode.Process(call);
    }
    uint8_t at(int ch, int32_t x, int32_t y) const { return output.at(ch, x - x1_, y - y1_); }

    ExactRows target;
    ExactResult output;
    int answer = -1;

private:
    int32_t x1_, y1_;
};

// A preset for ModeRun: the layer colour, and the layer's coverage rows.
inline ModeCall LayerCall(Colour colour, TestLayer* layer = nullptr, int32_t layerX = 0, int32_t layerY = 0)
{
    ModeCall call;
    call.colour = colour;
    if (layer) {
        call.layerX = layerX;
        call.layerY = layerY;
        call.layerWidth = layer->width;
        call.layerHeight = layer->height;
        call.coverage[0] = call.coverage[1] = call.coverage[2] = layer->rows.data();
    }
    return call;
}

inline KtWord SetWord(ModeCore& mode, uint32_t id, KtWord value)
{
    KtWord result = 0xDEAD;
    mode.Set(id, value, &result);
    return result;
}

inline KtWord GetWord(ModeCore& mode, uint32_t id)
{
    KtWord result = 0xDEAD;
    mode.Get(id, &result);
    return result;
}
