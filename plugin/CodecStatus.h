// The module-wide status of the last codec failure. Every instance on every
// thread shares the one value and the last write wins; relaxed atomics keep
// that meaning without a data race.
#pragma once

#include <atomic>
#include <stdint.h>

namespace kelgif {

extern constinit std::atomic<int32_t> codecStatusValue;

inline void SetCodecStatus(int32_t status) { codecStatusValue.store(status, std::memory_order_relaxed); }
inline int32_t CodecStatus() { return codecStatusValue.load(std::memory_order_relaxed); }

} // namespace kelgif
