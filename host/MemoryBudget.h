// How much memory the jobs of a batch may hold at once, and the admission of
// each image to it: an image is refused when it exceeds the pixel limit, and
// otherwise waits until its share of the memory is free, before anything
// large is allocated for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace kelhost {

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t bytes) : total_(bytes) {}
    // Blocks until the bytes fit beside what the other jobs hold; a job
    // alone gets what it asks for, so a large image is never stuck.
    void Reserve(uint64_t bytes);
    void Release(uint64_t bytes);

    // What the jobs of this process may use: the machine's memory, or less
    // under an address-space or data limit, where what is mapped already and
    // the stacks of that many job threads are taken off first; with room
    // left for everything else.
    // Also no more than the memory limit of the control group that the
    // process runs in, where one is set.
    static uint64_t ForThisMachine(unsigned threads);
    // The lowest memory limit of this process's control groups and the groups
    // above them, as `membership` (the process's /proc/self/cgroup) names
    // them under `root`: memory.max in the unified hierarchy (cgroup v2),
    // memory.limit_in_bytes in the older one; nullopt when none is set or can
    // be read.
    static std::optional<uint64_t> ControlGroupLimit(const std::string &root = "/sys/fs/cgroup",
                                                     const std::string &membership = "/proc/self/cgroup");
    // The job threads that an address-space or data limit leaves room for:
    // their stacks take at most a quarter of it. Under such a limit all
    // threads also share one allocator arena, since each arena of its own
    // would reserve address space far beyond what a job uses.
    static unsigned ThreadsWithinLimit(unsigned threads);

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    uint64_t total_;
    uint64_t held_ = 0;
};

class ImageAdmission {
public:
    // A null budget admits without waiting. What the output needs for each
    // pixel comes on top of what an image asks for.
    ImageAdmission(uint64_t maxPixels, MemoryBudget *budget, uint64_t outputBytesPerPixel = 0)
        : maxPixels_(maxPixels), budget_(budget), outputBytesPerPixel_(outputBytesPerPixel) {}
    ~ImageAdmission();
    ImageAdmission(const ImageAdmission &) = delete;
    ImageAdmission &operator=(const ImageAdmission &) = delete;

    // Admits an image of the size that needs about bytesPerPixel for each
    // pixel while it is converted; throws Failure for a size that GIF cannot
    // hold (empty too) or that is above the pixel limit. The share is held until the
    // admission goes.
    void Admit(int64_t width, int64_t height, uint64_t bytesPerPixel);

    uint64_t maxPixels() const { return maxPixels_; }

private:
    uint64_t maxPixels_;
    MemoryBudget *budget_;
    uint64_t outputBytesPerPixel_;
    uint64_t held_ = 0;
};

} // namespace kelhost
