#include "PnmFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Failure.h"

namespace kelhost {
namespace {

// A sample past the header's maximum value is not one of its levels, in the
// plain formats as in the binary ones.
unsigned CheckedSample(unsigned value, unsigned maxval) {
    if (value > maxval)
        throw Failure("not a usable Netpbm file: bad sample " + std::to_string(value) + " (the maximum value is " +
                      std::to_string(maxval) + ")");
    return value;
}

// Reads the header byte by byte, then the samples in bulk.
class PnmReader {
public:
    explicit PnmReader(FileStream &in) : in_(in) {}

    int Byte() {
        if (pending_ >= 0) return std::exchange(pending_, -1);
        uint8_t byte;
        return in_.Read(&byte, 1) == 1 ? byte : -1;
    }
    void Unread(int c) { pending_ = c; }
    uint64_t BytesLeft() const {
        const uint64_t left = in_.BytesLeft();
        return pending_ >= 0 && left != UINT64_MAX ? left + 1 : left;
    }
    int SkipSpace() {
        int c = Byte();
        for (;;) {
            if (c == '#')
                while (c != '\n' && c != '\r' && c != -1) c = Byte();
            else if (c != -1 && std::isspace(c))
                c = Byte();
            else
                return c;
        }
    }
    // A decimal number after white space and comments.
    unsigned Number(const char *what) {
        int c = SkipSpace();
        if (c < '0' || c > '9') throw Failure(std::string("not a usable Netpbm file: bad ") + what);
        uint64_t value = 0;
        for (; c >= '0' && c <= '9'; c = Byte()) {
            value = value * 10 + static_cast<unsigned>(c - '0');
            // Said from the header alone, also of a pipe held only in part.
            if (value > 0xFFFFFFFFu) throw HeaderRefusal(std::string("not a usable Netpbm file: ") + what + " too large");
        }
        // The single white-space byte after the number was consumed with it;
        // a comment may follow at once, and its line end is that byte.
        if (c == '#')
            while (c != '\n' && c != '\r' && c != -1) c = Byte();
        if (c != -1 && !std::isspace(c)) throw Failure(std::string("not a usable Netpbm file: bad ") + what);
        return static_cast<unsigned>(value);
    }
    // A plain sample: 0 to maxval.
    unsigned Sample(unsigned maxval) {
        int c = SkipSpace();
        if (c == -1) throw Failure("the file is cut short");
        Unread(c);
        return CheckedSample(Number("sample"), maxval);
    }
    // A plain bitmap's bit: one digit, with or without white space between.
    uint8_t Bit() {
        int c = SkipSpace();
        if (c == -1) throw Failure("the file is cut short");
        if (c != '0' && c != '1') throw Failure("not a usable PBM file: bad sample");
        return static_cast<uint8_t>(c - '0');
    }
    std::string Word() {
        int c = SkipSpace();
        std::string word;
        for (; c != -1 && !std::isspace(c); c = Byte()) word.push_back(static_cast<char>(c));
        return word;
    }
    // Whether another image's magic number follows, after white space.
    bool AnotherImage() {
        const int c = SkipSpace();
        const int kind = c == 'P' ? Byte() : -1;
        return kind >= '1' && kind <= '7';
    }
    std::string Line() {
        std::string line;
        for (int c = Byte(); c != -1 && c != '\n'; c = Byte()) line.push_back(static_cast<char>(c));
        return line;
    }
    void Bytes(uint8_t *out, size_t count) {
        while (count > 0) {
            int32_t chunk = static_cast<int32_t>(std::min<size_t>(count, 1u << 30));
            if (in_.Read(out, chunk) != chunk) throw Failure("the file is cut short");
            out += chunk;
            count -= static_cast<size_t>(chunk);
        }
    }

private:
    FileStream &in_;
    int pending_ = -1; // a byte read ahead, handed out again
};

struct PnmHeader {
    unsigned width = 0, height = 0, depth = 0, maxval = 0;
    bool plain = false; // ASCII samples
    bool alpha = false;
    bool bitmap = false; // PBM: one bit a pixel, 1 for black

    // Bytes of one binary sample.
    size_t SampleBytes() const { return maxval > 255 ? 2 : 1; }
};

PnmHeader ReadPamHeader(PnmReader &reader) {
    PnmHeader header;
    std::string tupleType;
    for (;;) {
        std::string key = reader.Word();
        if (key.empty()) throw Failure("not a usable PAM file: no ENDHDR");
        if (key == "ENDHDR") break;
        if (key[0] == '#') {
            reader.Line();
        } else if (key == "TUPLTYPE") {
            tupleType = reader.Word();
        } else {
            unsigned *field = key == "WIDTH" ? &header.width
                              : key == "HEIGHT" ? &header.height
                              : key == "DEPTH"  ? &header.depth
                              : key == "MAXVAL" ? &header.maxval
                                                : nullptr;
            if (field == nullptr) throw Failure("not a usable PAM file: unknown header line " + key);
            *field = reader.Number(key.c_str());
        }
    }
    // Word() took the line end after ENDHDR; the samples follow.
    if (header.depth < 1 || header.depth > 4)
        throw Failure("not a usable PAM file: depth " + std::to_string(header.depth) + " (1 to 4 supported)");
    // Its four samples would pass for RGB and alpha, and come out as other
    // colours with exit 0.
    if (tupleType.starts_with("CMYK"))
        throw Failure("not a usable PAM file: its tuple type is " + tupleType +
                      " (BLACKANDWHITE, GRAYSCALE, RGB and their _ALPHA forms are supported)");
    header.alpha = header.depth == 2 || header.depth == 4;
    return header;
}

PnmHeader ReadHeader(PnmReader &reader) {
    if (reader.Byte() != 'P') throw Failure("not a Netpbm file");
    int kind = reader.Byte();
    if (kind == '7') return ReadPamHeader(reader);
    PnmHeader header;
    if (kind == '1' || kind == '4' || kind == '2' || kind == '5') header.depth = 1;
    else if (kind == '3' || kind == '6') header.depth = 3;
    else throw Failure("unsupported Netpbm kind P" + std::string(1, static_cast<char>(kind)) + " (PBM, PGM, PPM or PAM expected)");
    header.plain = kind == '1' || kind == '2' || kind == '3';
    header.bitmap = kind == '1' || kind == '4';
    header.width = reader.Number("width");
    header.height = reader.Number("height");
    header.maxval = header.bitmap ? 1 : reader.Number("maximum value");
    return header;
}

// All samples as numbers 0..maxval.
std::vector<uint16_t> ReadSamples(PnmReader &reader, const PnmHeader &header, size_t count) {
    std::vector<uint16_t> samples(count);
    if (header.plain) {
        for (auto &sample : samples) sample = static_cast<uint16_t>(reader.Sample(header.maxval));
        return samples;
    }
    const size_t width = header.SampleBytes();
    std::vector<uint8_t> bytes(count * width);
    reader.Bytes(bytes.data(), bytes.size());
    for (size_t i = 0; i < count; ++i) {
        unsigned value = width == 2 ? (bytes[2 * i] << 8 | bytes[2 * i + 1]) : bytes[i];
        samples[i] = static_cast<uint16_t>(CheckedSample(value, header.maxval));
    }
    return samples;
}

// A bitmap's pixels as indices over white (0) and black (1).
void ReadBitmap(PnmReader &reader, const PnmHeader &header, Raster &raster) {
    size_t width = header.width;
    if (header.plain) {
        for (auto &pixel : raster.pixels) pixel = reader.Bit();
        return;
    }
    std::vector<uint8_t> row((width + 7) / 8);
    for (size_t y = 0; y < header.height; ++y) {
        reader.Bytes(row.data(), row.size());
        uint8_t *out = raster.pixels.data() + y * width;
        for (size_t x = 0; x < width; ++x) out[x] = (row[x / 8] >> (7 - x % 8)) & 1;
    }
}

uint8_t To8Bits(unsigned value, unsigned maxval) { return static_cast<uint8_t>((value * 255u + maxval / 2) / maxval); }

void Store(Raster &raster, const PnmHeader &header, const std::vector<uint16_t> &samples) {
    size_t pixels = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height);
    size_t colours = header.alpha ? header.depth - 1 : header.depth;
    bool levels = raster.kind == PixelKind::Indexed; // grey below 8 bits: keep the values as indices
    bool partialAlpha = false;
    for (size_t i = 0; i < pixels; ++i) {
        const uint16_t *in = &samples[i * header.depth];
        unsigned alpha = header.alpha ? To8Bits(in[header.depth - 1], header.maxval) : 255u;
        partialAlpha |= alpha != 255u;
        for (size_t c = 0; c < colours; ++c)
            raster.pixels[i * colours + c] = levels ? static_cast<uint8_t>(in[c]) : OverWhite(To8Bits(in[c], header.maxval), alpha);
    }
    if (partialAlpha) raster.notes.push_back("transparency cannot be kept in the GIF: flattened onto white");
}

// The fewest bytes that hold the samples: whole bytes in the binary formats;
// in the plain ones a digit a bit, and a digit and a separator a sample.
uint64_t LeastSampleBytes(const PnmHeader &header) {
    const uint64_t width = header.width, samples = width * header.height * header.depth;
    if (!header.plain) return header.bitmap ? (width + 7) / 8 * header.height : samples * header.SampleBytes();
    return header.bitmap || samples == 0 ? samples : 2 * samples - 1;
}

// A file too short for what its header announces is refused before the
// pixels' memory is taken: else a header of a few bytes takes gigabytes.
void RequireSampleBytes(const PnmReader &reader, const PnmHeader &header) {
    if (reader.BytesLeft() < LeastSampleBytes(header)) throw Failure("the file is cut short");
}

// Bytes per pixel on the way to a GIF: the samples as read and as numbers,
// the raster, and for colour the palette search or the quantizer's copies.
uint64_t BytesPerPixel(const PnmHeader &header) {
    uint64_t samples = header.depth * (header.maxval > 255 ? 4u : 3u);
    return header.depth <= 2 ? samples + 1 : samples + 27;
}

} // namespace

// A magic number, white space and the first number (a header word in PAM),
// as far as the bytes go and no comment hides them: "P6" repeated, or any
// text that starts with it, is not taken for an image.
bool LooksLikePnm(const uint8_t *bytes, size_t count) {
    if (count < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '7') return false;
    size_t at = 2;
    if (at < count && !std::isspace(bytes[at]) && bytes[at] != '#') return false;
    while (at < count && std::isspace(bytes[at])) ++at;
    if (at == count || bytes[at] == '#') return true;
    return bytes[1] == '7' ? std::isupper(bytes[at]) != 0 : std::isdigit(bytes[at]) != 0;
}

namespace {

Raster ReadFirstImage(PnmReader &reader, ImageAdmission &admission) {
    PnmHeader header = ReadHeader(reader);
    if (header.maxval < 1 || header.maxval > 65535)
        throw Failure("not a usable Netpbm file: maximum value " + std::to_string(header.maxval));
    if (header.bitmap) {
        admission.Admit(header.width, header.height, 2); // the raster, and the GIF's codes
        RequireSampleBytes(reader, header);
        Raster raster;
        raster.Allocate(header.width, header.height, PixelKind::Indexed);
        raster.palette = {{255, 255, 255}, {0, 0, 0}};
        ReadBitmap(reader, header, raster);
        return raster;
    }
    admission.Admit(header.width, header.height, BytesPerPixel(header));
    RequireSampleBytes(reader, header);
    bool grey = header.depth <= 2;
    Raster raster;
    raster.Allocate(header.width, header.height, grey ? PixelKind::Grey : PixelKind::Rgb);
    if (grey && !header.alpha && header.maxval < 255) {
        raster.kind = PixelKind::Indexed;
        raster.palette = GreyLevels(header.maxval + 1);
    }
    if (header.maxval > 255) raster.notes.push_back("16-bit samples reduced to 8 bits");
    size_t pixels = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height);
    Store(raster, header, ReadSamples(reader, header, pixels * header.depth));
    return raster;
}

} // namespace

Raster ReadPnm(FileStream &in, ImageAdmission &admission) {
    PnmReader reader(in);
    Raster raster = ReadFirstImage(reader, admission);
    if (reader.AnotherImage()) raster.notes.push_back("the file holds more than one image: only the first is read");
    return raster;
}

namespace {

// Rows go out in pieces of about this many bytes.
constexpr size_t kPieceBytes = 1 << 18;

// The output samples of each possible index or grey level.
std::array<std::array<uint8_t, 3>, 256> SampleTable(const Raster &raster, size_t channels) {
    std::array<std::array<uint8_t, 3>, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) {
        Colour c = raster.kind == PixelKind::Indexed ? (i < raster.palette.size() ? raster.palette[i] : Colour{0, 0, 0})
                                                     : Colour{uint8_t(i), uint8_t(i), uint8_t(i)};
        table[i] = channels == 1 ? std::array<uint8_t, 3>{Luma(c), 0, 0} : std::array<uint8_t, 3>{c.red, c.green, c.blue};
    }
    return table;
}

void ExpandPixels(const Raster &raster, size_t first, size_t count, size_t channels,
                  const std::array<std::array<uint8_t, 3>, 256> &table, uint8_t *out) {
    const uint8_t *in = raster.pixels.data() + first * raster.BytesPerPixel();
    if (raster.kind == PixelKind::Rgb && channels == 1) {
        for (size_t i = 0; i < count; ++i, in += 3) out[i] = Luma({in[0], in[1], in[2]});
    } else if (raster.kind == PixelKind::Rgb) {
        std::memcpy(out, in, count * 3);
    } else if (channels == 1) {
        for (size_t i = 0; i < count; ++i) out[i] = table[in[i]][0];
    } else {
        for (size_t i = 0; i < count; ++i, out += 3) std::memcpy(out, table[in[i]].data(), 3);
    }
}

} // namespace

void WritePnm(const Raster &raster, PnmKind kind, FileStream &out) {
    size_t channels = kind == PnmKind::Pgm ? 1 : 3;
    char header[160];
    if (kind == PnmKind::Pam)
        std::snprintf(header, sizeof header, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
                      raster.width, raster.height);
    else
        std::snprintf(header, sizeof header, "P%c\n%d %d\n255\n", kind == PnmKind::Pgm ? '5' : '6', raster.width,
                      raster.height);
    out.Write(header, static_cast<int32_t>(std::strlen(header)));
    auto table = SampleTable(raster, channels);
    size_t pixels = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height);
    size_t perPiece = std::max<size_t>(1, kPieceBytes / channels);
    std::vector<uint8_t> piece(std::min(pixels, perPiece) * channels);
    for (size_t first = 0; first < pixels; first += perPiece) {
        size_t count = std::min(perPiece, pixels - first);
        ExpandPixels(raster, first, count, channels, table, piece.data());
        out.Write(piece.data(), static_cast<int32_t>(count * channels));
    }
}

} // namespace kelhost
