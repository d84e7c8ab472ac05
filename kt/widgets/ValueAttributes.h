// The attributes every value gadget shares: minimum, maximum, value and the
// format its value is shown with. Each getter is its setter plus 1; a value
// change is announced with FireNotify on Kt_SetValue with the new value.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <new>

#include "host/words.h"
#include "kt/core/Object.h"
#include "kt/widgets/Button.h"

inline constexpr uint32_t Kt_SetDrawMark = 0x80000062;
inline constexpr uint32_t Kt_SetMin = 0x80000064;
inline constexpr uint32_t Kt_GetMin = 0x80000065;
inline constexpr uint32_t Kt_SetMax = 0x8000006e;
inline constexpr uint32_t Kt_GetMax = 0x8000006f;
inline constexpr uint32_t Kt_SetValue = 0x80000078;
inline constexpr uint32_t Kt_GetValue = 0x80000079;
inline constexpr uint32_t Kt_SetFormat = 0x80000082;

// The one clamp rule of value gadgets: the maximum wins when the range is
// crossed (minimum above maximum).
inline int32_t ClampValue(int64_t value, int32_t minimum, int32_t maximum)
{
    if (value > maximum || (value <= minimum && minimum > maximum))
        return maximum;
    if (value < minimum)
        return minimum;
    return static_cast<int32_t>(value);
}

// A value as a method's answer word, sign-extended.
inline KtWord ValueWord(int32_t value)
{
    return static_cast<KtWord>(static_cast<intptr_t>(value));
}

// Answers the attributes a value gadget keeps as they are given: the range,
// the value's getter, the format and whether dragging announces each new
// value. `Data` holds atomic `minimum`, `maximum` and `value`, a `format`
// and an `immediate` flag. False for any other method (and
// for Kt_SetValue, which each gadget clamps and announces itself).
template <typename Data>
bool AnswerValueAttribute(Data* data, uint32_t methodID, const KtWord* args, KtWord* answer)
{
    const auto argument = static_cast<int32_t>(args[0]);
    *answer = 0;
    switch (methodID) {
    case Kt_SetMin:
        data->minimum = argument;
        return true;
    case Kt_GetMin:
        *answer = ValueWord(data->minimum.load());
        return true;
    case Kt_SetMax:
        data->maximum = argument;
        return true;
    case Kt_GetMax:
        *answer = ValueWord(data->maximum.load());
        return true;
    case Kt_GetValue:
        *answer = ValueWord(data->value.load());
        return true;
    case Kt_SetFormat:
        data->format = args[0] ? KtWordPointer<const char>(args[0]) : "%ld";
        return true;
    case Kt_SetImmediate:
        data->immediate = static_cast<uint8_t>(args[0]);
        return true;
    default:
        return false;
    }
}

// A value gadget's instance of `cls` over a Root delegate, or NULL.
KtObject* NewValueGadget(KtClass* cls);
// Disposes of the delegate, then the instance.
KtWord DisposeValueGadget(KtObject* obj);

// Makes the shared fields of a fresh instance: a range and value of 0, no
// value set yet, not dragging, the "%ld" format and immediate announcing.
template <typename Data>
void StartValueAttributes(Data* data)
{
    new (&data->minimum) std::atomic<int32_t>(0);
    new (&data->maximum) std::atomic<int32_t>(0);
    new (&data->value) std::atomic<int32_t>(0);
    new (&data->previousValue) std::atomic<int32_t>(0);
    new (&data->everSet) std::atomic<bool>(false);
    new (&data->dragging) std::atomic<uint8_t>(0);
    data->format = "%ld";
    data->immediate = 1;
}

// The method rows of a value gadget's class table: the shared attributes,
// then the gadget's own rows, then the end row.
template <typename... Rows>
constexpr std::array<MethodDesc, 7 + sizeof...(Rows)> ValueGadgetMethods(const Rows&... own)
{
    return {{
        {Kt_SetMin, "Kt_SetMin", KtMethodKindSet, Kt_GetMin, "%ld", 0, nullptr, 0, 0},
        {Kt_GetMin, "Kt_GetMin", KtMethodKindGet, Kt_SetMin, nullptr, 0, "%ld", 0, 0},
        {Kt_SetMax, "Kt_SetMax", KtMethodKindSet, Kt_GetMax, "%ld", 0, nullptr, 0, 0},
        {Kt_GetMax, "Kt_GetMax", KtMethodKindGet, Kt_SetMax, nullptr, 0, "%ld", 0, 0},
        {Kt_SetValue, "Kt_SetValue", KtMethodKindSet, Kt_GetValue, "%ld", 0, nullptr, 0, 0},
        {Kt_GetValue, "Kt_GetValue", KtMethodKindGet, Kt_SetValue, nullptr, 0, "%ld", 0, 0},
        own...,
        {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
    }};
}
