#include "LzwDecoder.h"

#include <assert.h>
#include <bit>

#include "DecodeStatus.h"
#include "plugin/CodecStatus.h"

namespace kelgif {

namespace {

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

// Entries from the clear code up to definedEnd become undefined; those above
// were never defined since the last reset. Roots are never redefined.
void UndefineEntries(LzwDecoder &decoder, int32_t definedEnd) {
    if (definedEnd > kLzwDecodeTableSize) definedEnd = kLzwDecodeTableSize;
    for (int32_t code = decoder.clearCode; code < definedEnd; ++code) decoder.prefixTable[code] = kLzwUndefinedEntry;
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

// The bits of the data as codes. While a call runs, the bits not yet consumed
// are held in a 64-bit buffer, filled several bytes at a time from the
// current sub-block but never beyond it; the next sub-block is read only when
// a code needs bits that the current one no longer has. Store gives whole
// unconsumed bytes back to the sub-block, so the record's 32-bit buffer holds
// what is left.
class BitSource {
public:
    BitSource(LzwDecoder &decoder, PlugStream *stream)
        : codeWidth(decoder.codeWidth), widthLimit(decoder.widthLimit), codeCounter(decoder.codeCounter),
          decoder_(decoder), stream_(stream), bits_(decoder.bitBuffer), bitCount_(decoder.bitCount),
          remaining_(decoder.subBlock[0]), next_(decoder.subBlock[1]) {
        assert(bitCount_ >= 0 && bitCount_ <= 19);
        assert(codeWidth >= 1 && codeWidth <= kLzwDecodeMaxCodeWidth && widthLimit == 1 << codeWidth);
        assert(remaining_ == 0 || next_ + remaining_ <= 256);
    }

    void Store() {
        GiveBackWholeBytes();
        StorePosition();
    }

    // For a byte handed out past the bit buffer.
    void StorePosition() {
        decoder_.bitBuffer = static_cast<uint32_t>(bits_ & ((uint64_t{1} << bitCount_) - 1));
        decoder_.bitCount = bitCount_;
        decoder_.subBlock[0] = static_cast<uint8_t>(remaining_);
        decoder_.subBlock[1] = static_cast<uint8_t>(next_);
        decoder_.codeWidth = codeWidth;
        decoder_.widthLimit = widthLimit;
        decoder_.codeCounter = codeCounter;
    }

    // The next data byte, bypassing the bit buffer.
    bool GetByte(uint8_t &byte) {
        if (remaining_ == 0 && !NextSubBlock()) return false;
        byte = decoder_.subBlock[next_++];
        --remaining_;
        return true;
    }

    bool GetCode(uint32_t &code) {
        while (bitCount_ < codeWidth) {
            if (remaining_ == 0 && !NextSubBlock()) return false;
            Refill();
        }
        code = static_cast<uint32_t>(bits_) & ((1u << codeWidth) - 1);
        bits_ >>= codeWidth;
        bitCount_ -= codeWidth;
        ++codeCounter;
        if (codeCounter > widthLimit && codeWidth < kLzwDecodeMaxCodeWidth) {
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
    // Only bytes from index 2 on are still in the buffer: index 1 keeps the
    // position once the first byte has been handed out.
    void GiveBackWholeBytes() {
        int32_t back = bitCount_ >> 3;
        if (back > next_ - 2) back = next_ - 2;
        if (back > 0) {
            next_ -= back;
            remaining_ += back;
            bitCount_ -= back << 3;
        }
        assert(bitCount_ <= 19);
    }

    // Bits from bitCount_ up are either 0 or the very bytes that follow at
    // next_, in place, so adding bytes again is harmless.
    void Refill() {
        const uint8_t *block = decoder_.subBlock;
        if (remaining_ >= 8) {
            bits_ |= LoadLittleEndian64(block + next_) << bitCount_;
            int32_t taken = (63 - bitCount_) >> 3;
            next_ += taken;
            remaining_ -= taken;
            bitCount_ += taken << 3;
            return;
        }
        do {
            bits_ |= uint64_t{block[next_++]} << bitCount_;
            bitCount_ += 8;
        } while (--remaining_ > 0 && bitCount_ <= 56);
    }

    // Reads the next sub-block; false when the data ran out.
    bool NextSubBlock() {
        remaining_ = ReadDataSubBlock(decoder_, stream_);
        next_ = 1;
        return remaining_ > 0;
    }

    LzwDecoder &decoder_;
    PlugStream *stream_;
    uint64_t bits_;
    int32_t bitCount_;
    int32_t remaining_; // bytes of the sub-block not yet in bits_
    int32_t next_;      // index in subBlock of the next byte for bits_, 1 to 256
};

// What a failed call leaves in pendingPixels. A failed call keeps the
// pendingCount it began with, so the next call delivers those bytes again as
// they stand; and a call that expands its strings (all but roots) on the
// pending stack leaves there, from the bottom, the last pixels of the latest
// string longer than each position. Strings here go straight into the destination, so the
// lengths of the call's strings are noted, and the stack is rebuilt from the
// destination when the call fails, and whenever the notes are full. Nothing
// of this is needed when the call began without pending pixels.
// Rebuilds the pending stack from the noted strings, the last of which ends
// before dest[end]: later strings over earlier ones.
__attribute__((noinline)) void ReplayStrings(uint8_t *stack, int32_t pendingCount, const uint16_t *lengths,
                                             int32_t noted, const uint8_t *dest, int32_t end) {
    int32_t covered = 0;
    for (int32_t note = noted - 1; note >= 0 && covered < pendingCount; --note) {
        int32_t length = lengths[note];
        // Roots, the only strings of one pixel, go out without the stack.
        if (length > covered && length > 1) {
            int32_t upTo = length < pendingCount ? length : pendingCount;
            for (int32_t depth = covered; depth < upTo; ++depth) stack[depth] = dest[end - 1 - depth];
            covered = upTo;
        }
        end -= length;
    }
}

class PendingReplay {
public:
    PendingReplay(uint8_t *stack, int32_t pendingCount, const uint8_t *dest)
        : stack_(stack), dest_(dest), pendingCount_(pendingCount) {}

    // A string of length pixels that ends before dest[end].
    void Note(uint32_t length, int32_t end) {
        lengths_[noted_] = static_cast<uint16_t>(length);
        if (++noted_ == kNotes) Replay(end);
    }

    void Replay(int32_t end) {
        if (pendingCount_ > 0) ReplayStrings(stack_, pendingCount_, lengths_, noted_, dest_, end);
        noted_ = 0;
    }

private:
    static constexpr int32_t kNotes = 256;
    uint8_t *stack_;
    const uint8_t *dest_;
    int32_t pendingCount_;
    int32_t noted_ = 0;
    uint16_t lengths_[kNotes];
};

// Writes the string of a code whose entry is defined, last pixel first,
// following the prefixes: into out[0] to out[length - 1].
inline void WriteString(const LzwDecoder &d, uint32_t code, uint32_t entry, uint8_t *out, uint32_t length) {
    for (uint8_t *at = out + length - 1; at > out; --at) {
        *at = d.suffixTable[code];
        code = LzwEntryPrefix(d.prefixTable[code]);
    }
    *out = static_cast<uint8_t>(LzwEntryFirstPixel(entry));
}

// The same, for a string that follows at least four pixels of the call: the
// last four pixels of every string come from a walk of fixed depth, without
// branches (a root's prefix is the root itself), and go out in one 4-byte
// store that ends with the string. A shorter string fills that store's first
// bytes with the pixels before it, which keeps every byte outside the string
// as it was. Returns the last four pixels written.
inline uint32_t WriteStringAfterFour(const LzwDecoder &d, uint32_t code, uint32_t entry, uint8_t *out, uint32_t length,
                                     uint32_t lastFour) {
    const uint32_t *table = d.prefixTable;
    const uint8_t *suffix = d.suffixTable;
    const uint32_t second = LzwEntryPrefix(entry);
    const uint32_t third = LzwEntryPrefix(table[second]);
    const uint32_t fourth = LzwEntryPrefix(table[third]);
    uint32_t ending = uint32_t{suffix[fourth]} | uint32_t{suffix[third]} << 8 | uint32_t{suffix[second]} << 16 |
                      uint32_t{suffix[code]} << 24;
    if (length <= 4) {
        const uint32_t before = static_cast<uint32_t>(uint64_t{lastFour} >> (8 * length));
        ending = before | (ending & ~0u << (32 - 8 * length));
    } else {
        uint32_t link = fourth;
        for (uint8_t *at = out + length - 5; at > out; --at) {
            link = LzwEntryPrefix(table[link]);
            *at = suffix[link];
        }
        *out = static_cast<uint8_t>(LzwEntryFirstPixel(entry));
    }
    StoreLittleEndian32(out + length - 4, ending);
    return ending;
}

// A string longer than the room left: its first room pixels go to out, the
// rest onto the pending stack, the last pixel at the bottom. Returns the
// number of pixels left pending.
inline int32_t SplitString(LzwDecoder &d, uint32_t code, uint32_t entry, uint8_t *out, int32_t room) {
    const int32_t pending = static_cast<int32_t>(LzwEntryLength(entry)) - room;
    for (int32_t depth = 0; depth < pending; ++depth) {
        d.pendingPixels[depth] = d.suffixTable[code];
        code = LzwEntryPrefix(d.prefixTable[code]);
    }
    WriteString(d, code, d.prefixTable[code], out, static_cast<uint32_t>(room));
    return pending;
}

void DeliverPending(LzwDecoder &d, uint8_t *dest, int32_t count) {
    for (int32_t at = 0; at < count; ++at) dest[at] = d.pendingPixels[d.pendingCount - 1 - at];
}

// Decodes codes into dest[at] to dest[count - 1]; the call's pending pixels
// have been delivered.
int32_t DecodeCodes(LzwDecoder &d, PlugStream *stream, uint8_t *dest, int32_t count, int32_t at) {
    uint32_t *const table = d.prefixTable;
    uint8_t *const suffix = d.suffixTable;
    const uint32_t clearCode = static_cast<uint32_t>(d.clearCode);
    BitSource source(d, stream);
    PendingReplay replay(d.pendingPixels, d.pendingCount, dest);
    // On failure previousCode and pendingCount keep the values the call began
    // with; everything the reading of codes changed stays as it is.
    auto fail = [&](int32_t status) {
        if (status != 0) SetCodecStatus(status);
        replay.Replay(at);
        source.Store();
        return 0;
    };

    int32_t prev = d.previousCode;
    uint32_t prevEntry = prev == kLzwNoPreviousCode ? kLzwUndefinedEntry : table[prev];
    int32_t pending = 0;
    // The last four pixels written, once there are four: dest[at - 4] in the
    // lowest byte.
    uint32_t lastFour = at >= 4 ? LoadLittleEndian32(dest + at - 4) : 0;
    while (at < count) {
        uint32_t code;
        if (!source.GetCode(code)) return fail(0);
        if (code - clearCode < 2) {
            if (code == clearCode) {
                UndefineEntries(d, source.codeCounter - 2);
                source.ResetWidth();
                prev = kLzwNoPreviousCode;
                d.previousCode = kLzwNoPreviousCode;
                continue;
            }
            if (at == count - 1 && d.pixelBudget == 0) {
                ++at; // the image's very last pixel: its place stays as it was
                break;
            }
            return fail(kStatusMisplacedEnd);
        }

        uint32_t entry = table[code];
        if (entry == kLzwUndefinedEntry) {
            // Only the entry this very code defines may be used before it
            // exists: the previous string plus its own first pixel.
            if (static_cast<int32_t>(code) != source.codeCounter - 2 || prev == kLzwNoPreviousCode)
                return fail(kStatusBadCode);
            entry = LzwEntry(static_cast<uint32_t>(prev), LzwEntryFirstPixel(prevEntry), LzwEntryLength(prevEntry) + 1);
            table[code] = entry;
            suffix[code] = static_cast<uint8_t>(LzwEntryFirstPixel(prevEntry));
        }
        const uint32_t length = LzwEntryLength(entry);
        const int32_t room = count - at;
        if (length > static_cast<uint32_t>(room)) {
            pending = SplitString(d, code, entry, dest + at, room);
            at = count;
        } else if (at >= 4) {
            lastFour = WriteStringAfterFour(d, code, entry, dest + at, length, lastFour);
            at += static_cast<int32_t>(length);
            replay.Note(length, at);
        } else {
            WriteString(d, code, entry, dest + at, length);
            at += static_cast<int32_t>(length);
            if (at >= 4) lastFour = LoadLittleEndian32(dest + at - 4);
            replay.Note(length, at);
        }

        const int32_t defined = source.codeCounter - 2;
        if (prev != kLzwNoPreviousCode && defined < kLzwDecodeTableSize) {
            table[defined] = LzwEntry(static_cast<uint32_t>(prev), LzwEntryFirstPixel(prevEntry), LzwEntryLength(prevEntry) + 1);
            suffix[defined] = static_cast<uint8_t>(LzwEntryFirstPixel(entry));
        }
        prev = static_cast<int32_t>(code);
        prevEntry = entry;
    }
    d.previousCode = prev;
    d.pendingCount = pending;
    source.Store();
    return 1;
}

void StartTable(LzwDecoder &decoder, int32_t minCodeSize) {
    decoder.minCodeSize = minCodeSize;
    // A size above the limit can never be decoded (LzwDecodePixels refuses it);
    // the fields only must not come from shifts beyond the integers' width.
    int32_t size = minCodeSize > kLzwDecodeMaxMinCodeSize ? kLzwDecodeMaxMinCodeSize : minCodeSize;
    decoder.clearCode = 1 << size;
    decoder.endCode = decoder.clearCode + 1;
    decoder.codeCounter = decoder.clearCode + 2;
    decoder.codeWidth = size + 1;
    decoder.widthLimit = 1 << decoder.codeWidth;
    decoder.previousCode = kLzwNoPreviousCode;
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

int32_t LzwGetCode(LzwDecoder *decoder, PlugStream *stream, int32_t *code) {
    BitSource source(*decoder, stream);
    uint32_t got;
    bool read = source.GetCode(got);
    source.Store();
    if (read) *code = static_cast<int32_t>(got);
    return read ? 1 : 0;
}

int32_t LzwDecodePixels(LzwDecoder *decoder, PlugStream *stream, uint8_t *dest, int32_t count) {
    if (count <= 0) return 1;
    LzwDecoder &d = *decoder;
    assert(d.pendingCount >= 0 && d.pendingCount <= kLzwLongestString);
    if (d.pendingCount >= count) {
        DeliverPending(d, dest, count);
        d.pendingCount -= count;
        return 1;
    }
    DeliverPending(d, dest, d.pendingCount);
    if (d.minCodeSize > kLzwDecodeMaxMinCodeSize) {
        SetCodecStatus(kStatusBadCode);
        return 0;
    }
    return DecodeCodes(d, stream, dest, count, d.pendingCount);
}

} // namespace kelgif
