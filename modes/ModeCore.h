// The computing side of a paint mode, apart from the object that answers the
// mode protocol: its settings by ID, its state between calls and the work of
// one span. The mode classes wrap one of these; tests drive them directly
// with in-memory pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host/words.h"
#include "modes/kernels.h"

// Identifies, as far as the caller can tell, the render a call belongs to.
// Two calls whose marks compare equal read the same picture, so state kept
// from the first (the blur's column sums) is still good for the second.
struct RenderMark {
    const void* where = nullptr;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const RenderMark&) const = default;
};

// What a mode may ask for beyond its span. At most one fetch is outstanding;
// Release ends it (FetchedRows does so on every path).
class ModeHost {
public:
    virtual ~ModeHost() = default;
    // The picture under the layer over `bounds` (columns inside the document;
    // rows outside it repeat the edge rows). False when it cannot be had.
    virtual bool FetchUnder(const Bounds& bounds, Picture* rows) = 0;
    // The working planes of the layer's source image (24-bit only).
    virtual bool FetchSourceImage(const Bounds& bounds, Picture* rows) = 0;
    virtual void Release() = 0;
    // The mark of the render now running, taken before a fetch.
    virtual RenderMark MarkBefore() const = 0;
    // The mark a following call of the same render will see, taken after a fetch.
    virtual RenderMark MarkAfter() const = 0;
    // Whether the rows of the fetch now held stay valid after Release for
    // the rest of the render (they are planes of an image, not rows made
    // for this call).
    virtual bool RowsOutliveCall() const { return false; }
};

class FetchedRows {
public:
    explicit FetchedRows(ModeHost* host) : host_(host) {}
    ~FetchedRows() { if (held_) host_->Release(); }
    FetchedRows(const FetchedRows&) = delete;
    FetchedRows& operator=(const FetchedRows&) = delete;
    bool Under(const Bounds& b) { Drop(); held_ = host_ && host_->FetchUnder(b, &rows); return held_; }
    bool Source(const Bounds& b) { Drop(); held_ = host_ && host_->FetchSourceImage(b, &rows); return held_; }
    void Drop() { if (held_) { host_->Release(); held_ = false; } }
    Picture rows{};

private:
    ModeHost* host_;
    bool held_ = false;
};

// A picture a mode reads whole for every span (the radial blur, the tiling
// modes), fetched once per render: kept as row pointers when the host hands
// out planes that outlive the call, copied otherwise.
class RenderPictureCache {
public:
    // src: from the source image rather than the picture under the layer.
    bool Get(ModeHost* host, const Bounds& bounds, bool fromSource, Picture* rows);
    void Forget() { mark_ = {}; }

private:
    RenderMark mark_;
    Bounds bounds_{};
    bool fromSource_ = false;
    std::vector<uint8_t> copy_;
    std::vector<uint8_t*> tables_[3];
    Picture picture_{};
};

// The layer's source image as a mode sees it.
struct ModeSourceImage {
    bool present = false;
    int32_t width = 0, height = 0, depth = 0;
    int32_t x = 0, y = 0;   // source rectangle position, layer coordinates
};

// One call of a mode: a span of rows, the picture under the layer there, the
// output rows and the layer's data.
struct ModeCall {
    int32_t width = 0, height = 0;          // the document
    int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    Picture under{};                        // absolute rows and columns
    Result out{};                           // [y - y1][x - x1]
    Colour colour{};
    int32_t layerX = 0, layerY = 0, layerWidth = 0, layerHeight = 0;
    int32_t coverageDepth = 8;              // 8: one plane; 24: one per channel
    uint8_t* const* coverage[3] = {};       // layer rows; the 8-bit plane in all three
    ModeSourceImage source;
    ModeHost* host = nullptr;
};

// What Kt_SetModeLayer tells a mode about its layer.
struct ModeBinding {
    int32_t layerWidth = 0, layerHeight = 0;
    int32_t documentWidth = 0, documentHeight = 0;
    ModeSourceImage source;
};

// One setting an action (a reset or centre button) gives a new value, and
// for a slider whose range follows the layer, its new maximum.
struct SettingMove {
    uint32_t setter = 0;
    int32_t value = 0;
    bool newMaximum = false;
    int32_t maximum = 0;
};

enum class SettingAnswer {
    Unknown,        // not a setting of this mode
    Changed,        // stored; the layer's document should re-render
    Quiet,          // stored without a re-render
};

class ModeCore {
public:
    virtual ~ModeCore() = default;

    // The work of one call, under the mode's lock. Answers 1 when the output
    // rows were written, 0 when nothing was written.
    int Process(ModeCall& call);
    SettingAnswer Set(uint32_t id, KtWord argument, KtWord* result);
    bool Get(uint32_t id, KtWord* result);
    void Bind(const ModeBinding& binding);

    // The settings an action ID gives new values, worked out for the layer
    // as it is now; false for an ID that is no action of this mode. The mode
    // object moves the gadgets to them, whose notifications call the setters.
    bool ActionMoves(uint32_t id, const ModeBinding& now, std::vector<SettingMove>* moves);
    // The action the mode takes on itself when it is bound to its layer, or 0.
    virtual uint32_t BindAction() const { return 0; }

    virtual uint32_t Flags() const { return 0; }
    // The mode whose settings panel stands for this one ("Blur" for FireBlur).
    virtual const char* PanelOf() const;
    virtual const char* Name() const = 0;

protected:
    virtual int DoProcess(ModeCall& call) = 0;
    virtual SettingAnswer DoSet(uint32_t id, KtWord argument, KtWord* result) { return SettingAnswer::Unknown; }
    virtual bool DoGet(uint32_t id, KtWord* result) { return false; }
    virtual void DoBind(const ModeBinding& binding) {}
    virtual bool DoActionMoves(uint32_t id, const ModeBinding& now, std::vector<SettingMove>* moves)
    {
        return false;
    }

    // Renders of one layer from several threads, and setters from the panel's
    // thread, take turns on the settings and the state kept between calls.
    std::recursive_mutex lock_;
};

// A new mode by its name ("Blur", "Negative"), or NULL for an unknown name
// or "Paint", which the compositor draws itself.
std::unique_ptr<ModeCore> NewModeCore(const char* name);
// The index-th name NewModeCore knows, or NULL past the last.
const char* ModeCoreName(size_t index);

// Sign-extends a 16-bit field into a result word.
inline KtWord WordOf16(int16_t v) { return static_cast<KtWord>(static_cast<intptr_t>(v)); }
inline KtWord WordOf32(int32_t v) { return static_cast<KtWord>(static_cast<intptr_t>(v)); }
inline KtWord WordOf16(uint16_t v) { return v; }

// A getter of a setting kept in a field (the field of the setter 10 below
// the getter's ID): the field's value as a result word, false without one.
template <typename Field>
bool GetFieldSetting(const Field* field, KtWord* result)
{
    if (!field)
        return false;
    if constexpr (sizeof(Field) == 2)
        *result = WordOf16(*field);
    else
        *result = WordOf32(*field);
    return true;
}

// Runs a per-pixel row kernel over every row of a call.
template <typename RowKernel>
void ForEachRow(const ModeCall& call, RowKernel&& kernel)
{
    const int32_t n = call.x2 - call.x1 + 1;
    for (int32_t y = call.y1; y <= call.y2; ++y)
        kernel(PictureRow(call.under, y, call.x1), ResultRow(call.out, y - call.y1), n, y);
}

// What a mode writes when it cannot have the pixels it needs: the picture
// under the layer, so that the blend leaves it unchanged. Answers 0.
int PassThrough(const ModeCall& call);

// The part of row y of a call that the layer covers: columns first..first +
// count - 1 of the span (0-based from x1) and the layer's coverage rows from
// there, per channel. count is 0 where the row lies outside the layer.
struct CoverageSpan {
    RowIn rows{};
    int32_t first = 0, count = 0;
};
CoverageSpan CoverageOf(const ModeCall& call, int32_t y);
