/*
 * Feeds the files of a fuzzer's two input folders to a callback, one at a time.
 */
#include "FuzzInputs.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "Files.h"

namespace kelgif::test {

// A folder that does not exist is skipped, so a fuzzer without regressions still runs its seeds; a
// caller can check for a count of zero.
size_t ReplayFuzzInputs(const std::string &target, const std::function<void(const uint8_t *, size_t)> &run) {
    const std::filesystem::path fuzz = std::filesystem::path(KELGIF_SOURCE_DIR) / "fuzz";
    size_t replayed = 0;
    for (const auto &folder : {fuzz / "seeds" / target, fuzz / "regressions" / target}) {
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            const std::vector<uint8_t> input = ReadFileBytes(entry.path());
            std::fprintf(stderr, "replaying %s\n", entry.path().string().c_str());
            run(input.data(), input.size());
            ++replayed;
        }
    }
    return replayed;
}

} // namespace kelgif::test
