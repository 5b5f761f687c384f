/*
 * A second kelPltfm.dll, written as another host's platform library might
 * be: the six functions over the system's movable global memory, exported
 * through platform/kelPltfm.def, with nothing more.
 */
#include <stdint.h>
#include <string.h>
#include <windows.h>

uint32_t kelHeapAlloc(uint32_t flags, uint32_t size, uint32_t reserved) {
    (void)flags;
    (void)reserved;
    return (uint32_t)(uintptr_t)GlobalAlloc(GMEM_MOVEABLE, size);
}

void *kelHeapLock(uint32_t flags, uint32_t handle, uint32_t reserved) {
    (void)flags;
    (void)reserved;
    return GlobalLock((HGLOBAL)(uintptr_t)handle);
}

int32_t kelHeapUnlock(uint32_t flags, uint32_t handle, uint32_t reserved) {
    (void)flags;
    (void)reserved;
    return GlobalUnlock((HGLOBAL)(uintptr_t)handle);
}

int32_t kelHeapFree(uint32_t flags, uint32_t handle) {
    (void)flags;
    return GlobalFree((HGLOBAL)(uintptr_t)handle) == NULL;
}

void kelMemCopy(void *destination, const void *source, uint32_t count) { memcpy(destination, source, count); }

void kelMemZero(void *destination, uint32_t count) { memset(destination, 0, count); }
