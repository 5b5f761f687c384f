// The fuzz targets, callable with any way of creating instances: the linked
// module code in a fuzzer, the loaded module when a test replays inputs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/PlugRecords.h"

namespace kelgif::fuzz {

// Input: a row plan (5 bytes), then the bytes of the stream to read.
void RunReadTarget(GetPlugStructFn create, const uint8_t *data, size_t size);

// Input: a small image to write; it must read back as written.
void RunWriteTarget(GetPlugStructFn create, const uint8_t *data, size_t size);

// Input: which path, which fault and where (4 bytes), then the read or write
// target's own input.
void RunFaultTarget(GetPlugStructFn create, const uint8_t *data, size_t size);

// Input: the image's pixel count, short reads and requests (a few bytes),
// then LZW image data from its minimum code size byte on. The module's
// decoder must decode as the reference decoder does. The module's internals
// are linked, so the instance creator is not used.
void RunLzwTarget(GetPlugStructFn create, const uint8_t *data, size_t size);

// Input: a fault of the image data's writes (4 bytes), the write target's
// own input, then the image's size and its pixels as runs; the image data
// must be the reference coder's.
void RunEncodeTarget(GetPlugStructFn create, const uint8_t *data, size_t size);

// Input: an image file for kelhost's encode (PNG or Netpbm; a PNG's chunk
// checksums are set first). It is read as encode reads it and reduced to a
// palette: a failure with a message, or an image within the pixel limit
// whose indices stay within its palette, with no descriptor left open. The
// host's code is linked, so the instance creator is not used.
void RunHostImageTarget(GetPlugStructFn create, const uint8_t *data, size_t size);

// Input: a file for kelhost's walk of a GIF's blocks (info and the decode
// messages). The layout found must fit the file, and kelhost's count of the
// first image's data must end it as the module's row by row decode does. The
// host's code and the module's reader are linked, so the instance creator is
// not used.
void RunGifWalkTarget(GetPlugStructFn create, const uint8_t *data, size_t size);

// Starts each input from a clean heap whose limit keeps a hostile width and
// height from reaching gigabytes.
void PrepareHeap();

} // namespace kelgif::fuzz
