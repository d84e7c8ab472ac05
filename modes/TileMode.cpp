#include "modes/RubTiledMode.h"

namespace {

// Tiles the picture under the layer, shrunk over the whole document.
class TileMode final : public RubTiledMode {
public:
    TileMode() : RubTiledMode(true) {}
    const char* Name() const override { return "Tile"; }
    const char* PanelOf() const override { return "RubTiled"; }
};

}  // namespace

std::unique_ptr<ModeCore> NewTileMode() { return std::make_unique<TileMode>(); }
