// A few real GIF files for tests that run a path many times over: small ones
// that outside tools make here at build time (sequential, interlaced, with
// extensions before the image, several frames; SampleGifs.txt), plus the
// shared corpus's smallest files when the corpus is beside the project, and
// files made in code when neither is there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelgif::test {

struct SampleGif {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Never empty: MadeGifs() where neither the tools nor the corpus are there.
std::vector<SampleGif> SampleGifs();

// Small files built in code that between them hold a local and a global
// table, extensions before the image and both row orders.
std::vector<SampleGif> MadeGifs();

} // namespace kelgif::test
