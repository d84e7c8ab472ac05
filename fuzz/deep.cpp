// Any bytes handed to the IFFDEEPKTIO reader end with a status, never a fault.
#include "formats/DEEPKTIO.h"
#include "fuzz/FuzzFormatLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFormatLoad(IFFDEEPKTIO, data, size);
    return 0;
}
