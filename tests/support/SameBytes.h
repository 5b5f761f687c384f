// Comparing byte runs of thousands of bytes: a failure names the sizes and
// the first offset where they part, which a dump of the first bytes of each
// seldom shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kelgif::test {

inline testing::AssertionResult SameBytes(const std::vector<uint8_t> &actual, const std::vector<uint8_t> &expected) {
    if (actual == expected) return testing::AssertionSuccess();
    const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto offset = static_cast<size_t>(a - actual.begin());
    auto failure = testing::AssertionFailure();
    failure << actual.size() << " bytes where " << expected.size() << " were expected; they part at offset " << offset;
    if (a != actual.end() && e != expected.end())
        failure << ": " << static_cast<int>(*a) << " where " << static_cast<int>(*e) << " was expected";
    return failure;
}

} // namespace kelgif::test
