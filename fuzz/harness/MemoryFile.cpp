/*
 * Copies the bytes into an anonymous in-memory file that is closed with its object, and probes for
 * the lowest free descriptor number.
 */
#include "MemoryFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Properties.h"

namespace kelgif::fuzz {

MemoryFile::MemoryFile(const std::vector<uint8_t> &bytes) : descriptor_(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
    Require(descriptor_ >= 0, "a memory file can be made");
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t got = ::write(descriptor_, bytes.data() + written, bytes.size() - written);
        Require(got > 0, "the input is written to the memory file");
        written += static_cast<size_t>(got);
    }
    // Writing left the offset at the end, where a reader of the descriptor would find nothing.
    Require(::lseek(descriptor_, 0, SEEK_SET) == 0, "the memory file is rewound");
}

MemoryFile::~MemoryFile() { ::close(descriptor_); }

int LowestFreeDescriptor() {
    // Duplicating standard input needs it to be open.
    int probe = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    Require(probe >= 0, "a descriptor can be probed");
    ::close(probe);
    return probe;
}

} // namespace kelgif::fuzz
