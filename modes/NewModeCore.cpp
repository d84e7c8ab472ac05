/*
 * Creates modes by name from one table that pairs each name with its maker function. NewModeCore
 * searches the table and calls the maker it finds, while ModeCoreName walks the same table by
 * index, so the names listed are exactly those that can be made.
 */
#include <cstring>

#include "modes/ModeCore.h"

// Declared here by hand, each maker being defined beside its class, as NewNegativeMode is. A maker
// listed in the table but defined nowhere fails at link time.
std::unique_ptr<ModeCore> NewAdjustMode();
std::unique_ptr<ModeCore> NewBasReliefMode();
std::unique_ptr<ModeCore> NewBlurMode();
std::unique_ptr<ModeCore> NewBurnThruMode();
std::unique_ptr<ModeCore> NewChannelFlipMode();
std::unique_ptr<ModeCore> NewColourizeMode();
std::unique_ptr<ModeCore> NewColourToGreyMode();
std::unique_ptr<ModeCore> NewDifferenceRGBMode();
std::unique_ptr<ModeCore> NewDoubleVisionMode();
std::unique_ptr<ModeCore> NewEmbossMode();
std::unique_ptr<ModeCore> NewFireMode();
std::unique_ptr<ModeCore> NewFireBlurMode();
std::unique_ptr<ModeCore> NewFlipXMode();
std::unique_ptr<ModeCore> NewFlipYMode();
std::unique_ptr<ModeCore> NewNegativeMode();
std::unique_ptr<ModeCore> NewOctaVisionMode();
std::unique_ptr<ModeCore> NewPixelizeMode();
std::unique_ptr<ModeCore> NewPosterizeMode();
std::unique_ptr<ModeCore> NewRadialBlurMode();
std::unique_ptr<ModeCore> NewRandomizeMode();
std::unique_ptr<ModeCore> NewRubThruMode();
std::unique_ptr<ModeCore> NewRubTiledMode();
std::unique_ptr<ModeCore> NewSolarizeMode();
std::unique_ptr<ModeCore> NewThresholdMode();
std::unique_ptr<ModeCore> NewTileMode();
std::unique_ptr<ModeCore> NewUnsharpMaskMode();

namespace {

struct ModeMaker {
    const char* name;
    std::unique_ptr<ModeCore> (*make)();
};

// A new mode needs a declaration above and a row here. The row's position is the index
// ModeCoreName answers to, so inserting one shifts those after it.
const ModeMaker Makers[] = {
    {"Adjust", NewAdjustMode},           {"BasRelief", NewBasReliefMode},
    {"Blur", NewBlurMode},               {"BurnThru", NewBurnThruMode},
    {"ChannelFlip", NewChannelFlipMode}, {"Colourize", NewColourizeMode},
    {"ColourToGrey", NewColourToGreyMode}, {"DifferenceRGB", NewDifferenceRGBMode},
    {"DoubleVision", NewDoubleVisionMode}, {"Emboss", NewEmbossMode},
    {"Fire", NewFireMode},               {"FireBlur", NewFireBlurMode},
    {"FlipX", NewFlipXMode},             {"FlipY", NewFlipYMode},
    {"Negative", NewNegativeMode},       {"OctaVision", NewOctaVisionMode},
    {"Pixelize", NewPixelizeMode},       {"Posterize", NewPosterizeMode},
    {"RadialBlur", NewRadialBlurMode},   {"Randomize", NewRandomizeMode},
    {"RubThru", NewRubThruMode},         {"RubTiled", NewRubTiledMode},
    {"Solarize", NewSolarizeMode},       {"Threshold", NewThresholdMode},
    {"Tile", NewTileMode},               {"UnsharpMask", NewUnsharpMaskMode},
};

}  // namespace

const char* ModeCoreName(size_t index)
{
    // Counting up from 0 until NULL lists every name.
    return index < sizeof Makers / sizeof Makers[0] ? Makers[index].name : nullptr;
}

std::unique_ptr<ModeCore> NewModeCore(const char* name)
{
    if (!name)
        return nullptr;
    // The comparison is exact, so "blur" finds nothing. Each call makes a fresh object that the
    // caller owns, with settings of its own.
    for (const ModeMaker& maker : Makers)
        if (std::strcmp(maker.name, name) == 0)
            return maker.make();
    return nullptr;
}
