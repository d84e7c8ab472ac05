// The JPEG format: its entry in the format registry and its process-wide
// save settings (quality 90 and progressive coding at start; never stored).
#pragma once

#include <cstdint>

#include "formats/KTIOFormat.h"

extern const KTIOFormat JPEGFormat;

int32_t GetJPEGQuality();
int32_t SetJPEGQuality(int32_t quality);  // answers the new quality
uint32_t GetJPEGProgressive();
uint32_t SetJPEGProgressive(uint32_t progressive);  // answers the new switch
