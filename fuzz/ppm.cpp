// Any bytes handed to the PPMKTIO reader end with a status, never a fault.
#include "formats/PPMKTIO.h"
#include "fuzz/FuzzFormatLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFormatLoad(PPMKTIO, data, size);
    return 0;
}
