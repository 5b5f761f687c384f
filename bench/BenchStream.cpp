/*
 * Callbacks move bytes between a coder and memory, each finding its object through the stream
 * pointer; reads, writes and seeks share one position, and a stream with a source refuses writes.
 */
#include "BenchStream.h"

#include <algorithm>
#include <cstring>

namespace kelbench {

int32_t PLUG_CALL BenchStream::Read(PlugStream *stream, void *buffer, int32_t count) {
    BenchStream &self = Owner(stream);
    if (count <= 0 || self.source_ == nullptr || self.position_ >= self.size_) return 0;
    const size_t moved = std::min(static_cast<size_t>(count), self.size_ - self.position_);
    std::memcpy(buffer, self.source_ + self.position_, moved);
    self.position_ += moved;
    return static_cast<int32_t>(moved);
}

int32_t PLUG_CALL BenchStream::Write(PlugStream *stream, const void *buffer, int32_t count) {
    BenchStream &self = Owner(stream);
    if (count <= 0 || self.source_ != nullptr) return 0;
    const size_t bytes = static_cast<size_t>(count);
    // Doubling keeps a run of small writes cheap: a full 100-byte buffer grows to 200 for 10 more
    // bytes, but to 400 for 300.
    if (self.buffer_.size() - self.position_ < bytes)
        self.buffer_.resize(std::max(2 * self.buffer_.size(), self.position_ + bytes));
    std::memcpy(self.buffer_.data() + self.position_, buffer, bytes);
    self.position_ += bytes;
    // Rewriting earlier bytes must not shorten the output: 4 bytes written at 0 after 100 leave
    // the size at 100.
    self.size_ = std::max(self.size_, self.position_);
    return count;
}

// As the tests' stream: only seeks from the start are carried out, and every
// seek reports 0.
int32_t PLUG_CALL BenchStream::Seek(PlugStream *stream, int32_t offset, int32_t origin) {
    BenchStream &self = Owner(stream);
    if (origin == 0 && offset >= 0) self.position_ = static_cast<size_t>(offset);
    return 0;
}

} // namespace kelbench
