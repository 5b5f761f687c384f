/*
 * Serves a PlugStream from memory: the callbacks find their MemoryStream through Owner and work on
 * data, or on borrowed bytes that can only be read. Reads and writes compute the normal byte
 * count, let the fault hook lower it or falsify the result through Disturb, then move the bytes,
 * advance the position and log the call. PlannedFaults makes such a hook from a plan of call
 * indices.
 */
#include "MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace kelgif::test {

std::vector<int32_t> MemoryStream::WriteCounts() const {
    std::vector<int32_t> counts;
    for (const StreamCall &call : calls)
        if (call.operation == 'w') counts.push_back(call.count);
    return counts;
}

// Bytes moved and count reported are separate: with a normal count of 10, a limit of 4 and a
// report of 12, 4 bytes move and the caller is told 12; without the report it is told 4. A limit
// of 20 changes nothing, so it does not set fired_.
size_t MemoryStream::Disturb(char operation, int32_t count, size_t index, size_t normal, int32_t &result) {
    result = static_cast<int32_t>(normal);
    if (!fault) return normal;
    std::optional<StreamFault> disturbed = fault(operation, count, index);
    if (!disturbed) return normal;
    size_t moved = normal;
    if (disturbed->moveAtMost) moved = std::min(normal, static_cast<size_t>(std::max(*disturbed->moveAtMost, 0)));
    result = disturbed->report ? *disturbed->report : static_cast<int32_t>(moved);
    if (moved != normal || result != static_cast<int32_t>(normal)) fired_ = true;
    return moved;
}

int32_t PLUG_CALL MemoryStream::Read(PlugStream *stream, void *buffer, int32_t count) {
    MemoryStream &self = Owner(stream);
    const uint8_t *bytes = self.borrowed_ != nullptr ? self.borrowed_ : self.data.data();
    const size_t size = self.borrowed_ != nullptr ? self.borrowedSize_ : self.data.size();
    // A seek may leave the position past the end; the min turns that into 0 bytes available
    // instead of an unsigned wrap.
    size_t available = size - std::min(self.position, size);
    size_t normal = count > 0 ? std::min(available, static_cast<size_t>(count)) : 0;
    int32_t result;
    size_t n = self.Disturb('r', count, self.reads_++, normal, result);
    if (n != 0) std::memcpy(buffer, bytes + self.position, n);
    self.position += n;
    return self.Log('r', count, result);
}

int32_t PLUG_CALL MemoryStream::Write(PlugStream *stream, const void *buffer, int32_t count) {
    MemoryStream &self = Owner(stream);
    size_t normal = count > 0 && self.borrowed_ == nullptr ? static_cast<size_t>(count) : 0;
    int32_t result;
    size_t n = self.Disturb('w', count, self.writes_++, normal, result);
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    if (n != 0 && self.position == self.data.size()) {
        self.data.insert(self.data.end(), bytes, bytes + n);
    } else if (n != 0) {
        // A gap is filled with zeros: 3 bytes written at position 12 into 10 bytes of data grow it
        // to 15 and leave bytes 10 and 11 zero.
        if (self.data.size() < self.position + n) self.data.resize(self.position + n);
        std::memcpy(self.data.data() + self.position, bytes, n);
    }
    self.position += n;
    return self.Log('w', count, result);
}

int32_t PLUG_CALL MemoryStream::Seek(PlugStream *stream, int32_t offset, int32_t origin) {
    MemoryStream &self = Owner(stream);
    // Other origins and negative offsets leave the position alone, yet are logged and return 0 all
    // the same.
    if (origin == 0 && offset >= 0) self.position = static_cast<size_t>(offset);
    return self.Log('s', offset, 0);
}

int32_t MemoryStream::Log(char operation, int32_t count, int32_t result) {
    if (logging) calls.push_back({operation, count, result});
    return result;
}

namespace {

int32_t Plus(int32_t count, int32_t delta) {
    return static_cast<int32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(delta));
}

} // namespace

StreamFaultHook PlannedFaults(const StreamFaults &plan) {
    return [plan](char operation, int32_t count, size_t index) -> std::optional<StreamFault> {
        if (count <= 0) return std::nullopt;
        const bool reading = operation == 'r';
        // A full stream outranks the short and odd write faults planned for the same call.
        if (!reading && index >= plan.fullFromWriteCall) return StreamFault::Short(0);
        std::optional<StreamFault> fault;
        if (index == (reading ? plan.shortReadCall : plan.shortWriteCall)) {
            uint32_t bytes = reading ? plan.shortReadBytes : plan.shortWriteBytes;
            fault = StreamFault::Short(static_cast<int32_t>(std::min<uint32_t>(bytes, INT32_MAX)));
        }
        // Short and odd can meet in one call: of 100 bytes asked, a short count of 40 and a delta
        // of 1 let at most 40 move but report 101, since the delta is added to the count asked.
        if (index == (reading ? plan.oddReadCall : plan.oddWriteCall)) {
            if (!fault) fault = StreamFault{};
            fault->report = Plus(count, reading ? plan.oddReadDelta : plan.oddWriteDelta);
        }
        return fault;
    };
}

} // namespace kelgif::test
