// Views of the stand-in platform library's test controls.
#pragma once

#include <vector>

#include "hostplatform/kelPltfmTest.h"

namespace kelgif::test {

// The calls logged since logging began, oldest first.
std::vector<KelCall> HeapCalls();

// Logs the platform calls made while it lives, and resets the test controls
// before and after.
class HeapLogScope {
public:
    HeapLogScope();
    ~HeapLogScope();
    HeapLogScope(const HeapLogScope &) = delete;
    HeapLogScope &operator=(const HeapLogScope &) = delete;
};

} // namespace kelgif::test
