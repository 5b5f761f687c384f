#include "MemoryBudget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "Failure.h"
#include "Raster.h"

namespace kelhost {

void MemoryBudget::Reserve(uint64_t bytes) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= total_; });
    held_ += bytes;
}

void MemoryBudget::Release(uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    freed_.notify_all();
}

namespace {

// The tighter of the address-space and data limits; nullopt for none.
std::optional<uint64_t> SpaceLimit() {
    std::optional<uint64_t> tightest;
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            tightest = std::min<uint64_t>(tightest.value_or(UINT64_MAX), limit.rlim_cur);
    }
    return tightest;
}

// What the limit has left: the address space mapped now is taken.
uint64_t SpaceLeft(uint64_t limit) {
    unsigned long pages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    uint64_t mapped = uint64_t{pages} * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return limit > mapped ? limit - mapped : 0;
}

// The stack that each new thread maps (from the stack limit, as a rule).
uint64_t ThreadStack() {
    pthread_attr_t attributes;
    size_t size = 0;
    if (::pthread_getattr_default_np(&attributes) == 0) {
        ::pthread_attr_getstacksize(&attributes, &size);
        ::pthread_attr_destroy(&attributes);
    }
    return size != 0 ? size : uint64_t{8} << 20;
}

// A limit file's number; nullopt for "max" (none), or a file that cannot be
// read or understood.
std::optional<uint64_t> LimitInFile(const std::string &path) {
    FILE *file = std::fopen(path.c_str(), "re");
    if (file == nullptr) return std::nullopt;
    char word[32] = {};
    bool read = std::fscanf(file, "%31s", word) == 1;
    std::fclose(file);
    if (!read || std::string(word).find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::strtoull(word, nullptr, 10);
}

// The lower of two limits, nullopt being none.
std::optional<uint64_t> Lower(std::optional<uint64_t> a, std::optional<uint64_t> b) {
    return a && b ? std::min(*a, *b) : a ? a : b;
}

// The lowest limit in the file `name` of the folder and of every folder
// above it up to root: a group's limit holds for every group below it.
std::optional<uint64_t> LowestLimitUp(const std::string &root, std::string group, const char *name) {
    std::optional<uint64_t> lowest;
    for (;;) {
        lowest = Lower(lowest, LimitInFile(root + group + "/" + name));
        const size_t slash = group.find_last_of('/');
        if (group.empty() || slash == std::string::npos) return lowest;
        group.erase(slash);
    }
}

} // namespace

std::optional<uint64_t> MemoryBudget::ControlGroupLimit(const std::string &root, const std::string &membership) {
    std::ifstream groups(membership);
    std::optional<uint64_t> lowest;
    // Lines of "id:controllers:path": id 0 with no controllers is the unified
    // hierarchy (memory.max), a line naming "memory" the older one.
    for (std::string line; std::getline(groups, line);) {
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.compare(second + 1, std::string::npos, "/") == 0 ? "" : line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty())
            lowest = Lower(lowest, LowestLimitUp(root, group, "memory.max"));
        else if (("," + controllers + ",").find(",memory,") != std::string::npos)
            lowest = Lower(lowest, LowestLimitUp(root + "/memory", group, "memory.limit_in_bytes"));
    }
    return lowest;
}

uint64_t MemoryBudget::ForThisMachine(unsigned threads) {
    long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    uint64_t bytes = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : uint64_t{1} << 30;
    if (std::optional<uint64_t> group = ControlGroupLimit()) bytes = std::min(bytes, *group);
    if (std::optional<uint64_t> limit = SpaceLimit()) {
        uint64_t left = SpaceLeft(*limit), stacks = uint64_t{threads} * ThreadStack();
        bytes = std::min(bytes, left > stacks ? left - stacks : 0);
    }
    return bytes / 4 * 3;
}

unsigned MemoryBudget::ThreadsWithinLimit(unsigned threads) {
    std::optional<uint64_t> limit = SpaceLimit();
    if (!limit) return threads;
    ::mallopt(M_ARENA_MAX, 1);
    uint64_t fit = SpaceLeft(*limit) / 4 / ThreadStack();
    return static_cast<unsigned>(std::clamp<uint64_t>(fit, 1, threads));
}

ImageAdmission::~ImageAdmission() {
    if (budget_ != nullptr && held_ != 0) budget_->Release(held_);
}

void ImageAdmission::Admit(int64_t width, int64_t height, uint64_t bytesPerPixel) {
    CheckGifSize(width, height);
    uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (pixels > maxPixels_)
        throw HeaderRefusal("the image is too large (" + std::to_string(width) + "x" + std::to_string(height) + ", " +
                      std::to_string(pixels) + " pixels; at most " + std::to_string(maxPixels_) +
                      (maxPixels_ == 1 ? " pixel" : " pixels") + ", see --max-pixels)");
    if (budget_ == nullptr || held_ != 0) return;
    held_ = std::max<uint64_t>(pixels * (bytesPerPixel + outputBytesPerPixel_), 1);
    budget_->Reserve(held_);
}

} // namespace kelhost
