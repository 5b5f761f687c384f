// What the benchmarks run on: the GIFs of the shared corpus when it is there,
// else images made at start-up, so that a fresh clone runs the same programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IndexedImage.h"

namespace kelbench {

struct GifFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct SourceImage {
    std::string name;
    IndexedImage image;
};

struct Inputs {
    std::vector<GifFile> gifs;          // decoded, first image only
    std::vector<SourceImage> images;    // encoded, sequential and interlaced
    std::string fixedGif;               // the one file of the instruction counts
    bool fromCorpus = false;
};

// corpusFolder's GIFs, or made ones when it holds none (or is empty).
Inputs LoadInputs(const std::string &corpusFolder);

} // namespace kelbench
