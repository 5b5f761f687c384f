/*
 * Backs the stream operations with memory, one set reading a borrowed byte range and the other
 * appending to a vector. Each constructor fills table with its own set, and the functions cast the
 * stream pointer back to the whole object, which works because table is its first member. The
 * direction an object lacks moves nothing and reports 0.
 */
#include "MemoryStreams.h"

#include <cstring>

namespace kelbench {
namespace {

int32_t PLUG_CALL SourceRead(PlugStream *stream, void *buffer, int32_t count) {
    auto &source = *reinterpret_cast<ByteSource *>(stream);
    if (count <= 0) return 0;
    size_t left = source.size - source.position;
    // The end shows as a short count: with 10 bytes, position 8 and count 5 this gives 2, then 0.
    size_t n = static_cast<size_t>(count) < left ? static_cast<size_t>(count) : left;
    std::memcpy(buffer, source.data + source.position, n);
    source.position += n;
    return static_cast<int32_t>(n);
}

int32_t PLUG_CALL SourceWrite(PlugStream *, const void *, int32_t) { return 0; }

int32_t PLUG_CALL SourceSeek(PlugStream *stream, int32_t offset, int32_t) {
    reinterpret_cast<ByteSource *>(stream)->position = static_cast<size_t>(offset);
    return 0;
}

int32_t PLUG_CALL SinkRead(PlugStream *, void *, int32_t) { return 0; }

int32_t PLUG_CALL SinkWrite(PlugStream *stream, const void *buffer, int32_t count) {
    if (count <= 0) return 0;
    auto &sink = *reinterpret_cast<ByteSink *>(stream);
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    sink.bytes.insert(sink.bytes.end(), bytes, bytes + count);
    return count;
}

// The module only ever seeks to the first byte, before it writes anything.
int32_t PLUG_CALL SinkSeek(PlugStream *stream, int32_t, int32_t) {
    // The capacity reserved at construction survives the clear.
    reinterpret_cast<ByteSink *>(stream)->bytes.clear();
    return 0;
}

} // namespace

ByteSource::ByteSource(const uint8_t *bytes, size_t count)
    : table{SourceRead, SourceWrite, SourceSeek}, data(bytes), size(count), position(0) {}

ByteSink::ByteSink(size_t capacity) : table{SinkRead, SinkWrite, SinkSeek} { bytes.reserve(capacity); }

} // namespace kelbench
