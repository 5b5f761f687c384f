// The libFuzzer entry of one target, chosen when the fuzzer is built.
#include "targets/Targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kelgif::fuzz::KELGIF_FUZZ_TARGET(GetPlugStruct, data, size);
    return 0;
}
