/*
 * Walks a GIF's blocks through a ByteReader, counting the images and keeping the first one's
 * descriptor and data offsets, then puts the result into words. WalkGif reads the header, the
 * screen and its table, and hands each block to ReadExtension or ReadImage. A transparent index
 * found by the one waits in a local of WalkGif until the other takes it. A helper's false ends the
 * walk, and the layout gathered so far is returned as cut short. The describing functions work on
 * that result alone, two of them after ReadRectangle has turned the stored rectangle into the
 * delivered one.
 */
#include "GifStructure.h"

#include <cstdio>

#include "ByteReader.h"

namespace kelhost {
namespace {

constexpr uint8_t kExtension = 0x21, kImage = 0x2C, kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9, kPlainText = 0x01;
constexpr uint8_t kTableFlag = 0x80, kInterlaceFlag = 0x40, kTransparentFlag = 0x01;

bool SkipTable(ByteReader &in, uint8_t packed) {
    // Three bytes for each of 2^(n+1) entries, n being the low three bits: 0xF7 skips 3 << 8 = 768
    // bytes, for 256 colours. Without the flag there is no table, which counts as success.
    return (packed & kTableFlag) == 0 || in.Skip(3u << ((packed & 7) + 1));
}

// An extension's sub-blocks through their terminator, the first one's data
// going to `first`.
bool ReadFirstSubBlock(ByteReader &in, uint8_t (&first)[256], uint8_t &length) {
    uint8_t size;
    if (!in.Byte(size)) return false;
    // A zero size is itself the terminator, so there is nothing more to skip, and the caller's
    // length stays 0.
    if (size == 0) return true;
    length = size;
    // A size byte is at most 255, so the data fits the 256 bytes of `first`.
    return in.Bytes(first, size) && in.SkipSubBlocks();
}

constexpr int kNoTransparency = -1;

// A graphic control extension's transparent index, when it sets one, for
// the graphic after it.
bool ReadExtension(ByteReader &in, int &transparent) {
    uint8_t label, data[256], length = 0;
    if (!in.Byte(label)) return false;
    bool read = ReadFirstSubBlock(in, data, length);
    // The first data byte holds the flags and the fourth the index: 01 00 00 05 gives index 5. A
    // later control without the flag takes back an index that an earlier one set.
    if (label == kGraphicControl && length >= 4) transparent = (data[0] & kTransparentFlag) != 0 ? data[3] : kNoTransparency;
    // A graphic control applies to the next graphic: plain text is one.
    if (label == kPlainText) transparent = kNoTransparency;
    return read;
}

// The image descriptor, its table and its data; false once the file ends.
bool ReadImage(ByteReader &in, GifLayout &layout, int &transparent) {
    GifImageLayout image;
    GifRectangle &r = image.stored;
    uint8_t packed;
    // Nothing is counted or stored until all nine bytes of the descriptor are read, so a file cut
    // inside it leaves imageCount and first as they were.
    if (!in.U16(r.left) || !in.U16(r.top) || !in.U16(r.width) || !in.U16(r.height) || !in.Byte(packed)) return false;
    image.interlaced = (packed & kInterlaceFlag) != 0;
    image.localColours = (packed & kTableFlag) != 0 ? 1 << ((packed & 7) + 1) : 0;
    if (transparent != kNoTransparency) image.transparentIndex = static_cast<uint8_t>(transparent);
    transparent = kNoTransparency; // it applies to the next image only
    ++layout.imageCount;
    bool first = !layout.first;
    // Stored before the table and data are walked, so that a file cut there still shows the first
    // image's rectangle; an offset not reached stays -1.
    if (first) layout.first = image;
    uint8_t minimumCodeSize;
    if (!SkipTable(in, packed)) return false;
    // Taken after the table and before the next read, so that it points at the minimum code size
    // byte itself, where CountImageData starts.
    if (first) layout.first->dataStart = in.Offset();
    if (!in.Byte(minimumCodeSize) || !in.SkipSubBlocks()) return false;
    if (first) layout.first->dataEnd = in.Offset();
    return true;
}

} // namespace

std::optional<GifLayout> WalkGif(int descriptor) {
    ByteReader in(descriptor);
    uint8_t header[6], packed, ignored[2];
    GifLayout layout;
    // Only the three letters are compared; the version bytes after them are read but accepted as
    // they are.
    if (!in.Bytes(header, 6) || header[0] != 'G' || header[1] != 'I' || header[2] != 'F') return std::nullopt;
    if (!in.U16(layout.screenWidth) || !in.U16(layout.screenHeight) || !in.Byte(packed) || !in.Bytes(ignored, 2))
        return std::nullopt;
    // The file ended inside the screen's table, so endsBetweenBlocks stays false.
    if (!SkipTable(in, packed)) return layout.cutShort = true, layout;
    int transparent = kNoTransparency;
    for (;;) {
        uint8_t introducer;
        bool read = in.Byte(introducer);
        // The end came just where a block would begin. As read is false, cutShort is set below as
        // well, and DescribeEnd tells the two cases apart by this flag.
        if (!read) layout.endsBetweenBlocks = true;
        if (read && introducer == kExtension) read = ReadExtension(in, transparent);
        else if (read && introducer == kImage) read = ReadImage(in, layout, transparent);
        else if (read) { // the trailer, or anything the module would not read either
            // The introducer has been read already, so its own offset is one less than the
            // reader's.
            if (introducer != kTrailer) layout.stray = GifLayout::Stray{in.Offset() - 1, introducer};
            break;
        }
        if (!read) return layout.cutShort = true, layout;
    }
    return layout;
}

GifRectangle ReadRectangle(const GifRectangle &stored, int32_t screenWidth, int32_t screenHeight) {
    GifRectangle r = stored;
    if (r.width > screenWidth) r.width = screenWidth;
    if (r.height > screenHeight) r.height = screenHeight;
    // The position is compared with the size after the cut: on a screen 100 wide, an image 120
    // wide at 110 becomes 100 wide, and as 110 > 100 its left becomes 0. Against the stored 120 it
    // would have stayed 110. A position equal to the size is kept.
    if (r.left > r.width) r.left = 0;
    if (r.top > r.height) r.top = 0;
    return r;
}

std::string DescribeClipping(const GifLayout &layout) {
    if (!layout.first) return "";
    const GifRectangle &stored = layout.first->stored;
    GifRectangle read = ReadRectangle(stored, layout.screenWidth, layout.screenHeight);
    auto size = [](const GifRectangle &r) { return std::to_string(r.width) + "x" + std::to_string(r.height); };
    auto place = [](const GifRectangle &r) { return std::to_string(r.left) + "," + std::to_string(r.top); };
    std::string words;
    if (read.width != stored.width || read.height != stored.height)
        words = "the image, " + size(stored) + " in the file, is clipped to the " + std::to_string(layout.screenWidth) +
                "x" + std::to_string(layout.screenHeight) + " screen";
    // A change of place alone makes a clause of its own; after a change of size it continues the
    // words already there.
    if (read.left != stored.left || read.top != stored.top)
        words += words.empty() ? "the image, at " + place(stored) + " in the file, is placed at " + place(read)
                               : " and placed at " + place(read) + " instead of " + place(stored);
    return words;
}

std::string DescribeScreenPart(const GifLayout &layout) {
    if (!layout.first) return "";
    GifRectangle read = ReadRectangle(layout.first->stored, layout.screenWidth, layout.screenHeight);
    if (read == GifRectangle{0, 0, layout.screenWidth, layout.screenHeight} || read.width == 0 || read.height == 0)
        return "";
    return "only the image is written: it covers " + std::to_string(read.width) + "x" + std::to_string(read.height) +
           " at " + std::to_string(read.left) + "," + std::to_string(read.top) + " of the " +
           std::to_string(layout.screenWidth) + "x" + std::to_string(layout.screenHeight) + " screen";
}

std::string DescribeStray(const GifLayout::Stray &stray) {
    char words[96];
    // At the longest, with a 20-character offset, the text takes 65 characters, well within the
    // buffer.
    std::snprintf(words, sizeof words, "a byte that begins no block (0x%02X at offset %lld)", stray.byte,
                  static_cast<long long>(stray.offset));
    return words;
}

std::string DescribeEnd(const GifLayout &layout) {
    // Only the part after a whole first image is described here; a dataEnd below 0 means that the
    // first image itself was cut short.
    if (!layout.first || layout.first->dataEnd < 0) return "";
    // Some writers leave the trailer out; a file cut between two blocks
    // looks the same.
    if (layout.cutShort)
        return layout.endsBetweenBlocks ? "the file ends without its trailer, after the first image"
                                        : "the file is cut short after the first image";
    if (!layout.stray) return "";
    // Other readers differ here: some skip such bytes and show the images
    // after them, others fail the whole file.
    return "after the first image, " + DescribeStray(*layout.stray) + " ends the file's blocks: no image after it is counted";
}

} // namespace kelhost
