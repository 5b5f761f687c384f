/*
 * Walks a PNG's chunks in place from just past the signature and rewrites the CRC of each complete
 * one, stopping at the first that runs past the end.
 */
#include "PngChecksums.h"

#include <cstring>
#include <zlib.h>

namespace kelgif::fuzz {

namespace {
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

void SetPngChecksums(std::vector<uint8_t> &file) {
    if (file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, sizeof kSignature) != 0) return;
    size_t at = sizeof kSignature;
    while (file.size() - at >= 12) {
        uint8_t *chunk = file.data() + at;
        size_t length = size_t{chunk[0]} << 24 | size_t{chunk[1]} << 16 | size_t{chunk[2]} << 8 | chunk[3];
        // Subtracting from what remains, which the loop keeps at 12 or more, cannot wrap whatever
        // length the chunk claims.
        if (length > file.size() - at - 12) return;
        uLong crc = ::crc32(0, chunk + 4, static_cast<uInt>(length + 4));
        uint8_t *stored = chunk + 8 + length;
        for (int i = 0; i < 4; ++i) stored[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += length + 12;
    }
}

} // namespace kelgif::fuzz
