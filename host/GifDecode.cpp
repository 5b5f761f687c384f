#include "GifDecode.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <unistd.h>

#include "FileStream.h"
#include "GifInstance.h"
#include "HeldInPart.h"
#include "ImageFile.h"
#include "ImageDataCount.h"
#include "PngFile.h"
#include "PnmFile.h"

namespace kelhost {
namespace {

// Bytes per pixel while an image is decoded: the raster, and for an
// interlaced image the module's whole-image buffer besides.
constexpr uint64_t kSequentialBytes = 1, kInterlacedBytes = 2;

// What a GIF from a pipe may take in the temporary folder, for each pixel
// that --max-pixels allows: its first image's codes take at most 1.5, and
// room is left for the images after it.
constexpr uint64_t kSpoolBytesPerPixel = 4;

bool LooksLikeGif(const uint8_t *bytes, size_t count) { return count >= 3 && std::memcmp(bytes, "GIF", 3) == 0; }

// Why the module gave no read instance: the probe found no "GIF", or the
// file could not be read, or (with a platform library that keeps no count
// of refusals) the host heap had no room.
[[noreturn]] void NoInstance(const FileStream &in) {
    if (in.readError() != 0) throw Failure("cannot read: " + ErrorText(in.readError()));
    uint8_t start[kSignatureBytes] = {};
    ssize_t got = ::pread(in.descriptor(), start, sizeof start, 0);
    size_t count = got > 0 ? static_cast<size_t>(got) : 0;
    if (LooksLikeGif(start, count) && !in.ranPastEnd()) throw Failure("out of memory");
    if (count == 0) throw Failure("the file is empty");
    if (LooksLikePng(start, count)) throw Failure("not a GIF file, but a PNG image (encode makes a GIF of it)");
    if (LooksLikePnm(start, count)) throw Failure("not a GIF file, but a Netpbm image (encode makes a GIF of it)");
    if (std::optional<std::string> kind = OtherImageKind(start, count)) throw Failure("not a GIF file, but a " + *kind + " image");
    throw Failure("not a GIF file");
}

std::string ReadFailure(const FileStream &in, const char *corrupt) {
    if (in.readError() != 0) return "cannot read: " + ErrorText(in.readError());
    return in.ranPastEnd() ? "the file is cut short" : corrupt;
}

// Readers stop at a byte that begins no block, so an image after a stray
// byte is never reached; saying where tells that from a file without one.
std::string NoImageFailure(const GifLayout &layout) {
    if (!layout.stray) return "not a usable GIF: it holds no image";
    return "not a usable GIF: " + DescribeStray(*layout.stray) + " comes before any image";
}

struct OpenGif {
    std::unique_ptr<FileStream> in;
    std::unique_ptr<GifInstance> gif;
    PlugImageInfo image{};
    GifLayout layout;
};

// Runs the module up to the first image's descriptor and walks the file; a
// pipe past the spool's limit is held in part where asked.
void Begin(const PlugModule &module, const std::string &path, uint64_t maxPixels, OpenGif &open, bool holdInPart) {
    SpoolRule rule{LooksLikeGif, SpoolLimit(maxPixels, kSpoolBytesPerPixel)};
    rule.holdInPart = holdInPart;
    open.in = FileStream::OpenForReading(path, rule);
    uint64_t refusals = 0;
    PlugStruct *instance = OpenInstance(module, open.in->plugStream(), false, refusals);
    if (instance == nullptr) NoInstance(*open.in);
    open.gif = std::make_unique<GifInstance>(module, instance, refusals);
    GifInstance &gif = *open.gif;
    open.image.size = static_cast<int32_t>(sizeof open.image);
    const bool begun = gif->beginRead(gif.get(), &open.image) != 0;
    // Where the module found the header and an image separator, so does the
    // walk; where it failed, with one code for both, the walk tells which.
    std::optional<GifLayout> layout = WalkGif(open.in->descriptor());
    if (!begun) {
        bool noImage = layout && !layout->first && !layout->cutShort;
        gif.Fail(ReadFailure(*open.in, noImage ? NoImageFailure(*layout).c_str()
                                               : "not a usable GIF: bad header or screen, or no image"));
    }
    if (layout) open.layout = *layout;
}

std::vector<Colour> ColoursOf(const PlugPalette &palette) {
    std::vector<Colour> colours;
    int32_t count = std::clamp(palette.count, 0, 256);
    for (int32_t i = 0; i < count; ++i)
        colours.push_back({palette.entries[i][2], palette.entries[i][1], palette.entries[i][0]});
    return colours;
}

// What the file holds that the decoded image does not keep.
std::vector<std::string> LossNotes(const GifLayout &layout) {
    std::vector<std::string> notes;
    if (std::string clipping = DescribeClipping(layout); !clipping.empty()) notes.push_back(clipping);
    if (std::string part = DescribeScreenPart(layout); !part.empty()) notes.push_back(part);
    if (layout.imageCount > 1)
        notes.push_back("the file holds " + std::to_string(layout.imageCount) + " images: only the first is read");
    if (std::string end = DescribeEnd(layout); !end.empty()) notes.push_back(end);
    if (layout.first && layout.first->transparentIndex)
        notes.push_back("transparency is not kept (colour " + std::to_string(*layout.first->transparentIndex) +
                        " is transparent in the file)");
    return notes;
}

// How the module's decode of the first image's data ends, counted by the
// host (nullopt where the walk found no data). The module gives one error
// for every failure there, and reports none for an interlaced image, whose
// passes go on after a failed one. The count reads the file by itself, so it
// may run while the module reads.
std::optional<DataEnding> CountFirstImage(const OpenGif &open) {
    const GifImageLayout &image = *open.layout.first;
    if (image.dataStart < 0) return std::nullopt;
    GifRectangle read = ReadRectangle(image.stored, open.layout.screenWidth, open.layout.screenHeight);
    return CountImageData(open.in->descriptor(), image.dataStart, uint64_t(read.width) * uint64_t(read.height));
}

// An interlaced image's count, on a thread of its own while the module
// decodes the image whole; here, when no thread can be had.
std::future<std::optional<DataEnding>> CountAlongside(const OpenGif &open) {
    try {
        return std::async(std::launch::async, CountFirstImage, std::cref(open));
    } catch (const std::system_error &) {
        return std::async(std::launch::deferred, CountFirstImage, std::cref(open));
    }
}

// Why the decode of the first image's data fails, or nullopt when it does not.
std::optional<std::string> DataFailure(const OpenGif &open, std::optional<DataEnding> ending) {
    const FileStream &in = *open.in;
    if (in.readError() != 0) return "cannot read: " + ErrorText(in.readError());
    if (!ending) return "the file is cut short";
    switch (*ending) {
    case DataEnding::Whole: return std::nullopt;
    // Data that runs on into a file's end is a cut file where the walk found
    // no terminator, and too little data where it did.
    case DataEnding::EndsEarly:
        return open.layout.first->dataEnd < 0 ? "the file is cut short" : "the image data ends early";
    case DataEnding::Corrupt: return "the image data is corrupt";
    }
    return std::nullopt;
}

void ReadAllRows(const OpenGif &open, Raster &raster, const RowProgress &progress) {
    GifInstance &gif = *open.gif;
    int32_t chunk = std::max<int32_t>(1, (1 << 20) / raster.width);
    for (int32_t row = 0; row < raster.height; row += chunk) {
        int32_t count = std::min(chunk, raster.height - row);
        uint8_t *first = raster.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(raster.width);
        if (gif->readRows(gif.get(), count, &first, raster.width) != count)
            gif.Fail(DataFailure(open, CountFirstImage(open)).value_or("the image data is corrupt"));
        if (progress) progress(double(row + count) / raster.height);
    }
}

// The first image's pixels, once Begin has run.
Raster DecodeFirstImage(OpenGif &open, ImageAdmission &admission, const RowProgress &progress) {
    // Before the module allocates for the image; without a descriptor the
    // frame fails at once.
    if (const auto &image = open.layout.first) {
        GifRectangle read = ReadRectangle(image->stored, open.layout.screenWidth, open.layout.screenHeight);
        // A screen of no size clips every image to nothing; the file's own
        // size says why an image that viewers show is empty here.
        std::string clipping = DescribeClipping(open.layout);
        if ((read.width == 0 || read.height == 0) && !clipping.empty())
            throw Failure("the image is empty (" + std::to_string(read.width) + "x" + std::to_string(read.height) +
                          "): " + clipping);
        admission.Admit(read.width, read.height, image->interlaced ? kInterlacedBytes : kSequentialBytes);
    }
    PlugFrameInfo frame{};
    frame.size = static_cast<int32_t>(sizeof frame);
    GifInstance &gif = *open.gif;
    bool interlaced = open.layout.first && open.layout.first->interlaced;
    std::future<std::optional<DataEnding>> interlacedCount;
    if (interlaced) interlacedCount = CountAlongside(open);
    if (!gif->beginReadFrame(gif.get(), &frame)) gif.Fail(ReadFailure(*open.in, "not a usable GIF: bad image descriptor"));
    if (!open.layout.first) gif.Fail(ReadFailure(*open.in, "not a usable GIF: bad image descriptor"), PLUG_ERROR_READ);
    // The module has decoded an interlaced image whole by now, whatever failed.
    if (interlaced)
        if (std::optional<std::string> failure = DataFailure(open, interlacedCount.get()))
            gif.Fail(*failure, PLUG_ERROR_READ);

    Raster raster;
    admission.Admit(int64_t{frame.right} - frame.left, int64_t{frame.bottom} - frame.top, kSequentialBytes);
    raster.Allocate(int64_t{frame.right} - frame.left, int64_t{frame.bottom} - frame.top, PixelKind::Indexed);
    const PlugPalette &table = frame.palette.present ? frame.palette : open.image.palette;
    raster.palette = table.present ? ColoursOf(table) : GreyLevels(256);
    ReadAllRows(open, raster, progress);
    raster.notes = LossNotes(open.layout);
    CoverStrayIndices(raster);
    return raster;
}

} // namespace

GifSummary ReadGifSummary(const PlugModule &module, const std::string &path, uint64_t maxPixels) {
    OpenGif open;
    Begin(module, path, maxPixels, open, false);
    if (!open.layout.first) open.gif->Fail("the file is cut short", PLUG_ERROR_READ);
    // No pixel is decoded, but the walk knows where the data ends.
    if (open.layout.first->dataEnd < 0) open.gif->Fail("the file is cut short in the first image's data", PLUG_ERROR_READ);
    return {open.image, open.layout};
}

Raster DecodeGif(const PlugModule &module, const std::string &path, ImageAdmission &admission,
                 const RowProgress &progress) {
    OpenGif open;
    // A pipe past the spool's limit is held in part: the first image's size may refuse it.
    return ReadHeldInPart(open.in, [&] {
        Begin(module, path, admission.maxPixels(), open, true);
        return DecodeFirstImage(open, admission, progress);
    });
}

} // namespace kelhost
