// The stream a write instance should produce for a request, call by call,
// worked out here from the format's rules alone: a dictionary LZW coder with
// the code width schedule, sub-blocks and the container around them.
//
// Its coder is a second LZW encoder beside the test kit's reference, kept on
// purpose: it follows the format's rules rather than the module's algorithm
// (a dictionary, not the 5003-slot table), so that a fault the module and
// the reference share still shows here.
#pragma once

#include <cstdint>
#include <vector>

#include "write/WriteSupport.h"

namespace kelgif::test {

// Each element is the bytes of one call of the stream's write.
std::vector<std::vector<uint8_t>> ExpectedWrites(const WriteRequest &request);

} // namespace kelgif::test
