/*
 * Supplies a mode that is its base class constructed with true, under its own name.
 */
#include "modes/VisionMode.h"

namespace {

class OctaVisionMode final : public VisionMode {
public:
    OctaVisionMode() : VisionMode(true) {}
    const char* Name() const override { return "OctaVision"; }
};

}  // namespace

std::unique_ptr<ModeCore> NewOctaVisionMode() { return std::make_unique<OctaVisionMode>(); }
