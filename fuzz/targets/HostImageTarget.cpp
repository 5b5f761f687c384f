/*
 * Feeds arbitrary bytes to kelhost's image reader, reduces what it accepts to a palette, and
 * checks the raster before and after. A refusal thrown as Failure is a valid outcome if it carries
 * a message. Either way, no descriptor may stay open.
 */
#include <string>

#include "Failure.h"
#include "ImageFile.h"
#include "Palette.h"
#include "harness/MemoryFile.h"
#include "harness/PngChecksums.h"
#include "harness/Properties.h"
#include "Targets.h"

namespace kelgif::fuzz {

namespace {

// Small enough that an admitted image is read and quantized in milliseconds.
constexpr uint64_t kMostPixels = uint64_t{1} << 18;

// Resolves every pixel to its colour in a separate copy, so that an image can be compared with
// itself after its pixels have turned into indices.
std::vector<kelhost::Colour> ColoursOf(const kelhost::Raster &raster) {
    std::vector<kelhost::Colour> colours(static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height));
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = raster.ColourAt(i);
    return colours;
}

void RequireWellFormed(const kelhost::Raster &raster) {
    Require(raster.width >= 1 && raster.width <= 65535 && raster.height >= 1 && raster.height <= 65535,
            "an image read has a size that GIF holds");
    uint64_t pixels = uint64_t(raster.width) * uint64_t(raster.height);
    Require(pixels <= kMostPixels, "an image read is within the pixel limit");
    Require(raster.pixels.size() == pixels * raster.BytesPerPixel(), "an image read has every pixel's bytes");
    if (raster.kind != kelhost::PixelKind::Indexed) {
        Require(raster.palette.empty(), "only an indexed image has a palette");
        return;
    }
    Require(!raster.palette.empty() && raster.palette.size() <= 256, "an indexed image has 1 to 256 colours");
    // A palette of 16 colours allows indices 0 to 15.
    for (uint8_t index : raster.pixels) Require(index < raster.palette.size(), "every index is within the palette");
}

} // namespace

void RunHostImageTarget(GetPlugStructFn, const uint8_t *data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    SetPngChecksums(bytes);
    MemoryFile file(bytes);
    int firstFree = LowestFreeDescriptor();
    {
        // The enclosing block ends the admission's life before the descriptors are counted again.
        kelhost::ImageAdmission admission(kMostPixels, nullptr);
        // Only Failure is caught; an exception of another type leaves the target.
        try {
            kelhost::Raster raster = kelhost::ReadImage(file.path(), admission);
            RequireWellFormed(raster);
            std::vector<kelhost::Colour> colours = ColoursOf(raster);
            // The colours and the number of notes are taken before the reduction, which changes
            // the raster in place.
            size_t notes = raster.notes.size();
            kelhost::ReduceToPalette(raster);
            Require(raster.kind != kelhost::PixelKind::Rgb, "encoding gets indices or grey levels");
            RequireWellFormed(raster);
            // Quantizing says so in a note; without one every colour is kept.
            if (raster.notes.size() == notes) Require(ColoursOf(raster) == colours, "an exact palette keeps every colour");
        } catch (const kelhost::Failure &failure) {
            Require(std::string(failure.what()).size() > 0, "a refused image comes with a message");
        }
    }
    Require(LowestFreeDescriptor() == firstFree, "the reader closes every descriptor it opened");
}

} // namespace kelgif::fuzz
