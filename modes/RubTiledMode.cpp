/*
 * Scales a picture to a tile and repeats it over the document by means of lookup tables. DoProcess
 * chooses the layer's source image or the picture under the layer, rebuilds the row and column
 * maps when a setting or the geometry has changed, and has TileRect copy pixels through them.
 * Binding and the reset action make the tile an eighth of the source's size. The setters mark the
 * maps stale, so the next render rebuilds them.
 */
#include "modes/RubTiledMode.h"

#include <new>

void BuildTileMap(int32_t* map, int32_t count, int32_t origin, int32_t tile, int32_t source, bool mirror)
{
    // A mirrored pattern repeats after two tiles, one forward and one reversed. The tile must be
    // at least 1, which DoProcess ensures by clamping.
    const int64_t period = mirror ? 2 * int64_t(tile) : tile;
    for (int32_t i = 0; i < count; ++i) {
        int64_t m = (int64_t(i) - origin) % period;
        // The remainder takes the sign of the dividend, so positions before the origin need
        // shifting: with tile 100, -30 becomes 70.
        if (m < 0)
            m += period;
        if (mirror && m >= tile)
            m = 2 * int64_t(tile) - m - 1;
        // Since m is below tile, the result is below source: for source 800 and tile 100, m = 50
        // gives 400 and m = 99 gives 792.
        map[i] = static_cast<int32_t>((int64_t(source) * m) / tile);
    }
}

void TileRect(const Picture& src, const int32_t* columnMap, const int32_t* rowMap, int32_t x1,
              int32_t y1, int32_t x2, int32_t y2, const Result& out)
{
    for (int32_t y = y1; y <= y2; ++y) {
        // The maps are indexed by document position, while the output starts at the span's corner.
        // That lets spans of one document share the same maps.
        const int32_t v = rowMap[y];
        const uint8_t* r = src.r[v];
        const uint8_t* g = src.g[v];
        const uint8_t* b = src.b[v];
        const RowOut row = ResultRow(out, y - y1);
        for (int32_t x = x1; x <= x2; ++x) {
            const int32_t u = columnMap[x];
            row.r[x - x1] = r[u];
            row.g[x - x1] = g[u];
            row.b[x - x1] = b[u];
        }
    }
}

void RubTiledMode::ResetTiles(int32_t width, int32_t height)
{
    // An eighth of the side, but at least 1: 1000 gives 125 and 5 gives 1.
    tileWidth_ = width / 8 > 1 ? width / 8 : 1;
    tileHeight_ = height / 8 > 1 ? height / 8 : 1;
    sized_ = true;
    stale_ = true;
}

void RubTiledMode::DoBind(const ModeBinding& binding)
{
    binding_ = binding;
    bound_ = true;
    const bool source = binding.source.present && binding.source.depth == 24;
    ResetTiles(source ? binding.source.width : binding.documentWidth,
               source ? binding.source.height : binding.documentHeight);
}

int RubTiledMode::DoProcess(ModeCall& call)
{
    // Only a 24-bit source image has the three planes the tiles are cut
    // from; with any other the picture under the layer is tiled instead.
    const bool fromSource = !own_ && call.source.present && call.source.depth == 24 && call.source.width > 0 &&
                            call.source.height > 0;
    const int32_t sw = fromSource ? call.source.width : call.width;
    const int32_t sh = fromSource ? call.source.height : call.height;
    // A mode that was neither bound nor given a size takes its tile from the picture it is about
    // to repeat.
    if (!sized_)
        ResetTiles(sw, sh);
    // Tile sizes below 1 would divide by zero; past 32767 they exceed any
    // document side.
    const Geometry g{call.layerX + call.source.x, call.layerY + call.source.y, sw, sh, call.width, call.height,
                     ClampInt(tileWidth_, 1, 32767), ClampInt(tileHeight_, 1, 32767), style_};
    // The geometry holds the origin as well as the sizes, so moving the layer rebuilds the maps
    // even though no setter ran.
    if (stale_ || maps_.empty() || !(g == builtFor_)) {
        try {
            // One buffer holds both maps: call.height row entries, then call.width column entries.
            // The pointers given to BuildTileMap and TileRect must keep to this layout.
            maps_.resize(size_t(call.width) + size_t(call.height));
        } catch (const std::bad_alloc&) {
            // The swap frees the buffer and leaves maps_ empty, so the next render tries to build
            // the maps again.
            std::vector<int32_t>().swap(maps_);
            return PassThrough(call);
        }
        // Style 1 mirrors; other values repeat the tile plainly.
        const bool mirror = style_ == 1;
        BuildTileMap(maps_.data(), call.height, g.originY, g.tileHeight, sh, mirror);
        BuildTileMap(maps_.data() + call.height, call.width, g.originX, g.tileWidth, sw, mirror);
        builtFor_ = g;
        stale_ = false;
    }
    Picture source;
    // The whole source is needed even for a small span, because a single tile already draws on its
    // full width and height.
    if (!picture_.Get(call.host, {0, 0, sw - 1, sh - 1}, fromSource, &source))
        return PassThrough(call);
    TileRect(source, maps_.data() + call.height, maps_.data(), call.x1, call.y1, call.x2, call.y2, call.out);
    return 1;
}

SettingAnswer RubTiledMode::DoSet(uint32_t id, KtWord argument, KtWord* result)
{
    switch (id) {
    case SetTileWidth:
        tileWidth_ = static_cast<int32_t>(argument);
        // Marks the size as chosen, so the next render does not replace it with a default.
        sized_ = true;
        *result = WordOf32(tileWidth_);
        break;
    case SetTileHeight:
        tileHeight_ = static_cast<int32_t>(argument);
        sized_ = true;
        *result = WordOf32(tileHeight_);
        break;
    case SetTileStyle: style_ = static_cast<int32_t>(argument); *result = WordOf32(style_); break;
    case SetTileOwnPicture:
        own_ = static_cast<uint32_t>(argument);
        // Set here because the early return skips the shared assignment after the switch.
        stale_ = true;
        *result = 0;
        return SettingAnswer::Quiet;
    case ResetTileSize: {
        *result = 0;
        if (!bound_) {
            sized_ = false;   // sized from the source at the next render
            stale_ = true;
            return SettingAnswer::Changed;
        }
        // Uses the binding recorded by DoBind, whereas DoActionMoves works from the one it is
        // handed.
        const bool source = binding_.source.present && binding_.source.depth == 24;
        ResetTiles(source ? binding_.source.width : binding_.documentWidth,
                   source ? binding_.source.height : binding_.documentHeight);
        return SettingAnswer::Changed;
    }
    default: return SettingAnswer::Unknown;
    }
    stale_ = true;
    return SettingAnswer::Changed;
}

bool RubTiledMode::DoActionMoves(uint32_t id, const ModeBinding& now, std::vector<SettingMove>* moves)
{
    if (id != ResetTileSize)
        return false;
    // The source image the layer has now: it may have been given another
    // since the mode was bound.
    const bool source = now.source.present && now.source.depth == 24;
    const int32_t width = source ? now.source.width : now.documentWidth;
    const int32_t height = source ? now.source.height : now.documentHeight;
    *moves = {{SetTileWidth, width / 8 > 1 ? width / 8 : 1, true, width > 1 ? width : 1},
              {SetTileHeight, height / 8 > 1 ? height / 8 : 1, true, height > 1 ? height : 1}};
    return true;
}

bool RubTiledMode::DoGet(uint32_t id, KtWord* result)
{
    switch (id) {
    case SetTileWidth + 10: *result = WordOf32(tileWidth_); return true;
    case SetTileHeight + 10: *result = WordOf32(tileHeight_); return true;
    case SetTileStyle + 10: *result = WordOf32(style_); return true;
    default: return false;
    }
}

std::unique_ptr<ModeCore> NewRubTiledMode() { return std::make_unique<RubTiledMode>(); }
