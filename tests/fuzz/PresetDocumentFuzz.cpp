// libFuzzer target (scripts/fuzz.sh); see ReaderFuzzInputs.h.

#include "tests/fuzz/ReaderFuzzInputs.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    orvel::fuzz::runPresetDocument (data, size);
    orvel::fuzz::forgetPooledNames();
    return 0;
}
