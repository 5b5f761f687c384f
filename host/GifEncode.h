// Writing one GIF image through a write instance of the module.
#pragma once

#include "FileStream.h"
#include "GifDecode.h"
#include "PlugModule.h"
#include "Raster.h"

namespace kelhost {

// Writes an indexed raster with its palette, or a grey one without a table
// (the module then writes its grey ramp). Throws Failure; write errors are
// left in the stream for the caller's commit.
void EncodeGif(const PlugModule &module, Raster &raster, bool interlace, FileStream &out,
               const RowProgress &progress = {});

} // namespace kelhost
