#include "MemoryBudget.h"

#include <algorithm>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "Failure.h"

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

uint64_t MemoryBudget::ForThisMachine() {
    long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    uint64_t bytes = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : uint64_t{1} << 30;
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            bytes = std::min<uint64_t>(bytes, limit.rlim_cur);
    }
    return bytes / 4 * 3;
}

ImageAdmission::~ImageAdmission() {
    if (budget_ != nullptr && held_ != 0) budget_->Release(held_);
}

void ImageAdmission::Admit(int64_t width, int64_t height, uint64_t bytesPerPixel) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width > 65535 || height > 65535) throw Failure("the image is too large (" + size + "; at most 65535x65535)");
    uint64_t pixels = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
    if (pixels > maxPixels_)
        throw Failure("the image is too large (" + size + ", " + std::to_string(pixels) + " pixels; at most " +
                      std::to_string(maxPixels_) + " pixels, see --max-pixels)");
    if (budget_ == nullptr || held_ != 0) return;
    held_ = std::max<uint64_t>(pixels * (bytesPerPixel + outputBytesPerPixel_), 1);
    budget_->Reserve(held_);
}

} // namespace kelhost
