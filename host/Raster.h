// An image in memory on its way between a file format and the module: one
// byte per pixel (a colour index or a grey level) or three (red, green, blue).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelhost {

struct Colour {
    uint8_t red, green, blue;
    bool operator==(const Colour &) const = default;
};

enum class PixelKind {
    Indexed, // pixels index palette
    Grey,    // 8-bit grey levels, no palette
    Rgb,     // three bytes per pixel
};

inline size_t BytesPerPixelOf(PixelKind kind) { return kind == PixelKind::Rgb ? 3 : 1; }

struct Raster {
    int32_t width = 0, height = 0;
    PixelKind kind = PixelKind::Grey;
    std::vector<uint8_t> pixels;  // top row first, rows without padding
    std::vector<Colour> palette;  // Indexed only
    std::vector<std::string> notes; // what a conversion changed, for the user

    size_t BytesPerPixel() const { return BytesPerPixelOf(kind); }
    // Allocates the pixels for the size and kind; throws Failure on sizes
    // that cannot be held.
    void Allocate(int64_t width, int64_t height, PixelKind kind);
    // The colour of pixel i.
    Colour ColourAt(size_t i) const;
};

// Pixels of an indexed raster whose index lies past its palette (libpng lets
// them through with a warning at most; a GIF's data may hold them) get black
// entries of their own, as viewers show them, and a note: so every index
// stays within the palette that the output is given.
void CoverStrayIndices(Raster &raster);

// Throws Failure for a size that no GIF holds: empty, or wider or taller
// than 65535.
void CheckGifSize(int64_t width, int64_t height);

// A sample over a white background, for alpha that GIF output cannot keep.
inline uint8_t OverWhite(unsigned value, unsigned alpha) {
    return static_cast<uint8_t>((value * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// The grey levels 0..levels-1 spread over 0..255.
std::vector<Colour> GreyLevels(unsigned levels);

// Rec. 601 luma, for grey output of a colour image.
inline uint8_t Luma(Colour c) {
    return static_cast<uint8_t>((299u * c.red + 587u * c.green + 114u * c.blue + 500u) / 1000u);
}

} // namespace kelhost
