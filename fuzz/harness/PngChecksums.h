// libpng refuses a chunk whose checksum does not match, so a mutated PNG
// would rarely get past its first chunk; the image fuzzer sets the checksums
// of every complete chunk before reading, to reach the chunks' meaning.
#pragma once

#include <cstdint>
#include <vector>

namespace kelgif::fuzz {

// Does nothing to bytes that do not begin with the PNG signature.
void SetPngChecksums(std::vector<uint8_t> &file);

} // namespace kelgif::fuzz
