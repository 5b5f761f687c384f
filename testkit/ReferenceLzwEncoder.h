// The reference for the module's LZW encoder: the greedy coder with its
// 5003-slot table written out step by step, as plainly as it reads, with no
// attention to speed. Fast encoders are checked against it on what reaches the
// stream: every write call, its size and its bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "plugin/PlugRecords.h"

namespace kelgif::test {

class ReferenceLzwEncoder {
public:
    // Codes go to the stream, packed and framed in sub-blocks.
    explicit ReferenceLzwEncoder(PlugStream *stream) : stream_(stream) {}

    // Begins an image of imageBits per pixel: the code size is imageBits held
    // to 2 to 8; writes it and the first clear code.
    void Start(int32_t imageBits);
    // Pixels below the clear code; where calls divide them does not matter.
    void Pixels(const uint8_t *pixels, int32_t count);
    // The last codes, the last sub-block and the block terminator.
    void Finish();

    // The codes the coder chooses for pixels at any minimum code size from 0
    // to 11, clear codes included, end code last: what a stream of that code
    // size holds, for making decoder inputs beyond what the writer makes.
    static std::vector<int32_t> Codes(const std::vector<uint8_t> &pixels, int32_t minCodeSize);

private:
    static constexpr int32_t kSlots = 5003;
    static constexpr int32_t kNoPendingCode = 4097;

    ReferenceLzwEncoder() = default;
    void Begin(int32_t n);
    void PutCode(int32_t code);
    void PutByte(uint8_t byte);
    void Write(const void *bytes, int32_t count);

    PlugStream *stream_ = nullptr;
    std::function<void(int32_t)> codeSink_; // takes the codes in place of the stream
    bool started_ = false;

    // The encoder's state under the names the encoding rules give it.
    int32_t minCodeSize = 0;
    int32_t clearCode = 0;
    int32_t endCode = 0;
    int32_t codeWidth = 0;
    int32_t maxCode = 0;
    int32_t bitCount = 0;
    uint32_t bitBuffer = 0;
    uint8_t block[256] = {};
    int32_t nextCode = 0;
    int32_t pendingCode = kNoPendingCode;
    std::vector<int32_t> codeTable = std::vector<int32_t>(kSlots);
    std::vector<uint8_t> suffixTable = std::vector<uint8_t>(kSlots);
    std::vector<int32_t> prefixTable = std::vector<int32_t>(kSlots);
};

} // namespace kelgif::test
