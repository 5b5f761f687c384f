/*
 * Plays a stream over a byte vector that misbehaves at chosen calls. Read and Write number their
 * calls from the counters, move the bytes that Limit allows and return what Report decides, so the
 * data moved and the count reported can go wrong separately. fired_ records that a planned fault
 * really took place.
 */
#include "FaultStream.h"

#include <algorithm>
#include <cstring>

namespace kelgif::fuzz {

// A limit that cuts nothing is no fault: 10 bytes allowed for 4 wanted moves 4 and leaves fired_
// alone.
uint32_t FaultStream::Limit(uint32_t call, uint32_t faultCall, uint32_t faultBytes, uint32_t wanted) {
    if (call != faultCall || faultBytes >= wanted) return wanted;
    fired_ = true;
    return faultBytes;
}

// The odd count builds on the request, not on the bytes moved: count 100 with delta -1 reports 99.
// Unsigned addition wraps where signed would overflow.
int32_t FaultStream::Report(uint32_t call, uint32_t oddCall, int32_t delta, int32_t count, uint32_t moved) {
    if (call != oddCall) return static_cast<int32_t>(moved);
    fired_ = true;
    return static_cast<int32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(delta));
}

int32_t PLUG_CALL FaultStream::Read(PlugStream *stream, void *buffer, int32_t count) {
    FaultStream &self = Owner(stream);
    uint32_t call = self.reads_++;
    if (count <= 0) return 0;
    // A position past the end leaves 0 bytes instead of wrapping round.
    size_t available = self.data.size() - std::min(self.position, self.data.size());
    auto n = static_cast<uint32_t>(std::min<size_t>(available, static_cast<uint32_t>(count)));
    n = self.Limit(call, self.faults_.shortReadCall, self.faults_.shortReadBytes, n);
    if (n != 0) std::memcpy(buffer, self.data.data() + self.position, n);
    self.position += n;
    return self.Report(call, self.faults_.oddReadCall, self.faults_.oddReadDelta, count, n);
}

int32_t PLUG_CALL FaultStream::Write(PlugStream *stream, const void *buffer, int32_t count) {
    FaultStream &self = Owner(stream);
    uint32_t call = self.writes_++;
    self.writeCounts.push_back(count > 0 ? static_cast<uint32_t>(count) : 0);
    if (count <= 0) return 0;
    auto n = static_cast<uint32_t>(count);
    if (call >= self.faults_.fullFromWriteCall) {
        self.fired_ = true;
        return 0;
    }
    n = self.Limit(call, self.faults_.shortWriteCall, self.faults_.shortWriteBytes, n);
    // After a seek to the start, writes replace old bytes and grow the vector only past its end.
    if (self.data.size() < self.position + n) self.data.resize(self.position + n);
    if (n != 0) std::memcpy(self.data.data() + self.position, buffer, n);
    self.position += n;
    return self.Report(call, self.faults_.oddWriteCall, self.faults_.oddWriteDelta, count, n);
}

int32_t PLUG_CALL FaultStream::Seek(PlugStream *stream, int32_t offset, int32_t origin) {
    FaultStream &self = Owner(stream);
    if (offset == 0 && origin == 0) self.position = 0;
    return 0;
}

} // namespace kelgif::fuzz
