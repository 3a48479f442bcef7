// libFuzzer target (scripts/fuzz.sh); see ProgramFuzzInputs.h.

#include "tests/fuzz/ProgramFuzzInputs.h"
#include "tests/fuzz/ProgramFuzzMain.h"

ORVEL_PROGRAM_FUZZ_TARGET (runMidiXY)
