/*
 * Defines the shared status, already 0 before any dynamic initialiser runs.
 */
#include "plugin/CodecStatus.h"

namespace kelgif {

constinit std::atomic<int32_t> codecStatusValue{0};

} // namespace kelgif
