// What the bas-relief and emboss modes share: their settings by ID and the
// call of the relief kernel. They differ in their defaults, in how the
// direction is rounded and in what the pair differences are added to.
#pragma once

#include "modes/ModeCore.h"

inline constexpr uint32_t SetReliefDepth = 2066;
inline constexpr uint32_t SetReliefRadius = 2086;
inline constexpr uint32_t SetReliefAngle = 2106;
inline constexpr uint32_t SetEmbossColourBase = 2126;

class ReliefMode : public ModeCore {
public:
    explicit ReliefMode(bool emboss)
        : emboss_(emboss), depth_(100), radius_(emboss ? 1 : 2), angle_(emboss ? 135 : 45)
    {
    }

protected:
    int DoProcess(ModeCall& call) override
    {
        ReliefSettings s{};
        s.depth = depth_;
        s.radius = radius_;
        s.direction = DirectionOf(angle_, emboss_ ? DirectionRounding::Emboss : DirectionRounding::Relief);
        s.emboss = emboss_;
        s.base = emboss_ && colourBase_ ? call.colour : Colour{127, 127, 127};
        FetchedRows source(call.host);
        if (!source.Under(ReliefSourceBounds(s, call.x1, call.y1, call.x2, call.y2, call.width, call.height)))
            return PassThrough(call);
        ReliefRect(s, source.rows, call.x1, call.y1, call.x2, call.y2, call.width, call.height, call.out);
        return 1;
    }

    int16_t* Field(uint32_t id)
    {
        switch (id) {
        case SetReliefDepth: return &depth_;
        case SetReliefRadius: return &radius_;
        case SetReliefAngle: return &angle_;
        case SetEmbossColourBase: return emboss_ ? &colourBase_ : nullptr;
        default: return nullptr;
        }
    }

    SettingAnswer DoSet(uint32_t id, KtWord argument, KtWord* result) override
    {
        int16_t* field = Field(id);
        if (!field)
            return SettingAnswer::Unknown;
        *field = static_cast<int16_t>(argument);
        *result = 0;
        return SettingAnswer::Changed;
    }

    bool DoGet(uint32_t id, KtWord* result) override { return GetFieldSetting(Field(id - 10), result); }

private:
    bool emboss_;
    int16_t depth_, radius_, angle_, colourBase_ = 0;
};

