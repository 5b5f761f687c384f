// Every committed fuzz seed and every input that ever found a fault, run
// again through the loaded module with the fuzzers' own properties.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/Files.h"
#include "support/Module.h"
#include "targets/Targets.h"

namespace kelgif::test {
namespace {

using Target = void (*)(GetPlugStructFn, const uint8_t *, size_t);

size_t Replay(const std::string &target, Target run) {
    size_t replayed = 0;
    for (const char *kind : {"seeds", "regressions"}) {
        std::filesystem::path folder = std::filesystem::path(KELGIF_FUZZ_DIR) / kind / target;
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            std::vector<uint8_t> input = ReadFileBytes(entry.path());
            // A broken property aborts; this line then names the input.
            std::fprintf(stderr, "replaying %s\n", entry.path().string().c_str());
            run(LoadedModule().getPlugStruct, input.data(), input.size());
            ++replayed;
        }
    }
    return replayed;
}

TEST(FuzzReplay, ReadInputs) { EXPECT_GT(Replay("read", fuzz::RunReadTarget), 0u); }
TEST(FuzzReplay, WriteInputs) { EXPECT_GT(Replay("write", fuzz::RunWriteTarget), 0u); }
TEST(FuzzReplay, FaultInputs) { EXPECT_GT(Replay("faults", fuzz::RunFaultTarget), 0u); }
TEST(FuzzReplay, EncodeInputs) { EXPECT_GT(Replay("encode", fuzz::RunEncodeTarget), 0u); }

} // namespace
} // namespace kelgif::test
