// What the benchmarks run on: the GIFs of the shared corpus when it is there,
// else images made at start-up, so that a fresh clone runs the same programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "IndexedImage.h"

namespace kelbench {

// One GIF: decoded as it is, and its first image (as giflib reads it)
// encoded again, interlaced when the file's image is.
struct BenchFile {
    std::string name;
    std::vector<uint8_t> bytes;
    std::optional<IndexedImage> image; // nullopt when giflib cannot read it
};

struct Inputs {
    std::vector<BenchFile> files;
    bool fromCorpus = false;
};

// corpusFolder's GIFs (only the one named onlyFile when that is not empty),
// or made ones when the folder holds none (or is empty).
Inputs LoadInputs(const std::string &corpusFolder, const std::string &onlyFile = "");

// A made image of 256 colours: grain 0 gives smooth diagonal bands, which
// code to few bits per pixel; larger grains scatter indices the way
// dithering does. The same pixels on every run.
IndexedImage MadeImage(int32_t width, int32_t height, uint32_t grain);

// The file of the instruction counts when none is named: the corpus's
// 1920x1080 photo, or the first made image without it.
std::string FixedFileName(const std::string &corpusFolder);

} // namespace kelbench
