// Any bytes handed to the PCXKTIO reader end with a status, never a fault.
#include "formats/PCXKTIO.h"
#include "fuzz/FuzzFormatLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFormatLoad(PCXKTIO, data, size);
    return 0;
}
