// Turning a raster into what a GIF holds: indices into at most 256 colours,
// or 8-bit grey levels, which the module writes over its own grey ramp.
#pragma once

#include "Raster.h"

namespace kelhost {

// An RGB raster of at most 256 distinct colours gets an exact palette (in
// order of first appearance); one with more is quantized to 256 colours with
// dithering through libimagequant, which is noted. Indexed and grey rasters
// are left as they are.
void ReduceToPalette(Raster &raster);

} // namespace kelhost
