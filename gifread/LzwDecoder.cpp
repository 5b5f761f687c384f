#include "gifread/LzwDecoder.h"

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include <bit>
#include <utility>

#include "gifread/DecodeStatus.h"
#include "plugin/CodecStatus.h"

namespace kelgif {

namespace {

// A code's entry in prefixTable: the code of its string without the last
// pixel (bits 0 to 11), the string's first pixel (bits 12 to 19) and its
// length (bits 20 to 31). A length of 0 marks an entry that is not defined.
// Roots have entries too: their own code as prefix, their low byte as first
// pixel, length 1. A longer string of one pixel repeated may also have its own
// code as prefix, once a walk has found it so (a real prefix is always a
// smaller code).
constexpr uint32_t kLzwUndefinedEntry = 0;
constexpr uint32_t LzwEntry(uint32_t prefix, uint32_t firstPixel, uint32_t length) {
    return prefix | firstPixel << 12 | length << 20;
}
constexpr uint32_t LzwEntryPrefix(uint32_t entry) { return entry & 0xFFF; }
constexpr uint32_t LzwEntryFirstPixel(uint32_t entry) { return (entry >> 12) & 0xFF; }
constexpr uint32_t LzwEntryLength(uint32_t entry) { return entry >> 20; }

// A zero length byte met while codes are still needed is read as this.
constexpr int32_t kZeroLengthAsRead = 254;

// The host's answer, never trusted beyond the count asked.
int32_t ReadAtMost(PlugStream *stream, uint8_t *buffer, int32_t count) {
    int32_t delivered = stream->read(stream, buffer, count);
    if (delivered < 0) return 0;
    return delivered > count ? count : delivered;
}

uint64_t LoadLittleEndian64(const uint8_t *bytes) {
    uint64_t word;
    __builtin_memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

uint32_t LoadLittleEndian32(const uint8_t *bytes) {
    uint32_t word;
    __builtin_memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    return word;
}

void StoreLittleEndian32(uint8_t *bytes, uint32_t word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    __builtin_memcpy(bytes, &word, sizeof word);
}

void StoreLittleEndian64(uint8_t *bytes, uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    __builtin_memcpy(bytes, &word, sizeof word);
}

// The bits not yet consumed, in a word as wide as a register: 64 bits, or 32
// in a 32-bit build, where a 64-bit buffer would take two registers of the
// few there are and every shift of it several instructions. The bits taken
// from the data are the same either way; only how many bytes a top-up
// loads differs.
using BitWord = uintptr_t;
constexpr int32_t kBitWordBits = 8 * sizeof(BitWord);

BitWord LoadLittleEndianWord(const uint8_t *bytes) {
    if constexpr (sizeof(BitWord) == sizeof(uint64_t)) return static_cast<BitWord>(LoadLittleEndian64(bytes));
    else return LoadLittleEndian32(bytes);
}

// Entries from the clear code up to definedEnd become undefined; those above
// were never defined since the last reset. Roots are never redefined.
void UndefineEntries(LzwDecoder &decoder, int32_t definedEnd) {
    if (definedEnd > kLzwDecodeTableSize) definedEnd = kLzwDecodeTableSize;
    for (int32_t code = decoder.clearCode; code < definedEnd; ++code) decoder.prefixTable[code] = kLzwUndefinedEntry;
}

// Roots stand for themselves, every other entry is undefined.
void ResetTable(LzwDecoder &decoder) {
    for (int32_t root = 0; root < decoder.clearCode; ++root) {
        decoder.prefixTable[root] = LzwEntry(static_cast<uint32_t>(root), root & 0xFF, 1);
        decoder.suffixTable[root] = static_cast<uint8_t>(root);
    }
    UndefineEntries(decoder, kLzwDecodeTableSize);
}

// Reads the next data sub-block into subBlock from index 1 and returns the
// number of bytes it delivered, or 0 with the status set. The terminator does
// not end the data here: codes are still needed, so the bytes that follow are
// taken as a sub-block of 254. Kept apart from the decoding loop, so that its
// state stays in registers.
__attribute__((noinline)) int32_t ReadDataSubBlock(LzwDecoder &decoder, PlugStream *stream) {
    uint8_t length;
    int32_t delivered = 0;
    if (ReadAtMost(stream, &length, 1) == 1)
        delivered = ReadAtMost(stream, decoder.subBlock + 1, length == 0 ? kZeroLengthAsRead : length);
    if (delivered == 0) SetCodecStatus(kStatusShortRead);
    return delivered;
}

// Tops up a bit buffer that holds fewer than kBitWordBits - 8 bits with
// whole bytes from the word at next, up to 56 to 63 bits (24 to 31 in a
// 32-bit build); the caller has made sure that the word's bytes are all in
// the sub-block.
inline void AddWordOfBytes(BitWord &bits, int32_t &bitCount, const uint8_t *&next) {
    bits |= LoadLittleEndianWord(next) << bitCount;
    // kBitWordBits - 1 - bitCount, unsigned: no sign to extend for the pointer.
    next += static_cast<uint32_t>(bitCount ^ (kBitWordBits - 1)) >> 3;
    bitCount |= kBitWordBits - 8;
}

// Tops up a bit buffer that holds fewer than 16 bits from the sub-block's
// bytes from next to end, which must hold at least one: a word at once while
// a word's bytes remain, else one by one.
inline void AddBytes(BitWord &bits, int32_t &bitCount, const uint8_t *&next, const uint8_t *end) {
    if (end - next >= static_cast<ptrdiff_t>(sizeof(BitWord))) {
        AddWordOfBytes(bits, bitCount, next);
        return;
    }
    do {
        bits |= BitWord{*next++} << bitCount;
        bitCount += 8;
    } while (next != end && bitCount <= kBitWordBits - 8);
}

// The bit buffer after adding the sub-block's last bytes, fewer than a
// word's, and how many it took.
struct LastBytes {
    BitWord bits;
    int32_t bitCount;
    int32_t taken;
};

// For the common codes' loop: out of line, so that the byte loop takes none
// of its registers.
__attribute__((noinline)) LastBytes AddLastBytes(BitWord bits, int32_t bitCount, const uint8_t *next,
                                                 const uint8_t *end) {
    const uint8_t *const from = next;
    AddBytes(bits, bitCount, next, end);
    return {bits, bitCount, static_cast<int32_t>(next - from)};
}

// (1 << width) - 1 for every code width.
constexpr uint32_t kCodeMasks[kLzwDecodeMaxCodeWidth + 1] = {0x0,  0x1,  0x3,   0x7,   0xF,   0x1F,  0x3F,
                                                             0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

// The bits of the data as codes. While a call runs, the bits not yet consumed
// are held in a buffer as wide as a register (BitWord), filled several bytes
// at a time from the current sub-block but never beyond it; the next
// sub-block is read only when a code needs bits that the current one no
// longer has. Store gives whole unconsumed bytes back to the sub-block, so the
// record's 32-bit buffer holds what is left.
class BitSource {
    // The decoding loop of the common codes works on a copy of the state.
    template <int32_t kWidth>
    friend void DecodeCommonCodesOfWidth(LzwDecoder &, BitSource &, uint8_t *&, uint8_t *, uint32_t &,
                                         LzwEarlierOutput *);

public:
    BitSource(LzwDecoder &decoder, PlugStream *stream)
        : codeWidth(decoder.codeWidth), widthLimit(decoder.widthLimit), codeCounter(decoder.codeCounter),
          decoder_(&decoder), stream_(stream), bits_(decoder.bitBuffer), bitCount_(decoder.bitCount),
          next_(decoder.subBlock + decoder.subBlock[1]), end_(next_ + decoder.subBlock[0]) {
        assert(bitCount_ >= 0 && bitCount_ <= 19);
        assert(codeCounter >= decoder.clearCode + 2 && codeCounter <= kLzwCodeCounterLimit);
        assert(codeWidth >= 1 && codeWidth <= kLzwDecodeMaxCodeWidth && widthLimit == 1 << codeWidth);
        assert(end_ == next_ || end_ <= decoder.subBlock + sizeof decoder.subBlock);
    }

    void Store() {
        GiveBackWholeBytes();
        StorePosition();
    }

    // For a byte handed out past the bit buffer.
    void StorePosition() {
        decoder_->bitBuffer = static_cast<uint32_t>(bits_ & ((BitWord{1} << bitCount_) - 1));
        decoder_->bitCount = bitCount_;
        decoder_->subBlock[0] = static_cast<uint8_t>(end_ - next_);
        decoder_->subBlock[1] = static_cast<uint8_t>(next_ - decoder_->subBlock);
        decoder_->codeWidth = codeWidth;
        decoder_->widthLimit = widthLimit;
        decoder_->codeCounter = codeCounter;
    }

    // The next data byte, bypassing the bit buffer.
    bool GetByte(uint8_t &byte) {
        if (next_ == end_ && !NextSubBlock()) return false;
        byte = *next_++;
        return true;
    }

    bool GetCode(uint32_t &code) {
        if (bitCount_ < codeWidth && !Fill()) return false;
        TakeCode(code);
        return true;
    }

    void ResetWidth() {
        codeCounter = decoder_->endCode + 1;
        codeWidth = decoder_->minCodeSize + 1;
        widthLimit = 1 << codeWidth;
        widenAbove_ = WidenAbove();
    }

    int32_t codeWidth;
    int32_t widthLimit;
    int32_t codeCounter;

private:
    void TakeCode(uint32_t &code) {
        code = static_cast<uint32_t>(bits_) & kCodeMasks[codeWidth];
        bits_ >>= codeWidth;
        bitCount_ -= codeWidth;
        if (++codeCounter > widenAbove_) Widen();
    }

    // Codes grow one bit once codeCounter passes widthLimit, up to 12 bits;
    // at 12 bits the counter stops at its limit instead.
    int32_t WidenAbove() const { return codeWidth < kLzwDecodeMaxCodeWidth ? widthLimit : kLzwCodeCounterLimit; }

    void Widen() {
        if (codeWidth == kLzwDecodeMaxCodeWidth) {
            codeCounter = kLzwCodeCounterLimit;
            return;
        }
        widthLimit *= 2;
        ++codeWidth;
        widenAbove_ = WidenAbove();
    }

    // Only bytes from index 2 on are still in the buffer: index 1 keeps the
    // position once the first byte has been handed out.
    void GiveBackWholeBytes() {
        int32_t back = bitCount_ >> 3;
        const int32_t inBuffer = static_cast<int32_t>(next_ - decoder_->subBlock) - 2;
        if (back > inBuffer) back = inBuffer;
        if (back > 0) {
            next_ -= back;
            bitCount_ -= back << 3;
        }
        assert(bitCount_ <= 19);
    }

    bool Fill() {
        while (bitCount_ < codeWidth) {
            if (next_ == end_ && !NextSubBlock()) return false;
            // Bits from bitCount_ up are either 0 or the very bytes that
            // follow at next_, in place, so adding bytes again is harmless.
            AddBytes(bits_, bitCount_, next_, end_);
        }
        return true;
    }

    // Reads the next sub-block; false when the data ran out.
    bool NextSubBlock() {
        int32_t delivered = ReadDataSubBlock(*decoder_, stream_);
        next_ = decoder_->subBlock + 1;
        end_ = next_ + delivered;
        return delivered > 0;
    }

    int32_t widenAbove_ = WidenAbove();
    LzwDecoder *decoder_;
    PlugStream *stream_;
    BitWord bits_;
    int32_t bitCount_;
    const uint8_t *next_; // the next byte of the sub-block for bits_
    const uint8_t *end_;  // the end of the sub-block's bytes
};

// The entry that the next code defines after the code whose entry is given:
// that string plus one pixel.
inline uint32_t NextEntry(uint32_t code, uint32_t entry) {
    // Arithmetic rather than masks: the length's step then folds into an
    // address computation, one instruction fewer per code.
    return entry - LzwEntryPrefix(entry) + code + (uint32_t{1} << 20);
}

// The pending stack's bytes that hold slots while it is borrowed.
constexpr int32_t kBorrowedBytes = kLzwEarlierBorrowedSlots * 4;
// The pending stack is borrowed only while at least this many pixels per
// byte to empty are left to decode: a host that asks for a few short rows at
// a time keeps its own slots and pays nothing more.
constexpr int64_t kPixelsPerEmptiedByte = 4;

// The slot of code: one of the run's own, or one of the pending stack while
// it is borrowed. The part comes from a table rather than a branch: codes
// fall into the two at random.
inline LzwEarlierSlot &SlotFor(LzwEarlierOutput &earlier, uint32_t code) {
    const uint32_t slot = code % kLzwEarlierSlots;
    const uint32_t part = (slot + kLzwEarlierSlots - kLzwEarlierOwnSlots) / kLzwEarlierSlots;
    return *reinterpret_cast<LzwEarlierSlot *>(earlier.parts[part] + slot * uintptr_t{4});
}

// Where the slots from kLzwEarlierOwnSlots on are.
LzwEarlierSlot *BorrowedSlots(const LzwEarlierOutput &earlier) {
    return reinterpret_cast<LzwEarlierSlot *>(earlier.parts[1] + kLzwEarlierOwnSlots * uintptr_t{4});
}

void SetBorrowedSlots(LzwEarlierOutput &earlier, const void *slots) {
    earlier.parts[1] = reinterpret_cast<uintptr_t>(slots) - kLzwEarlierOwnSlots * uintptr_t{4};
}

bool Borrowing(const LzwEarlierOutput &earlier) { return BorrowedSlots(earlier) != earlier.slots; }

// Where code's slot says the run of requests wrote its string before, or
// null. The slot is read only once the slots are known to be set: until
// the first note of a run they are whatever its caller's stack held.
const uint8_t *NotedString(const LzwEarlierOutput &earlier, const LzwEarlierSlot &codeSlot, uint32_t code) {
    if (earlier.forgotten) return nullptr;
    const uint32_t slot = codeSlot;
    if (slot == 0 || ((slot - 1) & 3) != code / 1024) return nullptr;
    const uint8_t *const from = earlier.lowest + ((slot - 1) >> 2);
    // An address in the run, which its caller tests against null.
    if (from == nullptr) __builtin_unreachable();
    return from;
}

// The same for code, or null without a run.
const uint8_t *EarlierString(LzwEarlierOutput *earlier, uint32_t code) {
    return earlier != nullptr ? NotedString(*earlier, SlotFor(*earlier, code), code) : nullptr;
}

// Out of line: the slots are emptied once per clear code at most. Borrowed
// slots are emptied with them; the pending stack's once it is borrowed.
__attribute__((noinline)) void EmptySlots(LzwEarlierOutput &earlier) {
    for (uint32_t &slot : earlier.slots) slot = 0;
    if (Borrowing(earlier)) {
        LzwEarlierSlot *const borrowed = BorrowedSlots(earlier);
        for (int32_t slot = 0; slot < kLzwEarlierBorrowedSlots; ++slot) borrowed[slot] = 0;
    } else {
        earlier.staleBytes = kBorrowedBytes;
    }
    earlier.forgotten = false;
}

// The slot's value for a string of code that begins offset bytes from the
// run's lowest address.
inline uint32_t SlotOf(uint32_t code, uint32_t offset) { return 1 + (offset << 2 | code / 1024); }

// The string of code, just written whole at out, stands there; and unless it
// ends the request, the string of the entry that the next code defines, one
// pixel longer, will stand there too once that code's first pixel follows.
// Inline: it runs for every long string. codeSlot: code's slot.
__attribute__((always_inline)) inline void NoteLongString(LzwEarlierOutput &earlier, LzwEarlierSlot &codeSlot,
                                                          uint32_t code, int32_t nextDefined, const uint8_t *out,
                                                          uint32_t length, const uint8_t *end) {
    if (earlier.forgotten) EmptySlots(earlier);
    const uint32_t offset = static_cast<uint32_t>(out - earlier.lowest);
    codeSlot = SlotOf(code, offset);
    if (nextDefined < kLzwDecodeTableSize && out + length < end) {
        const uint32_t next = static_cast<uint32_t>(nextDefined);
        SlotFor(earlier, next) = SlotOf(next, offset);
    }
}

// What a clear code, a failure or an end code leaves: codes may come to
// name other strings, or a next code's first pixel may not follow the last
// string, so nothing noted holds any longer.
void ForgetStrings(LzwEarlierOutput *earlier) {
    if (earlier != nullptr) earlier->forgotten = true;
}

// Borrows the pending stack for slots, where it holds no pixels (at a row's
// start, once the pixels pending before it are delivered), unless emptying
// what it held for pixels since it was last borrowed would cost too much
// against the pixelsLeft to decode. Slots it held before that still stand.
void BorrowPendingStack(LzwEarlierOutput *earlier, LzwDecoder &decoder, int64_t pixelsLeft) {
    if (earlier == nullptr || Borrowing(*earlier)) return;
    // Forgotten slots are all emptied before the next note anyway.
    const int32_t stale = earlier->forgotten ? kBorrowedBytes : earlier->staleBytes;
    if (pixelsLeft < kPixelsPerEmptiedByte * stale) return;
    auto *const borrowed = reinterpret_cast<LzwEarlierSlot *>(decoder.pendingPixels);
    if (!earlier->forgotten)
        for (int32_t slot = 0; slot < (stale + 3) / 4; ++slot) borrowed[slot] = 0;
    earlier->staleBytes = 0;
    SetBorrowedSlots(*earlier, borrowed);
}

// Gives the pending stack back before bytes of it, from its start, are
// written with pixels: its codes share the own slots again meanwhile.
void ReturnPendingStack(LzwEarlierOutput *earlier, int32_t bytes) {
    if (earlier == nullptr) return;
    SetBorrowedSlots(*earlier, earlier->slots);
    if (bytes > earlier->staleBytes) earlier->staleBytes = bytes;
}

// What a failed call leaves in pendingPixels. It keeps the pendingCount it
// began with, so the next call delivers those bytes again as they stand; and
// a call that expands its strings (all but roots) on the pending stack leaves
// there, from the bottom, the last pixels of the latest string longer than
// each position. Here strings go straight into the destination, and the
// stack is rebuilt from it when a call fails. The strings of the call are
// known from the table: each entry that a code defines holds the string of
// the code before it, one pixel longer. Codes of a full table define
// nothing, so their lengths are noted; and a clear code, which forgets the
// table, rebuilds the stack first. Nothing of this is needed when the call began without pending pixels.
// A call that decodes several rows keeps to the rules of a call per row: each
// row is replayed as if a call of its own had begun it, with the rest of the
// string that crossed into it as its pending pixels.
class PendingReplay {
public:
    PendingReplay(LzwDecoder &decoder, LzwEarlierOutput *earlier, const uint8_t *rowStart, int32_t codeCounter)
        : decoder_(decoder), earlier_(earlier) {
        StartRow(rowStart, codeCounter);
    }

    // A row begins at rowStart with decoder.pendingCount pixels that were
    // pending before it; the next code read defines entry codeCounter - 1.
    void StartRow(const uint8_t *rowStart, int32_t codeCounter) {
        dest_ = rowStart;
        pendingCount_ = decoder_.pendingCount;
        segmentStart_ = codeCounter - 1;
        noted_ = 0;
        rowStacked_ = false;
    }

    // A string of a code that defined entry 4095 or none; false when the
    // notes are full.
    bool Note(uint32_t length) {
        lengths_[noted_] = static_cast<uint16_t>(length);
        return ++noted_ < kNotes;
    }

    // Rebuilds the stack from the strings since the last rebuild. The last of
    // them was that of lastCode, which defined entry lastDefined, and ends
    // before end. The next code read defines entry nextDefined.
    void Replay(uint32_t lastCode, int32_t lastDefined, const uint8_t *end, int32_t nextDefined) {
        if (pendingCount_ > 0) ReplayStrings(lastCode, lastDefined, static_cast<int32_t>(end - dest_));
        segmentStart_ = nextDefined;
        noted_ = 0;
    }

private:
    static constexpr int32_t kNotes = 256;
    // A code that defined an entry below 4095 has a string one pixel shorter
    // than the entry after it, which the next code defined.
    static constexpr int32_t kNamedBelow = kLzwDecodeTableSize - 1;

    // The latest strings first: the noted ones, counted by their notes (the
    // code counter stops at its limit, so it does not count them), then the
    // ones named by the entries they defined.
    __attribute__((noinline)) void ReplayStrings(uint32_t lastCode, int32_t lastDefined, int32_t end) {
        ReturnPendingStack(earlier_, pendingCount_);
        if (!rowStacked_) StackRowStart();
        int32_t covered = 0;
        for (int32_t note = noted_; note > 0 && covered < pendingCount_;) TakeString(lengths_[--note], covered, end);
        const int32_t lastNamed = lastDefined < kNamedBelow ? lastDefined : kNamedBelow - 1;
        for (int32_t defined = lastNamed; defined >= segmentStart_ && covered < pendingCount_; --defined) {
            if (defined == lastDefined)
                TakeString(static_cast<int32_t>(LzwEntryLength(decoder_.prefixTable[lastCode])), covered, end);
            else
                TakeString(static_cast<int32_t>(LzwEntryLength(decoder_.prefixTable[defined + 1])) - 1, covered, end);
        }
    }

    // What the stack holds when the row begins: its first pixels, which came
    // off it (from the bottom up, the last of them first), the string that
    // crossed into the row having been stacked whole. The first row of a call
    // finds them there already; writing them again changes nothing.
    void StackRowStart() {
        for (int32_t depth = 0; depth < pendingCount_; ++depth)
            decoder_.pendingPixels[depth] = dest_[pendingCount_ - 1 - depth];
        rowStacked_ = true;
    }

    // The string of length pixels that ends before dest[end].
    void TakeString(int32_t length, int32_t &covered, int32_t &end) {
        // Roots, the only strings of one pixel, go out without the stack.
        if (length > covered && length > 1) {
            const int32_t upTo = length < pendingCount_ ? length : pendingCount_;
            for (int32_t depth = covered; depth < upTo; ++depth) decoder_.pendingPixels[depth] = dest_[end - 1 - depth];
            covered = upTo;
        }
        end -= length;
    }

    LzwDecoder &decoder_;
    LzwEarlierOutput *earlier_;
    const uint8_t *dest_;  // where the row begins
    int32_t pendingCount_; // the pixels pending when it began
    int32_t segmentStart_; // the entry that the first string since the last rebuild defined
    int32_t noted_;
    bool rowStacked_; // the row's first pixels are back on the stack
    uint16_t lengths_[kNotes];
};

// Writes the string of a code whose entry is defined, last pixel first,
// following the prefixes: into out[0] to out[length - 1].
inline void WriteString(const LzwDecoder &decoder, uint32_t code, uint32_t entry, uint8_t *out, uint32_t length) {
    for (uint8_t *at = out + length - 1; at > out; --at) {
        *at = decoder.suffixTable[code];
        code = LzwEntryPrefix(decoder.prefixTable[code]);
    }
    *out = static_cast<uint8_t>(LzwEntryFirstPixel(entry));
}

// Sets from to end - 1 to pixel, eight at a time; inline, so that the
// decoding loop calls nothing.
inline void FillPixels(uint8_t *from, uint8_t *end, uint8_t pixel) {
    const uint64_t eight = pixel * uint64_t{0x0101010101010101};
    for (; end - from >= 8; from += 8) __builtin_memcpy(from, &eight, 8);
    for (; from < end; ++from) *from = pixel;
}

// Copies count bytes forwards in blocks of kBlock, the last block ending with
// them. When from lies below out, the copy reads no byte of out that it has
// not written yet as long as out - from is at least kBlock.
template <uint32_t kBlock>
void CopyBlocks(uint8_t *out, const uint8_t *from, uint32_t count) {
    uint8_t block[kBlock];
    for (uint32_t done = 0; done + kBlock < count; done += kBlock) {
        __builtin_memcpy(block, from + done, kBlock);
        __builtin_memcpy(out + done, block, kBlock);
    }
    __builtin_memcpy(block, from + count - kBlock, kBlock);
    __builtin_memcpy(out + count - kBlock, block, kBlock);
}

// Copies count bytes forwards from a place that lies apart from them or ends
// with out[0] (see CopyEarlierString), so at least count - 1 bytes below out:
// sixteen at a time above sixteen, eight at a time from eight.
void CopyForward(uint8_t *out, const uint8_t *from, uint32_t count) {
    if (count > 16) return CopyBlocks<16>(out, from, count);
    if (count >= 8) return CopyBlocks<8>(out, from, count);
    for (uint32_t at = 0; at < count; ++at) out[at] = from[at];
}

// Copies a string of more than eight pixels from where it was written before.
// Every byte of the earlier place was written before, and none since, so it
// lies apart from the bytes to write (above them too, in an interlaced image
// or rows that go upwards), but for one case: the code that defines itself,
// right after the string it extends; then the earlier place begins that
// string's length, at least nine, before out, and ends with out[0], so that
// each byte is read after it is written here.
void CopyEarlierString(uint8_t *out, const uint8_t *from, uint32_t length) {
    assert(length > 8 && (from + length - 1 <= out ? out - from >= 9 : from >= out + length));
    CopyForward(out, from, length);
}

// The bytes of a 4-byte word that a string of 1 to 4 pixels fills at its end.
constexpr uint32_t kStringBytes[5] = {0, 0xFF000000, 0xFFFF0000, 0xFFFFFF00, 0xFFFFFFFF};

// The last four pixels of a string, from a walk of fixed depth without
// branches (a root's prefix is the root itself): the last three, above its
// first pixel in the lowest byte, which stands in for the fourth from last.
struct LastFour {
    uint32_t second; // the code of the string that ends with the third from last
    uint32_t third;  // and with the second from last
    uint32_t ending;
};

inline LastFour WalkLastFour(const LzwDecoder &decoder, uint32_t code, uint32_t entry) {
    const uint32_t second = LzwEntryPrefix(entry);
    const uint32_t third = LzwEntryPrefix(decoder.prefixTable[second]);
    return {second, third,
            LzwEntryFirstPixel(entry) | uint32_t{decoder.suffixTable[third]} << 8 |
                uint32_t{decoder.suffixTable[second]} << 16 | uint32_t{decoder.suffixTable[code]} << 24};
}

// A string longer than eight that the run of requests has not noted (or
// no run): walked, its last four pixels from the walk of fixed depth and
// the rest in a loop; returns its last four pixels. A string whose note was
// overwritten often extends one that is noted, by one pixel (its prefix) or
// two, and is copied from there. Out of line, as the noted copy that calls
// it: few strings are long, and inlined it took registers from every code.
// codeSlot: code's slot, found by the caller, or null without earlier output.
__attribute__((noinline)) uint32_t WriteUnnotedString(LzwDecoder &decoder, uint32_t code, uint32_t entry,
                                                      uint8_t *out, uint32_t length, LzwEarlierOutput *earlier,
                                                      LzwEarlierSlot *codeSlot, int32_t nextDefined,
                                                      const uint8_t *end) {
    const auto [second, third, walked] = WalkLastFour(decoder, code, entry);
    uint32_t ending = walked;
    auto finish = [&]() __attribute__((always_inline)) {
        if (earlier != nullptr) NoteLongString(*earlier, *codeSlot, code, nextDefined, out, length, end);
        StoreLittleEndian32(out + length - 4, ending);
        return ending;
    };
    // The store of the last four writes what the copy leaves out, but for
    // the first of them, which the copy holds.
    auto copied = [&](const uint8_t *from, uint32_t count) __attribute__((always_inline)) {
        CopyEarlierString(out, from, count);
        ending = (ending & 0xFFFFFF00) | out[length - 4];
        return finish();
    };
    // A one-pixel mark makes a prefix the code itself, looked up already.
    if (const uint8_t *from = length > 9 ? EarlierString(earlier, second) : nullptr) return copied(from, length - 1);
    if (const uint8_t *from = length > 10 ? EarlierString(earlier, third) : nullptr) return copied(from, length - 2);
    // link: the code of the string that ends at *at.
    uint32_t link = LzwEntryPrefix(decoder.prefixTable[third]);
    ending = (ending & 0xFFFFFF00) | decoder.suffixTable[link];
    // A string found to be of one pixel gets its own code as prefix, as
    // roots have: walks of fixed depth then yield that pixel throughout,
    // and walks through it stop there and fill. Entries are only ever
    // marked here, where the walk is long anyway; lengths and first
    // pixels, all that defining entries and the stack's rebuild need,
    // stay as they are.
    const uint32_t first = LzwEntryFirstPixel(entry);
    uint32_t onePixel = ending == first * 0x01010101u;
    for (uint8_t *at = out + length - 5; at >= out; --at) {
        const uint32_t shorter = LzwEntryPrefix(decoder.prefixTable[link]);
        if (shorter == link) { // all of one pixel: the rest is a fill
            FillPixels(out, at + 1, decoder.suffixTable[link]);
            break;
        }
        link = shorter;
        *at = decoder.suffixTable[link];
        onePixel &= decoder.suffixTable[link] == first;
    }
    if (onePixel) decoder.prefixTable[code] = (entry & ~uint32_t{0xFFF}) | code;
    return finish();
}

// A string longer than eight that follows at least four pixels of the call;
// returns its last four pixels. One that the run of requests wrote before is
// copied from there, and nothing else is done for it: on images of long
// strings nearly all are (a 2-colour image of 76 pixels a code spent a third
// of its instructions on a walk of fixed depth, its arguments and a second
// store of the last four, for such copies).
__attribute__((noinline)) uint32_t WriteLongString(LzwDecoder &decoder, uint32_t code, uint32_t entry, uint8_t *out,
                                                   uint32_t length, LzwEarlierOutput *earlier, int32_t nextDefined,
                                                   const uint8_t *end) {
    // The code's slot, found once for its look-up and its note.
    LzwEarlierSlot *codeSlot = nullptr;
    if (earlier != nullptr) {
        codeSlot = &SlotFor(*earlier, code);
        if (const uint8_t *from = NotedString(*earlier, *codeSlot, code)) {
            CopyEarlierString(out, from, length);
            NoteLongString(*earlier, *codeSlot, code, nextDefined, out, length, end);
            return LoadLittleEndian32(out + length - 4);
        }
    }
    return WriteUnnotedString(decoder, code, entry, out, length, earlier, codeSlot, nextDefined, end);
}

// word >> 8 * bytes for 1 to 4 bytes (0 for 4): one shift of a 64-bit word
// where registers are that wide, and in a 32-bit build, where that shift
// takes five instructions, two shifts of less than 32 bits.
inline uint32_t BytesAbove(uint32_t word, uint32_t bytes) {
    if constexpr (sizeof(BitWord) == sizeof(uint64_t)) return static_cast<uint32_t>(uint64_t{word} >> (8 * bytes));
    else return (word >> 8) >> (8 * (bytes - 1));
}

// The bytes of an 8-byte word that a string of 5 to 8 pixels fills at its end.
constexpr uint64_t kEightStringBytes[9] = {0, 0, 0, 0, 0, 0xFFFFFFFFFF000000, 0xFFFFFFFFFFFF0000, 0xFFFFFFFFFFFFFF00,
                                           0xFFFFFFFFFFFFFFFF};

// A string of five to eight pixels, whose last four come in ending (third:
// the code of the string that ends with the second of them), before: the
// four bytes before the string. Its other pixels come from a walk of fixed
// depth too, and all go out in one 8-byte store that ends with the string;
// returns its last four bytes. As in the long walk, a string found to be of
// one pixel is marked so. One string in ten on some photos has five to
// eight pixels: this spares them the long walk's loop and its exit. Out of
// line for the same reason as the long walk.
__attribute__((noinline)) uint32_t WriteStringOfEight(LzwDecoder &decoder, uint32_t code, uint32_t entry,
                                                      uint32_t third, uint8_t *out, uint32_t length, uint32_t ending,
                                                      uint32_t before) {
    const uint32_t fourth = LzwEntryPrefix(decoder.prefixTable[third]);
    const uint32_t fifth = LzwEntryPrefix(decoder.prefixTable[fourth]);
    const uint32_t sixth = LzwEntryPrefix(decoder.prefixTable[fifth]);
    const uint32_t seventh = LzwEntryPrefix(decoder.prefixTable[sixth]);
    const uint64_t first = LzwEntryFirstPixel(entry);
    const uint64_t word = first | uint64_t{decoder.suffixTable[seventh]} << 8 |
                          uint64_t{decoder.suffixTable[sixth]} << 16 | uint64_t{decoder.suffixTable[fifth]} << 24 |
                          uint64_t{decoder.suffixTable[fourth]} << 32 | uint64_t{ending & 0xFFFFFF00} << 32;
    if (word == first * 0x0101010101010101u) decoder.prefixTable[code] = (entry & ~uint32_t{0xFFF}) | code;
    const uint64_t stored = uint64_t{BytesAbove(before, length - 4)} | (word & kEightStringBytes[length]);
    StoreLittleEndian64(out + length - 8, stored);
    return static_cast<uint32_t>(stored >> 32);
}

// The same, for a string that follows at least four pixels of the call,
// before: the four bytes before the string; returns the four bytes before
// the next string. Long strings aside, the last four pixels come from a
// walk of fixed depth, without branches (a root's prefix is the root
// itself), and go out in one 4-byte store that ends with the string. A
// shorter string fills that store's first bytes with the pixels before it,
// which keeps every byte outside the string as it was. The next code
// defines entry nextDefined; the request ends before end.
inline uint32_t WriteStringAfterFour(LzwDecoder &decoder, uint32_t code, uint32_t entry, uint8_t *out,
                                     uint32_t length, uint32_t before, LzwEarlierOutput *earlier,
                                     int32_t nextDefined, const uint8_t *end) {
    if (length > 8) [[unlikely]]
        return WriteLongString(decoder, code, entry, out, length, earlier, nextDefined, end);
    const LastFour last = WalkLastFour(decoder, code, entry);
    if (length > 4) return WriteStringOfEight(decoder, code, entry, last.third, out, length, last.ending, before);
    const uint32_t ending = BytesAbove(before, length) | (last.ending & kStringBytes[length]);
    StoreLittleEndian32(out + length - 4, ending);
    return ending;
}

// bytes[0] to bytes[count - 1] from reversed[count - 1] down to reversed[0].
void CopyReversed(uint8_t *bytes, const uint8_t *reversed, int32_t count) {
    int32_t at = 0;
    for (; count - at >= 8; at += 8)
        StoreLittleEndian64(bytes + at, __builtin_bswap64(LoadLittleEndian64(reversed + count - 8 - at)));
    for (; at < count; ++at) bytes[at] = reversed[count - 1 - at];
}

// A string longer than the room left: its first room pixels go to out, the
// rest onto the pending stack, the last pixel at the bottom. Returns the
// number of pixels left pending. A long string that the run of requests
// wrote before is copied from there, the part for out first: when the
// earlier place ends with out[0] (see CopyEarlierString), that byte is then
// written before the stack's part is read.
inline int32_t SplitString(LzwDecoder &decoder, uint32_t code, uint32_t entry, uint8_t *out, int32_t room,
                           LzwEarlierOutput *earlier) {
    const int32_t length = static_cast<int32_t>(LzwEntryLength(entry));
    const int32_t pending = length - room;
    const uint8_t *const from = length > 8 ? EarlierString(earlier, code) : nullptr;
    ReturnPendingStack(earlier, pending);
    if (from != nullptr) {
        CopyForward(out, from, static_cast<uint32_t>(room));
        CopyReversed(decoder.pendingPixels, from + room, pending);
        return pending;
    }
    for (int32_t depth = 0; depth < pending; ++depth) {
        decoder.pendingPixels[depth] = decoder.suffixTable[code];
        code = LzwEntryPrefix(decoder.prefixTable[code]);
    }
    WriteString(decoder, code, decoder.prefixTable[code], out, static_cast<uint32_t>(room));
    return pending;
}

// A string among the call's first four pixels, where there are not four
// bytes before it to store again: walked, or copied when it is long and the
// run of requests wrote it before.
void WriteFirstString(LzwDecoder &decoder, uint32_t code, uint32_t entry, uint8_t *out, uint32_t length,
                      LzwEarlierOutput *earlier, int32_t nextDefined, const uint8_t *end) {
    // The code's slot, found once for its look-up and its note.
    LzwEarlierSlot *const codeSlot = length > 8 && earlier != nullptr ? &SlotFor(*earlier, code) : nullptr;
    const uint8_t *from = codeSlot != nullptr ? NotedString(*earlier, *codeSlot, code) : nullptr;
    if (from != nullptr) CopyEarlierString(out, from, length);
    else WriteString(decoder, code, entry, out, length);
    if (codeSlot != nullptr) NoteLongString(*earlier, *codeSlot, code, nextDefined, out, length, end);
}

void DeliverPending(LzwDecoder &decoder, uint8_t *dest, int32_t count) {
    CopyReversed(dest, decoder.pendingPixels + decoder.pendingCount - count, count);
}

// Strings up to this long are written from a walk of fixed depth, without a
// loop.
constexpr uint32_t kShortString = 4;

// Decodes the common codes of one code width, in a function of its own that
// calls nothing but the walk of long strings, so that its state stays in
// registers: defined codes and the code that defines itself, whose strings
// end before end, following at least four pixels of the call, whose bits the
// current sub-block holds, that neither widen the codes nor define the last
// entries. It stops before the first other code, leaving it unread for
// DecodeCodes. The width is a constant of each copy: the shifts and masks
// then take no registers, and neither does the entry that widens the codes.
template <int32_t kWidth>
__attribute__((noinline)) void DecodeCommonCodesOfWidth(LzwDecoder &decoder, BitSource &source, uint8_t *&out,
                                                        uint8_t *end, uint32_t &next, LzwEarlierOutput *earlier) {
    constexpr uint32_t kMask = kCodeMasks[kWidth];
    // The loop stops before a code that widens the codes or, at 12 bits,
    // defines one of the last two entries: every code it takes defines an
    // entry below this.
    constexpr int32_t kDefinedBelow = (1 << kWidth) - 1;
    // Codes taken after one top-up of the bit buffer without looking at its
    // count: a top-up leaves at least 56 bits, four codes of 12 bits, five of
    // 11 (24 in a 32-bit build: two of 9 to 12 bits). More than five saved
    // nothing more.
    constexpr int32_t kCodesPerTopUp = (kBitWordBits - 8) / kWidth < 5 ? (kBitWordBits - 8) / kWidth : 5;
    BitWord bits = source.bits_;
    int32_t bitCount = source.bitCount_;
    // The entry that the next code defines (it advances the counter first);
    // as wide as an address, so that the group's stores need no widening.
    intptr_t defined = source.codeCounter - 1;
    const uint8_t *byte = source.next_;
    const uint8_t *const blockEnd = source.end_;
    uint8_t *at = out;
    // The last four pixels written, kept here rather than loaded back from
    // the destination: that load would wait for the store before it on
    // every code.
    uint32_t before = LoadLittleEndian32(at - 4);
    // Takes a code whose string fits and whose entry is defined.
    auto take = [&](uint32_t code, uint32_t entry, uint32_t length) __attribute__((always_inline)) {
        bits >>= kWidth;
        bitCount -= kWidth;
        // Before the walk: the code may be the very entry it defines.
        decoder.suffixTable[defined] = static_cast<uint8_t>(LzwEntryFirstPixel(entry));
        // A 32-bit build has no register to keep them in: loaded back from
        // where they stand, they cost that wait but take no stack slot that
        // the loop's other values would need (they are the same bytes).
        if constexpr (sizeof(void *) == 4) before = LoadLittleEndian32(at - 4);
        before = WriteStringAfterFour(decoder, code, entry, at, length, before, earlier,
                                      static_cast<int32_t>(defined) + 1, end);
        at += length;
        ++defined;
        decoder.prefixTable[defined] = NextEntry(code, entry);
    };
    // While the loop runs, the entry that the next code defines is in the
    // table ahead of time, with the last pixel it would have if that code
    // were the entry itself; the one undefined code that is common (one in
    // twenty on some photos) is then taken like any other. Otherwise that
    // code stores the same entry and its own last pixel. The caller sees
    // the entry undefined again.
    if (defined <= kDefinedBelow) decoder.prefixTable[defined] = next;
    for (;;) {
        // While the sub-block has a word for a top-up, the table room for
        // the entries and the call room for the group's strings of up to four
        // pixels that end before its end, codes go in groups: the one test
        // per code is for a string of one to four pixels, which leaves the
        // rare others (undefined entries, long strings) to the code at a
        // time below.
        while (blockEnd - byte >= static_cast<ptrdiff_t>(sizeof(BitWord)) &&
               defined + kCodesPerTopUp <= kDefinedBelow &&
               end - at > kCodesPerTopUp * static_cast<int32_t>(kShortString)) {
            AddWordOfBytes(bits, bitCount, byte);
            for (int32_t i = 0; i < kCodesPerTopUp; ++i) {
                const uint32_t code = static_cast<uint32_t>(bits) & kMask;
                const uint32_t entry = decoder.prefixTable[code];
                const uint32_t length = LzwEntryLength(entry);
                // An undefined entry has length 0, which wraps.
                if (length - 1 >= kShortString) goto oneCode;
                take(code, entry, length);
            }
        }
    oneCode:
        if (bitCount < kWidth) {
            // The sub-block's last bytes too, one by one: leaving for them
            // took the caller's path for some five codes per sub-block.
            if (blockEnd - byte >= static_cast<ptrdiff_t>(sizeof(BitWord))) {
                AddWordOfBytes(bits, bitCount, byte);
            } else {
                if (byte == blockEnd) break;
                const LastBytes added = AddLastBytes(bits, bitCount, byte, blockEnd);
                bits = added.bits;
                bitCount = added.bitCount;
                byte += added.taken;
                if (bitCount < kWidth) break;
            }
        }
        if (defined >= kDefinedBelow) break;
        const uint32_t code = static_cast<uint32_t>(bits) & kMask;
        // Undefined entries (clear and end codes, codes without a previous
        // one) have length 0, which wraps.
        const uint32_t entry = decoder.prefixTable[code];
        const uint32_t length = LzwEntryLength(entry);
        if (length - 1 >= static_cast<uint32_t>(end - at - 1)) break;
        take(code, entry, length);
    }
    // The entry prepared for the next code is read back from where it
    // stands rather than kept: a register fewer in the loop, which a 32-bit
    // build needs.
    if (defined <= kDefinedBelow) {
        next = decoder.prefixTable[defined];
        decoder.prefixTable[defined] = kLzwUndefinedEntry;
    }
    source.bits_ = bits;
    source.bitCount_ = bitCount;
    source.codeCounter = static_cast<int32_t>(defined) + 1;
    source.next_ = byte;
    out = at;
}

// Codes of 1 and 2 bits are never common: the first code after a clear code
// widens them.
constexpr int32_t kNarrowestCommonWidth = 3;

template <int32_t... kAboveNarrowest>
void DecodeCommonCodes(LzwDecoder &decoder, BitSource &source, uint8_t *&out, uint8_t *end, uint32_t &next,
                       LzwEarlierOutput *earlier, std::integer_sequence<int32_t, kAboveNarrowest...>) {
    constexpr int32_t kNarrowest = kNarrowestCommonWidth;
    ((source.codeWidth == kNarrowest + kAboveNarrowest
          ? DecodeCommonCodesOfWidth<kNarrowest + kAboveNarrowest>(decoder, source, out, end, next, earlier)
          : void()),
     ...);
}

void DecodeCommonCodes(LzwDecoder &decoder, BitSource &source, uint8_t *&out, uint8_t *end, uint32_t &next,
                       LzwEarlierOutput *earlier) {
    DecodeCommonCodes(decoder, source, out, end, next, earlier,
                      std::make_integer_sequence<int32_t, kLzwDecodeMaxCodeWidth - kNarrowestCommonWidth + 1>());
}

// The rows of one call: rows rows of rowLength pixels, row i at dest + i *
// stride, none overlapping another. Rows that follow one another in memory
// are one stretch, into which a string that crosses a row's end is written
// whole; into rows apart such a string is split at the row's end, the rest
// pending for the rows after it.
struct RowRun {
    uint8_t *dest;
    int32_t rows;
    int32_t rowLength;
    ptrdiff_t stride;
    bool Together() const { return stride == rowLength; }
    uint8_t *Row(int32_t row) const { return dest + row * stride; }
    // The byte after the call's last pixel.
    uint8_t *End() const { return Row(rows - 1) + rowLength; }
    // The pixels of the call from at, in row, on.
    int64_t PixelsFrom(int32_t row, const uint8_t *at) const {
        return int64_t{rows - row} * rowLength - (at - Row(row));
    }
};

// Delivers pending pixels into the rows from row on, up to the first that
// they do not fill; returns that row, or run.rows when they filled them all.
// pendingCount is then what is left, all of it pending for the row returned.
int32_t DeliverPendingRows(LzwDecoder &decoder, const RowRun &run, int32_t row) {
    for (; row < run.rows; ++row) {
        const int32_t count = decoder.pendingCount < run.rowLength ? decoder.pendingCount : run.rowLength;
        DeliverPending(decoder, run.Row(row), count);
        if (count < run.rowLength) break;
        decoder.pendingCount -= count;
    }
    return row;
}

// Decodes codes into the rows from row on, the first pixels of which, up to
// out, the call's pending pixels have filled. The state the record keeps
// (pendingCount, previousCode) is at each row's start what a call for that
// row alone would begin with, so that a failure leaves what that call would.
int32_t DecodeCodes(LzwDecoder &decoder, PlugStream *stream, const RowRun &run, int32_t row, uint8_t *out,
                    LzwEarlierOutput *earlier, int32_t *written) {
    BitSource source(decoder, stream);
    uint8_t *const end = run.End();
    uint8_t *rowStart = run.Row(row);
    uint8_t *rowEnd = rowStart + run.rowLength;
    // Where the stretch of memory that a string may be written into whole
    // ends, and from where the four bytes before a string are the call's.
    uint8_t *stretchEnd = run.Together() ? end : rowEnd;
    uint8_t *afterFour = run.Together() ? run.dest + 4 : rowStart + 4;
    PendingReplay replay(decoder, earlier, rowStart, source.codeCounter);
    BorrowPendingStack(earlier, decoder, run.PixelsFrom(row, out));
    // The entry that the next code defines; undefined when there is no
    // previous code, and then storing it leaves the entry as it is.
    uint32_t next = kLzwUndefinedEntry;
    if (decoder.previousCode != kLzwNoCode)
        next = NextEntry(static_cast<uint32_t>(decoder.previousCode), decoder.prefixTable[decoder.previousCode]);
    // On failure previousCode and pendingCount keep the values the row began
    // with; everything the reading of codes changed stays as it is. codesRead
    // is 1 when the failing code was read.
    auto fail = [&](int32_t status, int32_t codesRead) {
        if (status != 0) SetCodecStatus(status);
        *written = row * run.rowLength + static_cast<int32_t>(out - rowStart);
        ForgetStrings(earlier);
        const int32_t lastDefined = source.codeCounter - 2 - codesRead;
        replay.Replay(LzwEntryPrefix(next), lastDefined, out, lastDefined + 1);
        source.Store();
        return 0;
    };

    int32_t pending = 0;
    // Rows upwards one after another have the end of the last where the one
    // before it begins.
    while (out != end || (!run.Together() && row != run.rows - 1)) {
        uint32_t code, entry;
        if (out >= rowEnd) {
            // Where a call for this row would begin: the rest of the string
            // that crossed into it pending, after that string's code.
            decoder.previousCode = static_cast<int32_t>(LzwEntryPrefix(next));
            if (run.Together()) {
                row = static_cast<int32_t>(out - run.dest) / run.rowLength;
                rowStart = run.Row(row);
                decoder.pendingCount = static_cast<int32_t>(out - rowStart);
            } else {
                decoder.pendingCount = pending;
                row = DeliverPendingRows(decoder, run, row + 1);
                pending = decoder.pendingCount;
                if (row == run.rows) break;
                rowStart = run.Row(row);
                out = rowStart + pending;
                pending = 0;
                stretchEnd = rowStart + run.rowLength;
                afterFour = rowStart + 4;
            }
            rowEnd = rowStart + run.rowLength;
            replay.StartRow(rowStart, source.codeCounter);
            BorrowPendingStack(earlier, decoder, run.PixelsFrom(row, out));
        }
        if (out >= afterFour) DecodeCommonCodes(decoder, source, out, rowEnd, next, earlier);
        if (!source.GetCode(code)) return fail(0, 0);
        entry = decoder.prefixTable[code];
        const int32_t defined = source.codeCounter - 2;
        // The clear and end codes have undefined entries too.
        if (entry == kLzwUndefinedEntry) {
            if (code == static_cast<uint32_t>(decoder.clearCode)) {
                replay.Replay(LzwEntryPrefix(next), defined - 1, out, decoder.endCode);
                UndefineEntries(decoder, defined);
                ForgetStrings(earlier);
                source.ResetWidth();
                next = kLzwUndefinedEntry;
                decoder.previousCode = kLzwNoCode;
                continue;
            }
            if (code == static_cast<uint32_t>(decoder.endCode)) {
                if (out == end - 1 && decoder.pixelBudget == 0) {
                    *written = run.rows * run.rowLength - 1;
                    ++out; // the image's very last pixel: its place stays as it was
                    ForgetStrings(earlier);
                    break;
                }
                return fail(kStatusMisplacedEnd, 1);
            }
            // Only the entry this very code defines may be used before it
            // exists: the previous string plus its own first pixel.
            if (static_cast<int32_t>(code) != defined || next == kLzwUndefinedEntry)
                return fail(kStatusBadCode, 1);
            entry = next;
            decoder.prefixTable[code] = entry;
            decoder.suffixTable[code] = static_cast<uint8_t>(LzwEntryFirstPixel(entry));
        }
        const uint32_t length = LzwEntryLength(entry);
        if (length > static_cast<uint32_t>(stretchEnd - out)) {
            pending = SplitString(decoder, code, entry, out, static_cast<int32_t>(stretchEnd - out), earlier);
            out = stretchEnd;
        } else if (out >= afterFour) {
            WriteStringAfterFour(decoder, code, entry, out, length, LoadLittleEndian32(out - 4), earlier, defined + 1,
                                 stretchEnd);
            out += length;
        } else {
            WriteFirstString(decoder, code, entry, out, length, earlier, defined + 1, stretchEnd);
            out += length;
        }

        // Without a previous code the entry stored is undefined, which leaves
        // the entry as it is.
        const uint32_t appended = LzwEntryFirstPixel(entry);
        if (defined < kLzwDecodeTableSize - 1) {
            decoder.prefixTable[defined] = next;
            decoder.suffixTable[defined] = static_cast<uint8_t>(appended);
        } else {
            if (defined == kLzwDecodeTableSize - 1 && next != kLzwUndefinedEntry) {
                decoder.prefixTable[defined] = next;
                decoder.suffixTable[defined] = static_cast<uint8_t>(appended);
            }
            if (!replay.Note(length)) replay.Replay(code, defined, out, defined + 1);
        }
        next = NextEntry(code, entry);
    }
    decoder.previousCode = static_cast<int32_t>(LzwEntryPrefix(next));
    decoder.pendingCount = pending;
    source.Store();
    return 1;
}

void StartTable(LzwDecoder &decoder, int32_t minCodeSize) {
    decoder.minCodeSize = minCodeSize;
    // A size above the limit can never be decoded (LzwDecodeRows refuses it);
    // the fields only must not come from shifts beyond the integers' width.
    int32_t size = minCodeSize > kLzwDecodeMaxMinCodeSize ? kLzwDecodeMaxMinCodeSize : minCodeSize;
    decoder.clearCode = 1 << size;
    decoder.endCode = decoder.clearCode + 1;
    decoder.codeCounter = decoder.clearCode + 2;
    decoder.codeWidth = size + 1;
    decoder.widthLimit = 1 << decoder.codeWidth;
    decoder.previousCode = kLzwNoCode;
    ResetTable(decoder);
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
    BitSource source(*decoder, stream);
    bool got = source.GetByte(*byte);
    source.StorePosition();
    return got ? 1 : 0;
}

bool LzwEarlierOutputStart(LzwEarlierOutput &earlier, uint8_t *lowest, uint64_t span) {
    earlier.lowest = lowest;
    earlier.parts[0] = reinterpret_cast<uintptr_t>(earlier.slots);
    SetBorrowedSlots(earlier, earlier.slots);
    earlier.forgotten = true;
    earlier.staleBytes = kBorrowedBytes;
    return span < kLzwEarlierSpan;
}

int32_t LzwDecodePixels(LzwDecoder *decoder, PlugStream *stream, uint8_t *dest, int32_t count,
                        LzwEarlierOutput *earlier, int32_t *written) {
    return LzwDecodeRows(decoder, stream, dest, count > 0 ? 1 : 0, count, count, earlier, written);
}

int32_t LzwDecodeRows(LzwDecoder *decoder, PlugStream *stream, uint8_t *dest, int32_t rows, int32_t rowLength,
                      ptrdiff_t stride, LzwEarlierOutput *earlier, int32_t *written) {
    int32_t unused;
    if (written == nullptr) written = &unused;
    *written = rows > 0 && rowLength > 0 ? rows * rowLength : 0;
    if (*written == 0) return 1;
    assert(decoder->pendingCount >= 0 && decoder->pendingCount <= kLzwLongestString);
    assert(rows == 1 || stride >= rowLength || -stride >= rowLength);
    const RowRun run{dest, rows, rowLength, stride};
    const int32_t row = DeliverPendingRows(*decoder, run, 0);
    if (row == rows) return 1;
    uint8_t *const out = run.Row(row) + decoder->pendingCount;
    if (decoder->minCodeSize > kLzwDecodeMaxMinCodeSize) {
        SetCodecStatus(kStatusBadCode);
        *written = row * rowLength + decoder->pendingCount;
        return 0;
    }
    return DecodeCodes(*decoder, stream, run, row, out, earlier, written);
}

} // namespace kelgif
