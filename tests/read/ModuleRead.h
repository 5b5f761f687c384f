// Reads a GIF the way a host does: through the loaded module's plug-in
// interface, from GetPlugStruct to Close.
#pragma once

#include <cstdint>
#include <vector>

#include "plugin/PlugRecords.h"
#include "testkit/MemoryStream.h"

namespace kelgif::test {

struct ModuleReadOptions {
    int32_t rowsPerCall = 1;
    // Go on with every later operation after one fails, as a careless host
    // would; by default reading stops at the first failure.
    bool keepGoing = false;
    // Rows are read only while they fit in this many bytes, so that a huge
    // mutated rectangle does not cost the test gigabytes.
    size_t maxRowBytes = size_t{1} << 28;
};

struct ModuleRead {
    bool created = false; // GetPlugStruct gave an instance
    int32_t beginRead = 0;
    int32_t beginReadFrame = 0;
    int32_t rowsRead = 0;  // rows for which ReadRows succeeded
    bool rowsFailed = false;
    int32_t error = 0;     // GetError after the last operation
    int32_t closed = 0;
    PlugImageInfo image{};
    PlugFrameInfo frame{};
    int32_t width = 0, height = 0; // of the frame
    std::vector<uint8_t> pixels;   // width * rows read, top row first
};

ModuleRead ReadWithModule(MemoryStream &stream, const ModuleReadOptions &options = {});
ModuleRead ReadWithModule(const std::vector<uint8_t> &gif, const ModuleReadOptions &options = {});

} // namespace kelgif::test
