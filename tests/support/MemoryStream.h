// A PlugStream over bytes in memory that records every call the module makes
// and can be told to misbehave.
#pragma once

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

class MemoryStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;

    PlugStream *stream() { return &object_.table; }

    std::vector<uint8_t> data;
    size_t position = 0;
    std::vector<StreamCall> calls;
    bool logging = true;

    // Called before each read or write with the operation, the count and the
    // call's index among calls of that operation; a value replaces the
    // normal behaviour's result and moves nothing.
    std::function<std::optional<int32_t>(char operation, int32_t count, size_t index)> fault;

private:
    struct Object {
        PlugStream table;
        MemoryStream *owner;
    };
    static int32_t PLUG_CALL Read(PlugStream *stream, void *buffer, int32_t count);
    static int32_t PLUG_CALL Write(PlugStream *stream, const void *buffer, int32_t count);
    static int32_t PLUG_CALL Seek(PlugStream *stream, int32_t offset, int32_t origin);
    int32_t Log(char operation, int32_t count, int32_t result);

    Object object_{{Read, Write, Seek}, this};
    size_t reads_ = 0;
    size_t writes_ = 0;
};

} // namespace kelgif::test
