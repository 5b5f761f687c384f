// A PlugStream over bytes in memory, for tests, fuzzers and benchmarks: it
// records every call the module makes and can be told to misbehave on any
// read or write, by a hook or by a plan of faults taken from a fuzzer's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "plugin/PlugRecords.h"

namespace kelgif::test {

struct StreamCall {
    char operation; // 'r', 'w' or 's'
    int32_t count;  // bytes asked for; the offset for a seek
    int32_t result;
    bool operator==(const StreamCall &) const = default;
};

// What one read or write does in place of its normal behaviour.
struct StreamFault {
    std::optional<int32_t> moveAtMost; // bytes it moves at most; as normal when absent
    std::optional<int32_t> report;     // the result it returns; the bytes moved when absent

    // Moves nothing and returns result, whatever was asked.
    static StreamFault Report(int32_t result) { return {0, result}; }
    // Moves at most bytes and says how many it moved.
    static StreamFault Short(int32_t bytes) { return {bytes, std::nullopt}; }
    // Moves as normal but returns result.
    static StreamFault Misreport(int32_t result) { return {std::nullopt, result}; }
};

// Asked before each read and write with the operation ('r' or 'w'), the count
// asked for and the call's index among the calls of that operation.
using StreamFaultHook = std::function<std::optional<StreamFault>(char operation, int32_t count, size_t index)>;

class MemoryStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    // Reads the caller's bytes in place, without a copy (they must outlive the
    // stream); writes store nothing and return 0.
    MemoryStream(const uint8_t *borrowed, size_t size) : borrowed_(borrowed), borrowedSize_(size) {}
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;

    PlugStream *stream() { return &object_.table; }

    std::vector<uint8_t> data;
    size_t position = 0;
    std::vector<StreamCall> calls;
    bool logging = true;
    StreamFaultHook fault;

    // Whether a fault has changed what a call moved or returned.
    bool faultFired() const { return fired_; }
    size_t reads() const { return reads_; }
    // The counts asked for by the logged writes, in order.
    std::vector<int32_t> WriteCounts() const;

private:
    struct Object {
        PlugStream table;
        MemoryStream *owner;
    };
    static MemoryStream &Owner(PlugStream *stream) { return *reinterpret_cast<Object *>(stream)->owner; }
    static int32_t PLUG_CALL Read(PlugStream *stream, void *buffer, int32_t count);
    static int32_t PLUG_CALL Write(PlugStream *stream, const void *buffer, int32_t count);
    static int32_t PLUG_CALL Seek(PlugStream *stream, int32_t offset, int32_t origin);
    // Applies the hook's answer for this call to the normal count; returns the
    // bytes to move and sets the result to report.
    size_t Disturb(char operation, int32_t count, size_t index, size_t normal, int32_t &result);
    int32_t Log(char operation, int32_t count, int32_t result);

    const uint8_t *borrowed_ = nullptr;
    size_t borrowedSize_ = 0;
    Object object_{{Read, Write, Seek}, this};
    size_t reads_ = 0;
    size_t writes_ = 0;
    bool fired_ = false;
};

// The faults a fuzzer picks for one run, each at one call; kNever for none.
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

// The hook that carries out a plan; calls that ask for no bytes are left alone.
StreamFaultHook PlannedFaults(const StreamFaults &plan);

} // namespace kelgif::test
