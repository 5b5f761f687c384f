/*
 * Reads an image file into a Raster and writes a Raster out, choosing the PNG or PNM code by
 * signature on input and by ImageFormat on output. ReadImage opens the input under a spool limit
 * worked out from the pixels allowed, then runs ReadOpenedImage inside ReadHeldInPart, so that a
 * truncated copy is not taken for the whole image. The admission is handed on to the reader of the
 * format. Format words and file extensions share one mapping, and a GIF is refused for writing
 * here.
 */
#include "ImageFile.h"

#include <algorithm>
#include <filesystem>

#include "Failure.h"
#include "HeldInPart.h"
#include "LetterCase.h"
#include "PngFile.h"
#include "PnmFile.h"

namespace kelhost {

namespace {

// What an image from a pipe may take in the temporary folder, for each pixel
// that --max-pixels allows: 16-bit RGBA samples, stored, with room to spare.
constexpr uint64_t kSpoolBytesPerPixel = 8;

// These are the same two tests by which ReadOpenedImage picks a reader, so a new input format has
// to be added in both places.
bool LooksLikeImage(const uint8_t *bytes, size_t count) { return LooksLikePng(bytes, count) || LooksLikePnm(bytes, count); }

} // namespace

std::optional<std::string> OtherImageKind(const uint8_t *bytes, size_t count) {
    auto starts = [&](std::initializer_list<uint8_t> magic) {
        // The length is tested first, so that a short input is never compared past its end.
        return count >= magic.size() && std::equal(magic.begin(), magic.end(), bytes);
    };
    if (starts({0xFF, 0xD8, 0xFF})) return "JPEG";
    // BMP's two reserved words follow the signature and the file size.
    if (starts({'B', 'M'}) && count >= 10 && bytes[6] == 0 && bytes[7] == 0 && bytes[8] == 0 && bytes[9] == 0) return "BMP";
    if (starts({'I', 'I', '*', 0}) || starts({'M', 'M', 0, '*'})) return "TIFF";
    // RIFF is a container that other formats such as WAV use too, so the form name in bytes 8 to
    // 11 decides.
    if (starts({'R', 'I', 'F', 'F'}) && count >= 12 && std::equal(bytes + 8, bytes + 12, "WEBP")) return "WebP";
    return std::nullopt;
}

namespace {

// The image of a file or spool, read by the reader its signature names.
Raster ReadOpenedImage(FileStream &in, ImageAdmission &admission) {
    uint8_t start[kSignatureBytes] = {};
    int32_t got = in.Read(start, sizeof start);
    if (in.readError() != 0) throw Failure("cannot read: " + ErrorText(in.readError()));
    // Back to the first byte, since the chosen reader needs the signature again.
    in.Seek(0, 0);
    // A negative count would become a huge size_t, so it is taken as 0 and reported as an empty
    // file.
    size_t count = static_cast<size_t>(std::max(got, 0));
    if (count == 0) throw Failure("the file is empty");
    if (LooksLikePng(start, count)) return ReadPng(in, admission);
    if (LooksLikePnm(start, count)) return ReadPnm(in, admission);
    if (count >= 3 && start[0] == 'G' && start[1] == 'I' && start[2] == 'F')
        throw Failure("this is a GIF already (PNG, PBM, PGM, PPM or PAM expected)");
    if (std::optional<std::string> kind = OtherImageKind(start, count))
        throw Failure("a " + *kind + " image, which kelhost does not read (PNG, PBM, PGM, PPM or PAM expected)");
    throw Failure("unknown image format (PNG, PBM, PGM, PPM or PAM expected)");
}

} // namespace

Raster ReadImage(const std::string &path, ImageAdmission &admission) {
    SpoolRule rule{LooksLikeImage, SpoolLimit(admission.maxPixels(), kSpoolBytesPerPixel)};
    rule.holdInPart = true; // the image's header may refuse its size
    std::unique_ptr<FileStream> in = FileStream::OpenForReading(path, rule);
    // A HeaderRefusal thrown while reading passes through as it is; a result or another Failure
    // stands only if the spool held the whole input.
    return ReadHeldInPart(in, [&] { return ReadOpenedImage(*in, admission); });
}

std::optional<ImageFormat> FormatForWord(const std::string &given) {
    const std::string word = LowerCase(given);
    if (word == "png") return ImageFormat::Png;
    if (word == "pgm") return ImageFormat::Pgm;
    // The word pnm has no format of its own: it becomes Ppm, for which ExtensionOf gives .ppm.
    if (word == "ppm" || word == "pnm") return ImageFormat::Ppm;
    if (word == "pam") return ImageFormat::Pam;
    if (word == "gif") return ImageFormat::Gif;
    return std::nullopt;
}

std::optional<ImageFormat> FormatForName(const std::string &path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty()) return std::nullopt;
    // The extension comes with its dot, which is dropped: "out.PNG" gives "PNG" and so Png. A name
    // ending in a bare dot leaves an empty word, which matches no format.
    return FormatForWord(extension.substr(1));
}

const char *ExtensionOf(ImageFormat format) {
    switch (format) {
    case ImageFormat::Png: return ".png";
    case ImageFormat::Pgm: return ".pgm";
    case ImageFormat::Ppm: return ".ppm";
    case ImageFormat::Pam: return ".pam";
    case ImageFormat::Gif: return ".gif";
    }
    return "";
}

uint64_t OutputBytesPerPixel(ImageFormat format) {
    return format == ImageFormat::Png ? 2 : 0; // the filtered rows and their compressed form
}

void WriteImage(const Raster &raster, ImageFormat format, FileStream &out) {
    switch (format) {
    case ImageFormat::Png: return WritePng(raster, out);
    case ImageFormat::Pgm: return WritePnm(raster, PnmKind::Pgm, out);
    case ImageFormat::Ppm: return WritePnm(raster, PnmKind::Ppm, out);
    case ImageFormat::Pam: return WritePnm(raster, PnmKind::Pam, out);
    case ImageFormat::Gif: break;
    }
    throw Failure("GIF is written through the module");
}

} // namespace kelhost
