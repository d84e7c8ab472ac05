// The JPEG format: its entry in the format registry and its process-wide
// save settings (quality 90 and progressive coding at start; never stored).
#pragma once

#include <cstdint>

#include "formats/KTIOFormat.h"

extern const KTIOFormat JPEGFormat;

// What a JPEG object answers beyond the format protocol.
inline constexpr uint32_t Kt_SetJPEGQuality = 7013;
inline constexpr uint32_t Kt_GetJPEGQuality = 7023;
inline constexpr uint32_t Kt_SetJPEGProgressive = 7033;
inline constexpr uint32_t Kt_GetJPEGProgressive = 7043;

int32_t GetJPEGQuality();
int32_t SetJPEGQuality(int32_t quality);  // answers the new quality
uint32_t GetJPEGProgressive();
uint32_t SetJPEGProgressive(uint32_t progressive);  // answers the new switch
