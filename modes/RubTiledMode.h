// The tiling mode: the source picture shrunk to a tile and repeated. Its
// source is the layer's source image, or the picture under the layer when
// the layer has none (or when own picture is set, as for the plain tiling
// mode).
#pragma once

#include <vector>

#include "modes/ModeCore.h"

inline constexpr uint32_t SetTileWidth = 2061;
inline constexpr uint32_t SetTileHeight = 2081;
inline constexpr uint32_t ResetTileSize = 2101;
inline constexpr uint32_t SetTileOwnPicture = 2111;
inline constexpr uint32_t SetTileStyle = 2121;

class RubTiledMode : public ModeCore {
public:
    explicit RubTiledMode(bool ownPicture = false) : own_(ownPicture ? 1 : 0) {}
    const char* Name() const override { return "RubTiled"; }
    uint32_t Flags() const override { return 1; }

protected:
    int DoProcess(ModeCall& call) override;
    SettingAnswer DoSet(uint32_t id, KtWord argument, KtWord* result) override;
    bool DoGet(uint32_t id, KtWord* result) override;
    void DoBind(const ModeBinding& binding) override;
    bool DoActionMoves(uint32_t id, const ModeBinding& now, std::vector<SettingMove>* moves) override;
    uint32_t BindAction() const override { return ResetTileSize; }

private:
    struct Geometry {
        int32_t originX, originY, sourceWidth, sourceHeight, width, height, tileWidth, tileHeight, style;
        bool operator==(const Geometry&) const = default;
    };
    void ResetTiles(int32_t width, int32_t height);

    int32_t tileWidth_ = 0, tileHeight_ = 0;
    bool sized_ = false;                         // false until set or sized from a source
    int32_t style_ = 0;
    uint32_t own_;
    bool stale_ = true;
    ModeBinding binding_;
    bool bound_ = false;
    std::vector<int32_t> maps_;                  // rows, then columns
    Geometry builtFor_{};
    RenderPictureCache picture_;
};
