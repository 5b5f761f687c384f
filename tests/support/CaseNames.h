// Pieces of the names that parameterised cases get, which must be made of
// letters, digits and underscores alone.
#pragma once

#include <cstdint>
#include <string>

namespace kelgif::test {

// 2000 as "2000", -1 as "Minus1".
inline std::string NumberName(int64_t value) {
    return value < 0 ? "Minus" + std::to_string(0 - static_cast<uint64_t>(value)) : std::to_string(value);
}

} // namespace kelgif::test
