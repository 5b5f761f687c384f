/*
 * Takes blocks and colour tables from the host heap. HeapLockNew and HeapRelease pair each
 * handle's allocation and lock with its unlock and free. BlockAlloc stores that handle just ahead
 * of the address it returns and BlockFree reads it back, so BlockFree takes only such addresses or
 * null.
 */
#include "HostBlock.h"

#include "KelPlatform.h"

namespace kelgif {

namespace {
constexpr uint32_t kHandleBytes = 4;
}

void *HeapLockNew(uint32_t size, uint32_t *handle) {
    *handle = kelHeapAlloc(0, size, 0);
    void *base = kelHeapLock(0, *handle, 0);
    // The handle was given out all the same; hand it back, or it leaks.
    if (base == nullptr) HeapRelease(*handle);
    return base;
}

int32_t HeapRelease(uint32_t handle) {
    kelHeapUnlock(0, handle, 0);
    return kelHeapFree(0, handle);
}

void *BlockAlloc(uint32_t size) {
    // Without this check the sum below would wrap: size 0xFFFFFFFE would request 2 bytes, too few
    // even for the handle.
    if (size > UINT32_MAX - kHandleBytes) return nullptr;
    uint32_t handle;
    auto *base = static_cast<uint8_t *>(HeapLockNew(size + kHandleBytes, &handle));
    if (base == nullptr) return nullptr;
    __builtin_memcpy(base, &handle, kHandleBytes);
    return base + kHandleBytes;
}

void BlockFree(void *address) {
    if (address == nullptr) return;
    uint32_t handle;
    __builtin_memcpy(&handle, static_cast<uint8_t *>(address) - kHandleBytes, kHandleBytes);
    HeapRelease(handle);
}

int32_t BitsForCount(uint32_t count) {
    for (int32_t bits = 1; bits <= 8; ++bits)
        if ((uint32_t{1} << bits) >= count) return bits;
    return 9;
}

ColourTable PaletteAlloc(int32_t bits, const void *source) {
    if (bits < 0 || bits > 30) return nullptr;
    uint32_t entries = uint32_t{1} << bits;
    // BitsForCount answers 1 to 9, so only those bits pass: 0 gives 1 entry against 2, and 10
    // gives 1024 against 512.
    if (entries != uint32_t{1} << BitsForCount(entries)) return nullptr;
    auto table = static_cast<ColourTable>(BlockAlloc(4 * entries));
    if (table != nullptr && source != nullptr) kelMemCopy(table, source, 4 * entries);
    return table;
}

void PaletteFree(ColourTable table) { BlockFree(table); }

} // namespace kelgif
