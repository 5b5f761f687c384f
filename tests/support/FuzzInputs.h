// The fuzzers' committed inputs, for the tests that run them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kelgif::test {

// Runs every committed seed of one fuzzer (fuzz/seeds/TARGET) and every
// input that ever found a fault in it (fuzz/regressions/TARGET) through run,
// which aborts where a property breaks: each input is named on standard
// error before it runs, so that the abort's output says which. Returns how
// many inputs ran.
size_t ReplayFuzzInputs(const std::string &target, const std::function<void(const uint8_t *, size_t)> &run);

} // namespace kelgif::test
