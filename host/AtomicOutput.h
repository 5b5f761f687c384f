// An output file that appears only when complete: it is written to a
// temporary file in the target's folder and renamed over the target by
// Commit. Until then a failure, an exception or an interrupt (SIGINT, SIGTERM,
// SIGHUP) removes the temporary file, so no half-written file is ever left.
#pragma once

#include <memory>
#include <string>

#include "FileStream.h"

namespace kelhost {

class AtomicOutput {
public:
    // Throws Failure when the temporary file cannot be made.
    explicit AtomicOutput(std::string target);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput &) = delete;
    AtomicOutput &operator=(const AtomicOutput &) = delete;

    FileStream &stream() { return *stream_; }
    // Flushes, closes and renames; throws Failure (and removes the
    // temporary file) when any write failed.
    void Commit();

    // Installs the interrupt handlers that remove every pending temporary
    // file. Call once, before any thread starts.
    static void InstallInterruptCleanup();

private:
    std::string target_;
    std::string temporary_;
    std::unique_ptr<FileStream> stream_;
    int slot_ = -1;
    bool committed_ = false;
};

} // namespace kelhost
