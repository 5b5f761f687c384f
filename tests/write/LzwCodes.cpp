/*
 * Joins the sub-blocks into one run of bytes, then reads codes from it lowest bit first while
 * rebuilding the string table that the encoder had. It is strict about how the data ends: a
 * missing terminator or end code, spare bytes and set padding bits are all failures. A failure
 * returns nullopt and, if error is given, the reason.
 */
#include "LzwCodes.h"

namespace kelgif::test {

std::optional<LzwData> DecodeLzwData(const std::vector<uint8_t> &bytes, size_t offset, std::string *error) {
    auto fail = [&](const std::string &why) -> std::optional<LzwData> {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    LzwData data;
    if (offset >= bytes.size()) return fail("no minimum code size");
    data.minCodeSize = bytes[offset++];
    if (data.minCodeSize < 2 || data.minCodeSize > 8) return fail("minimum code size out of range");

    std::vector<uint8_t> packed;
    for (;;) {
        if (offset >= bytes.size()) return fail("no block terminator");
        int size = bytes[offset++];
        if (size == 0) break;
        if (offset + size > bytes.size()) return fail("sub-block past the end");
        data.subBlockSizes.push_back(size);
        packed.insert(packed.end(), bytes.begin() + offset, bytes.begin() + offset + size);
        offset += size;
    }
    data.end = offset;

    const int clear = 1 << data.minCodeSize, endCode = clear + 1;
    std::vector<int> prefix(4096), suffix(4096);
    // next is the table slot to fill. previous is -1 at the start and after a clear, because the
    // first code then has no string before it to extend.
    int width = data.minCodeSize + 1, next = clear + 2, previous = -1;
    size_t bit = 0;
    std::vector<uint8_t> string;
    for (;;) {
        if (bit + width > packed.size() * 8) return fail("no end code");
        int code = 0;
        for (int k = 0; k < width; ++k, ++bit) code |= ((packed[bit / 8] >> (bit % 8)) & 1) << k;
        data.codes.push_back({code, width});
        if (code == endCode) break;
        if (code == clear) {
            width = data.minCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code > next || (code == next && previous < 0) || code == next + 1) return fail("code out of range");
        // The string of a code not yet in the table is the previous string
        // followed by its own first pixel.
        int walk = code == next ? previous : code;
        string.clear();
        for (; walk >= clear + 2; walk = prefix[walk]) string.push_back(static_cast<uint8_t>(suffix[walk]));
        string.push_back(static_cast<uint8_t>(walk));
        int head = walk;
        data.pixels.insert(data.pixels.end(), string.rbegin(), string.rend());
        // With minimum code size 2, the codes 4, 1, 6 meet this case: 6 is still the free slot, so
        // the output is the previous string 1 followed by its head 1.
        if (code == next) data.pixels.push_back(static_cast<uint8_t>(head));
        if (previous >= 0 && next < 4096) {
            prefix[next] = previous;
            suffix[next] = head;
            ++next;
        }
        // Widens as soon as the next slot needs another bit, 3 to 4 bits at slot 8. At 12 bits the
        // width stays until a clear.
        if (next == 1 << width && width < 12) ++width;
        previous = code;
    }
    if ((packed.size() * 8 - bit) >= 8) return fail("whole bytes after the end code");
    for (size_t b = bit; b < packed.size() * 8; ++b)
        if ((packed[b / 8] >> (b % 8)) & 1) return fail("non-zero bits after the end code");
    return data;
}

} // namespace kelgif::test
