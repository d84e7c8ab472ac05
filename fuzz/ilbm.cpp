// Any bytes handed to the ILBMKTIO reader end with a status, never a fault.
#include "formats/ILBMKTIO.h"
#include "fuzz/FuzzFormatLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFormatLoad(ILBMKTIO, data, size);
    return 0;
}
