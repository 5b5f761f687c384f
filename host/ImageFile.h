// The image files kelhost reads for encoding and writes when decoding,
// told apart by their content on input and by extension on output.
#pragma once

#include <optional>
#include <string>

#include "FileStream.h"
#include "Raster.h"

namespace kelhost {

// PNG, PGM, PPM or PAM. Throws Failure.
Raster ReadImage(const std::string &path);

enum class ImageFormat { Png, Pgm, Ppm, Pam };

// The output format for a file name (.png, .pgm, .ppm, .pnm or .pam, in any
// case), or nullopt.
std::optional<ImageFormat> FormatForName(const std::string &path);
const char *ExtensionOf(ImageFormat format);

// Writes an indexed raster. Throws Failure; write errors stay in the stream.
void WriteImage(const Raster &raster, ImageFormat format, FileStream &out);

} // namespace kelhost
