// Every committed seed of the module's fuzzers and every input that ever
// found a fault, run again through the loaded module with the fuzzers' own
// properties.
#include <gtest/gtest.h>

#include "support/FuzzInputs.h"
#include "support/Module.h"
#include "targets/Targets.h"

namespace kelgif::test {
namespace {

using Target = void (*)(GetPlugStructFn, const uint8_t *, size_t);

size_t Replay(const std::string &target, Target run) {
    return ReplayFuzzInputs(target, [run](const uint8_t *data, size_t size) {
        run(LoadedModule().getPlugStruct, data, size);
    });
}

TEST(FuzzReplay, ReadInputs) { EXPECT_GT(Replay("read", fuzz::RunReadTarget), 0u); }
TEST(FuzzReplay, WriteInputs) { EXPECT_GT(Replay("write", fuzz::RunWriteTarget), 0u); }
TEST(FuzzReplay, FaultInputs) { EXPECT_GT(Replay("faults", fuzz::RunFaultTarget), 0u); }
TEST(FuzzReplay, EncodeInputs) { EXPECT_GT(Replay("encode", fuzz::RunEncodeTarget), 0u); }

} // namespace
} // namespace kelgif::test
