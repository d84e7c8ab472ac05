/*
 * Supplies the Emboss mode as a ReliefMode constructed with true, adding only the name.
 */
#include "modes/ReliefMode.h"

namespace {

class EmbossMode final : public ReliefMode {
public:
    EmbossMode() : ReliefMode(true) {}
    const char* Name() const override { return "Emboss"; }
};

}  // namespace

std::unique_ptr<ModeCore> NewEmbossMode() { return std::make_unique<EmbossMode>(); }
