// Any bytes handed to the TARGAKTIO reader end with a status, never a fault.
#include "formats/TGAKTIO.h"
#include "fuzz/FuzzFormatLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFormatLoad(TARGAKTIO, data, size);
    return 0;
}
