// Reading the first image of a GIF file through a read instance of the module.
#pragma once

#include <functional>
#include <string>

#include "PlugModule.h"
#include "Raster.h"

namespace kelhost {

// What the module's records say about a GIF file.
struct GifSummary {
    PlugImageInfo image; // the logical screen and its global table
    PlugFrameInfo frame; // the first image's rectangle and local table
    bool interlaced;     // from the image descriptor, which no record carries
};

// Called with the fraction of the image's rows read so far.
using RowProgress = std::function<void(double)>;

// Reads the records only (no pixels). Throws Failure.
GifSummary ReadGifSummary(const PlugModule &module, const std::string &path);

// Reads the first image: its rectangle's pixels as indices, over the
// frame's local table, else the global table, else a grey ramp.
Raster DecodeGif(const PlugModule &module, const std::string &path, const RowProgress &progress = {});

} // namespace kelhost
