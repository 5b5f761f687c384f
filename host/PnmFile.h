// The Netpbm formats: PBM (P1, P4, read only), PGM (P2, P5), PPM (P3, P6)
// and PAM (P7).
#pragma once

#include <string>

#include "FileStream.h"
#include "MemoryBudget.h"
#include "Raster.h"

namespace kelhost {

bool LooksLikePnm(const uint8_t *bytes, size_t count);

// Reads the first image of the file. A bitmap becomes indexed over white
// and black; grey with a maximum value below 255
// becomes indexed over its levels; other maximum values are scaled to 8 bits;
// alpha is flattened onto white. The size is admitted before anything is
// allocated for the pixels. Throws Failure.
Raster ReadPnm(FileStream &in, ImageAdmission &admission);

enum class PnmKind { Pgm, Ppm, Pam };

// Writes binary PGM (grey levels of the colours), PPM or PAM (RGB).
void WritePnm(const Raster &raster, PnmKind kind, FileStream &out);

} // namespace kelhost
