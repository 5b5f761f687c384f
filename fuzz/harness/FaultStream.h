// A host stream over bytes in memory that can be made to fail: the data can
// end early, one read or write can come back short, every write from a given
// call on can be refused (a full disk), and one read or write can report a
// count other than the one it moved, even more than asked or a negative one.
#pragma once

#include <cstdint>
#include <vector>

#include "plugin/PlugRecords.h"

namespace kelgif::fuzz {

struct StreamFaults {
    static constexpr uint32_t kNever = UINT32_MAX;
    uint32_t shortReadCall = kNever; // index of the read that comes back short
    uint32_t shortReadBytes = 0;     // what it delivers, when fewer than asked
    uint32_t shortWriteCall = kNever;
    uint32_t shortWriteBytes = 0;
    uint32_t fullFromWriteCall = kNever; // this write and all later ones store nothing
    uint32_t oddReadCall = kNever;       // reports the count asked plus oddReadDelta
    int32_t oddReadDelta = 0;
    uint32_t oddWriteCall = kNever;      // reports the count asked plus oddWriteDelta
    int32_t oddWriteDelta = 0;
};

class FaultStream {
public:
    explicit FaultStream(std::vector<uint8_t> bytes = {}, StreamFaults faults = {})
        : data(std::move(bytes)), faults_(faults) {}
    FaultStream(const FaultStream &) = delete;
    FaultStream &operator=(const FaultStream &) = delete;

    PlugStream *stream() { return &object_.table; }

    // Whether a fault has changed the result of a call.
    bool faultFired() const { return fired_; }
    uint32_t reads() const { return reads_; }
    uint32_t writes() const { return writes_; }

    std::vector<uint8_t> data;
    size_t position = 0;
    std::vector<uint32_t> writeCounts; // bytes asked for by each write, in order

private:
    struct Object {
        PlugStream table;
        FaultStream *owner;
    };
    static FaultStream &Owner(PlugStream *stream) { return *reinterpret_cast<Object *>(stream)->owner; }
    static int32_t PLUG_CALL Read(PlugStream *stream, void *buffer, int32_t count);
    static int32_t PLUG_CALL Write(PlugStream *stream, const void *buffer, int32_t count);
    static int32_t PLUG_CALL Seek(PlugStream *stream, int32_t offset, int32_t origin);
    uint32_t Limit(uint32_t call, uint32_t faultCall, uint32_t faultBytes, uint32_t wanted);
    int32_t Report(uint32_t call, uint32_t oddCall, int32_t delta, int32_t count, uint32_t moved);

    StreamFaults faults_;
    Object object_{{Read, Write, Seek}, this};
    uint32_t reads_ = 0;
    uint32_t writes_ = 0;
    bool fired_ = false;
};

} // namespace kelgif::fuzz
