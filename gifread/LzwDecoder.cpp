#include "gifread/LzwDecoder.h"

#include "gifread/DecodeStatus.h"
#include "plugin/CodecStatus.h"

namespace kelgif {

const int32_t codeMasks[kLzwMaxCodeWidth + 1] = {0x0, 0x1, 0x3, 0x7, 0xF, 0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

namespace {

// One walk pushes at most this many suffixes; the longest chain any table
// built by the rules can hold is exactly this long.
constexpr int32_t kWalkLimit = 4093;
// A zero length byte met while codes are still needed is read as this.
constexpr int32_t kZeroLengthAsRead = 254;

// The host's answer, never trusted beyond the count asked.
int32_t ReadAtMost(PlugStream *stream, uint8_t *buffer, int32_t count) {
    int32_t delivered = stream->read(stream, buffer, count);
    if (delivered < 0) return 0;
    return delivered > count ? count : delivered;
}

void ClearPrefixTable(LzwDecoder &decoder) {
    for (int32_t &entry : decoder.prefixTable) entry = LzwNoCode;
}

// The bit and byte position of the data, held in locals while codes are read
// and written back to the record when a call ends.
struct CodeSource {
    CodeSource(LzwDecoder &decoder, PlugStream *stream)
        : codeWidth(decoder.codeWidth), widthLimit(decoder.widthLimit), codeCounter(decoder.codeCounter),
          decoder_(decoder), stream_(stream), bitBuffer_(decoder.bitBuffer), bitCount_(decoder.bitCount),
          remaining_(decoder.subBlock[0]), next_(decoder.subBlock[1]) {}

    void Store() const {
        decoder_.bitBuffer = bitBuffer_;
        decoder_.bitCount = bitCount_;
        decoder_.codeWidth = codeWidth;
        decoder_.widthLimit = widthLimit;
        decoder_.codeCounter = codeCounter;
        decoder_.subBlock[0] = remaining_;
        decoder_.subBlock[1] = next_;
    }

    bool GetByte(uint8_t &byte) {
        if (remaining_ == 0) return NextSubBlock(byte);
        // next_ is a byte, so the index stays inside the buffer whatever it holds.
        byte = decoder_.subBlock[next_];
        ++next_;
        --remaining_;
        return true;
    }

    bool GetCode(int32_t &code) {
        while (bitCount_ < codeWidth) {
            uint8_t byte;
            if (!GetByte(byte)) return false;
            bitBuffer_ |= uint32_t{byte} << bitCount_;
            bitCount_ += 8;
        }
        code = static_cast<int32_t>(bitBuffer_ & static_cast<uint32_t>(codeMasks[codeWidth]));
        bitBuffer_ >>= codeWidth;
        bitCount_ -= codeWidth;
        ++codeCounter;
        if (codeCounter > widthLimit && codeWidth < kLzwMaxCodeWidth) {
            widthLimit *= 2;
            ++codeWidth;
        }
        return true;
    }

    void ResetWidth() {
        codeCounter = decoder_.endCode + 1;
        codeWidth = decoder_.minCodeSize + 1;
        widthLimit = 1 << codeWidth;
    }

    int32_t codeWidth;
    int32_t widthLimit;
    int32_t codeCounter;

private:
    // Reads the next sub-block and hands out its first byte. The terminator
    // does not end the data here: codes are still needed, so the bytes that
    // follow are taken as a sub-block of 254.
    __attribute__((noinline)) bool NextSubBlock(uint8_t &byte) {
        uint8_t *block = decoder_.subBlock;
        uint8_t length;
        if (ReadAtMost(stream_, &length, 1) != 1) return Fail();
        int32_t delivered = ReadAtMost(stream_, block + 1, length == 0 ? kZeroLengthAsRead : length);
        if (delivered == 0) return Fail();
        byte = block[1];
        next_ = 2;
        remaining_ = static_cast<uint8_t>(delivered - 1);
        return true;
    }

    bool Fail() {
        remaining_ = 0;
        SetCodecStatus(kStatusShortRead);
        return false;
    }

    LzwDecoder &decoder_;
    PlugStream *stream_;
    uint32_t bitBuffer_;
    int32_t bitCount_;
    uint8_t remaining_;
    uint8_t next_;
};

void StartTable(LzwDecoder &decoder, int32_t minCodeSize) {
    decoder.minCodeSize = minCodeSize;
    // A size above the limit can never be decoded (LzwDecodePixels refuses it);
    // the fields only must not come from shifts beyond the integers' width.
    int32_t size = minCodeSize > kLzwMaxMinCodeSize ? kLzwMaxMinCodeSize : minCodeSize;
    decoder.clearCode = 1 << size;
    decoder.endCode = decoder.clearCode + 1;
    decoder.codeCounter = decoder.clearCode + 2;
    decoder.codeWidth = size + 1;
    decoder.widthLimit = 1 << decoder.codeWidth;
    decoder.previousCode = LzwNoCode;
    ClearPrefixTable(decoder);
}

} // namespace

int32_t LzwDecodeStart(LzwDecoder *decoder, PlugStream *stream) {
    uint8_t minCodeSize;
    if (ReadAtMost(stream, &minCodeSize, 1) != 1) {
        SetCodecStatus(kStatusShortRead);
        return 0;
    }
    decoder->subBlock[0] = 0;
    decoder->pendingCount = 0;
    decoder->bitCount = 0;
    decoder->bitBuffer = 0;
    StartTable(*decoder, minCodeSize);
    return 1;
}

int32_t LzwGetByte(LzwDecoder *decoder, PlugStream *stream, uint8_t *byte) {
    CodeSource source(*decoder, stream);
    bool got = source.GetByte(*byte);
    source.Store();
    return got ? 1 : 0;
}

int32_t LzwGetCode(LzwDecoder *decoder, PlugStream *stream, int32_t *code) {
    CodeSource source(*decoder, stream);
    bool got = source.GetCode(*code);
    source.Store();
    return got ? 1 : 0;
}

int32_t LzwFirstPixel(const int32_t *prefixTable, int32_t code, int32_t clearCode) {
    for (int32_t steps = 0; code > clearCode && code < kLzwTableSize && steps < kLzwTableSize; ++steps)
        code = prefixTable[code];
    return code;
}

int32_t LzwDecodePixels(LzwDecoder *decoder, PlugStream *stream, uint8_t *dest, int32_t count) {
    if (count <= 0) return 1;
    LzwDecoder &d = *decoder;
    uint8_t *const stack = d.pendingPixels;
    int32_t prev = d.previousCode;
    int32_t depth = d.pendingCount;
    int32_t i = 0;

    while (depth > 0 && i < count) dest[i++] = stack[--depth];
    if (i >= count) {
        d.previousCode = prev;
        d.pendingCount = depth;
        return 1;
    }
    if (d.minCodeSize > kLzwMaxMinCodeSize) {
        SetCodecStatus(kStatusBadCode);
        return 0;
    }

    // On failure previousCode and pendingCount keep the values the call began
    // with; everything the reading of codes changed stays as it is.
    CodeSource source(d, stream);
    auto fail = [&](int32_t status) {
        if (status != 0) SetCodecStatus(status);
        source.Store();
        return 0;
    };
    const int32_t clearCode = d.clearCode;
    const int32_t endCode = d.endCode;
    int32_t *const prefix = d.prefixTable;
    uint8_t *const suffix = d.suffixTable;

    while (i < count) {
        int32_t code;
        if (!source.GetCode(code)) return fail(0);
        if (code == endCode) {
            if (i == count - 1 && d.pixelBudget == 0) {
                ++i; // the image's very last pixel: its place stays as it was
                break;
            }
            return fail(kStatusMisplacedEnd);
        }
        if (code == clearCode) {
            ClearPrefixTable(d);
            source.ResetWidth();
            prev = LzwNoCode;
            d.previousCode = LzwNoCode;
            continue;
        }

        int32_t first; // the first pixel of the code's string
        if (code < clearCode) {
            first = code;
            dest[i++] = static_cast<uint8_t>(code);
        } else {
            int32_t w = code;
            if (prefix[code] == LzwNoCode) {
                // Only the entry this very code defines may be used before it
                // exists: the previous string plus its own first pixel.
                if (code != source.codeCounter - 2 || prev == LzwNoCode) return fail(kStatusBadCode);
                auto f = static_cast<uint8_t>(LzwFirstPixel(prefix, prev, clearCode));
                stack[depth++] = f;
                suffix[code] = f;
                w = prev;
            }
            for (int32_t pushed = 0; w > clearCode; ++pushed) {
                if (w >= kLzwTableSize || pushed == kWalkLimit) return fail(kStatusBadCode);
                stack[depth++] = suffix[w];
                w = prefix[w];
            }
            stack[depth++] = static_cast<uint8_t>(w);
            first = w;
            while (depth > 0 && i < count) dest[i++] = stack[--depth];
        }

        int32_t k = source.codeCounter - 2;
        if (prev != LzwNoCode && k < kLzwTableSize) {
            prefix[k] = prev;
            suffix[k] = static_cast<uint8_t>(first);
        }
        prev = code;
    }
    d.previousCode = prev;
    d.pendingCount = depth;
    source.Store();
    return 1;
}

} // namespace kelgif
