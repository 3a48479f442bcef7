// libFuzzer target for the portable package reader (scripts/fuzz.sh portable).

#include "tests/fuzz/PortableFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    orvel::portable::fuzz::runInput (data, size);
    return 0;
}
