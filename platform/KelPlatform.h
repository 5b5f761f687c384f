/*
 * The host platform library's heap and memory services. The module imports
 * these by name (libkelPltfm.so on Linux, kelPltfm.dll on Windows) and never
 * defines them, so that a host can supply its own library. That library's
 * own sources define KEL_PLATFORM_BUILD before including this header, so
 * that it exports the functions (on Windows, instead of importing them).
 */
#ifndef KELGIF_KEL_PLATFORM_H
#define KELGIF_KEL_PLATFORM_H

#include <stdint.h>

#if defined(_WIN32) && defined(KEL_PLATFORM_BUILD)
#define KEL_PLATFORM_API __declspec(dllexport)
#elif defined(_WIN32)
#define KEL_PLATFORM_API __declspec(dllimport)
#elif defined(KEL_PLATFORM_BUILD)
#define KEL_PLATFORM_API __attribute__((visibility("default")))
#else
#define KEL_PLATFORM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

KEL_PLATFORM_API uint32_t kelHeapAlloc(uint32_t flags, uint32_t size, uint32_t reserved);
KEL_PLATFORM_API void *kelHeapLock(uint32_t flags, uint32_t handle, uint32_t reserved);
KEL_PLATFORM_API int32_t kelHeapUnlock(uint32_t flags, uint32_t handle, uint32_t reserved);
KEL_PLATFORM_API int32_t kelHeapFree(uint32_t flags, uint32_t handle);
KEL_PLATFORM_API void kelMemCopy(void *destination, const void *source, uint32_t count);
KEL_PLATFORM_API void kelMemZero(void *destination, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
