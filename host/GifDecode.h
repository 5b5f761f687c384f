// Reading the first image of a GIF file through a read instance of the module.
#pragma once

#include <functional>
#include <string>

#include "GifStructure.h"
#include "MemoryBudget.h"
#include "PlugModule.h"
#include "Raster.h"

namespace kelhost {

// What info shows of a GIF file: the module's record of the logical screen
// and its global table, and the file's layout.
struct GifSummary {
    PlugImageInfo image;
    GifLayout layout; // with a first image
};

// Called with the fraction of the image's rows read so far.
using RowProgress = std::function<void(double)>;

// Runs the module only up to the image descriptor, so that no pixel is
// decoded and nothing is allocated for the image; a pipe is held only for a
// GIF within maxPixels' share of the temporary folder. Throws Failure.
GifSummary ReadGifSummary(const PlugModule &module, const std::string &path, uint64_t maxPixels);

// Reads the first image: its rectangle's pixels as indices, over the
// frame's local table, else the global table, else a grey ramp, with notes
// on what the file holds that is not kept. The image is admitted before the
// module allocates for it. Throws Failure.
Raster DecodeGif(const PlugModule &module, const std::string &path, ImageAdmission &admission,
                 const RowProgress &progress = {});

} // namespace kelhost
