// The image files kelhost reads for encoding and writes when decoding,
// told apart by their content on input and by extension on output.
#pragma once

#include <optional>
#include <string>

#include "FileStream.h"
#include "MemoryBudget.h"
#include "Raster.h"

namespace kelhost {

// PNG, PBM, PGM, PPM or PAM, admitted by its size before the pixels are read.
// Throws Failure.
Raster ReadImage(const std::string &path, ImageAdmission &admission);

// The name of an image format that kelhost does not read, told from the
// first kSignatureBytes, or nullopt.
std::optional<std::string> OtherImageKind(const uint8_t *bytes, size_t count);

// What kelhost writes: the four image formats of decode, and encode's GIF.
enum class ImageFormat { Png, Pgm, Ppm, Pam, Gif };

// The format that a file name says (.png, .pgm, .ppm, .pnm, .pam or .gif, in
// any case), or nullopt.
std::optional<ImageFormat> FormatForName(const std::string &path);
// The format of a --format word (png, pgm, ppm, pam or gif, in any case),
// or nullopt.
std::optional<ImageFormat> FormatForWord(const std::string &word);
const char *ExtensionOf(ImageFormat format);

// Memory that writing the format takes for each pixel, beside the raster.
uint64_t OutputBytesPerPixel(ImageFormat format);

// Writes an indexed raster as PNG, PGM, PPM or PAM (GIF goes through the
// module). Throws Failure; write errors stay in the stream.
void WriteImage(const Raster &raster, ImageFormat format, FileStream &out);

} // namespace kelhost
