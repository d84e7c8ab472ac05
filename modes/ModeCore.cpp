#include "modes/ModeCore.h"

#include <cstring>

int ModeCore::Process(ModeCall& call)
{
    if (call.x2 < call.x1 || call.y2 < call.y1)
        return 1;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return DoProcess(call);
}

SettingAnswer ModeCore::Set(uint32_t id, KtWord argument, KtWord* result)
{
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
