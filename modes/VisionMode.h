// What the double and eightfold vision modes share: their settings by ID and
// the call of the vision kernel; they differ in the default angle and in the
// number of shifted copies.
#pragma once

#include "modes/ModeCore.h"

inline constexpr uint32_t SetVisionDistance = 2066;
inline constexpr uint32_t SetVisionAngle = 2086;
inline constexpr uint32_t SetVisionStyle = 2106;

class VisionMode : public ModeCore {
public:
    explicit VisionMode(bool eightfold) : eightfold_(eightfold), angle_(eightfold ? 45 : 90) {}

protected:
    int DoProcess(ModeCall& call) override
    {
        VisionSettings s{};
        s.distance = distance_;
        s.style = style_;
        s.first = DirectionOf(angle_, DirectionRounding::Vision);
        // The second direction lies 45 degrees on from the first, so the eightfold default of 45
        // gives 90 here.
        s.second = DirectionOf(angle_ + 45, DirectionRounding::Vision);
        s.eightfold = eightfold_;
        FetchedRows source(call.host);
        // The bounds must come from the same settings and span as the VisionRect call, which reads
        // nothing outside them; without those rows the mode passes the picture through.
        if (!source.Under(VisionSourceBounds(s, call.x1, call.y1, call.x2, call.y2, call.width, call.height)))
            return PassThrough(call);
        VisionRect(s, source.rows, call.x1, call.y1, call.x2, call.y2, call.width, call.height, call.out);
        return 1;
    }

    int16_t* Field(uint32_t id)
    {
        switch (id) {
        case SetVisionDistance: return &distance_;
        case SetVisionAngle: return &angle_;
        case SetVisionStyle: return &style_;
        default: return nullptr;
        }
    }

    SettingAnswer DoSet(uint32_t id, KtWord argument, KtWord* result) override
    {
        // Only the low 16 bits of the argument are kept and no range is checked here: the kernel
        // limits the values when it runs. The caller gets back what was stored.
        int16_t* field = Field(id);
        if (!field)
            return SettingAnswer::Unknown;
        *field = static_cast<int16_t>(argument);
        *result = WordOf16(*field);
        return SettingAnswer::Changed;
    }

    // Get IDs lie 10 above the set IDs: 2076 becomes 2066 and reads distance_. An ID below 10
    // wraps round and matches no field.
    bool DoGet(uint32_t id, KtWord* result) override { return GetFieldSetting(Field(id - 10), result); }

private:
    bool eightfold_;
    int16_t distance_ = 40, angle_, style_ = 1;
};
