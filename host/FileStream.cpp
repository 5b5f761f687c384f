#include "FileStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "Descriptor.h"
#include "Failure.h"
#include "StandardStreams.h"

namespace kelhost {
namespace {

FileStream &Owner(PlugStream *stream) { return *reinterpret_cast<FileStreamHandle *>(stream)->owner; }

int32_t PLUG_CALL StreamRead(PlugStream *stream, void *buffer, int32_t count) {
    return Owner(stream).Read(buffer, count);
}
int32_t PLUG_CALL StreamWrite(PlugStream *stream, const void *buffer, int32_t count) {
    return Owner(stream).Write(buffer, count);
}
int32_t PLUG_CALL StreamSeek(PlugStream *stream, int32_t offset, int32_t origin) {
    return Owner(stream).Seek(offset, origin);
}

const char *FolderFromEnvironment() {
    const char *folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != 0 ? folder : nullptr;
}

std::string TemporaryFolder() {
    const char *folder = FolderFromEnvironment();
    return folder != nullptr ? folder : "/tmp";
}

// A folder that a cron job or a service's environment named is not one the
// user typed: where it came from is said.
std::string TemporaryFolderShown() {
    return FolderFromEnvironment() != nullptr ? TemporaryFolder() + " (named by TMPDIR)" : TemporaryFolder();
}

// A file without a name in the temporary folder, removed when closed.
int AnonymousFile() {
    std::string path = TemporaryFolder();
    int descriptor = ::open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT)) return descriptor;
    std::string name = path + "/kelhost.XXXXXX"; // no O_TMPFILE on this file system
    descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0) ::unlink(name.c_str());
    return descriptor;
}

std::string Megabytes(uint64_t bytes) {
    return bytes >= 1'000'000 ? std::to_string(bytes / 1'000'000) + " MB" : std::to_string(bytes) + " bytes";
}

// A pipe or a device, copied into an anonymous file: the readers rewind
// and read at offsets, which a pipe cannot do, and the copy costs disk, not
// memory. Its first bytes are looked at before more is copied, so that an
// endless input that is no image is refused at once.
// An input past the limit is refused, or, as the rule asks, held up to
// there, with the refusal in heldInPart.
Descriptor Spool(Descriptor input, const SpoolRule &rule, std::string &heldInPart) {
    constexpr size_t kPiece = 1 << 16;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPiece]);
    if (buffer == nullptr) throw Failure("out of memory");
    Descriptor file(AnonymousFile());
    if (!file.held()) {
        int error = errno;
        throw Failure("cannot make kelhost's temporary file in " + TemporaryFolderShown() + ": " + ErrorText(error));
    }
    uint64_t total = 0;
    bool checked = rule.accepts == nullptr;
    for (;;) {
        // Up to the signature's end first, then in large pieces.
        size_t wanted = total < kSignatureBytes ? kSignatureBytes - static_cast<size_t>(total) : kPiece;
        ssize_t got = ::read(input.get(), buffer.get() + (total < kSignatureBytes ? total : 0), wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Failure("cannot read: " + ErrorText(errno));
        const uint8_t *bytes = buffer.get() + (total < kSignatureBytes ? total : 0);
        const bool past = got > 0 && total + static_cast<uint64_t>(got) > rule.limit;
        if (past) {
            std::string why = "the input is larger than the " + Megabytes(rule.limit) +
                              " that kelhost holds from a pipe or device (see --max-pixels; a file is read in place)";
            if (!rule.holdInPart) throw Failure(why);
            heldInPart = why;
            got = static_cast<ssize_t>(rule.limit - total); // exactly the limit is held
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(file.get(), bytes + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0)
                throw Failure("cannot write kelhost's temporary file in " + TemporaryFolderShown() + ": " + ErrorText(errno));
            done += put;
        }
        total += static_cast<uint64_t>(got);
        if (!checked && (got == 0 || total >= kSignatureBytes)) {
            checked = true;
            // What is not one of the files wanted is refused from these bytes.
            if (!rule.accepts(buffer.get(), static_cast<size_t>(total))) break;
        }
        if (got == 0 || past) break;
    }
    ::lseek(file.get(), 0, SEEK_SET);
    return file;
}

// Files that the kernel makes as they are read (/proc, /sys) say they hold
// nothing and yet hold bytes: like a pipe's, their size is known only once
// they are read.
bool SizeKnownOnlyOnceRead(int descriptor, const struct stat &status) {
    uint8_t byte = 0;
    return status.st_size == 0 && ::pread(descriptor, &byte, 1, 0) > 0;
}

// ls shows a dangling link or a loop of links as a file; the system's words
// alone ("No such file or directory") would say it is not there.
std::string WhyNotOpened(const std::string &path, int error) {
    std::error_code failed;
    if (error == ENOENT && std::filesystem::is_symlink(path, failed)) {
        // The link's own text, as ls shows it; where that names another
        // link, the file is missing further along.
        std::filesystem::path target = std::filesystem::read_symlink(path, failed);
        if (!failed) {
            std::filesystem::path next = std::filesystem::path(path).parent_path() / target; // as is, when absolute
            bool further = std::filesystem::is_symlink(next, failed);
            return "cannot open: it is a symbolic link to " + target.string() +
                   (further ? ", which leads to no file" : ", which is not there");
        }
    }
    if (error == ELOOP) return std::string("cannot open: ") + kLinkLoop;
    return "cannot open: " + ErrorText(error);
}

} // namespace

std::string ErrorText(int error) { return std::strerror(error); }

FileStream::FileStream(int descriptor)
    : handle_{{StreamRead, StreamWrite, StreamSeek}, this}, descriptor_(descriptor),
      buffer_(new uint8_t[kBufferSize]) {}

std::unique_ptr<FileStream> FileStream::Adopt(int descriptor) {
    try {
        return std::make_unique<FileStream>(descriptor);
    } catch (...) {
        ::close(descriptor);
        throw;
    }
}

FileStream::~FileStream() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::unique_ptr<FileStream> FileStream::OpenForReading(const std::string &path, const SpoolRule &rule) {
    Descriptor descriptor(path == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                      : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor.held()) throw Failure(WhyNotOpened(path, errno));
    // A closed standard input is held by /dev/null open for writing only,
    // whose reads the system calls a bad descriptor.
    if (path == "-" && StandardInputWasClosed())
        throw Failure("it is closed (redirect a file into kelhost, or name the file instead of -)");
    struct stat status {};
    const bool known = ::fstat(descriptor.get(), &status) == 0;
    if (known && S_ISDIR(status.st_mode)) throw Failure("a folder, not an image file");
    // Standard input that a script has read part of (a header line, say)
    // starts where it stands, as it does for cat; the readers read at
    // offsets from the file's start, so it is copied from there like a pipe.
    std::string heldInPart;
    if (known && (!S_ISREG(status.st_mode) || ::lseek(descriptor.get(), 0, SEEK_CUR) > 0 ||
                  SizeKnownOnlyOnceRead(descriptor.get(), status)))
        descriptor = Spool(std::move(descriptor), rule, heldInPart);
    std::unique_ptr<FileStream> stream = Adopt(descriptor.Release());
    stream->heldInPart_ = std::move(heldInPart);
    return stream;
}

void FileStream::RefuseIfHeldInPart() const {
    if (!heldInPart_.empty()) throw Failure(heldInPart_);
}

int FileStream::Close() {
    int result = ::close(descriptor_) == 0 ? 0 : errno;
    descriptor_ = -1;
    return result;
}

int64_t FileStream::Position() const {
    return bufferOffset_ + static_cast<int64_t>(mode_ == Mode::Reading ? next_ : used_);
}

uint64_t FileStream::BytesLeft() const {
    struct stat status;
    if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) return UINT64_MAX;
    const int64_t left = static_cast<int64_t>(status.st_size) - Position();
    return left > 0 ? static_cast<uint64_t>(left) : 0;
}

bool FileStream::SwitchTo(Mode mode) {
    if (mode_ == mode) return true;
    int64_t position = Position();
    if (mode_ == Mode::Writing && !Flush()) return false;
    if (mode_ == Mode::Reading && ::lseek(descriptor_, position, SEEK_SET) < 0) return false;
    mode_ = mode;
    bufferOffset_ = position;
    used_ = next_ = 0;
    return true;
}

bool FileStream::Refill() {
    bufferOffset_ += static_cast<int64_t>(used_);
    used_ = next_ = 0;
    for (;;) {
        ssize_t got = ::read(descriptor_, buffer_.get(), kBufferSize);
        if (got >= 0) {
            used_ = static_cast<size_t>(got);
            return got > 0;
        }
        if (errno != EINTR) {
            if (readError_ == 0) readError_ = errno;
            return false;
        }
    }
}

int32_t FileStream::Read(void *buffer, int32_t count) {
    if (count <= 0 || !SwitchTo(Mode::Reading)) return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    size_t wanted = static_cast<size_t>(count), done = 0;
    while (done < wanted) {
        if (next_ == used_ && !Refill()) {
            ranPastEnd_ = true;
            break;
        }
        size_t take = std::min(wanted - done, used_ - next_);
        std::memcpy(out + done, buffer_.get() + next_, take);
        next_ += take;
        done += take;
    }
    return static_cast<int32_t>(done);
}

bool FileStream::WriteOut(const uint8_t *bytes, size_t count) {
    while (count > 0) {
        ssize_t put = ::write(descriptor_, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            writeError_ = put < 0 ? errno : EIO;
            return false;
        }
        bytes += put;
        count -= static_cast<size_t>(put);
        unsynced_ += static_cast<size_t>(put);
    }
    if (earlyWriteback_ && unsynced_ >= kWritebackBytes) {
        // Only a hint: the disk starts on what is written while more is made.
        ::sync_file_range(descriptor_, 0, 0, SYNC_FILE_RANGE_WRITE);
        unsynced_ = 0;
    }
    return true;
}

int32_t FileStream::Write(const void *buffer, int32_t count) {
    // After a failure nothing more is written, so the file is never silently patchy.
    if (count <= 0 || writeError_ != 0 || !SwitchTo(Mode::Writing)) return 0;
    auto *bytes = static_cast<const uint8_t *>(buffer);
    size_t size = static_cast<size_t>(count);
    if (used_ + size > kBufferSize && !Flush()) return 0;
    if (size >= kBufferSize) {
        if (!WriteOut(bytes, size)) return 0;
        bufferOffset_ += static_cast<int64_t>(size);
        return count;
    }
    std::memcpy(buffer_.get() + used_, bytes, size);
    used_ += size;
    return count;
}

bool FileStream::Flush() {
    if (mode_ != Mode::Writing || used_ == 0) return writeError_ == 0;
    bool written = writeError_ == 0 && WriteOut(buffer_.get(), used_);
    bufferOffset_ += static_cast<int64_t>(used_);
    used_ = 0;
    return written;
}

int32_t FileStream::Seek(int32_t offset, int32_t origin) {
    int64_t target = origin == SEEK_CUR ? Position() + offset : offset;
    if (origin == SEEK_END) {
        if (mode_ == Mode::Writing) Flush();
        off_t end = ::lseek(descriptor_, 0, SEEK_END);
        if (end < 0) return -1;
        target = end + offset;
    }
    if (target < 0) return -1;
    // Where the stream stands already: also on a pipe, which cannot seek.
    if (target == Position() && origin != SEEK_END) return 0;
    // A rewind right after the first few bytes (the probe) keeps the buffer.
    if (mode_ == Mode::Reading && target >= bufferOffset_ && target <= bufferOffset_ + static_cast<int64_t>(used_)) {
        next_ = static_cast<size_t>(target - bufferOffset_);
        return 0;
    }
    if (mode_ == Mode::Writing && !Flush()) return -1;
    if (::lseek(descriptor_, target, SEEK_SET) < 0) return -1;
    bufferOffset_ = target;
    used_ = next_ = 0;
    return 0;
}

} // namespace kelhost
