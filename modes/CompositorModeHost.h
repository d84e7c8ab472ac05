// Turns what the compositor hands a mode (ModeProcessMsg) into a ModeCall,
// and serves the mode's requests for more of the picture through the scratch
// rectangle: GetModeSource on the way in, FreeModeSource and the scratch
// rectangle's image and layer put back on the way out.
#pragma once

#include "image/ModeData.h"
#include "modes/ModeCore.h"

class CompositorModeHost final : public ModeHost {
public:
    // False when the message does not name a document and a layer.
    bool Prepare(const ModeProcessMsg* msg, ModeCall* call);
    ~CompositorModeHost() override { Release(); }

    bool FetchUnder(const Bounds& bounds, Picture* rows) override;
    bool FetchSourceImage(const Bounds& bounds, Picture* rows) override;
    void Release() override;
    RenderMark MarkBefore() const override;
    RenderMark MarkAfter() const override;
    bool RowsOutliveCall() const override;

private:
    bool Fetch(ImageInstance* image, ImageInstance* layer, const Bounds& bounds, Picture* rows);

    ModeRect* scratch_ = nullptr;
    ImageInstance* document_ = nullptr;
    ImageInstance* layer_ = nullptr;
    ImageInstance* source_ = nullptr;
    bool held_ = false;
};

// What Kt_SetModeLayer tells a mode about its layer.
ModeBinding BindingOf(ImageInstance* layer);
