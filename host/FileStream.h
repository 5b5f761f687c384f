// A PlugStream over a file descriptor, buffered both ways: the module asks for
// a few bytes at a time (one per length byte, three per colour entry). The
// stream remembers the first read and write error, since the module ignores
// most write results, and whether a read ever ran past the end of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plugin/PlugRecords.h"

namespace kelhost {

class FileStream;

// What an input that is not a regular file may be: its first bytes (up to
// kSignatureBytes) must pass `accepts` (when given), else only they are
// copied, and it may hold at most `limit` bytes.
struct SpoolRule {
    bool (*accepts)(const uint8_t *bytes, size_t count) = nullptr;
    uint64_t limit = UINT64_MAX;
    // Past the limit, the part up to it is held instead of refused at once,
    // for a reader whose header may give the truer refusal: the image is
    // too large (see HeldInPart.h).
    bool holdInPart = false;
};
inline constexpr size_t kSignatureBytes = 12; // enough to name the image formats kelhost refuses

// The bytes that an input from a pipe or a device may take in the temporary
// folder: so many for each pixel of the pixel limit.
inline uint64_t SpoolLimit(uint64_t maxPixels, uint64_t bytesPerPixel) {
    return maxPixels > UINT64_MAX / bytesPerPixel ? UINT64_MAX : maxPixels * bytesPerPixel;
}

// What the module sees: the table first, so that the stream's address is this record's.
struct FileStreamHandle {
    PlugStream table;
    FileStream *owner;
};

class FileStream {
public:
    // Takes ownership of the descriptor.
    explicit FileStream(int descriptor);
    // A stream that owns the descriptor; the descriptor is closed when no
    // stream can be made for it (out of memory), so it never leaks.
    static std::unique_ptr<FileStream> Adopt(int descriptor);
    ~FileStream();
    FileStream(const FileStream &) = delete;
    FileStream &operator=(const FileStream &) = delete;

    // Opens a file for reading, or standard input for "-"; what is not a
    // regular file (a pipe, a device), is one read part of already, or says
    // it is empty and is not (as under /proc), is first copied into an
    // anonymous file, since readers seek and check sizes, within the rule.
    // An input whose first bytes the rule does not accept is copied only that
    // far, so that it is refused from them as a regular file is. Throws
    // Failure naming the cause.
    static std::unique_ptr<FileStream> OpenForReading(const std::string &path, const SpoolRule &rule = {});

    // The table the module calls through.
    PlugStream *plugStream() { return &handle_.table; }

    int32_t Read(void *buffer, int32_t count);
    int32_t Write(const void *buffer, int32_t count);
    int32_t Seek(int32_t offset, int32_t origin);

    // Writes out what is buffered; false once any write has failed.
    bool Flush();
    // Closes the descriptor; 0 or the error number of a failed close.
    int Close();
    // The logical position: where the next read or write starts.
    int64_t Position() const;
    // What a regular file holds past Position(); UINT64_MAX when that is
    // unknown. Every input is one once opened, pipes having been copied.
    uint64_t BytesLeft() const;

    int descriptor() const { return descriptor_; }
    // For a file that will be flushed to the disk: the disk is asked to
    // start writing as the data comes, so that the flush waits less.
    void WriteBackEarly() { earlyWriteback_ = true; }
    int readError() const { return readError_; }
    int writeError() const { return writeError_; }
    // A read asked for more bytes than the file had left.
    bool ranPastEnd() const { return ranPastEnd_; }
    // Throws the spool's refusal of an input that went past its limit and
    // of which only the part up to it is held (SpoolRule::holdInPart).
    void RefuseIfHeldInPart() const;

private:
    enum class Mode { Idle, Reading, Writing };

    bool Refill();
    bool WriteOut(const uint8_t *bytes, size_t count);
    bool SwitchTo(Mode mode);

    static constexpr size_t kBufferSize = 64 * 1024;
    static constexpr size_t kWritebackBytes = 4 << 20;
    FileStreamHandle handle_;
    int descriptor_;
    std::unique_ptr<uint8_t[]> buffer_;
    Mode mode_ = Mode::Idle;
    int64_t bufferOffset_ = 0; // file offset of buffer_[0]
    size_t used_ = 0;          // bytes held (reading) or pending (writing)
    size_t next_ = 0;          // next byte to hand out (reading)
    int readError_ = 0;
    int writeError_ = 0;
    bool ranPastEnd_ = false;
    bool earlyWriteback_ = false;
    size_t unsynced_ = 0; // bytes written since the disk was last asked to start
    std::string heldInPart_; // the spool's refusal of an input held in part; empty for one held whole
};

} // namespace kelhost
