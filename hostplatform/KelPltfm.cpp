// A stand-in for the host's platform library: a handle-based heap with
// movable blocks that are reachable only while locked, plus the memory
// operations. Misuse that only a module bug can cause aborts loudly, so
// that tests notice it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "hostplatform/kelPltfmTest.h"
#include "platform/KelPlatform.h"

#ifdef _WIN32
#define KEL_TEST_API extern "C" __declspec(dllexport)
#else
#define KEL_TEST_API extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Fresh blocks hold this byte, so that reliance on cleared memory shows.
constexpr unsigned char kFreshByte = 0xA5;
constexpr size_t kBlockAlignment = 16;

struct Block {
    unsigned char *memory; // null when the heap could not provide it
    uint32_t size;
    uint32_t locks;
};

struct Heap {
    std::mutex mutex;
    std::unordered_map<uint32_t, Block> blocks;
    uint32_t nextHandle = 0x1000;
    uint64_t liveBytes = 0;
    uint64_t limit = 0;
    uint32_t lockCalls = 0;
    uint32_t failLockAt = 0;
    bool logging = false;
    bool freshFill = true;
    std::vector<KelCall> log;
};

Heap &TheHeap() {
    static Heap heap;
    return heap;
}

// Runs an action on the heap under its mutex.
template <typename Action> auto Locked(Action action) {
    Heap &heap = TheHeap();
    std::lock_guard guard(heap.mutex);
    return action(heap);
}

[[noreturn]] void Misuse(const char *what, uint32_t handle) {
    std::fprintf(stderr, "kelPltfm: %s (handle 0x%08x)\n", what, handle);
    std::fflush(stderr);
    std::abort();
}

void Record(Heap &heap, KelOperation operation, uint64_t a, uint64_t b, uint64_t c, int64_t result) {
    if (heap.logging) heap.log.push_back(KelCall{operation, {a, b, c}, result});
}

uint64_t Address(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

Block &Find(Heap &heap, uint32_t handle, const char *operation) {
    auto found = heap.blocks.find(handle);
    if (found == heap.blocks.end()) {
        char what[96];
        std::snprintf(what, sizeof what, "%s of an unknown or already freed handle", operation);
        Misuse(what, handle);
    }
    return found->second;
}

uint32_t NewHandle(Heap &heap) {
    // Handles are not reused soon, so a stale one is caught as unknown.
    do {
        ++heap.nextHandle;
    } while (heap.nextHandle == 0 || heap.blocks.count(heap.nextHandle) != 0);
    return heap.nextHandle;
}

// Per thread, since the module allocates on its caller's thread: a host
// running several instances learns which of its own calls the heap refused.
thread_local uint64_t refusedOnThisThread = 0;

unsigned char *Obtain(Heap &heap, uint32_t size) {
    if (heap.limit != 0 && heap.liveBytes + size > heap.limit) return ++refusedOnThisThread, nullptr;
    // Rounded in 64 bits: in a 32-bit process a size near 4 GiB would wrap.
    // No object may be larger than PTRDIFF_MAX, and some allocators (the
    // 32-bit Windows one among them) overrun their heap when asked for more.
    const uint64_t rounded = (uint64_t{size} + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    if (rounded > static_cast<uint64_t>(PTRDIFF_MAX)) return ++refusedOnThisThread, nullptr;
    auto *memory = static_cast<unsigned char *>(::operator new(
        rounded == 0 ? kBlockAlignment : static_cast<size_t>(rounded), std::align_val_t{kBlockAlignment}, std::nothrow));
    if (memory == nullptr) ++refusedOnThisThread;
    else if (heap.freshFill) std::memset(memory, kFreshByte, size);
    return memory;
}

} // namespace

// A block that the heap cannot provide still gets a handle; its lock gives
// no address, and the handle is freed like any other.
extern "C" uint32_t kelHeapAlloc(uint32_t flags, uint32_t size, uint32_t reserved) {
    Heap &heap = TheHeap();
    std::lock_guard guard(heap.mutex);
    uint32_t handle = NewHandle(heap);
    unsigned char *memory = Obtain(heap, size);
    heap.blocks.emplace(handle, Block{memory, size, 0});
    if (memory != nullptr) heap.liveBytes += size;
    Record(heap, KEL_HEAP_ALLOC, flags, size, reserved, handle);
    return handle;
}

extern "C" void *kelHeapLock(uint32_t flags, uint32_t handle, uint32_t reserved) {
    Heap &heap = TheHeap();
    std::lock_guard guard(heap.mutex);
    Block &block = Find(heap, handle, "lock");
    ++block.locks;
    ++heap.lockCalls;
    bool injected = heap.failLockAt != 0 && heap.lockCalls == heap.failLockAt;
    void *address = injected ? nullptr : block.memory;
    Record(heap, KEL_HEAP_LOCK, flags, handle, reserved, static_cast<int64_t>(Address(address)));
    return address;
}

extern "C" int32_t kelHeapUnlock(uint32_t flags, uint32_t handle, uint32_t reserved) {
    Heap &heap = TheHeap();
    std::lock_guard guard(heap.mutex);
    Block &block = Find(heap, handle, "unlock");
    if (block.locks == 0) Misuse("unlock of a block that is not locked", handle);
    --block.locks;
    int32_t stillLocked = block.locks != 0;
    Record(heap, KEL_HEAP_UNLOCK, flags, handle, reserved, stillLocked);
    return stillLocked;
}

extern "C" int32_t kelHeapFree(uint32_t flags, uint32_t handle) {
    Heap &heap = TheHeap();
    std::lock_guard guard(heap.mutex);
    Block &block = Find(heap, handle, "free");
    if (block.locks != 0) Misuse("free of a block that is still locked", handle);
    if (block.memory != nullptr) {
        heap.liveBytes -= block.size;
        ::operator delete(block.memory, std::align_val_t{kBlockAlignment});
    }
    heap.blocks.erase(handle);
    Record(heap, KEL_HEAP_FREE, flags, handle, 0, 1);
    return 1;
}

extern "C" void kelMemCopy(void *destination, const void *source, uint32_t count) {
    auto *to = static_cast<unsigned char *>(destination);
    auto *from = static_cast<const unsigned char *>(source);
    if (count != 0 && to < from + count && from < to + count) Misuse("kelMemCopy of overlapping ranges", 0);
    if (count != 0) std::memcpy(to, from, count);
    Locked([&](Heap &heap) { Record(heap, KEL_MEM_COPY, Address(destination), Address(source), count, 0); });
}

extern "C" void kelMemZero(void *destination, uint32_t count) {
    if (count != 0) std::memset(destination, 0, count);
    Locked([&](Heap &heap) { Record(heap, KEL_MEM_ZERO, Address(destination), count, 0, 0); });
}

KEL_TEST_API void kelTestReset(void) {
    Locked([](Heap &heap) {
        heap.log.clear();
        heap.logging = false;
        heap.lockCalls = 0;
        heap.failLockAt = 0;
        heap.limit = 0;
        heap.freshFill = true;
    });
}

KEL_TEST_API void kelTestFailLock(uint32_t k) {
    Locked([k](Heap &heap) { heap.failLockAt = k == 0 ? 0 : heap.lockCalls + k; });
}

KEL_TEST_API uint32_t kelTestLockCalls(void) {
    return Locked([](Heap &heap) { return heap.lockCalls; });
}

KEL_TEST_API void kelTestSetHeapLimit(uint64_t bytes) {
    Locked([bytes](Heap &heap) { heap.limit = bytes; });
}

KEL_TEST_API uint64_t kelTestRefusedBlocks(void) { return refusedOnThisThread; }

KEL_TEST_API size_t kelTestLiveHandles(void) {
    return Locked([](Heap &heap) { return heap.blocks.size(); });
}

KEL_TEST_API uint64_t kelTestLiveBytes(void) {
    return Locked([](Heap &heap) { return heap.liveBytes; });
}

KEL_TEST_API void kelTestFreshFill(int enabled) {
    Locked([enabled](Heap &heap) { heap.freshFill = enabled != 0; });
}

KEL_TEST_API void kelTestLog(int enabled) {
    Locked([enabled](Heap &heap) { heap.logging = enabled != 0; });
}

KEL_TEST_API size_t kelTestLogSize(void) {
    return Locked([](Heap &heap) { return heap.log.size(); });
}

KEL_TEST_API int kelTestLogEntry(size_t index, KelCall *call) {
    return Locked([&](Heap &heap) {
        if (index >= heap.log.size()) return 0;
        *call = heap.log[index];
        return 1;
    });
}

KEL_TEST_API void kelTestLogClear(void) {
    Locked([](Heap &heap) { heap.log.clear(); });
}
