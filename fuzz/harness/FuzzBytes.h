// A fuzzer's input taken apart front to back. Past the end every value is
// zero, so that a short input still describes a complete run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelgif::fuzz {

class FuzzBytes {
public:
    FuzzBytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    uint16_t Word() {
        uint16_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }
    std::vector<uint8_t> Rest() {
        std::vector<uint8_t> rest(data_ + position_, data_ + size_);
        position_ = size_;
        return rest;
    }
    size_t Remaining() const { return size_ - position_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
};

} // namespace kelgif::fuzz
