/*
 * Turns pixels into GIF image data and takes such data apart again for checking. On the way out,
 * the reference encoder's codes go through an LzwCodeWriter into packed bytes, which ImageDataOf
 * frames with SubBlocks behind the code size byte. On the way back, ReadLzwData walks the
 * sub-block counts to find the terminator, runs the reference decoder over just that range, and
 * then checks that only zero bits follow the end code.
 */
#include "LzwData.h"

#include <algorithm>

#include "MemoryStream.h"
#include "ReferenceLzwEncoder.h"

namespace kelgif::test {

LzwCodeWriter::LzwCodeWriter(int minCodeSize)
    : minCodeSize_(minCodeSize), clearCode_(1 << minCodeSize), counter_(clearCode_ + 2), width_(minCodeSize + 1),
      limit_(1 << width_) {}

void LzwCodeWriter::Code(int code) {
    bits_ |= static_cast<uint32_t>(code) << bitCount_;
    bitCount_ += width_;
    while (bitCount_ >= 8) {
        bytes_.push_back(static_cast<uint8_t>(bits_));
        bits_ >>= 8;
        bitCount_ -= 8;
    }
    // The counter runs one ahead of the decoder's next free entry, because the first code after a
    // clear defines none; hence > and not >= below. At a minimum code size of 2 it starts at 6
    // with a limit of 8: three codes bring it to 9, so the fourth is 4 bits wide.
    ++counter_;
    if (counter_ > limit_ && width_ < 12) {
        limit_ *= 2;
        ++width_;
    }
    // The clear code itself has gone out at the old width; the reset affects the codes after it.
    if (code == clearCode_) {
        counter_ = clearCode_ + 2;
        width_ = minCodeSize_ + 1;
        limit_ = 1 << width_;
    }
}

std::vector<uint8_t> LzwCodeWriter::Bytes() const {
    std::vector<uint8_t> all = bytes_;
    // The partial byte is padded with zero bits in the copy alone, so more codes can still follow.
    if (bitCount_ > 0) all.push_back(static_cast<uint8_t>(bits_));
    return all;
}

std::vector<uint8_t> PackedCodes(int minCodeSize, const std::vector<int> &codes) {
    LzwCodeWriter writer(minCodeSize);
    for (int code : codes) writer.Code(code);
    return writer.Bytes();
}

std::vector<uint8_t> LzwCompress(const std::vector<uint8_t> &pixels, int minCodeSize, bool withEnd) {
    std::vector<int32_t> codes = ReferenceLzwEncoder::Codes(pixels, minCodeSize);
    if (!withEnd) codes.pop_back();
    return PackedCodes(minCodeSize, codes);
}

// blockSize must be 1 to 255: 0 would never advance, and 256 would be written as a count of 0. At
// the default, 600 bytes become blocks of 255, 255 and 90; empty data gives the terminator alone.
std::vector<uint8_t> SubBlocks(const std::vector<uint8_t> &data, size_t blockSize, bool terminator) {
    std::vector<uint8_t> framed;
    for (size_t at = 0; at < data.size(); at += blockSize) {
        size_t n = std::min(blockSize, data.size() - at);
        framed.push_back(static_cast<uint8_t>(n));
        framed.insert(framed.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    }
    if (terminator) framed.push_back(0);
    return framed;
}

std::vector<uint8_t> ImageDataOf(int minCodeSize, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(minCodeSize)};
    std::vector<uint8_t> framed = SubBlocks(data);
    bytes.insert(bytes.end(), framed.begin(), framed.end());
    return bytes;
}

namespace {

// The sub-block sizes from offset through the terminator; nullopt when the
// bytes end before it.
std::optional<std::vector<int>> FrameSizes(const std::vector<uint8_t> &bytes, size_t &offset) {
    std::vector<int> sizes;
    for (;;) {
        if (offset >= bytes.size()) return std::nullopt;
        int size = bytes[offset++];
        if (size == 0) return sizes;
        // A block may end exactly at the last byte; the next turn then finds no terminator and
        // fails.
        if (offset + size > bytes.size()) return std::nullopt;
        sizes.push_back(size);
        offset += static_cast<size_t>(size);
    }
}

} // namespace

std::optional<LzwData> ReadLzwData(const std::vector<uint8_t> &bytes, size_t offset, std::string *error) {
    auto fail = [&](const std::string &why) -> std::optional<LzwData> {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    LzwData data;
    if (offset >= bytes.size()) return fail("no minimum code size");
    data.minCodeSize = bytes[offset];
    if (data.minCodeSize < 2 || data.minCodeSize > 8) return fail("minimum code size out of range");
    size_t end = offset + 1;
    auto sizes = FrameSizes(bytes, end);
    if (!sizes) return fail("no block terminator");
    data.subBlockSizes = *sizes;
    data.end = end;

    // The data up to the terminator only, so the decoder cannot read past it.
    MemoryStream stream(std::vector<uint8_t>(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(end) - 1));
    stream.logging = false;
    ReferenceLzwDecoder decoder;
    decoder.traceCodes = true;
    decoder.Start(stream.stream());
    const int32_t endCode = (1 << data.minCodeSize) + 1;
    // One pixel at a time with nothing left of the image, so that the end code
    // is taken wherever it stands.
    while (decoder.codes.empty() || decoder.codes.back().code != endCode) {
        uint8_t pixel = 0;
        // One code can stand for several pixels, so a call may add no code. The call that meets
        // the end code yields no pixel, and its 0 must not be stored.
        const size_t before = decoder.codes.size();
        if (!decoder.Pixels(stream.stream(), &pixel, 1)) return fail("no end code, or a code out of range");
        const bool ended = decoder.codes.size() > before && decoder.codes.back().code == endCode;
        if (!ended) data.pixels.push_back(pixel);
    }
    data.codes = decoder.codes;
    // A further sub-block leaves the stream short of its end even when the current one is used up,
    // so both are tested.
    if (decoder.subBlockBytesLeft() != 0 || stream.position != stream.data.size())
        return fail("whole bytes after the end code");
    if ((decoder.bitsLeftValue() & ((uint32_t{1} << decoder.bitsLeft()) - 1)) != 0)
        return fail("non-zero bits after the end code");
    return data;
}

} // namespace kelgif::test
