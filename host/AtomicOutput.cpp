#include "AtomicOutput.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Folders that this run made, outermost first, readable from a signal
// handler: only the deepest ones when there are more than slots.
constexpr size_t kFolderSlots = 64;
std::array<std::atomic<const char *>, kFolderSlots> madeFolders{};

extern "C" void RemovePendingAndDie(int signal) {
    int savedErrno = errno; // the interrupted code may be about to read it
    for (auto &slot : pendingFiles)
        if (const char *path = slot.load()) ::unlink(path);
    // rmdir takes only an empty folder: one with a finished output stays.
    for (size_t i = kFolderSlots; i-- > 0;)
        if (const char *path = madeFolders[i].load()) ::rmdir(path);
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
    // Every signal whose default ends the process and that a user, the
    // system or a pipe's reader may send; not those of a fault in kelhost
    // itself, whose state is then not to be trusted. One that kelhost was
    // started with ignored stays ignored: nohup, or a script's "&", meant it
    // not to end kelhost (an ignored SIGPIPE makes a write fail instead).
    for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF}) {
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemovePendingAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    // A file-size limit shows as a failed write that is reported, not as a kill.
    std::signal(SIGXFSZ, SIG_IGN);
}

FoldersRemovedOnInterrupt::FoldersRemovedOnInterrupt(const std::vector<std::string> &folders) {
    size_t skipped = folders.size() > kFolderSlots ? folders.size() - kFolderSlots : 0;
    for (size_t i = skipped; i < folders.size(); ++i) madeFolders[i - skipped].store(folders[i].c_str());
}

FoldersRemovedOnInterrupt::~FoldersRemovedOnInterrupt() {
    for (auto &slot : madeFolders) slot.store(nullptr);
}

namespace {

bool AllDigits(const std::string &text) {
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

// As many symbolic links as the system itself follows in one name.
constexpr int kMostLinks = 40;

// Where a symbolic link leads, or nullopt when the path is no link (or
// cannot be read as one).
std::optional<std::filesystem::path> LinkTarget(const std::filesystem::path &at) {
    std::error_code error;
    if (!std::filesystem::is_symlink(at, error)) return std::nullopt;
    std::filesystem::path next = std::filesystem::read_symlink(at, error);
    if (error) return std::nullopt;
    return next.is_absolute() ? next : at.parent_path() / next;
}

// A descriptor's entry: its number under /proc/PID/fd or /proc/PID/task/TID/fd,
// with the folder's own links (/dev/fd, /proc/self) followed.
std::optional<NamedDescriptor> DescriptorEntry(const std::filesystem::path &at) {
    std::string leaf = at.filename().string();
    if (!AllDigits(leaf)) return std::nullopt;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::canonical(at.has_parent_path() ? at.parent_path() : ".", error);
    if (error) return std::nullopt;
    std::vector<std::string> parts;
    for (const auto &part : folder) parts.push_back(part.string());
    bool table = (parts.size() == 4 || (parts.size() == 6 && parts[3] == "task" && AllDigits(parts[4]))) &&
                 parts[0] == "/" && parts[1] == "proc" && AllDigits(parts[2]) && parts.back() == "fd";
    if (!table) return std::nullopt;
    return NamedDescriptor{parts[2] == std::to_string(::getpid()), std::stoi(leaf)};
}

} // namespace

std::optional<NamedDescriptor> DescriptorNamed(const std::string &path) {
    if (path.empty()) return std::nullopt;
    std::filesystem::path at(path);
    for (int hop = 0; hop < kMostLinks; ++hop) {
        if (auto named = DescriptorEntry(at)) return named;
        std::optional<std::filesystem::path> next = LinkTarget(at);
        if (!next) return std::nullopt;
        at = *next;
    }
    return std::nullopt;
}

bool NamesStandardOutput(const std::string &path) {
    std::optional<NamedDescriptor> named = DescriptorNamed(path);
    return named && named->own && named->number == STDOUT_FILENO;
}

bool WritesToTerminal(const std::string &target) {
    if (target == "-") return ::isatty(STDOUT_FILENO) != 0;
    std::optional<NamedDescriptor> named = DescriptorNamed(target);
    if (named && named->own) return ::isatty(named->number) != 0;
    return NamesATerminal(target, O_WRONLY);
}

bool NamesATerminal(const std::string &path, int access) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    // Opening a terminal must not make it this process's controlling one.
    int descriptor = ::open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    bool terminal = ::isatty(descriptor) != 0;
    ::close(descriptor);
    return terminal;
}

std::string FollowLinks(const std::string &path) {
    std::filesystem::path at(path);
    for (int hop = 0; hop < kMostLinks; ++hop) {
        std::optional<std::filesystem::path> next = LinkTarget(at);
        if (!next) return at.string();
        at = *next;
    }
    throw Failure("cannot write " + path + ": " + kLinkLoop);
}

AtomicOutput::AtomicOutput(const std::string &target, bool force, MissingFolder missing)
    : name_(target == "-" ? "standard output" : target), target_(FollowLinks(target)) {
    if (target == "-") {
        OpenDirect(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0), force);
        return;
    }
    // Following the link would reach the file that the descriptor has
    // open, and replacing that file would lose what was written before.
    if (std::optional<NamedDescriptor> named = DescriptorNamed(target)) {
        OpenNamedDescriptor(*named, force);
        return;
    }
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) != 0) {
        mode_ = fileMode;
    } else if (!S_ISREG(existing.st_mode)) {
        OpenDirect(::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC), force);
        return;
    } else {
        // Also for root, whom access() lets write anything: a file that
        // nobody may write is meant to stay as it is.
        bool writable = ::access(target_.c_str(), W_OK) == 0 && (existing.st_mode & 0222) != 0;
        if (!writable && !force) throw Failure("cannot write " + name_ + ": it is read-only (--force replaces it)");
        mode_ = existing.st_mode & 07777;
    }
    OpenTemporary(missing);
}

void AtomicOutput::OpenDirect(int descriptor, bool force) {
    if (descriptor < 0) throw Failure("cannot write " + name_ + ": " + ErrorText(errno));
    // Checked on what was opened, which may no longer be what was planned.
    if (!force && ::isatty(descriptor)) {
        ::close(descriptor);
        throw Failure("cannot write " + name_ + ": image data is not written to a terminal (--force writes it)");
    }
    direct_ = true;
    stream_ = FileStream::Adopt(descriptor);
}

void AtomicOutput::OpenNamedDescriptor(const NamedDescriptor &named, bool force) {
    if (named.own) return OpenDirect(::fcntl(named.number, F_DUPFD_CLOEXEC, 0), force);
    // Another process's descriptor: opening its entry opens what it has
    // open; a regular file is added to, not written over from its start.
    struct stat status {};
    bool regular = ::stat(name_.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    OpenDirect(::open(name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (regular ? O_APPEND : 0)), force);
}

namespace {

// The temporary file's name pattern, beside the target: hidden, named after
// it, and within the folder's limits on names and on paths however long the
// target's own are (where the target's path fits, the temporary file's must
// fit too).
std::string TemporaryPattern(const std::filesystem::path &target, const std::filesystem::path &folder) {
    constexpr size_t kSuffix = 7; // ".XXXXXX"
    long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    size_t room = (longest > static_cast<long>(kSuffix) + 1 ? static_cast<size_t>(longest) : 255) - kSuffix;
    const size_t folderPart = (folder / "").string().size();
    long longestPath = ::pathconf(folder.c_str(), _PC_PATH_MAX); // with the closing NUL
    size_t pathRoom = static_cast<size_t>(longestPath > 0 ? longestPath : PATH_MAX) - 1;
    room = std::min(room, pathRoom > folderPart + kSuffix + 1 ? pathRoom - folderPart - kSuffix : 1);
    std::string name = target.filename().string();
    name.insert(0, 1, '.');
    name.resize(std::min(name.size(), room));
    name.append(".XXXXXX");
    return (folder / name).string();
}

// Whether the folder is there again, made by this call or meanwhile by
// another job or another kelhost.
bool FolderMadeAgain(const std::filesystem::path &folder) {
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    return !failed && std::filesystem::is_directory(folder, failed);
}

// Why the temporary file for the output named `name` (`target` once its
// links are followed) could not be made in `folder`.
[[noreturn]] void RefuseTemporary(const std::string &name, const std::string &target, const std::filesystem::path &folder,
                                  int error) {
    // A missing folder is a wrong name for the target itself; any other
    // refusal is the folder's, which the target alone does not show.
    if (error == ENOENT || error == ENOTDIR) {
        // Through a link, the folder is the one the link points into, which
        // the name given does not show; the link is shown as ls shows it.
        std::error_code failed;
        std::filesystem::path link = target != name ? std::filesystem::read_symlink(name, failed) : "";
        if (target == name || failed) throw Failure("cannot write " + name + ": " + ErrorText(error));
        throw Failure("cannot write " + name + ": it is a symbolic link to " + link.string() +
                      (error == ENOENT ? ", whose folder is not there" : ", whose path runs through a file"));
    }
    throw Failure("cannot make the temporary file for " + name + " in " + folder.string() +
                  " (kelhost writes beside the target, then renames it over the target): " + ErrorText(error));
}

} // namespace

void AtomicOutput::OpenTemporary(MissingFolder missing) {
    std::filesystem::path path(target_);
    std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string pattern = TemporaryPattern(path, folder);
    // A folder holding the temporary file is no longer empty, so no other
    // kelhost takes it away: it is made again only until the file is there,
    // and only the batch's own folder, not one that a link points into.
    const bool remake = missing == MissingFolder::Remake && target_ == name_;
    constexpr int kRemakes = 3;
    int descriptor = -1;
    for (int remade = 0;; ++remade) {
        temporary_ = pattern;
        // The slot must hold the final string before the file exists.
        slot_ = TakeSlot(temporary_.c_str());
        descriptor = ::mkostemp(temporary_.data(), O_CLOEXEC);
        if (descriptor >= 0) break;
        int error = errno;
        ReleaseSlot(slot_);
        slot_ = -1;
        if (error == ENOENT && remake && remade < kRemakes && FolderMadeAgain(folder)) continue;
        RefuseTemporary(name_, target_, folder, error);
    }
    try {
        stream_ = FileStream::Adopt(descriptor);
    } catch (...) {
        // No destructor runs for an object whose constructor throws.
        ::unlink(temporary_.c_str());
        ReleaseSlot(slot_);
        slot_ = -1;
        throw;
    }
    stream_->WriteBackEarly();
}

AtomicOutput::~AtomicOutput() {
    if (!committed_ && !direct_ && !temporary_.empty()) ::unlink(temporary_.c_str());
    ReleaseSlot(slot_);
}

namespace {

// The rename is on the disk only once the folder is.
int SyncFolderOf(const std::string &path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return errno;
    int error = ::fsync(descriptor) == 0 ? 0 : errno;
    ::close(descriptor);
    return error;
}

} // namespace

void AtomicOutput::Commit() {
    bool written = stream_->Flush();
    int error = stream_->writeError();
    int descriptor = stream_->descriptor();
    if (!direct_) {
        // The data must be on the disk before the name points at it, or a
        // power loss can leave an empty file where the old one was.
        if (written && ::fchmod(descriptor, mode_) != 0) error = errno, written = false;
        if (written && ::fsync(descriptor) != 0) error = errno, written = false;
    }
    int closeError = stream_->Close();
    if (written && closeError != 0) error = closeError, written = false;
    if (!direct_ && written && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno, written = false;
    if (!written) throw Failure("cannot write " + name_ + ": " + ErrorText(error != 0 ? error : EIO));
    committed_ = true;
    if (!direct_ && (error = SyncFolderOf(target_)) != 0)
        throw Failure("cannot write " + name_ + ": " + ErrorText(error));
}

} // namespace kelhost
