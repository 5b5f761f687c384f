// A file descriptor with one owner, closed when the owner goes, whether it
// returns or throws (an allocation can fail between any two system calls).
#pragma once

#include <unistd.h>

namespace kelhost {

class Descriptor {
public:
    explicit Descriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    Descriptor(Descriptor &&other) noexcept : descriptor_(other.Release()) {}
    Descriptor &operator=(Descriptor &&other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { Reset(-1); }

    int get() const noexcept { return descriptor_; }
    bool held() const noexcept { return descriptor_ >= 0; }
    // Hands the descriptor on; this owner then holds none.
    int Release() noexcept {
        int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }

private:
    // Closes the descriptor held, if any, and holds next instead.
    void Reset(int next) noexcept {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = next;
    }
    int descriptor_;
};

} // namespace kelhost
