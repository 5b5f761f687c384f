/*
 * Serves the stream's three operations from a vector and one shared position, logging each call
 * with its result.
 */
#include "MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace kelgif::test {

int32_t MemoryStream::Log(char operation, int32_t count, int32_t result) {
    if (logging) calls.push_back({operation, count, result});
    return result;
}

int32_t PLUG_CALL MemoryStream::Read(PlugStream *stream, void *buffer, int32_t count) {
    // The table is Object's first member, so the stream pointer is also the Object's address,
    // which leads to the owner.
    MemoryStream &self = *reinterpret_cast<Object *>(stream)->owner;
    // The index counts only calls made while fault is set.
    if (self.fault)
        if (auto result = self.fault('r', count, self.reads_++)) return self.Log('r', count, *result);
    // A seek may have left the position past the end; then nothing is available.
    size_t available = self.data.size() - std::min(self.position, self.data.size());
    size_t n = count > 0 ? std::min(available, static_cast<size_t>(count)) : 0;
    if (n != 0) std::memcpy(buffer, self.data.data() + self.position, n);
    self.position += n;
    return self.Log('r', count, static_cast<int32_t>(n));
}

int32_t PLUG_CALL MemoryStream::Write(PlugStream *stream, const void *buffer, int32_t count) {
    MemoryStream &self = *reinterpret_cast<Object *>(stream)->owner;
    if (self.fault)
        if (auto result = self.fault('w', count, self.writes_++)) return self.Log('w', count, *result);
    size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    // Writing past the end fills the gap with zeros.
    if (self.data.size() < self.position + n) self.data.resize(self.position + n);
    if (n != 0) std::memcpy(self.data.data() + self.position, buffer, n);
    self.position += n;
    return self.Log('w', count, static_cast<int32_t>(n));
}

int32_t PLUG_CALL MemoryStream::Seek(PlugStream *stream, int32_t offset, int32_t origin) {
    MemoryStream &self = *reinterpret_cast<Object *>(stream)->owner;
    // Only an offset from the start moves the position; any other seek is logged and still answers
    // 0.
    if (origin == 0 && offset >= 0) self.position = static_cast<size_t>(offset);
    return self.Log('s', offset, 0);
}

} // namespace kelgif::test
