/*
 * Test control of the stand-in platform library: fault injection, heap
 * figures and a log of the calls the module makes. Not part of what a real
 * host's platform library offers.
 */
#ifndef KELGIF_KEL_PLTFM_TEST_H
#define KELGIF_KEL_PLTFM_TEST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum KelOperation {
    KEL_HEAP_ALLOC = 1,
    KEL_HEAP_LOCK,
    KEL_HEAP_UNLOCK,
    KEL_HEAP_FREE,
    KEL_MEM_COPY,
    KEL_MEM_ZERO
} KelOperation;

/* One call as the platform library saw it. Arguments are in call order;
 * addresses are given as integers. */
typedef struct KelCall {
    int32_t operation; /* a KelOperation */
    uint64_t arguments[3];
    int64_t result; /* the handle, address, or integer returned; 0 for none */
} KelCall;

/* Clears the log, stops logging, ends any fault injection or heap limit, and
 * fills fresh blocks again. Live blocks stay as they are. */
void kelTestReset(void);

/* Makes the k-th kelHeapLock from now (1 for the next) return null; 0 turns
 * the injection off. The failed lock still counts as a lock to be undone. */
void kelTestFailLock(uint32_t k);

/* Number of kelHeapLock calls since the last reset. */
uint32_t kelTestLockCalls(void);

/* Blocks larger than this many bytes, or that would bring the live total
 * above it, cannot be locked (0: no limit). */
void kelTestSetHeapLimit(uint64_t bytes);

/* Number of blocks that kelHeapAlloc could not provide (from the system or
 * under the limit) to calls made on the calling thread, since it started;
 * not changed by kelTestReset. A host tells a lack of memory from a bad
 * file by it. */
uint64_t kelTestRefusedBlocks(void);

size_t kelTestLiveHandles(void);
uint64_t kelTestLiveBytes(void);

/* Whether fresh blocks are filled with a pattern byte, so that reliance on
 * cleared memory shows (on by default). A benchmark turns it off: a host's
 * heap spends no time on it. */
void kelTestFreshFill(int enabled);

/* The call log, off by default. */
void kelTestLog(int enabled);
size_t kelTestLogSize(void);
int kelTestLogEntry(size_t index, KelCall *call); /* 1 when index is in range */
void kelTestLogClear(void);

#ifdef __cplusplus
}
#endif

#endif
