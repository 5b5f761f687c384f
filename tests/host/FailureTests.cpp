// Failures end to end: each names the file and the cause, the exit status
// says that something failed, the other files are still done, and no
// partial or temporary file is left behind.
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "HostRun.h"
#include "TestImages.h"
#include "support/Files.h"

namespace fs = std::filesystem;
using namespace kelgif::test;
using ::testing::HasSubstr;

extern char **environ;

namespace {

using Bytes = std::vector<uint8_t>;

void Truncate(const fs::path &from, const fs::path &to, size_t size) {
    Bytes bytes = ReadFileBytes(from);
    bytes.resize(size);
    WriteFileBytes(to, bytes);
}

struct DecodeFailure {
    const char *file, *message;
};

// Each file fails to decode with exactly its message, and leaves nothing.
void ExpectDecodeFailures(const fs::path &folder, const std::vector<DecodeFailure> &failures) {
    std::vector<std::string> before = FileNames(folder);
    for (const auto &c : failures) {
        SCOPED_TRACE(c.file);
        HostResult result = RunHost(std::string("decode ") + c.file + " -o out.png", folder);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(FileNames(folder), before);
    }
}

TEST(Failures, EachGifFaultNamesTheFileTheCauseAndTheModulesCode) {
    TempFolder folder;
    fs::path sequential = MakeGif(folder.path(), "seq.gif", false);
    fs::path interlaced = MakeGif(folder.path(), "int.gif", true);
    size_t size = fs::file_size(sequential);
    Truncate(sequential, folder.path() / "seq-cut.gif", size / 2);
    Truncate(interlaced, folder.path() / "int-cut.gif", fs::file_size(interlaced) / 2);
    Truncate(sequential, folder.path() / "header-cut.gif", 10);
    Bytes noImage = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0, 0, 0, ';'};
    WriteFileBytes(folder.path() / "no-image.gif", noImage);
    // A block that no reader knows, where the blocks end.
    Bytes unknownBlock = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0, 0, 0, 'X', ','};
    WriteFileBytes(folder.path() / "unknown-block.gif", unknownBlock);
    // Stray zero bytes before a whole image, which readers do not skip.
    GifBytes stray;
    stray.before = {0, 0};
    stray.data = {2, 3, 0x04, 0x80, 0x02, 0};
    WriteFileBytes(folder.path() / "stray.gif", MakeGifBytes(stray));
    // The first code (7) of the image data names no entry of the table, and
    // more data follows it.
    WriteFileBytes(folder.path() / "bad-code.gif", SmallGif({2, 2, 0xFF, 0xFF, 2, 0xFF, 0xFF, 0}));
    // Decoded at once by the module, which reports no failed pass.
    WriteFileBytes(folder.path() / "bad-code-interlaced.gif", SmallGif({2, 2, 0xFF, 0xFF, 2, 0xFF, 0xFF, 0}, true));
    ExpectDecodeFailures(folder.path(), {
        {"seq-cut.gif", "kelhost: seq-cut.gif: the file is cut short (error -70)\n"},
        {"int-cut.gif", "kelhost: int-cut.gif: the file is cut short (error -70)\n"},
        {"header-cut.gif", "kelhost: header-cut.gif: the file is cut short (error -60)\n"},
        {"no-image.gif", "kelhost: no-image.gif: not a usable GIF: it holds no image (error -60)\n"},
        {"unknown-block.gif", "kelhost: unknown-block.gif: not a usable GIF: a byte that begins no block (0x58 at "
                              "offset 13) comes before any image (error -60)\n"},
        {"stray.gif", "kelhost: stray.gif: not a usable GIF: a byte that begins no block (0x00 at offset 19) comes "
                      "before any image (error -60)\n"},
        {"bad-code.gif", "kelhost: bad-code.gif: the image data is corrupt (error -70)\n"},
        {"bad-code-interlaced.gif", "kelhost: bad-code-interlaced.gif: the image data is corrupt (error -70)\n"},
    });
}

TEST(Failures, DataThatEndsEarlyInAWholeFileIsNotCalledCutShort) {
    TempFolder folder;
    // Clear and one pixel of four, with the terminator and the trailer after
    // them: with no end code, and with one before the last pixel, which
    // kelhost tells from a bad code by counting the data's pixels itself.
    WriteFileBytes(folder.path() / "no-end.gif", SmallGif({2, 1, 0x04, 0}));
    WriteFileBytes(folder.path() / "no-end-interlaced.gif", SmallGif({2, 1, 0x04, 0}, true));
    WriteFileBytes(folder.path() / "end.gif", SmallGif({2, 2, 0x44, 0x01, 0}));
    // A 5x4 image whose data holds a clear code, 10 pixels and the end code.
    Bytes half = {'G', 'I', 'F', '8', '9', 'a', 5, 0, 4, 0, 0x91, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF,
                  0xFF, 0, ',', 0, 0, 0, 0, 5, 0, 4, 0, 0, 2, 6, 0x4C, 0x98, 0x30, 0x61, 0xC2, 0xA4, 0, ';'};
    WriteFileBytes(folder.path() / "half.gif", half);
    half[34] = 0x40; // interlaced
    WriteFileBytes(folder.path() / "half-interlaced.gif", half);
    // A clear code and the end code, then the two pixels of the second row:
    // the module's decode of the interlaced image goes on with the last pass
    // after the first failed, and reads the data through its terminator.
    WriteFileBytes(folder.path() / "first-row.gif", SmallGif({2, 2, 0x2C, 0x52, 0}));
    WriteFileBytes(folder.path() / "first-row-interlaced.gif", SmallGif({2, 2, 0x2C, 0x52, 0}, true));
    ExpectDecodeFailures(folder.path(), {
        {"no-end.gif", "kelhost: no-end.gif: the image data ends early (error -70)\n"},
        {"no-end-interlaced.gif", "kelhost: no-end-interlaced.gif: the image data ends early (error -70)\n"},
        {"end.gif", "kelhost: end.gif: the image data ends early (error -70)\n"},
        {"half.gif", "kelhost: half.gif: the image data ends early (error -70)\n"},
        {"half-interlaced.gif", "kelhost: half-interlaced.gif: the image data ends early (error -70)\n"},
        {"first-row.gif", "kelhost: first-row.gif: the image data ends early (error -70)\n"},
        {"first-row-interlaced.gif", "kelhost: first-row-interlaced.gif: the image data ends early (error -70)\n"},
    });
}

TEST(Failures, InfoReportsAFirstImageWhoseDataIsCutShort) {
    TempFolder folder;
    fs::path whole = MakeGif(folder.path(), "a.gif", false);
    Truncate(whole, folder.path() / "cut.gif", fs::file_size(whole) / 2);
    HostResult info = RunHost("info cut.gif", folder.path());
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.err, "kelhost: cut.gif: the file is cut short in the first image's data (error -70)\n");
    EXPECT_EQ(info.out, "");
    EXPECT_EQ(RunHost("decode cut.gif -o cut.png", folder.path()).status, 1);
    // Cut after the first image: it is still read, and the cut is said.
    Bytes bytes = ReadFileBytes(whole);
    bytes.pop_back(); // the trailer
    bytes.insert(bytes.end(), {',', 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 5});
    WriteFileBytes(folder.path() / "later.gif", bytes);
    HostResult later = RunHost("info later.gif", folder.path());
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_THAT(later.out, HasSubstr("; 2 images"));
    EXPECT_EQ(later.err, "kelhost: later.gif: note: the file is cut short after the first image\n");
    HostResult decoded = RunHost("decode later.gif -o later.png", folder.path());
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_THAT(decoded.err, HasSubstr("kelhost: later.gif: note: the file is cut short after the first image\n"));
    // Only the trailer missing, as some writers leave files: nothing is cut
    // that kelhost can see.
    Truncate(whole, folder.path() / "no-trailer.gif", fs::file_size(whole) - 1);
    const char *noTrailer = "kelhost: no-trailer.gif: note: the file ends without its trailer, after the first image\n";
    HostResult ends = RunHost("info no-trailer.gif", folder.path());
    EXPECT_EQ(ends.status, 0) << ends.err;
    EXPECT_EQ(ends.err, noTrailer);
    HostResult endsDecoded = RunHost("decode no-trailer.gif -o no-trailer.png", folder.path());
    EXPECT_EQ(endsDecoded.status, 0) << endsDecoded.err;
    EXPECT_EQ(endsDecoded.err, noTrailer);
}

// A 65535x65535 screen and image (4 GiB of pixels) in a few bytes of data.
Bytes HugeGif(bool interlaced) {
    GifBytes gif{65535, 65535, 0, 0, 65535, 65535, interlaced, {}, {2, 2, 0x4C, 0x01, 0}, {';'}};
    return MakeGifBytes(gif);
}

TEST(Limits, HugeImagesAreRefusedByTheirSizeBeforeAnythingIsAllocated) {
    TempFolder folder;
    WriteFileBytes(folder.path() / "huge.gif", HugeGif(false));
    WriteFileBytes(folder.path() / "huge-interlaced.gif", HugeGif(true));
    WriteFileBytes(folder.path() / "wide.pgm", {'P', '5', ' ', '6', '5', '5', '3', '6', ' ', '1', ' ', '2', '5', '5', '\n'});
    // A PNG header chunk of 65536x1 (the checksum is not looked at first).
    WriteFileBytes(folder.path() / "wide.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                                0, 1, 0, 0, 0, 0, 0, 1, 8, 0, 0, 0, 0, 0, 0, 0, 0});
    WriteFileBytes(folder.path() / "empty.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                                 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0});
    WriteIndexedPng(folder.path() / "small.png", PatternImage(100, 50, 4, 1));
    // Little memory is enough: nothing large is asked for.
    std::string prefix = KELHOST_SANITIZED ? "" : "ulimit -v 400000";
    ExpectRefusals({
        {"decode huge.gif -o out.png", "the image is too large (65535x65535, 4294836225 pixels; at most 128000000 pixels, see --max-pixels)"},
        {"decode huge-interlaced.gif -o out.png", "the image is too large (65535x65535, 4294836225 pixels; at most 128000000 pixels, see --max-pixels)"},
        {"encode wide.pgm -o out.gif", "the image is too large (65536x1; at most 65535x65535)"},
        {"encode wide.png -o out.gif", "the image is too large (65536x1; at most 65535x65535)"},
        {"encode empty.png -o out.gif", "the image is empty (0x0)"},
        {"encode small.png -o out.gif --max-pixels 4999", "the image is too large (100x50, 5000 pixels; at most 4999 pixels, see --max-pixels)"},
    }, 1, folder.path(), prefix);
    EXPECT_EQ(RunHost("encode small.png -o out.gif --max-pixels 5000", folder.path()).status, 0);
    // info reads no pixels, so it needs no limit.
    HostResult info = RunHost("info huge-interlaced.gif", folder.path(), prefix);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("image 65535x65535 at 0,0, interlaced"));
}

TEST(Limits, WhatTheHeapOrTheSystemRefusesIsOutOfMemory) {
    if (KELHOST_SANITIZED) GTEST_SKIP() << "sanitizers need more address space than the limit leaves";
    TempFolder folder;
    // Sequentially kelhost's raster is refused; interlaced, the module's
    // whole-image buffer from the host heap.
    WriteFileBytes(folder.path() / "huge.gif", HugeGif(false));
    WriteFileBytes(folder.path() / "huge-interlaced.gif", HugeGif(true));
    for (const char *file : {"huge.gif", "huge-interlaced.gif"}) {
        SCOPED_TRACE(file);
        HostResult result = RunHost(std::string("decode ") + file + " -o huge.png --max-pixels 5G", folder.path(),
                                    "ulimit -v 1000000");
        EXPECT_EQ(result.status, 1);
        std::string expected = "kelhost: ";
        expected.append(file).append(": out of memory\n");
        EXPECT_EQ(result.err, expected);
        EXPECT_EQ(FileNames(folder.path()), (std::vector<std::string>{"huge-interlaced.gif", "huge.gif"}));
    }
}

TEST(Limits, JobsStayWithinWhatTheSystemAllows) {
    TempFolder folder;
    fs::path gif = MakeGif(folder.path(), "0.gif", false, 1000, 1000);
    std::string arguments = "decode";
    for (int i = 0; i < 40; ++i) {
        std::string name = std::to_string(i) + ".gif";
        if (i > 0) fs::copy_file(gif, folder.path() / name);
        arguments.append(" ").append(name);
    }
    struct Case {
        const char *limits;
        bool sanitizable;
    } cases[] = {
        {"ulimit -n 32", true},
        // Thread stacks of 256 MiB in 1 GB of address space: a few of the 64 threads fit.
        {"ulimit -s 262144; ulimit -v 1000000", false},
        // 64 threads with a stack and an allocator arena each would take more than 1 GB.
        {"ulimit -v 1000000", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limits);
        if (KELHOST_SANITIZED && !c.sanitizable) continue; // sanitizers need more address space
        HostResult result = RunHost(arguments + " -o out -j 64", folder.path(), c.limits);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(FileNames(folder.path() / "out").size(), 40u);
        EXPECT_THAT(result.out, HasSubstr("40 written\n"));
        fs::remove_all(folder.path() / "out");
    }
}

TEST(Failures, ABadFileInABatchFailsAloneAndTheRestAreDone) {
    TempFolder folder;
    fs::path good = MakeGif(folder.path(), "a.gif", false);
    fs::copy_file(good, folder.path() / "c.gif");
    Truncate(good, folder.path() / "b.gif", fs::file_size(good) / 3);
    WriteFileBytes(folder.path() / "d.gif", {'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f'});
    for (const char *jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(folder.path() / "out");
        HostResult result = RunHost(std::string("decode a.gif b.gif c.gif d.gif -o out -j ") + jobs, folder.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "kelhost: b.gif: the file is cut short (error -70)\n"
                              "kelhost: d.gif: not a GIF file\n");
        EXPECT_THAT(result.out, ::testing::EndsWith("\n2 written, 2 failed\n"));
        EXPECT_THAT(result.out, HasSubstr("a.gif -> out/a.png: 120x90, 256 colours\n"));
        EXPECT_THAT(result.out, HasSubstr("c.gif -> out/c.png: 120x90, 256 colours\n"));
        EXPECT_EQ(FileNames(folder.path() / "out"), (std::vector<std::string>{"a.png", "c.png"}));
    }
}

TEST(Failures, WriteErrorsAreReportedAndLeaveNothing) {
    TempFolder folder;
    fs::path gif = MakeGif(folder.path(), "big.gif", false, 400, 300);
    WriteIndexedPng(folder.path() / "big.png", PatternImage(400, 300, 256, 9));
    std::vector<std::string> before = FileNames(folder.path());
    // A file-size limit of 8 KiB makes the disk look full part way.
    for (const char *command : {"decode big.gif -o out.png", "encode big.png -o out.gif", "decode big.gif -o out.ppm"}) {
        SCOPED_TRACE(command);
        HostResult result = RunHost(command, folder.path(), "ulimit -f 8");
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.err, HasSubstr("cannot write out."));
        EXPECT_THAT(result.err, HasSubstr("File too large"));
        EXPECT_EQ(FileNames(folder.path()), before);
    }
    HostResult missing = RunHost("encode big.png -o nowhere/out.gif", folder.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "kelhost: big.png: cannot write nowhere/out.gif: No such file or directory\n");
}

TEST(Failures, AFolderThatRefusesTheTemporaryFileIsBlamedAndNotTheTarget) {
    // Root writes any folder: the run is then another user's.
    std::string user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    if (!user.empty() && RunCommand(user + "true") != 0) GTEST_SKIP() << "cannot run as another user here";
    TempFolder folder;
    fs::permissions(folder.path(), fs::perms(0755));
    // kelhost with its module beside it, where the other user reaches them
    // whatever the build folder's permissions (a clone in a private folder).
    fs::path programs = folder.path() / "bin", module = KELGIF_MODULE_PATH;
    fs::create_directory(programs);
    for (const fs::path &file : {fs::path(KELHOST_PATH), module, module.parent_path() / "libkelPltfm.so"})
        fs::copy_file(file, programs / file.filename());
    MakeGif(folder.path(), "a.gif", false, 5, 4);
    fs::permissions(folder.path() / "a.gif", fs::perms(0644));
    fs::create_directory(folder.path() / "shut");
    WriteFileBytes(folder.path() / "shut/w.png", {1});
    fs::permissions(folder.path() / "shut/w.png", fs::perms(0666));
    fs::permissions(folder.path() / "shut", fs::perms(0555));
    std::string err;
    int status = RunCommand("cd " + Quoted(folder.path()) + " && " + user + Quoted(programs / "kelhost") +
                                " decode a.gif -o shut/w.png 2>&1", &err);
    fs::permissions(folder.path() / "shut", fs::perms(0755));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "kelhost: a.gif: cannot make the temporary file for shut/w.png in shut (kelhost writes beside the "
                   "target, then renames it over the target): Permission denied\n");
    EXPECT_EQ(ReadFileBytes(folder.path() / "shut/w.png"), (Bytes{1}));
}

// "kelhost decode INPUT -o OUTPUT" started alongside the test; -1 when it
// could not be started. Every signal is at its default, as a shell at a
// terminal starts kelhost, whatever the test's own starter ignored (a
// script's "&" ignores SIGINT and SIGQUIT); only the one asked for, if any,
// is ignored.
pid_t SpawnDecode(const fs::path &input, const fs::path &output, int ignored = 0) {
    std::string program = KELHOST_PATH, in = input.string(), out = output.string();
    char *arguments[] = {program.data(), const_cast<char *>("decode"), in.data(), const_cast<char *>("-o"), out.data(),
                         nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigfillset(&defaults);
    if (ignored != 0) sigdelset(&defaults, ignored);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // An ignored signal stays ignored through exec.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    if (ignored != 0) ::sigaction(ignored, &ignore, &before);
    pid_t child;
    bool started = posix_spawn(&child, program.c_str(), nullptr, &attributes, arguments, environ) == 0;
    if (ignored != 0) ::sigaction(ignored, &before, nullptr);
    posix_spawnattr_destroy(&attributes);
    return started ? child : -1;
}

// kelhost reads half of a GIF from a pipe and waits for the rest, with its
// output begun; then the signal comes.
void ExpectNoPartialFileAfter(int signal) {
    SCOPED_TRACE(strsignal(signal));
    TempFolder folder;
    fs::path gif = MakeGif(folder.path(), "whole.gif", false, 300, 200);
    fs::path fifo = folder.path() / "slow.gif";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder.path() / "out");

    pid_t child = SpawnDecode(fifo, folder.path() / "out/x.png");
    ASSERT_GT(child, 0);
    // A blocking open would wait for ever if kelhost never opened its end.
    int pipe = -1, error = 0, status = 0;
    bool ended = false;
    for (int wait = 0; wait < 1000 && pipe < 0 && !ended; ++wait) {
        pipe = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        error = pipe < 0 ? errno : 0;
        if (pipe >= 0 || error != ENXIO) break;
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pipe < 0) {
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        FAIL() << "kelhost did not open the pipe (" << (ended ? "it ended, status " : "errno ")
               << (ended ? status : error) << ")";
    }
    ASSERT_EQ(::fcntl(pipe, F_SETFL, ::fcntl(pipe, F_GETFL) & ~O_NONBLOCK), 0);
    Bytes bytes = ReadFileBytes(gif);
    ASSERT_EQ(::write(pipe, bytes.data(), bytes.size() / 2), static_cast<ssize_t>(bytes.size() / 2));
    for (int wait = 0; wait < 1000 && FileNames(folder.path() / "out").empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(FileNames(folder.path() / "out").size(), 1u) << "no temporary output appeared";
    ::kill(child, signal);
    ::waitpid(child, &status, 0);
    ::close(pipe);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(FileNames(folder.path() / "out").empty());
}

// The pipe's writing end, opened once kelhost has opened its reading end
// (without blocking for ever if it never does); -1 then.
int WriterOnceKelhostReads(const fs::path &fifo) {
    int pipe = -1;
    for (int wait = 0; wait < 1000 && pipe < 0; ++wait) {
        pipe = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (pipe < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(pipe, 0) << "kelhost did not open the pipe";
    return pipe;
}

TEST(Failures, AnInterruptTakesAwayTheFoldersThatTheRunMadeAndLeftEmpty) {
    TempFolder folder;
    fs::path fifo = folder.path() / "slow.gif";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder.path() / "kept");
    pid_t child = SpawnDecode(fifo, (folder.path() / "kept/made/deep").string() + "/");
    ASSERT_GT(child, 0);
    // kelhost has made the folders once it waits on the pipe, which no one writes.
    int pipe = WriterOnceKelhostReads(fifo);
    EXPECT_TRUE(fs::is_directory(folder.path() / "kept/made/deep"));
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (pipe >= 0) ::close(pipe);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(FileNames(folder.path() / "kept"), std::vector<std::string>{});
}

TEST(Failures, ASignalThatKelhostWasStartedWithIgnoredStaysIgnored) {
    TempFolder folder;
    fs::path gif = MakeGif(folder.path(), "whole.gif", false, 30, 20);
    fs::path fifo = folder.path() / "slow.gif";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    pid_t child = SpawnDecode(fifo, folder.path() / "x.png", SIGHUP); // as nohup starts it
    ASSERT_GT(child, 0);
    int pipe = WriterOnceKelhostReads(fifo);
    if (pipe < 0) {
        // It would wait for ever on a pipe that no one opens.
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return;
    }
    ::kill(child, SIGHUP); // the terminal hangs up while kelhost waits for its input
    ::fcntl(pipe, F_SETFL, ::fcntl(pipe, F_GETFL) & ~O_NONBLOCK);
    Bytes bytes = ReadFileBytes(gif);
    // A kelhost that the signal ended has no reader left for this write.
    struct sigaction quiet {}, kept {};
    quiet.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &quiet, &kept);
    EXPECT_EQ(::write(pipe, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::sigaction(SIGPIPE, &kept, nullptr);
    ::close(pipe);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::exists(folder.path() / "x.png"));
}

TEST(Failures, AnInterruptOrAnyOtherSignalThatEndsKelhostLeavesNoPartialFile) {
    // Those that dump core must leave none here.
    rlimit noCore{0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
    // From a keyboard (INT, QUIT), the system (HUP, TERM), a closed pipe that
    // took the reports (PIPE), the CPU time limit (XCPU) and timers and
    // users (ALRM, USR1, USR2, VTALRM, PROF).
    for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF})
        ExpectNoPartialFileAfter(signal);
}

} // namespace
