// A naive model of a whole read, from the probe of GetPlugStruct to the last
// row, written from the documented reading rules and record tables. It reads
// its own stream through the same PlugStream calls, so a test can compare the
// stream calls, records, results, error codes and pixels with the module's.
// Its image data goes through the reference LZW decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "testkit/MemoryStream.h"
#include "testkit/ReferenceLzwDecoder.h"

namespace kelgif::test {

class ReadModel {
public:
    explicit ReadModel(PlugStream *stream) : stream_(stream) {}

    bool Probe();
    // The records are written byte for byte at their documented offsets; the
    // host buffer's size field decides how much of them is copied.
    int32_t BeginRead(uint8_t *hostImage);
    // -1: an interlaced image too large for the model to hold.
    int32_t BeginReadFrame(uint8_t *hostFrame);
    static constexpr uint64_t kWholeImageLimit = uint64_t{4} << 20;
    int32_t ReadRows(int32_t count, uint8_t *first, int32_t stride);
    int32_t Error() {
        if (error_ == 0) error_ = -82;
        return error_;
    }
    int32_t FrameWidth() const { return frameWidth_; }
    int32_t ImageHeight() const { return imageHeight_; }
    // Bytes the interlaced buffer of this frame would need.
    uint64_t WholeImageBytes() const { return uint64_t(imageWidth_) * uint64_t(imageHeight_); }

private:
    bool Read(void *buffer, int32_t count);
    bool ReadU16(int32_t &value);
    bool ReadTable(std::vector<uint8_t> &table, int32_t bits);
    bool CreateReader();
    bool BlockKind(int32_t &kind);
    bool SubBlock(bool &terminator);
    bool BeginImage();
    int32_t ReadRow(uint8_t *dest, int32_t count);
    int32_t Fail(int32_t code) {
        error_ = code;
        return 0;
    }

    PlugStream *stream_;
    int32_t error_ = 0;
    bool haveReader_ = false, imageFound_ = false;
    int32_t status_ = 0;
    // The reader's fields.
    int32_t globalBits_ = 0, screenWidth_ = 0, screenHeight_ = 0;
    std::vector<uint8_t> globalTable_, localTable_;
    bool haveGlobal_ = false, haveLocal_ = false;
    int32_t imageCount_ = 0, imageBits_ = 0, imageLeft_ = 0, imageTop_ = 0, imageWidth_ = 0, imageHeight_ = 0;
    int32_t interlaced_ = 0;
    bool started_ = false, finished_ = false;
    std::unique_ptr<ReferenceLzwDecoder> lzw_;
    // The instance's fields.
    std::vector<uint8_t> wholeImage_;
    bool haveWholeImage_ = false;
    int32_t rowCursor_ = 0, frameWidth_ = 0;
};

} // namespace kelgif::test
