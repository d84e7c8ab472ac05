/*
 * Holds the locked entry points of ModeCore and helpers that modes share. Process, Set, Get, Bind
 * and ActionMoves take the core's lock and then call their Do counterparts, so a setting cannot
 * change through Set while a rectangle is being processed. CoverageOf and PassThrough serve a
 * single call, while RenderPictureCache keeps fetched rows for later calls within the same render.
 */
#include "modes/ModeCore.h"

#include <cstring>
#include <new>

int ModeCore::Process(ModeCall& call)
{
    // An empty rectangle counts as done, so DoProcess can rely on at least one row and one column.
    if (call.x2 < call.x1 || call.y2 < call.y1)
        return 1;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return DoProcess(call);
}

SettingAnswer ModeCore::Set(uint32_t id, KtWord argument, KtWord* result)
{
    // Stands in for a null result, so DoSet can write through the pointer without testing it.
    KtWord ignored = 0;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return DoSet(id, argument, result ? result : &ignored);
}

bool ModeCore::Get(uint32_t id, KtWord* result)
{
    KtWord ignored = 0;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return DoGet(id, result ? result : &ignored);
}

void ModeCore::Bind(const ModeBinding& binding)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    DoBind(binding);
}

bool ModeCore::ActionMoves(uint32_t id, const ModeBinding& now, std::vector<SettingMove>* moves)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    moves->clear();
    return DoActionMoves(id, now, moves);
}

const char* ModeCore::PanelOf() const
{
    return Name();
}

CoverageSpan CoverageOf(const ModeCall& call, int32_t y)
{
    CoverageSpan span;
    const int32_t ly = y - call.layerY;
    if (ly < 0 || ly >= call.layerHeight || !call.coverage[0])
        return span;
    // With x1 = 10, x2 = 19 and a layer 5 wide at 12, from is 12 and to is 16, so first is 2 and
    // count is 5.
    const int32_t from = call.x1 > call.layerX ? call.x1 : call.layerX;
    const int32_t layerRight = call.layerX + call.layerWidth - 1;
    const int32_t to = call.x2 < layerRight ? call.x2 : layerRight;
    if (to < from)
        return span;
    const int32_t lx = from - call.layerX;
    const bool perChannel = call.coverageDepth == 24 && call.coverage[1] && call.coverage[2];
    span.rows.r = call.coverage[0][ly] + lx;
    span.rows.g = (perChannel ? call.coverage[1][ly] : call.coverage[0][ly]) + lx;
    span.rows.b = (perChannel ? call.coverage[2][ly] : call.coverage[0][ly]) + lx;
    span.first = from - call.x1;
    span.count = to - from + 1;
    return span;
}

int PassThrough(const ModeCall& call)
{
    ForEachRow(call, [](RowIn in, RowOut out, int32_t n, int32_t) { CopyRow(in, out, n); });
    return 0;
}

bool RenderPictureCache::Get(ModeHost* host, const Bounds& bounds, bool fromSource, Picture* rows)
{
    if (!host)
        return false;
    // The mark has to be read before fetching, because CompositorModeHost's fetch overwrites the
    // bounds it is made from.
    const RenderMark before = host->MarkBefore();
    if (before.where && before == mark_ && fromSource == fromSource_ && bounds.x1 == bounds_.x1 &&
        bounds.y1 == bounds_.y1 && bounds.x2 == bounds_.x2 && bounds.y2 == bounds_.y2) {
        *rows = picture_;
        return true;
    }
    // Dropping the mark first means that a fetch or allocation that fails leaves nothing for a
    // later call to match.
    mark_ = {};
    FetchedRows fetched(host);
    if (!(fromSource ? fetched.Source(bounds) : fetched.Under(bounds)))
        return false;
    if (host->RowsOutliveCall()) {
        picture_ = fetched.rows;
    } else {
        const size_t columns = size_t(bounds.x2 - bounds.x1 + 1), lines = size_t(bounds.y2 - bounds.y1 + 1);
        try {
            copy_.resize(3 * columns * lines);
            for (auto& table : tables_)
                table.resize(lines);
        } catch (const std::bad_alloc&) {
            return false;
        }
        uint8_t* const* planes[3] = {fetched.rows.r, fetched.rows.g, fetched.rows.b};
        uint8_t* to = copy_.data();
        for (int ch = 0; ch < 3; ++ch)
            for (size_t i = 0; i < lines; ++i, to += columns) {
                std::memcpy(to, planes[ch][bounds.y1 + int32_t(i)] + bounds.x1, columns);
                // The pointer is shifted back by bounds.x1 so that callers index by document
                // column: with x1 = 100, index 100 reads the first copied byte. The tables are
                // shifted by bounds.y1 in the same way for rows.
                tables_[ch][i] = to - bounds.x1;
            }
        picture_ = {tables_[0].data() - bounds.y1, tables_[1].data() - bounds.y1, tables_[2].data() - bounds.y1};
    }
    mark_ = host->MarkAfter();
    bounds_ = bounds;
    fromSource_ = fromSource;
    *rows = picture_;
    return true;
}
