// The stream a host hands a coder when it reads from or writes to memory:
// plain bytes, no log of calls and no faults. The tests' stream keeps both,
// and its bookkeeping, some hundred instructions a call, would be timed as
// the coder's own; most of all the module's, whose writer makes a call per
// colour-table entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/PlugRecords.h"

namespace kelbench {

class BenchStream {
public:
    // A stream to write into; what was written is Bytes().
    BenchStream() = default;
    // A stream that reads the caller's bytes in place (they must outlive it).
    BenchStream(const uint8_t *source, size_t size) : source_(source), size_(size) {}
    BenchStream(const BenchStream &) = delete;
    BenchStream &operator=(const BenchStream &) = delete;

    PlugStream *stream() { return &object_.table; }
    // Forgets what was written, keeping the memory for the next coder.
    void Rewind() { position_ = size_ = 0; }
    std::vector<uint8_t> Bytes() const { return {buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(size_)}; }
    size_t size() const { return size_; }

private:
    struct Object {
        PlugStream table;
        BenchStream *owner;
    };
    static BenchStream &Owner(PlugStream *stream) { return *reinterpret_cast<Object *>(stream)->owner; }
    static int32_t PLUG_CALL Read(PlugStream *stream, void *buffer, int32_t count);
    static int32_t PLUG_CALL Write(PlugStream *stream, const void *buffer, int32_t count);
    static int32_t PLUG_CALL Seek(PlugStream *stream, int32_t offset, int32_t origin);

    const uint8_t *source_ = nullptr; // when reading
    std::vector<uint8_t> buffer_;     // when writing: only grows
    size_t size_ = 0;                 // the bytes there are to read, or were written
    size_t position_ = 0;
    Object object_{{Read, Write, Seek}, this};
};

} // namespace kelbench
