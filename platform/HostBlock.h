// Blocks and colour tables from the host heap. A HostBlock keeps its own heap
// handle in the 4 bytes before the address it hands out, so it can be released
// from that address alone. Those addresses are only 4-byte aligned on any
// build, so records that live in a HostBlock must not need more.
#pragma once

#include <stdint.h>

namespace kelgif {

// The GIF colour-table form: 1 << bits entries of blue, green, red, fourth byte.
using ColourTable = uint8_t (*)[4];

// size bytes of the host heap, locked: the address, with the handle in
// *handle; null when the lock fails, the handle then handed back.
void *HeapLockNew(uint32_t size, uint32_t *handle);
// Unlocks and frees what HeapLockNew gave; the free's result.
int32_t HeapRelease(uint32_t handle);

void *BlockAlloc(uint32_t size);
void BlockFree(void *address);

// The smallest b from 1 to 8 with 1 << b >= count; 9 when there is none.
int32_t BitsForCount(uint32_t count);

// A table of 1 << bits entries (bits 1 to 9), copied from source when given.
ColourTable PaletteAlloc(int32_t bits, const void *source);
void PaletteFree(ColourTable table);

} // namespace kelgif
