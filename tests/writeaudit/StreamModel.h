// The stream a write instance should produce for a request, call by call,
// worked out here from the format's rules alone: a dictionary LZW coder with
// the code width schedule, sub-blocks and the container around them.
#pragma once

#include <cstdint>
#include <vector>

#include "write/WriteSupport.h"

namespace kelgif::test {

// Each element is the bytes of one call of the stream's write.
std::vector<std::vector<uint8_t>> ExpectedWrites(const WriteRequest &request);

} // namespace kelgif::test
