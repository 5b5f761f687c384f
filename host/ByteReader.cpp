/*
 * Serves bytes from a 256 KiB buffer that Refill loads with pread at an explicit offset, so the
 * descriptor's own position stays put; reads and skips return false once Refill gets nothing more.
 */
#include "ByteReader.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace kelhost {

ByteReader::ByteReader(int descriptor, int64_t start)
    : descriptor_(descriptor), buffer_(new uint8_t[kSize]), offset_(start) {}

bool ByteReader::Bytes(uint8_t *out, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!Byte(out[i])) return false;
    return true;
}

bool ByteReader::Skip(size_t count) {
    while (count > 0) {
        if (next_ == used_ && !Refill()) return false;
        size_t take = std::min(count, used_ - next_);
        next_ += take;
        count -= take;
    }
    return true;
}

bool ByteReader::SkipSubBlocks() {
    for (;;) {
        uint8_t length;
        if (!Byte(length)) return false;
        if (length == 0) return true;
        if (!Skip(length)) return false;
    }
}

bool ByteReader::U16(int32_t &value) {
    uint8_t two[2];
    if (!Bytes(two, 2)) return false;
    // Low byte first: 0x2C then 0x01 gives 300.
    value = two[0] | two[1] << 8;
    return true;
}

bool ByteReader::Refill() {
    // offset_ is the file position of buffer_[0], so it must pass the used-up piece before used_
    // is cleared; unread bytes would be lost here.
    offset_ += static_cast<int64_t>(used_);
    next_ = used_ = 0;
    ssize_t got;
    do got = ::pread(descriptor_, buffer_.get(), kSize, offset_);
    while (got < 0 && errno == EINTR);
    used_ = got > 0 ? static_cast<size_t>(got) : 0;
    return used_ > 0;
}

} // namespace kelhost
