// The committed seeds of kelhost's own fuzzers and every input that ever
// found a fault in its readers, run again with the fuzzers' properties.
#include <gtest/gtest.h>

#include "support/FuzzInputs.h"
#include "targets/Targets.h"

namespace kelgif::test {
namespace {

using HostTarget = void (*)(GetPlugStructFn, const uint8_t *, size_t);

// The inputs of one fuzzer; the readers do not use the module.
size_t ReplayHost(const std::string &target, HostTarget run) {
    return ReplayFuzzInputs(target, [run](const uint8_t *data, size_t size) { run(nullptr, data, size); });
}

TEST(FuzzReplay, HostImageInputs) { EXPECT_GT(ReplayHost("hostimage", fuzz::RunHostImageTarget), 0u); }
TEST(FuzzReplay, GifWalkInputs) { EXPECT_GT(ReplayHost("gifwalk", fuzz::RunGifWalkTarget), 0u); }

} // namespace
} // namespace kelgif::test
