// The host's rows: rows is the address of a word holding the first row's
// address, and row i starts stride * i bytes from it; stride may be negative.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace kelgif {

inline uint8_t *HostRow(uint8_t *const *rows, int32_t stride, int32_t i) {
    return rows[0] + static_cast<ptrdiff_t>(i) * stride;
}

} // namespace kelgif
