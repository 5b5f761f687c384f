// An output file that appears only when complete: it is written to a
// temporary file in the target's folder and renamed over the target by
// Commit, with the file and the folder flushed to the disk around the rename.
// Until then a failure, an exception or a signal that ends kelhost removes
// the temporary file, so no half-written file is ever left.
//
// A target that is a symbolic link is written to the file it names; a file
// replaced keeps its permissions, and one without write permission is
// refused unless forced. Standard output ("-") and targets that are not
// regular files (a device, a pipe) cannot be replaced: they are written
// straight through. So is a name that leads to an open descriptor
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N): the descriptor is written, as
// "-" writes standard output, and the file it has open is never replaced.
// A terminal is refused unless forced: image data would only garble it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "FileStream.h"

namespace kelhost {

// An open descriptor that a name leads to through /proc/PID/fd (as
// /dev/stdout and /dev/fd/N do): `own` when it is one of this process's
// descriptors, `number` its number.
struct NamedDescriptor {
    bool own = false;
    int number = -1;
};

// What an output does when its folder is missing: fail, or make the folder
// again (one that kelhost made or found for a batch, which another kelhost
// writing nothing into it may have taken away in the meantime).
enum class MissingFolder { Fail, Remake };

class AtomicOutput {
public:
    // Throws Failure when the output cannot be made or may not be replaced.
    AtomicOutput(const std::string &target, bool force, MissingFolder missing = MissingFolder::Fail);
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
    void OpenTemporary(MissingFolder missing);
    void OpenDirect(int descriptor, bool force);
    void OpenNamedDescriptor(const NamedDescriptor &named, bool force);

    std::string name_;   // as given, for messages
    std::string target_; // the file written, after symbolic links
    std::string temporary_;
    std::unique_ptr<FileStream> stream_;
    mode_t mode_ = 0;
    int slot_ = -1;
    bool direct_ = false; // no temporary file: written in place
    bool committed_ = false;
};

// While it lives, a signal that ends kelhost also takes away those of the
// folders (made by this run, outermost first) that are still empty, as a
// run that wrote nothing into them does. The folders must outlive it.
class FoldersRemovedOnInterrupt {
public:
    explicit FoldersRemovedOnInterrupt(const std::vector<std::string> &folders);
    ~FoldersRemovedOnInterrupt();
    FoldersRemovedOnInterrupt(const FoldersRemovedOnInterrupt &) = delete;
    FoldersRemovedOnInterrupt &operator=(const FoldersRemovedOnInterrupt &) = delete;
};

// The descriptor a name leads to, or nullopt for any other name.
std::optional<NamedDescriptor> DescriptorNamed(const std::string &path);

// Whether the name is this process's standard output (/dev/stdout,
// /dev/fd/1, /proc/self/fd/1), which is then written as "-" is.
bool NamesStandardOutput(const std::string &path);

// Whether writing the output would put its bytes on a terminal: standard
// output, a descriptor's name, or a terminal's device (/dev/tty, /dev/pts/N).
bool WritesToTerminal(const std::string &target);

// Whether the path names a terminal's device (/dev/tty, /dev/pts/N, or a
// name of a descriptor open on one, as /dev/stdin), opened with the access
// mode (O_RDONLY or O_WRONLY) that it is to be used with.
bool NamesATerminal(const std::string &path, int access);

// The file that a path names once symbolic links in its last part are
// followed (the path itself when it is no link). Throws Failure on a loop.
std::string FollowLinks(const std::string &path);

} // namespace kelhost
