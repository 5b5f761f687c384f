/*
 * Keeps two facts for the whole process: whether descriptor 0 was found closed, and the error of
 * the first failed print. HoldClosedStandardStreams must run before other files are opened, since
 * they could take a closed number.
 */
#include "StandardStreams.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "Failure.h"

namespace kelhost {
namespace {

int firstOutputError = 0;
bool inputWasClosed = false;

} // namespace

void HoldClosedStandardStreams() {
    for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        if (descriptor == STDIN_FILENO) inputWasClosed = true;
        // The lowest free number is this one, as those below are open.
        int held = ::open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (held != descriptor && held != -1) ::close(held);
    }
}

bool StandardInputWasClosed() { return inputWasClosed; }

void PrintOut(std::string_view text) {
    // Cleared so that an older error is not reported for this write; if none is set, EIO stands
    // in.
    errno = 0;
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // The flush comes first in the condition, so it runs even after a short write.
    written = std::fflush(stdout) == 0 && written;
    if (!written && firstOutputError == 0) firstOutputError = errno != 0 ? errno : EIO;
}

std::optional<std::string> StandardOutputFailure() {
    if (firstOutputError == 0) return std::nullopt;
    return ErrorText(firstOutputError);
}

} // namespace kelhost
