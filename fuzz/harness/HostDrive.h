// A host's side of reading and writing one image through a plug-in instance,
// in the documented order, with everything the module hands back recorded.
// The rows of each call live in a buffer of exactly their size, so that a
// sanitizer sees any byte the module moves outside them.
#pragma once

#include <cstdint>
#include <vector>

#include "FuzzBytes.h"
#include "plugin/PlugRecords.h"

namespace kelgif::fuzz {

// How many rows the host moves per call and how it lays them out.
struct RowPlan {
    uint8_t counts[4] = {0, 0, 0, 0}; // cycled; a count of 0 makes one call of 0 rows first
    bool upward = false;              // rows at falling addresses (negative stride)
    bool surplus = false;             // more rows once the image is complete
    bool padded = false;              // reads: rows a few bytes apart

    static RowPlan From(FuzzBytes &input);
    static RowPlan AllAtOnce(); // every row in one call
    int32_t Count(uint32_t call, int32_t remaining) const;
};

struct ReadRun {
    bool created = false;
    int32_t beginRead = -1;  // -1: not called
    int32_t beginFrame = -1;
    int32_t zeroRows = -1;   // result of a call for 0 rows, when made
    int32_t surplus = -1;    // result of the first surplus request (1 for all its rows), when asked
    bool surplusVaried = false; // a later surplus request was taken where the first was refused, or not
    bool surplusWrote = false;  // a refused surplus request wrote into its rows
    bool rowsFailed = false;
    bool stoppedEarly = false; // the pixel limit ended the run, not the module
    int32_t error = 0;         // GetError after the first failure
    int32_t surplusError = 0;
    int32_t closeResult = -1;
    PlugImageInfo image{};
    PlugFrameInfo frame{};
    int32_t width = 0, height = 0; // of the frame
    int32_t rows = 0;              // rows delivered in full
    std::vector<uint8_t> pixels;   // those rows, top first
};

// Reads the first image of the stream. Rows beyond maxPixels in total are not
// asked for (the run then simply stops early).
ReadRun DriveRead(GetPlugStructFn create, PlugStream *stream, const RowPlan &plan, uint64_t maxPixels);

// What the host asks a write instance to write.
struct WriteJob {
    PlugWriteSpec spec{};
    PlugWriteOptions options{};
    bool withOptions = false;
    std::vector<uint8_t> pixels; // width * height, top row first
    int32_t rowsGiven = 0;       // the host may give fewer rows than the height
    RowPlan plan;

    int32_t width() const { return spec.width; }
    int32_t height() const { return spec.height; }
    bool interlaced() const { return withOptions && options.interlace != 0; }
    static WriteJob From(FuzzBytes &input); // small images only
    // A job with a table of count entries (none for 0), three rows per call
    // and pixels that mix runs with noise.
    static WriteJob Make(int32_t width, int32_t height, int32_t count, bool interlaced);
};

struct WriteRun {
    bool created = false;
    int32_t beginWrite = -1;
    int32_t beginFrame = -1;
    PlugWriteResult result{};
    bool rowsFailed = false;
    int32_t error = 0;
    int32_t surplus = -1;
    int32_t surplusError = 0;
    int32_t closeResult = -1;
    std::vector<uint8_t> hostRows; // the host's rows after the calls, top first
};

WriteRun DriveWrite(GetPlugStructFn create, PlugStream *stream, const WriteJob &job);

} // namespace kelgif::fuzz
