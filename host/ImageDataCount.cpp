#include "ImageDataCount.h"

#include <algorithm>
#include <array>

#include "ByteReader.h"

namespace kelhost {
namespace {

constexpr int kLargestCode = 4095, kWidestCode = 12, kLargestMinimumCodeSize = 11;
// What the module reads after a zero length byte met while it still needs
// codes: it takes the terminator for a sub-block and reads on.
constexpr uint8_t kLengthOfAZeroLength = 254;

// The image data's bytes as the module's decoder draws them, a sub-block at
// a time; it asks for the next sub-block only when a code needs its bits.
class DataBytes {
public:
    explicit DataBytes(ByteReader &in) : in_(in) {}
    bool Next(uint8_t &byte) {
        if (left_ == 0) {
            uint8_t length;
            if (!in_.Byte(length)) return false;
            left_ = length != 0 ? length : kLengthOfAZeroLength;
        }
        // A sub-block that the file cuts short holds the bytes that are
        // there; the next length byte is then missing.
        if (!in_.Byte(byte)) return false;
        --left_;
        return true;
    }
    // What the reader does after the image's last pixel: the rest of the
    // current sub-block is dropped and the sub-blocks after it are skipped
    // through the terminator, each of which must be whole.
    bool SkipToTerminator() { return in_.Skip(left_) && in_.SkipSubBlocks(); }

private:
    ByteReader &in_;
    size_t left_ = 0;
};

class CodeCounter {
public:
    explicit CodeCounter(int minimumCodeSize)
        : clear_(1 << minimumCodeSize), end_(clear_ + 1), firstWidth_(minimumCodeSize + 1) {
        for (int root = 0; root < clear_; ++root) lengths_[root] = 1;
        Clear();
    }

    // One code read at the current width; the width grows once the next
    // code to be defined reaches it, whatever the code was.
    bool Read(DataBytes &data, int &code) {
        while (bitCount_ < width_) {
            uint8_t byte;
            if (!data.Next(byte)) return false;
            bits_ |= uint32_t{byte} << bitCount_;
            bitCount_ += 8;
        }
        code = static_cast<int>(bits_ & ((1u << width_) - 1));
        bits_ >>= width_;
        bitCount_ -= width_;
        ++counter_;
        if (counter_ > widthLimit_ && width_ < kWidestCode) {
            widthLimit_ *= 2;
            ++width_;
        }
        return true;
    }

    void Clear() {
        std::fill(lengths_.begin() + clear_, lengths_.end(), 0);
        counter_ = end_ + 1;
        width_ = firstWidth_;
        widthLimit_ = 1 << width_;
        previous_ = kNone;
    }

    // The pixels of a code that is neither the clear nor the end code, and
    // the entry it defines; 0 for a code that names no string.
    uint32_t Take(int code) {
        uint32_t length = lengths_[code];
        int defined = counter_ - 2;
        if (length == 0) {
            if (code != defined || previous_ == kNone) return 0;
            length = lengths_[previous_] + 1;
        }
        if (previous_ != kNone && defined <= kLargestCode) lengths_[defined] = static_cast<uint16_t>(lengths_[previous_] + 1);
        previous_ = code;
        return length;
    }

    int clear() const { return clear_; }
    int end() const { return end_; }

private:
    static constexpr int kNone = -1;
    const int clear_, end_, firstWidth_;
    int counter_ = 0, width_ = 0, widthLimit_ = 0, previous_ = kNone;
    uint32_t bits_ = 0;
    int bitCount_ = 0;
    // The length of each code's string; 0 where the code is not defined.
    std::array<uint16_t, kLargestCode + 1> lengths_{};
};

} // namespace

DataEnding CountImageData(int descriptor, int64_t start, uint64_t pixels) {
    ByteReader in(descriptor, start);
    uint8_t minimumCodeSize;
    if (!in.Byte(minimumCodeSize)) return DataEnding::EndsEarly;
    DataBytes data(in);
    if (pixels > 0) {
        if (minimumCodeSize > kLargestMinimumCodeSize) return DataEnding::Corrupt;
        CodeCounter codes(minimumCodeSize);
        for (uint64_t count = 0; count < pixels;) {
            int code;
            if (!codes.Read(data, code)) return DataEnding::EndsEarly;
            if (code == codes.end()) {
                // In place of the image's last pixel it is taken as that pixel.
                if (count + 1 != pixels) return DataEnding::EndsEarly;
                break;
            }
            if (code == codes.clear()) {
                codes.Clear();
                continue;
            }
            uint32_t length = codes.Take(code);
            if (length == 0) return DataEnding::Corrupt;
            count += length;
        }
    }
    return data.SkipToTerminator() ? DataEnding::Whole : DataEnding::EndsEarly;
}

} // namespace kelhost
