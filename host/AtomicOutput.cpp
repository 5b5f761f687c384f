#include "AtomicOutput.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Failure.h"

namespace kelhost {
namespace {

// Pending temporary files, readable from a signal handler: each slot holds a
// path that stays allocated while the slot is taken.
constexpr size_t kSlots = 1024;
std::array<std::atomic<const char *>, kSlots> pendingFiles{};
mode_t fileMode = 0644;

int TakeSlot(const char *path) {
    for (size_t i = 0; i < kSlots; ++i) {
        const char *expected = nullptr;
        if (pendingFiles[i].compare_exchange_strong(expected, path)) return static_cast<int>(i);
    }
    return -1; // more files at once than slots: still removed on failure, not on interrupt
}

void ReleaseSlot(int slot) {
    if (slot >= 0) pendingFiles[static_cast<size_t>(slot)].store(nullptr);
}

extern "C" void RemovePendingAndDie(int signal) {
    int savedErrno = errno; // the interrupted code may be about to read it
    for (auto &slot : pendingFiles)
        if (const char *path = slot.load()) ::unlink(path);
    // End a progress bar's line.
    if (::isatty(2)) {
        ssize_t ignored = ::write(2, "\n", 1);
        (void)ignored;
    }
    std::signal(signal, SIG_DFL);
    errno = savedErrno;
    std::raise(signal);
}

} // namespace

void AtomicOutput::InstallInterruptCleanup() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    fileMode = 0666 & ~mask;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = RemovePendingAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    // A file-size limit shows as a failed write that is reported, not as a kill.
    std::signal(SIGXFSZ, SIG_IGN);
}

AtomicOutput::AtomicOutput(std::string target) : target_(std::move(target)) {
    std::filesystem::path path(target_);
    std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string name = path.filename().string();
    name.insert(0, 1, '.');
    name.append(".XXXXXX");
    temporary_ = (folder / name).string();
    // The slot must hold the final string before the file exists.
    slot_ = TakeSlot(temporary_.c_str());
    int descriptor = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (descriptor < 0) {
        int error = errno;
        ReleaseSlot(slot_);
        throw Failure("cannot write " + target_ + ": " + ErrorText(error));
    }
    stream_ = std::make_unique<FileStream>(descriptor);
}

AtomicOutput::~AtomicOutput() {
    if (!committed_) ::unlink(temporary_.c_str());
    ReleaseSlot(slot_);
}

void AtomicOutput::Commit() {
    bool written = stream_->Flush();
    int error = stream_->writeError();
    if (written && ::fchmod(stream_->descriptor(), fileMode) != 0) error = errno, written = false;
    int closeError = stream_->Close();
    if (written && closeError != 0) error = closeError, written = false;
    if (written && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno, written = false;
    if (!written) throw Failure("cannot write " + target_ + ": " + ErrorText(error != 0 ? error : EIO));
    committed_ = true;
}

} // namespace kelhost
