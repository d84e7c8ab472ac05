// Any bytes handed to the BMPKTIO reader end with a status, never a fault.
#include "formats/BMPKTIO.h"
#include "fuzz/FuzzFormatLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFormatLoad(BMPKTIO, data, size);
    return 0;
}
