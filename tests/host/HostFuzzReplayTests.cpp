// The committed seeds of kelhost's own fuzzers and every input that ever
// found a fault in its readers, run again with the fuzzers' properties.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/Files.h"
#include "targets/Targets.h"

namespace kelgif::test {
namespace {

using HostTarget = void (*)(GetPlugStructFn, const uint8_t *, size_t);

// The inputs of one fuzzer; the readers do not use the module.
size_t ReplayHost(const std::string &target, HostTarget run) {
    size_t replayed = 0;
    std::filesystem::path fuzz(KELGIF_FUZZ_DIR);
    for (const auto &folder : {fuzz / "seeds" / target, fuzz / "regressions" / target}) {
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            std::vector<uint8_t> input = ReadFileBytes(entry.path());
            // A broken property aborts; this line then names the input.
            std::fprintf(stderr, "replaying %s\n", entry.path().string().c_str());
            run(nullptr, input.data(), input.size());
            ++replayed;
        }
    }
    return replayed;
}

TEST(FuzzReplay, HostImageInputs) { EXPECT_GT(ReplayHost("hostimage", fuzz::RunHostImageTarget), 0u); }
TEST(FuzzReplay, GifWalkInputs) { EXPECT_GT(ReplayHost("gifwalk", fuzz::RunGifWalkTarget), 0u); }

} // namespace
} // namespace kelgif::test
