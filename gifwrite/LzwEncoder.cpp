#include "gifwrite/LzwEncoder.h"

#include <assert.h>

#include "gifwrite/GifWriter.h"
#include "platform/KelPlatform.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel runs are scanned as little-endian words");

namespace kelgif {
namespace {

// The hash of the string p v is (base(p) + offset(v)) mod kLzwHashSlots.
// base scrambles the codes over the slots (a bijection, kLzwHashSlots being
// prime), so the dense run of codes in use does not pile up in one stretch
// of slots; offset keeps the children of one code apart.
constexpr uint32_t kBaseFactor = 3092; // about kLzwHashSlots / golden ratio
constexpr uint32_t kOffsetFactor = 19; // 255 * 19 < kLzwHashSlots

uint32_t HashBase(int32_t code) { return static_cast<uint32_t>(code) * kBaseFactor % kLzwHashSlots; }

// The next code's base from the present one's, without the division.
uint32_t NextHashBase(uint32_t base) {
    base += kBaseFactor;
    return base >= kLzwHashSlots ? base - kLzwHashSlots : base;
}

int32_t RunCapacity(int32_t minCodeSize) { return kLzwRunCodeEntries >> minCodeSize; }

// The bits of a slot that name its string; the code sits below them.
uint32_t StringKey(int32_t prefix, uint8_t pixel) {
    return static_cast<uint32_t>(prefix) << 20 | static_cast<uint32_t>(pixel) << 12;
}

// The output side of the coder held in locals: code packing through a
// 64-bit accumulator, the code width schedule and the sub-block buffer.
// Loaded from the record once per call and stored back at its end, when
// every whole byte is in the sub-block and every full sub-block written.
struct CodeOutput {
    LzwEncoder &lzw;
    PlugStream *stream;
    uint64_t pendingBits;  // oldest bit in bit 0
    int32_t pendingCount;  // bits held in pendingBits: below 32 + 12
    int32_t codeWidth;
    int32_t maxCode;
    int32_t fill; // block[0]: 0 to 254 outside PutByte

    explicit CodeOutput(GifWriter &writer)
        : lzw(*writer.lzw), stream(writer.stream), pendingBits(lzw.bitBuffer), pendingCount(lzw.bitCount),
          codeWidth(lzw.codeWidth), maxCode(lzw.maxCode), fill(lzw.block[0]) {
        assert(pendingCount >= 0 && pendingCount < 8);
        assert(codeWidth > lzw.minCodeSize && codeWidth <= kLzwMaxCodeWidth);
        assert(fill < 255);
    }

    void Store() {
        while (pendingCount >= 8) TakeByte();
        lzw.bitBuffer = static_cast<uint32_t>(pendingBits);
        lzw.bitCount = pendingCount;
        lzw.codeWidth = codeWidth;
        lzw.maxCode = maxCode;
        lzw.block[0] = static_cast<uint8_t>(fill);
    }

    [[gnu::noinline]] void WriteBlock(int32_t bytes) {
        lzw.block[0] = static_cast<uint8_t>(fill);
        stream->write(stream, lzw.block, bytes);
    }

    // Adds one byte to the sub-block; a full one goes out at once, whole.
    void PutByte(uint8_t byte) {
        lzw.block[++fill] = byte;
        if (fill == 255) {
            WriteBlock(256);
            fill = 0;
        }
    }

    void TakeByte() {
        PutByte(static_cast<uint8_t>(pendingBits));
        pendingBits >>= 8;
        pendingCount -= 8;
    }

    // Four bytes at once where the sub-block has room for them all.
    void TakeWord() {
        if (fill > 250) {
            for (int32_t i = 0; i < 4; ++i) TakeByte();
            return;
        }
        uint8_t *to = lzw.block + fill + 1;
        to[0] = static_cast<uint8_t>(pendingBits);
        to[1] = static_cast<uint8_t>(pendingBits >> 8);
        to[2] = static_cast<uint8_t>(pendingBits >> 16);
        to[3] = static_cast<uint8_t>(pendingBits >> 24);
        fill += 4;
        pendingBits >>= 32;
        pendingCount -= 32;
    }

    // nextCode is the coder's present one: the width grows once it passes
    // what the width can hold.
    void Put(int32_t code, int32_t nextCode) {
        pendingBits |= static_cast<uint64_t>(static_cast<uint32_t>(code)) << pendingCount;
        pendingCount += codeWidth;
        if (pendingCount >= 32) TakeWord();
        if (nextCode > maxCode) {
            ++codeWidth;
            maxCode = codeWidth == kLzwMaxCodeWidth ? kLzwCodeSpace : (1 << codeWidth) - 1;
        }
    }

    void RestartWidth() {
        codeWidth = lzw.minCodeSize + 1;
        maxCode = (1 << codeWidth) - 1;
    }
};

void ResetRuns(LzwEncoder &lzw) {
    for (int32_t pixel = 0; pixel < lzw.clearCode; ++pixel) lzw.runLength[pixel] = 1;
}

__attribute__((noinline)) void ClearCodeTable(LzwEncoder &lzw) {
    kelMemZero(lzw.slots, sizeof lzw.slots);
    ResetRuns(lzw);
}

// How many of the pixels from `from` on, up to count, equal pixel.
int32_t RunLength(const uint8_t *pixels, int32_t from, int32_t count, uint8_t pixel) {
    const uint64_t pattern = 0x0101010101010101u * pixel;
    int32_t at = from;
    for (; count - at >= 8; at += 8) {
        uint64_t word;
        __builtin_memcpy(&word, pixels + at, sizeof word);
        // The lowest differing byte is the first pixel of another value.
        if (word != pattern) return at - from + __builtin_ctzll(word ^ pattern) / 8;
    }
    while (at < count && pixels[at] == pixel) ++at;
    return at - from;
}

// The pixel side of the coder: the pending string and the code table,
// held in locals for one call. Everything on the way of a pixel is inlined,
// so the state stays in registers.
struct PixelCoder {
    LzwEncoder &lzw;
    CodeOutput out;
    LzwSlot *const slots;
    uint16_t *const slotBases;
    const uint16_t *const literalBases;
    const int32_t clearCode;
    const int32_t runCapacity;
    int32_t nextCode;
    uint32_t nextBase; // HashBase(nextCode)
    int32_t pending;   // the code of the string matched so far
    uint32_t base;     // HashBase(pending)
    uint32_t missKey;  // the key and the free slot of the last search that missed
    int32_t missSlot;

    explicit PixelCoder(GifWriter &writer)
        : lzw(*writer.lzw), out(writer), slots(lzw.slots), slotBases(lzw.slotBases), literalBases(lzw.literalBases),
          clearCode(lzw.clearCode), runCapacity(RunCapacity(lzw.minCodeSize)), nextCode(lzw.nextCode),
          nextBase(HashBase(nextCode)), pending(lzw.pendingCode),
          base(pending == kLzwNoPendingCode ? 0 : HashBase(pending)), missKey(0), missSlot(0) {
        assert(nextCode >= clearCode + 2 && nextCode <= kLzwCodeSpace);
    }

    void Store() {
        lzw.nextCode = nextCode;
        lzw.pendingCode = pending;
        out.Store();
    }

    [[gnu::always_inline]] void Begin(uint8_t pixel) {
        pending = pixel;
        base = literalBases[pixel];
    }

    // Extends the pending string by pixel when the table holds the longer
    // string; otherwise notes where it would go and leaves pending alone.
    [[gnu::always_inline]] bool Extend(uint8_t pixel) {
        const uint32_t key = StringKey(pending, pixel);
        uint32_t slot = base + pixel * kOffsetFactor;
        if (slot >= kLzwHashSlots) slot -= kLzwHashSlots;
        for (;;) {
            assert(slot < kLzwHashSlots);
            const LzwSlot entry = slots[slot];
            // A hit leaves only the code, 1 to 4095; an empty slot and key 0 give 0.
            const uint32_t code = entry ^ key;
            if (code - 1 < kLzwCodeSpace - 1) {
                pending = static_cast<int32_t>(code);
                base = slotBases[slot];
                return true;
            }
            if (entry == 0) {
                missKey = key;
                missSlot = static_cast<int32_t>(slot);
                return false;
            }
            slot = slot == 0 ? kLzwHashSlots - 1 : slot - 1;
        }
    }

    // After a miss: the pending code goes out and the longer string takes
    // the next code, unless all are used, when the table starts again.
    // Returns the new string's code, or 0 after a clear.
    [[gnu::always_inline]] int32_t EndString(uint8_t pixel) {
        out.Put(pending, nextCode);
        int32_t entered = 0;
        if (nextCode >= kLzwCodeSpace) {
            ClearCodeTable(lzw);
            nextCode = clearCode + 2;
            nextBase = HashBase(nextCode);
            out.Put(clearCode, nextCode);
            out.RestartWidth();
        } else {
            assert(missSlot >= 0 && missSlot < kLzwHashSlots && slots[missSlot] == 0);
            entered = nextCode++;
            slots[missSlot] = missKey | static_cast<uint32_t>(entered);
            slotBases[missSlot] = static_cast<uint16_t>(nextBase);
            nextBase = NextHashBase(nextBase);
        }
        Begin(pixel);
        return entered;
    }

    // pending is the single pixel just begun. While the pixels from `at` on
    // repeat it, the runs of it that the table is known to hold are taken
    // whole; a longer one is searched and learnt as any string would be.
    // The run is scanned once, however it is taken.
    [[gnu::always_inline]] int32_t TakeRun(const uint8_t *pixels, int32_t at, int32_t count) {
        const uint8_t pixel = static_cast<uint8_t>(pending);
        if (at >= count || pixels[at] != pixel || pending >= clearCode) return at;
        int32_t left = RunLength(pixels, at, count, pixel);
        uint16_t &known = lzw.runLength[pixel];
        uint16_t *const codes = lzw.runCodes + pixel * runCapacity; // codes[k - 2]: the run of k pixels
        int32_t length = 1; // pending is the run of length pixels
        while (left > 0) {
            assert(known >= 1 && known <= runCapacity + 1);
            if (length + left <= known) {
                pending = codes[length + left - 2];
                base = HashBase(pending);
                return at + left;
            }
            if (known > length) {
                at += known - length;
                left -= known - length;
                length = known;
                pending = codes[length - 2];
                base = HashBase(pending);
            }
            // A run longer than any known: the table may hold it all the
            // same (taken pixel by pixel before, or longer than the record
            // keeps), else it ends the string.
            const bool recordable = length == known && length <= runCapacity;
            ++at;
            --left;
            if (Extend(pixel)) {
                if (recordable) {
                    codes[length - 1] = static_cast<uint16_t>(pending);
                    known = static_cast<uint16_t>(length + 1);
                }
                ++length;
                continue;
            }
            const int32_t entered = EndString(pixel);
            if (entered != 0 && recordable) {
                codes[length - 1] = static_cast<uint16_t>(entered);
                known = static_cast<uint16_t>(length + 1);
            }
            length = 1;
        }
        return at;
    }
};

} // namespace

int32_t LzwEncodeStart(GifWriter *writer) {
    LzwEncoder &lzw = *writer->lzw;
    // Codes of more than 12 bits cannot be made from wider pixels.
    int32_t n = writer->imageBits < 2 ? 2 : writer->imageBits > 8 ? 8 : writer->imageBits;
    uint8_t sizeByte = static_cast<uint8_t>(n);
    writer->stream->write(writer->stream, &sizeByte, 1);
    lzw.minCodeSize = n;
    lzw.clearCode = 1 << n;
    lzw.endCode = lzw.clearCode + 1;
    lzw.nextCode = lzw.clearCode + 2;
    lzw.codeWidth = n + 1;
    lzw.maxCode = (1 << (n + 1)) - 1;
    lzw.block[0] = 0;
    lzw.bitBuffer = 0;
    lzw.bitCount = 0;
    for (int32_t pixel = 0; pixel < 256; ++pixel) lzw.literalBases[pixel] = static_cast<uint16_t>(HashBase(pixel));
    ClearCodeTable(lzw);
    LzwPutCode(writer, lzw.clearCode);
    lzw.pendingCode = kLzwNoPendingCode;
    return 1;
}

int32_t LzwPutCode(GifWriter *writer, int32_t code) {
    CodeOutput out(*writer);
    out.Put(code, writer->lzw->nextCode);
    out.Store();
    return 1;
}

int32_t LzwEncodePixels(GifWriter *writer, const uint8_t *pixels, int32_t count) {
    if (count <= 0) return 1;
    PixelCoder coder(*writer);
    int32_t at = 0;
    // The image's first pixel begins the first string without a search.
    if (coder.pending == kLzwNoPendingCode) {
        coder.Begin(pixels[0]);
        at = coder.TakeRun(pixels, 1, count);
    }
    while (at < count) {
        const uint8_t pixel = pixels[at++];
        if (coder.Extend(pixel)) continue;
        coder.EndString(pixel);
        at = coder.TakeRun(pixels, at, count);
    }
    coder.Store();
    return 1;
}

int32_t LzwEncodeFinish(GifWriter *writer) {
    LzwEncoder &lzw = *writer->lzw;
    // Without a start the record holds no image data to end.
    if (!LzwEncodeStarted(lzw)) return 1;
    CodeOutput out(*writer);
    if (lzw.pendingCode != kLzwNoPendingCode) out.Put(lzw.pendingCode, lzw.nextCode);
    out.Put(lzw.endCode, lzw.nextCode);
    while (out.pendingCount >= 8) out.TakeByte();
    if (out.pendingCount > 0) out.PutByte(static_cast<uint8_t>(out.pendingBits));
    out.pendingCount = 0;
    out.pendingBits = 0;
    if (out.fill > 0) out.WriteBlock(out.fill + 1);
    out.fill = 0;
    out.WriteBlock(1); // the block terminator: a count of 0
    out.Store();
    return 1;
}

} // namespace kelgif
