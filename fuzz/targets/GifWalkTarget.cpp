/*
 * Runs kelhost's GIF walk over arbitrary bytes and checks that what it reports can be true of
 * them. A layout must come exactly when the bytes start as a GIF and hold a full screen
 * descriptor; its counts, offsets and delivered rectangle must then fit the file and the screen.
 * Last, the count of the first image's data is compared with the ending that the module's decode
 * gives.
 */
#include <cstring>

#include "GifStructure.h"
#include "ImageDataCount.h"
#include "harness/MemoryFile.h"
#include "harness/ModuleDataEnding.h"
#include "harness/Properties.h"
#include "Targets.h"

namespace kelgif::fuzz {

namespace {

// Header and logical screen descriptor.
constexpr size_t kScreenEnd = 13;
// An image descriptor with its introducer, and after it at least the code
// size byte and the data's terminator.
constexpr size_t kDescriptor = 10, kSmallestImage = kDescriptor + 2;

void RequireSensibleImage(const kelhost::GifImageLayout &image, size_t size) {
    Require(image.localColours == 0 || (image.localColours >= 2 && image.localColours <= 256 &&
                                        (image.localColours & (image.localColours - 1)) == 0),
            "a local table has 2 to 256 entries, a power of two");
    // A value of -1 stands for no end found. The smallest real end is 13 + 12 = 25, just past the
    // terminator of an image without data blocks.
    Require(image.dataEnd == -1 || (image.dataEnd >= static_cast<int64_t>(kScreenEnd + kSmallestImage) &&
                                    image.dataEnd <= static_cast<int64_t>(size)),
            "the first image's data ends within the file");
}

void RequireSensibleRectangle(const kelhost::GifLayout &layout) {
    // Needs a first image; the caller returns beforehand when there is none.
    const kelhost::GifRectangle &stored = layout.first->stored;
    kelhost::GifRectangle read = kelhost::ReadRectangle(stored, layout.screenWidth, layout.screenHeight);
    Require(read.width <= stored.width && read.width <= layout.screenWidth && read.height <= stored.height &&
                read.height <= layout.screenHeight,
            "the delivered rectangle is cut to the screen");
    Require(read.left <= read.width && read.top <= read.height, "the delivered position lies within its size");
    bool same = read == stored;
    // This holds both ways: a changed rectangle must be described, and an unchanged one must give
    // an empty description.
    Require(same == kelhost::DescribeClipping(layout).empty(), "clipping is described exactly when it happens");
}

// Images beyond this are not decoded by the module here, to keep an input's
// run short.
constexpr uint64_t kLargestDecodedImage = 1 << 24;

void RequireTheModulesEnding(const std::vector<uint8_t> &bytes, const MemoryFile &file, const kelhost::GifLayout &layout) {
    const kelhost::GifImageLayout &image = *layout.first;
    if (image.dataStart < 0) return;
    kelhost::GifRectangle read = kelhost::ReadRectangle(image.stored, layout.screenWidth, layout.screenHeight);
    // Widened before multiplying, since 65535 * 65535 does not fit a signed 32-bit integer.
    uint64_t pixels = uint64_t(read.width) * uint64_t(read.height);
    if (pixels == 0 || pixels > kLargestDecodedImage) return;
    std::optional<kelhost::DataEnding> module = ModuleDataEnding(bytes, image);
    if (!module) return; // no minimum code size byte
    Require(kelhost::CountImageData(file.descriptor(), image.dataStart, pixels) == *module,
            "the count of the image data ends it as the module's decode does");
}

} // namespace

void RunGifWalkTarget(GetPlugStructFn, const uint8_t *data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    MemoryFile file(bytes);
    // Taken once the memory file exists, so that its own descriptor is not counted against the
    // walk.
    int firstFree = LowestFreeDescriptor();
    std::optional<kelhost::GifLayout> layout = kelhost::WalkGif(file.descriptor());
    Require(LowestFreeDescriptor() == firstFree, "the walk opens no descriptor it leaves open");
    // The size is tested first, so that the comparison never reads past a short input.
    bool gif = size >= kScreenEnd && std::memcmp(data, "GIF", 3) == 0;
    Require(layout.has_value() == gif, "a layout comes exactly for a GIF header and screen");
    if (!layout) return;
    Require(layout->screenWidth >= 0 && layout->screenWidth <= 65535 && layout->screenHeight >= 0 &&
                layout->screenHeight <= 65535,
            "the screen's size is 16-bit");
    // A layout implies at least 13 bytes by the check above, so the subtraction cannot wrap. A
    // 43-byte file has room for at most 30 / 10 = 3 descriptors.
    Require(layout->imageCount <= (size - kScreenEnd) / kDescriptor, "every image counted is in the file");
    Require(layout->first.has_value() == (layout->imageCount > 0), "a first image exactly when one was counted");
    if (!layout->first) return;
    RequireSensibleImage(*layout->first, size);
    Require(layout->cutShort || layout->first->dataEnd != -1, "a file not cut short has the first image's end");
    RequireSensibleRectangle(*layout);
    RequireTheModulesEnding(bytes, file, *layout);
}

} // namespace kelgif::fuzz
