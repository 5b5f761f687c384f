// A fuzzer's bytes as a file that kelhost's readers open by name or read by
// descriptor, kept in memory so that an input costs no disk traffic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelgif::fuzz {

class MemoryFile {
public:
    explicit MemoryFile(const std::vector<uint8_t> &bytes);
    ~MemoryFile();
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    int descriptor() const { return descriptor_; }
    // A name that opens the same file anew, with an offset of its own.
    std::string path() const { return "/proc/self/fd/" + std::to_string(descriptor_); }

private:
    int descriptor_;
};

// The lowest descriptor number not in use: the same before and after a
// reader ran when the reader closed all it opened.
int LowestFreeDescriptor();

} // namespace kelgif::fuzz
