// PNG: read through libpng, whatever its kind; written as a palette image
// compressed with libdeflate, which makes smaller files in less time than
// zlib at any of its levels.
#pragma once

#include "FileStream.h"
#include "MemoryBudget.h"
#include "Raster.h"

namespace kelhost {

// Whether the bytes begin like a PNG file.
bool LooksLikePng(const uint8_t *bytes, size_t count);

// Reads a PNG as an indexed, grey or RGB raster: a palette image keeps its
// palette and indices, grey below 8 bits becomes indexed over its grey levels,
// 16-bit samples are reduced to 8 bits and alpha is flattened onto white (each
// noted in the raster). The size is admitted before anything is allocated
// for the pixels. Throws Failure.
Raster ReadPng(FileStream &in, ImageAdmission &admission);

// Writes an indexed raster as a palette PNG of the smallest bit depth that
// holds its indices. Throws Failure when memory is short; write errors are
// left in the stream.
void WritePng(const Raster &raster, FileStream &out);

} // namespace kelhost
