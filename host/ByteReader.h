// Forward reads over a descriptor, in large pieces, for the host's own passes
// over a GIF's blocks: the module's stream is left where the module put it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kelhost {

class ByteReader {
public:
    ByteReader(int descriptor, int64_t start = 0);
    bool Byte(uint8_t &byte) {
        if (next_ == used_ && !Refill()) return false;
        byte = buffer_[next_++];
        return true;
    }
    bool Bytes(uint8_t *out, size_t count);
    bool Skip(size_t count);
    // Data sub-blocks up to and with their terminator.
    bool SkipSubBlocks();
    bool U16(int32_t &value);
    int64_t Offset() const { return offset_ + static_cast<int64_t>(next_); }

private:
    bool Refill();

    static constexpr size_t kSize = 256 * 1024;
    int descriptor_;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t offset_;
    size_t used_ = 0, next_ = 0;
};

} // namespace kelhost
