/*
 * Builds the list of writes expected for one request: header and colour table, image descriptor,
 * coded pixels, trailer. ExpectedWrites picks the code size, CodedPixels lays the rows out in
 * coding order, and EncodePixels turns them into codes that SubBlocks packs. All of them append to
 * one list, so the order of the pushes is the expected order of the calls.
 */
#include "StreamModel.h"

#include <algorithm>
#include <map>
#include <utility>

namespace kelgif::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Writes = std::vector<Bytes>;

// Low byte first: 300 gives 0x2C, 0x01.
Bytes Word(int32_t value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

// Codes packed least significant bit first into 255-byte sub-blocks, each
// full one written at once.
class SubBlocks {
public:
    explicit SubBlocks(Writes &writes) : writes_(writes) {}

    void Put(int code, int width) {
        for (int bit = 0; bit < width; ++bit) {
            if (bits_ == 0) pending_ = 0;
            pending_ |= ((code >> bit) & 1) << bits_;
            if (++bits_ == 8) Flush();
        }
    }

    // A partial last byte goes out with its unused high bits zero. When the data ended exactly on
    // a full block, data_ is empty and only the zero-length terminator follows.
    void Finish() {
        if (bits_ > 0) Flush();
        if (!data_.empty()) Emit();
        writes_.push_back({0});
    }

private:
    void Flush() {
        data_.push_back(static_cast<uint8_t>(pending_));
        bits_ = 0;
        if (data_.size() == 255) Emit();
    }
    void Emit() {
        // The length byte and its data form a single write, 256 bytes for a full block.
        Bytes block = {static_cast<uint8_t>(data_.size())};
        block.insert(block.end(), data_.begin(), data_.end());
        writes_.push_back(block);
        data_.clear();
    }

    Writes &writes_;
    Bytes data_;
    int pending_ = 0;
    int bits_ = 0;
};

// Greedy LZW over a dictionary of (prefix, pixel) pairs. After each code the
// width grows once the next code to be assigned no longer fits in it; at 12
// bits the table is full with code 4095, and the next miss clears it.
void EncodePixels(const Bytes &pixels, int n, Writes &writes) {
    writes.push_back({static_cast<uint8_t>(n)});
    SubBlocks out(writes);
    const int clear = 1 << n;
    std::map<std::pair<int, int>, int> table;
    int next = clear + 2;
    int width = n + 1;
    auto put = [&](int code) {
        out.Put(code, width);
        // next does not yet count the entry this code will add. With n = 2 the codes stay 3 bits
        // wide while next is 6 or 7; the code written when next is 8 is the last of 3 bits. At 12
        // bits the limit of 4096 keeps the width from reaching 13.
        const int limit = width == 12 ? 4096 : (1 << width) - 1;
        if (next > limit) ++width;
    };
    put(clear);
    // -1 means no string is pending, so an empty image yields just the clear and end codes.
    int prefix = -1;
    for (uint8_t pixel : pixels) {
        if (prefix < 0) {
            prefix = pixel;
            continue;
        }
        auto found = table.find({prefix, pixel});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        put(prefix);
        if (next >= 4096) {
            table.clear();
            next = clear + 2;
            // The clear code still goes out at 12 bits; the width drops only after it.
            put(clear);
            width = n + 1;
        } else {
            table[{prefix, pixel}] = next++;
        }
        prefix = pixel;
    }
    if (prefix >= 0) put(prefix);
    put(clear + 1);
    out.Finish();
}

// The rows in the order they reach the coder, masked to the code size.
Bytes CodedPixels(const WriteRequest &request, int n) {
    const size_t width = static_cast<size_t>(request.width);
    std::vector<int32_t> order;
    if (request.withOptions && request.interlace != 0) {
        // For height 10 the passes give rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int32_t row = start; row < request.height; row += step) order.push_back(row);
    } else {
        for (int32_t row = 0; row < request.height; ++row) order.push_back(row);
    }
    Bytes pixels;
    for (int32_t row : order)
        for (size_t x = 0; x < width; ++x)
            pixels.push_back(static_cast<uint8_t>(request.pixels[row * width + x] & ((1 << n) - 1)));
    return pixels;
}

} // namespace

Writes ExpectedWrites(const WriteRequest &request) {
    const int bits = ExpectedBits(request.present, request.count);
    // The unsigned cast sends negative counts to the grey ramp too, as values above 256.
    const bool grey = request.present == 0 || static_cast<uint32_t>(request.count) <= 1 ||
                      static_cast<uint32_t>(request.count) > 256;
    const std::vector<Entry> entries = grey ? GreyRamp() : request.entries;
    const bool interlaced = request.withOptions && request.interlace != 0;

    Writes writes = {{'G', 'I', 'F', '8', '9', 'a'}, Word(request.width), Word(request.height),
                     {static_cast<uint8_t>(0x80 | (bits - 1) << 4 | (bits - 1)), 0, 0}};
    for (const Rgb &colour : StreamColours(entries, bits)) writes.push_back({colour[0], colour[1], colour[2]});
    writes.push_back({0x2C});
    for (int32_t value : {0, 0, request.width, request.height}) writes.push_back(Word(value));
    writes.push_back({static_cast<uint8_t>(interlaced ? 0x40 : 0)});
    // Two-colour images still code with n = 2, so their pixels are masked to two bits, not one.
    const int n = std::max(bits, 2);
    EncodePixels(CodedPixels(request, n), n, writes);
    writes.push_back({';'});
    return writes;
}

} // namespace kelgif::test
