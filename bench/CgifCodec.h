// A second encoder to measure against: Debian's libcgif, to memory. Built only
// where the library is found (KELGIF_BENCH_CGIF).
#pragma once

#include "BenchStream.h"
#include "IndexedImage.h"

namespace kelbench {

// Whether this program was built with libcgif.
bool CgifAvailable();

// A GIF of one image with a global table, sequential or interlaced, in
// sink (rewound first). False when libcgif fails or is absent.
bool CgifEncode(const IndexedImage &image, bool interlaced, BenchStream &sink);

} // namespace kelbench
