#include "gifwrite/LzwEncoder.h"

#include <assert.h>
#include <stddef.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "gifwrite/GifWriter.h"
#include "platform/KelPlatform.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bits are stored and pixels scanned as little-endian words");

namespace kelgif {
namespace {

// The hash of the string p v is (base(p) + offset(v)) mod kLzwHashSlots.
// base scrambles the codes over the slots (a bijection, kLzwHashSlots being
// prime), so the dense run of codes in use does not pile up in one stretch
// of slots; offset keeps the children of one code apart.
constexpr uint32_t kBaseFactor = 3092; // about kLzwHashSlots / golden ratio
constexpr uint32_t kOffsetFactor = 9; // 255 * 9 < kLzwHashSlots

// The next code's base from the present one's, without the division.
constexpr uint32_t NextHashBase(uint32_t base) {
    base += kBaseFactor;
    return base >= kLzwHashSlots ? base - kLzwHashSlots : base;
}

// The hash base of every code, made by the compiler: a new string's base is
// one load, with no chain from one new code to the next, and a pending code's
// at the start of a call or a run needs no division.
struct CodeBases {
    uint16_t bases[kLzwCodeSpace];
    constexpr CodeBases() : bases() {
        for (uint32_t code = 0, base = 0; code < kLzwCodeSpace; ++code, base = NextHashBase(base))
            bases[code] = static_cast<uint16_t>(base);
    }
};
constexpr CodeBases kCodeBases;

uint32_t HashBase(int32_t code) { return kCodeBases.bases[code]; }

// The bits of a slot that name its string; the code sits below them.
constexpr uint32_t kSlotKeyBits = ~uint32_t{kLzwCodeSpace - 1};
uint32_t StringKey(int32_t prefix, uint8_t pixel) {
    return static_cast<uint32_t>(prefix) << 20 | static_cast<uint32_t>(pixel) << 12;
}

// Out of line, so that the coder's locals never have their address taken.
[[gnu::noinline]] void WriteSubBlock(PlugStream &stream, uint8_t *block, int32_t fill, int32_t bytes) {
    block[0] = static_cast<uint8_t>(fill);
    stream.write(&stream, block, bytes);
}

// The output side of the coder for one call: code packing, the code width
// schedule and the sub-block buffer. The bits waiting, their count and the
// sub-block's fill live in locals during the call, so that one code's
// output does not wait on the record's copy of the last; the code width and
// its limit change rarely and are read from the record.
struct CodeOutput {
    LzwEncoder &lzw;
    PlugStream *stream;
    // Below 1 << count: fewer than 8 bits between codes and one code of up
    // to 12 more. As wide as a register: a 32-bit build then needs no pair
    // of registers and no double shifts for them.
    uintptr_t bits;
    uint32_t count; // fewer than 8 between codes
    uint32_t fill;  // block[0]: 0 to 254 between codes

    explicit CodeOutput(GifWriter &writer)
        : lzw(*writer.lzw), stream(writer.stream), bits(lzw.bitBuffer), count(static_cast<uint32_t>(lzw.bitCount)),
          fill(lzw.block[0]) {
        assert(count < 8);
        assert(lzw.codeWidth > lzw.minCodeSize && lzw.codeWidth <= kLzwMaxCodeWidth);
        assert(fill < 255);
    }

    void Store() {
        lzw.bitBuffer = static_cast<uint32_t>(bits);
        lzw.bitCount = static_cast<int32_t>(count);
        lzw.block[0] = static_cast<uint8_t>(fill);
    }

    // Adds the whole bytes of bits to the sub-block one at a time, writing
    // it whenever it fills; keeps the rest.
    void PutBytes() {
        for (; count >= 8; count -= 8, bits >>= 8) {
            lzw.block[++fill] = static_cast<uint8_t>(bits);
            if (fill == 255) {
                WriteSubBlock(*stream, lzw.block, 255, 256);
                fill = 0;
            }
        }
    }

    void Put(int32_t code, int32_t nextCode) {
        bits |= static_cast<uintptr_t>(static_cast<uint32_t>(code)) << count;
        count += static_cast<uint32_t>(lzw.codeWidth);
        if (fill <= 255 - sizeof bits) [[likely]] {
            __builtin_memcpy(lzw.block + fill + 1, &bits, sizeof bits); // oldest bits first
            fill += count >> 3;
            bits >>= count & ~7u;
            count &= 7;
        } else {
            PutBytes();
        }
        if (nextCode > lzw.maxCode) [[unlikely]] {
            ++lzw.codeWidth;
            lzw.maxCode = lzw.codeWidth == kLzwMaxCodeWidth ? kLzwCodeSpace : (1 << lzw.codeWidth) - 1;
        }
    }

    void RestartWidth() {
        lzw.codeWidth = lzw.minCodeSize + 1;
        lzw.maxCode = (1 << lzw.codeWidth) - 1;
    }
};

void ResetRuns(LzwEncoder &lzw) {
    for (int32_t pixel = 0; pixel < lzw.clearCode; ++pixel) {
        lzw.runLength[pixel] = 1;
        lzw.runRoom[pixel] = 0;
    }
    lzw.runCodesUsed = 0;
}

// Room for twice as many codes of pixel's runs (a first few at first), where
// the room it has is full: in place where that room is the last handed out,
// else after it, with the codes moved there. Only as much as is left; false
// when that is no more than the room it has.
bool GrowRunRoom(LzwEncoder &lzw, uint8_t pixel) {
    constexpr int32_t kFirstRoom = 8;
    const int32_t room = lzw.runRoom[pixel];
    const bool last = lzw.runStart[pixel] + room == lzw.runCodesUsed;
    const int32_t start = last ? lzw.runStart[pixel] : lzw.runCodesUsed;
    const int32_t wanted = room == 0 ? kFirstRoom : 2 * room;
    const int32_t grown = wanted < kLzwRunCodeEntries - start ? wanted : kLzwRunCodeEntries - start;
    if (grown <= room) return false;
    if (!last)
        for (int32_t at = 0; at < room; ++at) lzw.runCodes[start + at] = lzw.runCodes[lzw.runStart[pixel] + at];
    lzw.runStart[pixel] = static_cast<uint16_t>(start);
    lzw.runRoom[pixel] = static_cast<uint16_t>(grown);
    lzw.runCodesUsed = start + grown;
    return true;
}

// The run of length + 1 pixels of pixel, the next one its value lacks, has
// the given code; its value has room for it.
void NoteRun(LzwEncoder &lzw, uint8_t pixel, int32_t length, int32_t code) {
    assert(length == lzw.runLength[pixel] && length <= lzw.runRoom[pixel]);
    lzw.runCodes[lzw.runStart[pixel] + length - 1] = static_cast<uint16_t>(code);
    lzw.runLength[pixel] = static_cast<uint16_t>(length + 1);
}

// NoteRun where the value's room is full. Out of line, so that the room's
// bookkeeping takes none of the pixel loop's registers.
[[gnu::noinline]] void NoteRunPastRoom(LzwEncoder &lzw, uint8_t pixel, int32_t length, int32_t code) {
    if (GrowRunRoom(lzw, pixel)) NoteRun(lzw, pixel, length, code);
}

[[gnu::noinline]] void ClearCodeTable(LzwEncoder &lzw) {
    kelMemZero(lzw.slots, sizeof lzw.slots);
    ResetRuns(lzw);
}

// How many of the count pixels from pixels on equal pixel.
int32_t RunLength(const uint8_t *pixels, int32_t count, uint8_t pixel) {
    const uint64_t pattern = 0x0101010101010101u * pixel;
    int32_t at = 0;
    for (; count - at >= 8; at += 8) {
        uint64_t word;
        __builtin_memcpy(&word, pixels + at, sizeof word);
        // The lowest differing byte is the first pixel of another value.
        if (word != pattern) return at + __builtin_ctzll(word ^ pattern) / 8;
    }
    while (at < count && pixels[at] == pixel) ++at;
    return at;
}

// A search looks at kWindowSlots slots at once, from its start on (wrapping
// at the table's end), and at windows in pairs: a window and the one after
// it. A string is entered in the first empty slot of the first pair of its
// probe sequence that has one, and slots are only ever emptied all together:
// so a window without the string but with an empty slot ends the search,
// and the second window of a pair is looked at only where the first is full.
// Eight slots to a pair, so that even a table three quarters full mostly
// ends the search in the first pair.
constexpr uint32_t kWindowSlots = 4;
constexpr uint32_t kPairSlots = 2 * kWindowSlots;

// The stride from one pair of a probe sequence to the next: at least a
// pair, so pairs rarely overlap, and different for different pixels, so
// that strings that meet in one pair part again.
uint32_t ProbeStep(uint8_t pixel) { return kPairSlots * (1 + (pixel & 15)); }

uint32_t WindowSlot(uint32_t start, uint32_t offset) {
    const uint32_t slot = start + offset;
    return slot >= kLzwHashSlots ? slot - kLzwHashSlots : slot;
}

// Slots of the window (table indices), or -1.
struct WindowMatch {
    int32_t hit;   // the slot that holds the string
    int32_t empty; // without a hit, the first empty slot
};

[[gnu::always_inline]] inline WindowMatch MatchWindow(const LzwSlot *slots, uint32_t start, uint32_t key) {
#ifdef __SSE2__
    if (start <= kLzwHashSlots - kWindowSlots) {
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i *>(slots + start));
        const int empties = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(window, _mm_setzero_si128())));
        const __m128i keys = _mm_and_si128(window, _mm_set1_epi32(static_cast<int32_t>(kSlotKeyBits)));
        const int hits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(keys, _mm_set1_epi32(static_cast<int32_t>(key))))) &
                         ~empties;
        const int32_t first = static_cast<int32_t>(start);
        return {hits != 0 ? first + __builtin_ctz(static_cast<unsigned>(hits)) : -1,
                empties != 0 ? first + __builtin_ctz(static_cast<unsigned>(empties)) : -1};
    }
#endif
    WindowMatch match{-1, -1};
    for (uint32_t offset = 0, slot = start; offset < kWindowSlots;
         ++offset, slot = slot + 1 == kLzwHashSlots ? 0 : slot + 1) {
        const LzwSlot entry = slots[slot];
        if (entry != 0 && (entry & kSlotKeyBits) == key) match.hit = static_cast<int32_t>(slot);
        if (entry == 0 && match.empty < 0) match.empty = static_cast<int32_t>(slot);
    }
    return match;
}

bool WindowFound(WindowMatch match) { return match.hit >= 0 || match.empty >= 0; }

// Where the pixel loop looks at the home slot's pair itself: where loads of
// whole windows take both halves. Elsewhere (the last slots, or a build
// without SSE2) the search does, slot by slot where it wraps.
bool HomePairInline(uint32_t home) {
#ifdef __SSE2__
    return home <= kLzwHashSlots - kPairSlots;
#else
    (void)home;
    return false;
#endif
}

// The home slot's pair, in the pixel loop, or {-1, -1} where it is left to
// the search.
[[gnu::always_inline]] inline WindowMatch HomePair(const LzwSlot *slots, uint32_t home, uint32_t key) {
    if (!HomePairInline(home)) return {-1, -1};
    const WindowMatch first = MatchWindow(slots, home, key);
    if (WindowFound(first)) [[likely]] return first;
    return MatchWindow(slots, home + kWindowSlots, key);
}

// The search past the pixel loop's pair, from the first pair it has not
// looked at: out of line, as most searches end in the home slot's pair.
[[gnu::noinline]] WindowMatch Search(const LzwSlot *slots, uint32_t home, uint32_t key, uint32_t step) {
    uint32_t pair = home;
    for (bool skip = HomePairInline(home);; skip = false) {
        assert(pair < kLzwHashSlots);
        if (!skip) {
            const WindowMatch first = MatchWindow(slots, pair, key);
            if (WindowFound(first)) return first;
            const WindowMatch second = MatchWindow(slots, WindowSlot(pair, kWindowSlots), key);
            if (WindowFound(second)) return second;
        }
        pair = pair >= step ? pair - step : pair + kLzwHashSlots - step;
    }
}

// Below this nextCode the table is sparse (at most 31 % of the slots used):
// a miss there mostly finds its home slot empty, and is taken without the
// window.
constexpr int32_t kSparseCodes = 1536;

// The pixel side of the coder for one call: the pending string and the
// code table. Everything on the way of a pixel is inlined, so that the
// pending string's code and hash base stay in registers.
struct PixelCoder {
    LzwEncoder &lzw;
    CodeOutput out;
    int32_t nextCode;
    int32_t pending;   // the code of the string matched so far
    uint32_t base;     // HashBase(pending)
    int32_t missSlot;  // the free slot that the last search to miss found

    explicit PixelCoder(GifWriter &writer)
        : lzw(*writer.lzw), out(writer), nextCode(lzw.nextCode),
          pending(lzw.pendingCode), base(pending == kLzwNoPendingCode ? 0 : HashBase(pending)), missSlot(0) {
        assert(nextCode >= lzw.clearCode + 2 && nextCode <= kLzwCodeSpace);
        assert(pending == kLzwNoPendingCode || (pending >= 0 && pending < nextCode));
    }

    void Store() {
        lzw.nextCode = nextCode;
        lzw.pendingCode = pending;
        out.Store();
    }

    [[gnu::always_inline]] void Begin(uint8_t pixel) {
        pending = pixel;
        base = lzw.literalBases[pixel];
    }

    // Extends the pending string by pixel when the table holds the longer
    // string; otherwise notes where it would go and leaves pending alone.
    [[gnu::always_inline]] bool Extend(uint8_t pixel) {
        const uint32_t key = StringKey(pending, pixel);
        uint32_t slot = base + pixel * kOffsetFactor;
        if (slot >= kLzwHashSlots) slot -= kLzwHashSlots;
        // Most strings that are there sit in their first slot: found
        // there, the next search's start is read with the slot itself.
        const LzwSlot first = lzw.slots[slot];
        if ((first ^ key) - 1 < kLzwCodeSpace - 1) {
            pending = static_cast<int32_t>(first ^ key);
            base = lzw.slotBases[slot];
            return true;
        }
        // An empty home slot ends the search at once, but only while the
        // table is sparse: in a dense one that test goes either way, and the
        // window decides without it. One branch for both conditions, so that
        // the compiler does not test the empty slot first.
        const uint32_t dense = nextCode >= kSparseCodes;
        if ((first | dense) == 0) {
            missSlot = static_cast<int32_t>(slot);
            return false;
        }
        WindowMatch match = HomePair(lzw.slots, slot, key);
        if (!WindowFound(match)) [[unlikely]]
            match = Search(lzw.slots, slot, key, ProbeStep(pixel));
        if (match.hit >= 0) [[unlikely]] {
            pending = static_cast<int32_t>(lzw.slots[match.hit] ^ key);
            base = lzw.slotBases[match.hit];
            return true;
        }
        missSlot = match.empty;
        return false;
    }

    // After a miss: the pending code goes out and the longer string takes
    // the next code, unless all are used, when the table starts again.
    // Returns the new string's code, or 0 after a clear.
    [[gnu::always_inline]] int32_t EndString(uint8_t pixel) {
        out.Put(pending, nextCode);
        int32_t entered = 0;
        if (nextCode >= kLzwCodeSpace) [[unlikely]] {
            ClearCodeTable(lzw);
            nextCode = lzw.clearCode + 2;
            out.Put(lzw.clearCode, nextCode);
            out.RestartWidth();
        } else {
            assert(missSlot >= 0 && missSlot < kLzwHashSlots && lzw.slots[missSlot] == 0);
            entered = nextCode++;
            lzw.slots[missSlot] = StringKey(pending, pixel) | static_cast<uint32_t>(entered);
            lzw.slotBases[missSlot] = static_cast<uint16_t>(HashBase(entered));
        }
        Begin(pixel);
        return entered;
    }

    // Whether the four pixels from `at` on repeat the pending single pixel,
    // so that the run table takes them. Shorter runs are left to the search,
    // which takes them for less than the run table's setup costs.
    [[gnu::always_inline]] bool RunFollows(const uint8_t *at, const uint8_t *end) const {
        uint32_t next;
        if (end - at < static_cast<ptrdiff_t>(sizeof next)) return false;
        __builtin_memcpy(&next, at, sizeof next);
        return next == 0x01010101u * static_cast<uint32_t>(pending) && pending < lzw.clearCode;
    }

    // pending is the single pixel just begun. While the pixels from `at` on
    // repeat it, the runs of it that the table is known to hold are taken
    // whole; a longer one is searched and learnt as any string would be.
    // The run is scanned once, however it is taken.
    [[gnu::always_inline]] const uint8_t *TakeRun(const uint8_t *at, const uint8_t *end) {
        assert(RunFollows(at, end));
        const uint8_t pixel = static_cast<uint8_t>(pending);
        int32_t left = RunLength(at, static_cast<int32_t>(end - at), pixel);
        int32_t length = 1; // pending is the run of length pixels
        while (left > 0) {
            const int32_t known = lzw.runLength[pixel];
            assert(known >= 1 && known <= lzw.runRoom[pixel] + 1);
            if (length + left <= known) {
                pending = RunCodes(pixel)[length + left - 2];
                base = HashBase(pending);
                return at + left;
            }
            if (known > length) {
                at += known - length;
                left -= known - length;
                length = known;
                pending = RunCodes(pixel)[length - 2];
                base = HashBase(pending);
            }
            // A run longer than any known: the table may hold it all the
            // same (taken pixel by pixel before, or longer than the record
            // keeps), else it ends the string. Pixel by pixel until it does,
            // with no look at the known runs, which hold none so long.
            for (;;) {
                ++at;
                --left;
                if (!Extend(pixel)) break;
                Learn(pixel, length, pending);
                ++length;
                if (left == 0) return at;
            }
            const int32_t entered = EndString(pixel);
            if (entered != 0) Learn(pixel, length, entered);
            length = 1;
        }
        return at;
    }

    // codes[k - 2]: the code of the run of k pixels.
    uint16_t *RunCodes(uint8_t pixel) { return lzw.runCodes + lzw.runStart[pixel]; }

    // The run of length + 1 pixels has the given code: noted when it is the
    // next run of its value.
    void Learn(uint8_t pixel, int32_t length, int32_t code) {
        if (length != lzw.runLength[pixel]) return;
        if (length <= lzw.runRoom[pixel]) NoteRun(lzw, pixel, length, code);
        else NoteRunPastRoom(lzw, pixel, length, code);
    }
};

} // namespace

int32_t LzwEncodeStart(GifWriter *writer) {
    LzwEncoder &lzw = *writer->lzw;
    // Codes of more than 12 bits cannot be made from wider pixels.
    const int32_t codeSize = writer->imageBits < 2 ? 2 : writer->imageBits > 8 ? 8 : writer->imageBits;
    uint8_t sizeByte = static_cast<uint8_t>(codeSize);
    writer->stream->write(writer->stream, &sizeByte, 1);
    lzw.minCodeSize = codeSize;
    lzw.clearCode = 1 << codeSize;
    lzw.endCode = lzw.clearCode + 1;
    lzw.nextCode = lzw.clearCode + 2;
    lzw.codeWidth = codeSize + 1;
    lzw.maxCode = (1 << (codeSize + 1)) - 1;
    lzw.block[0] = 0;
    lzw.bitBuffer = 0;
    lzw.bitCount = 0;
    // Copied here rather than through kelMemCopy, so that the host sees no
    // call on the record but the table's zero fill; only the image's pixel
    // values (a multiple of four) are needed.
    for (int32_t pixel = 0; pixel < lzw.clearCode; pixel += 4)
        __builtin_memcpy(lzw.literalBases + pixel, kCodeBases.bases + pixel, 4 * sizeof *lzw.literalBases);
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
    const uint8_t *at = pixels, *const end = pixels + count;
    // The image's first pixel begins the first string without a search.
    if (coder.pending == kLzwNoPendingCode) coder.Begin(*at++);
    while (at != end) {
        const uint8_t pixel = *at;
        // A pixel equals the pending code only where the pending string is
        // that one pixel (a longer string's code is past every pixel
        // value), and only there can a run begin: one compare for every
        // pixel, rather than a look at the next four after every miss.
        if (pixel == coder.pending && coder.RunFollows(at, end)) [[unlikely]] {
            at = coder.TakeRun(at, end);
            continue;
        }
        ++at;
        if (coder.Extend(pixel)) continue;
        coder.EndString(pixel);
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
    // The last bits fill a byte of their own.
    if (out.count > 0) out.count = 8;
    out.PutBytes();
    out.bits = 0;
    out.count = 0;
    out.Store();
    if (lzw.block[0] > 0) WriteSubBlock(*writer->stream, lzw.block, lzw.block[0], lzw.block[0] + 1);
    WriteSubBlock(*writer->stream, lzw.block, 0, 1); // the block terminator: a count of 0
    return 1;
}

} // namespace kelgif
