// PlugStreams over memory for timing: nothing is logged or checked beyond the
// bounds, so what a benchmark measures is the codec behind the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/PlugRecords.h"

namespace kelbench {

// Reads a byte range that the caller keeps alive; writes nothing.
struct ByteSource {
    PlugStream table;
    const uint8_t *data;
    size_t size;
    size_t position;

    ByteSource(const uint8_t *bytes, size_t count);
    PlugStream *stream() { return &table; }
};

// Appends everything written; seeking back to the start empties it.
struct ByteSink {
    PlugStream table;
    std::vector<uint8_t> bytes;

    explicit ByteSink(size_t capacity);
    PlugStream *stream() { return &table; }
};

} // namespace kelbench
