// Standard input and output as files ("-"), and --format for outputs whose
// name says nothing or that go into a folder.
#include <cstdlib>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "HostRun.h"
#include "TestImages.h"
#include "support/Files.h"
#include "support/GiflibOracle.h"

namespace fs = std::filesystem;
using namespace kelgif::test;
using ::testing::HasSubstr;

namespace {

// The iterator pair copies by length, so NUL bytes in the text are kept.
std::vector<uint8_t> BytesOf(const std::string &text) { return {text.begin(), text.end()}; }

TEST(Pipes, DecodeFromStandardInputToStandardOutputInEachFormat) {
    TempFolder folder;
    MakeGif(folder.path(), "a.gif", true, 33, 17);
    for (const char *format : {"png", "ppm", "pgm", "pam"}) {
        SCOPED_TRACE(format);
        std::string file = std::string("file.") + format;
        // Decoding by file name gives the reference. The piped run has to produce the same bytes.
        ASSERT_EQ(RunHost("decode a.gif -o " + file, folder.path()).status, 0);
        HostResult piped = RunHost(std::string("decode - --format ") + format + " -o -", folder.path(), "", "a.gif");
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(BytesOf(piped.out), ReadFileBytes(folder.path() / file));
        // The report line ("input -> output: ...") must not turn up on standard error either when
        // the image goes to standard output.
        EXPECT_THAT(piped.err, ::testing::Not(HasSubstr("->")));
    }
    // Through a real pipe, which cannot seek.
    std::string out;
    // The closing cat makes the output a pipe as well as the input, so neither end can seek. The
    // bytes compared below tell whether kelhost did its work.
    ASSERT_EQ(RunCommand("cd " + Quoted(folder.path()) + " && cat a.gif | " + Quoted(KELHOST_PATH) +
                         " decode - -o - --format ppm | cat > piped.ppm"), 0);
    EXPECT_EQ(ReadFileBytes(folder.path() / "piped.ppm"), ReadFileBytes(folder.path() / "file.ppm"));
}

TEST(Pipes, ANamedPipeIsReadLikeAFile) {
    TempFolder folder;
    MakeGif(folder.path(), "a.gif", true, 33, 17);
    WriteIndexedPng(folder.path() / "in.png", PatternImage(9, 8, 4, 1));
    ASSERT_EQ(RunHost("decode a.gif -o file.png", folder.path()).status, 0);
    // Opening a fifo to write waits until someone opens it to read. The writer therefore runs in
    // the background; in the foreground it would block before kelhost starts.
    HostResult decoded = RunHost("decode fifo.gif -o piped.png", folder.path(), "mkfifo fifo.gif; (cat a.gif > fifo.gif &)");
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(ReadFileBytes(folder.path() / "piped.png"), ReadFileBytes(folder.path() / "file.png"));
    // A fifo keeps nothing once it has been read, so each run needs a writer of its own and makes
    // the fifo anew.
    HostResult info = RunHost("info fifo.gif", folder.path(), "rm fifo.gif; mkfifo fifo.gif; (cat a.gif > fifo.gif &)");
    EXPECT_THAT(info.out, HasSubstr("fifo.gif: screen 33x17"));
    HostResult encoded = RunHost("encode fifo.png -o piped.gif", folder.path(), "mkfifo fifo.png; (cat in.png > fifo.png &)");
    EXPECT_EQ(encoded.status, 0) << encoded.err;
}

TEST(Pipes, EncodeFromStandardInputToStandardOutput) {
    TempFolder folder;
    IndexedImage image = PatternImage(21, 13, 16, 4);
    WriteIndexedPng(folder.path() / "in.png", image);
    ASSERT_EQ(RunCommand("cd " + Quoted(folder.path()) + " && cat in.png | " + Quoted(KELHOST_PATH) +
                         " encode - -o - --interlace | cat > out.gif"), 0);
    std::string error;
    auto gif = GiflibDecodeFirst(ReadFileBytes(folder.path() / "out.gif"), &error);
    ASSERT_TRUE(gif) << error;
    EXPECT_TRUE(gif->interlaced);
    // Comparing indices and not colours also pins the palette order: encode must carry the PNG's
    // indices over as they are. The rows have to match in spite of the interlacing.
    EXPECT_EQ(gif->indices, image.indices);
    // Messages name standard input, and info reads it too.
    HostResult encoded = RunHost("encode - -o named.gif", folder.path(), "", "in.png");
    EXPECT_EQ(encoded.out, "standard input -> named.gif: 21x13, 16 colours\n");
    HostResult info = RunHost("info -", folder.path(), "", "named.gif");
    EXPECT_THAT(info.out, HasSubstr("standard input: screen 21x13"));
    // The content decides, not the option or a name: PNG bytes on standard input are recognised
    // and the message points to encode.
    HostResult bad = RunHost("decode - -o x.png", folder.path(), "", "in.png");
    EXPECT_EQ(bad.err, "kelhost: standard input: not a GIF file, but a PNG image (encode makes a GIF of it)\n");
    // A complete 1x1 image: the header is followed by a single sample, 0x7f.
    WriteFileBytes(folder.path() / "in.pgm", BytesOf("P5 1 1 255\n\x7f"));
    WriteFileBytes(folder.path() / "empty.gif", {});
    WriteFileBytes(folder.path() / "empty.png", {});
    EXPECT_EQ(RunHost("decode in.pgm -o x.png", folder.path()).err,
              "kelhost: in.pgm: not a GIF file, but a Netpbm image (encode makes a GIF of it)\n");
    for (const char *command : {"decode empty.gif -o x.png", "info empty.gif", "encode empty.png -o x.gif"}) {
        SCOPED_TRACE(command);
        HostResult empty = RunHost(command, folder.path());
        EXPECT_EQ(empty.status, 1);
        // Of the three commands only encode begins with 'e', and it is the one given empty.png.
        // The other two read empty.gif.
        EXPECT_EQ(empty.err, std::string("kelhost: empty.") + (command[0] == 'e' ? "png" : "gif") + ": the file is empty\n");
    }
}

TEST(Pipes, StandardInputThatIsPartReadStartsWhereItStands) {
    TempFolder folder;
    MakeGif(folder.path(), "a.gif", true, 33, 17);
    WriteIndexedPng(folder.path() / "in.png", PatternImage(9, 8, 4, 1));
    // Both whole.* files are made from inputs without a header line and serve as the reference for
    // the runs below.
    ASSERT_EQ(RunHost("decode a.gif -o whole.png", folder.path()).status, 0);
    ASSERT_EQ(RunHost("encode in.png -o whole.gif", folder.path()).status, 0);
    std::string cd = "cd " + Quoted(folder.path()) + " && ", host = Quoted(KELHOST_PATH);
    // A script reads a header line, then hands the rest to kelhost.
    ASSERT_EQ(RunCommand(cd + "{ echo header; cat a.gif; } > a.bundle && { echo header; cat in.png; } > in.bundle"), 0);
    std::string out;
    // The redirection belongs to the group, so `read` and kelhost share one descriptor and its
    // offset. After "header\n" has been read, that offset is 7. Going back to byte 0 would make
    // kelhost see "header" and refuse the input, though a regular file allows it to seek there.
    EXPECT_EQ(RunCommand(cd + "{ read -r line; " + host + " decode - -o rest.png; } < a.bundle 2>&1", &out), 0) << out;
    EXPECT_EQ(ReadFileBytes(folder.path() / "rest.png"), ReadFileBytes(folder.path() / "whole.png"));
    EXPECT_EQ(RunCommand(cd + "{ read -r line; " + host + " encode - -o rest.gif; } < in.bundle 2>&1", &out), 0) << out;
    EXPECT_EQ(ReadFileBytes(folder.path() / "rest.gif"), ReadFileBytes(folder.path() / "whole.gif"));
    out.clear();
    EXPECT_EQ(RunCommand(cd + "{ read -r line; " + host + " info -; } < a.bundle 2>&1", &out), 0);
    EXPECT_THAT(out, HasSubstr("standard input: screen 33x17"));
}

TEST(Pipes, FormatChoosesTheFormatOfABatchIntoAFolder) {
    TempFolder folder;
    MakeGif(folder.path(), "a.gif", false, 5, 4);
    MakeGif(folder.path(), "b.gif", false, 5, 4);
    // Two inputs make "out" a folder. It has no extension to tell the format, so --format also
    // supplies the extension of the names inside.
    HostResult result = RunHost("decode a.gif b.gif -o out --format pgm", folder.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(FileNames(folder.path() / "out"), (std::vector<std::string>{"a.pgm", "b.pgm"}));
    // The second byte of the signature: "P5" is a binary greyscale image.
    EXPECT_EQ(ReadFileBytes(folder.path() / "out/a.pgm")[1], '5');
    // Names in a folder come from the input names, and "-" has none to give. Status 2 marks a
    // command that cannot be carried out as written, while failures on an input, such as the empty
    // files above, give 1.
    HostResult stdinIntoFolder = RunHost("decode - -o out", folder.path(), "", "a.gif");
    EXPECT_EQ(stdinIntoFolder.status, 2);
    EXPECT_THAT(stdinIntoFolder.err, HasSubstr("standard input needs an output file name"));
}

TEST(Pipes, ImageDataIsNotWrittenToATerminal) {
    if (!HaveProgram("script")) GTEST_SKIP() << "no script(1) to give kelhost a terminal";
    TempFolder folder;
    MakeGif(folder.path(), "a.gif", false, 5, 4);
    // The path is quoted here and the whole command again below, because two shells read it: the
    // outer one and the one script(1) starts.
    std::string command = Quoted(KELHOST_PATH) + " decode a.gif -o - --format ppm";
    std::string terminal;
    RunCommand("cd " + Quoted(folder.path()) + " && script -qec " + Quoted(command) + " /dev/null", &terminal);
    EXPECT_THAT(terminal, HasSubstr("image data is not written to a terminal"));
    // "P6" opens a binary PPM, so its absence shows that the refusal came before the first image
    // bytes.
    EXPECT_THAT(terminal, ::testing::Not(HasSubstr("P6")));
}

TEST(Pipes, ANameOfAnOpenDescriptorIsWrittenAsThatDescriptor) {
    TempFolder folder;
    MakeGif(folder.path(), "a.gif", false, 7, 5);
    ASSERT_EQ(RunHost("decode a.gif -o file.ppm", folder.path()).status, 0);
    std::vector<uint8_t> image = ReadFileBytes(folder.path() / "file.ppm");
    std::string in = "cd " + Quoted(folder.path()) + " && ";
    std::string kelhost = Quoted(KELHOST_PATH) + " decode a.gif --format ppm -o ";
    auto text = [](const std::string &words) { return BytesOf(words); };
    // Builds the expected content of a file that kelhost shares with other writers: head, the
    // reference image, tail.
    auto joined = [&](const std::string &head, const std::string &tail) {
        std::vector<uint8_t> bytes = text(head);
        bytes.insert(bytes.end(), image.begin(), image.end());
        for (char c : tail) bytes.push_back(static_cast<uint8_t>(c));
        return bytes;
    };
    // Each of these names stands for descriptor 1. On Linux, opening such a name for a regular
    // file opens the file afresh, with an offset of its own and with truncation if asked for. The
    // cases below hold only if kelhost writes through the descriptor it inherited.
    for (const char *name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        // Added to what the file held, not put in its place.
        WriteFileBytes(folder.path() / "all.ppm", text("held\n"));
        // The shell opened all.ppm for appending. Truncating it by name would lose "held\n".
        ASSERT_EQ(RunCommand(in + kelhost + name + " >> all.ppm"), 0);
        EXPECT_EQ(ReadFileBytes(folder.path() / "all.ppm"), joined("held\n", ""));
        // Between what others write to the same descriptor.
        ASSERT_EQ(RunCommand(in + "{ echo head; " + kelhost + name + "; echo tail; } > out.txt"), 0);
        // "head\n" leaves the shared offset at 5. A fresh opening would start at 0 and overwrite
        // it, and "tail" would then land at offset 5, inside the image.
        EXPECT_EQ(ReadFileBytes(folder.path() / "out.txt"), joined("head\n", "tail\n"));
        // Into a pipe, as "-" writes.
        ASSERT_EQ(RunCommand(in + kelhost + name + " | cat > piped.ppm"), 0);
        EXPECT_EQ(ReadFileBytes(folder.path() / "piped.ppm"), image);
    }
    // Another descriptor, and the standard error.
    ASSERT_EQ(RunCommand(in + "{ " + kelhost + "/dev/fd/3 -q; } 3>> fd3.ppm"), 0);
    EXPECT_EQ(ReadFileBytes(folder.path() / "fd3.ppm"), image);
    ASSERT_EQ(RunCommand(in + "{ echo head >&2; " + kelhost + "/dev/stderr -q; } 2> err.ppm"), 0);
    // Messages go to the same descriptor as the image here, so a stray one would show as extra
    // bytes.
    EXPECT_EQ(ReadFileBytes(folder.path() / "err.ppm"), joined("head\n", ""));
    // Nothing has opened descriptor 7. The error must be the system's own, not a new file made
    // under that name.
    HostResult closed = RunHost("decode a.gif --format ppm -o /dev/fd/7", folder.path());
    EXPECT_EQ(closed.status, 1);
    EXPECT_THAT(closed.err, HasSubstr("cannot write /dev/fd/7: Bad file descriptor"));
    // Standard output by another name is "-": no report mixed into the image,
    // several inputs refused, and encode writes GIF there unasked.
    HostResult named = RunHost("decode a.gif -o /dev/stdout --format ppm", folder.path());
    EXPECT_EQ(BytesOf(named.out), image);
    EXPECT_EQ(RunHost("decode a.gif a.gif -o /dev/stdout --format ppm", folder.path()).status, 2);
    // The input is a PPM and no --format is given, yet the result must begin with the GIF
    // signature.
    HostResult encoded = RunHost("encode file.ppm -o /dev/stdout", folder.path());
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(encoded.out.substr(0, 3), "GIF");
    // The full listing shows that no run left a file behind under another name.
    EXPECT_EQ(FileNames(folder.path()), (std::vector<std::string>{"a.gif", "all.ppm", "err.ppm", "fd3.ppm", "file.ppm",
                                                                  "out.txt", "piped.ppm"}));
}

TEST(Pipes, ImageDataIsNotWrittenToATerminalByAnyName) {
    if (!HaveProgram("script")) GTEST_SKIP() << "no script(1) to give kelhost a terminal";
    TempFolder folder;
    MakeGif(folder.path(), "a.gif", false, 5, 4);
    // script(1) connects its command's standard error to the terminal too, so /dev/stderr has to
    // be refused like the names for descriptor 1.
    for (const char *name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "/dev/stderr"}) {
        SCOPED_TRACE(name);
        std::string command = Quoted(KELHOST_PATH) + " decode a.gif --format ppm -o " + name;
        std::string terminal;
        RunCommand("cd " + Quoted(folder.path()) + " && script -qec " + Quoted(command) + " /dev/null", &terminal);
        EXPECT_THAT(terminal, HasSubstr("image data is not written to a terminal"));
        EXPECT_THAT(terminal, ::testing::Not(HasSubstr("P6")));
    }
}

// The far side of a new pseudo-terminal: what is written to its device.
class PseudoTerminal {
public:
    // The device can be opened only after grantpt and unlockpt. If either fails, Close resets
    // master_ and open() reports false. O_NONBLOCK lets Drain stop when nothing is waiting, and
    // O_NOCTTY keeps the terminal from becoming the test's controlling one.
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ >= 0 && (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)) Close();
    }
    ~PseudoTerminal() { Close(); }
    bool open() const { return master_ >= 0; }
    // Call this only while open() is true: ptsname gives null for a bad descriptor, and a string
    // cannot be built from that. The name is copied out at once because ptsname reuses its buffer.
    std::string device() const { return ::ptsname(master_); }
    // Reads until a call brings no bytes: with O_NONBLOCK an empty terminal gives an error instead
    // of waiting. What is read is consumed, so the next call returns only newer output.
    std::string Drain() const {
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
        return text;
    }

private:
    // Setting master_ to -1 makes a second call harmless, as when the destructor runs after the
    // constructor has already closed it.
    void Close() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    int master_ = -1;
};

TEST(Pipes, ATerminalNamedAsAPathIsNotWrittenUnlessForced) {
    PseudoTerminal terminal;
    if (!terminal.open()) GTEST_SKIP() << "no pseudo-terminal here";
    TempFolder folder;
    MakeGif(folder.path(), "a.gif", false, 5, 4);
    // A link with an ordinary name: the refusal has to come from what the path leads to, not from
    // how it is spelt.
    fs::create_symlink(terminal.device(), folder.path() / "screen");
    for (const std::string &name : {terminal.device(), std::string("screen")}) {
        SCOPED_TRACE(name);
        HostResult refused = RunHost("decode a.gif --format ppm -o " + Quoted(name), folder.path());
        EXPECT_EQ(refused.status, 2);
        EXPECT_THAT(refused.err, HasSubstr("image data is not written to a terminal"));
        // An empty result shows that not even part of the image was sent, and leaves nothing over
        // to confuse the next check.
        EXPECT_EQ(terminal.Drain(), "");
        // encode is handed a GIF, which is not among the formats it reads, yet the message
        // expected is about the terminal. The output is judged before the input.
        HostResult encoded = RunHost("encode a.gif --format gif -o " + Quoted(name), folder.path());
        EXPECT_EQ(encoded.status, 2);
        EXPECT_THAT(encoded.err, HasSubstr("image data is not written to a terminal"));
        EXPECT_EQ(terminal.Drain(), "");
    }
    HostResult forced = RunHost("decode a.gif --format ppm --force -o " + Quoted(terminal.device()), folder.path());
    EXPECT_EQ(forced.status, 0) << forced.err;
    // Only the signature is looked for, since a terminal may change bytes on the way, such as a
    // newline into "\r\n".
    EXPECT_THAT(terminal.Drain(), HasSubstr("P6"));
}

// The bytes looked at first are enough to name what kelhost does not read.
TEST(Pipes, AnImageOfAnotherFormatFromAPipeIsNamed) {
    TempFolder folder;
    // Fifteen bytes: "RIFF", a little-endian length of 0x24 = 36, "WEBP" and the start of a chunk
    // name. The file ends well before that length, so the signature alone has to be enough.
    WriteFileBytes(folder.path() / "web.webp", {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8'});
    HostResult encoded = RunHost("encode fifo -o z.gif", folder.path(), "mkfifo fifo; (cat web.webp > fifo &)");
    EXPECT_EQ(encoded.err, "kelhost: fifo: a WebP image, which kelhost does not read (PNG, PBM, PGM, PPM or PAM expected)\n");
    HostResult decoded = RunHost("decode fifo -o z.png", folder.path(), "rm fifo; mkfifo fifo; (cat web.webp > fifo &)");
    EXPECT_EQ(decoded.err, "kelhost: fifo: not a GIF file, but a WebP image\n");
}

TEST(Pipes, AnInputFromAPipeOrDeviceIsLookedAtBeforeItIsHeld) {
    TempFolder folder;
    // Under a file-size limit, so that holding an endless input whole fails
    // instead of filling the disk.
    std::string limit = "ulimit -f 2000";
    for (const char *command : {"decode /dev/zero -o z.png", "info /dev/zero", "encode /dev/zero -o z.gif"}) {
        SCOPED_TRACE(command);
        // The limit is set in the shell that then runs kelhost, which inherits it. It counts
        // blocks of 512 or 1024 bytes depending on the shell, so 2000 is about 1 or 2 MB.
        HostResult result = RunHost(command, folder.path(), limit);
        EXPECT_EQ(result.status, 1);
        // rfind with position 0 matches only at the start, so this asks whether the command begins
        // with "encode".
        EXPECT_THAT(result.err, HasSubstr(std::string(command).rfind("encode", 0) == 0 ? "unknown image format" : "not a GIF file"));
    }
    HostResult piped = RunHost("encode - -o z.gif", folder.path(), limit, "/dev/zero");
    EXPECT_EQ(piped.err, "kelhost: standard input: unknown image format (PNG, PBM, PGM, PPM or PAM expected)\n");
    std::string out;
    // cat would never end by itself. It stops when kelhost exits and the pipe has no reader left.
    RunCommand("cd " + Quoted(folder.path()) + " && " + limit + "; cat /dev/zero | " + Quoted(KELHOST_PATH) +
                   " decode - -o z.png 2>&1", &out);
    EXPECT_EQ(out, "kelhost: standard input: not a GIF file\n");
    // An input refused this early leaves neither an output file nor a temporary one in the folder.
    EXPECT_EQ(FileNames(folder.path()), std::vector<std::string>{});
}

TEST(Pipes, AFileThatSaysItIsEmptyAndIsNotIsReadWhole) {
    if (!fs::exists("/proc/self/environ")) GTEST_SKIP() << "no /proc";
    TempFolder folder;
    // A process's environment under /proc has a size of 0 and holds its
    // strings: here one that is a PGM (its '=' in a comment), and a NUL.
    // (A command of its own: the "&" would take the folder's cd with it.)
    std::string process = ":; env -i \"$(printf 'P2\\n#=\\n3 2\\n255\\n0 9 200\\n255 7 1 ')\" sleep 30 "
                          "</dev/null >/dev/null 2>&1 & pid=$!; trap 'kill $pid' EXIT; "
                          "for wait in $(seq 500); do [ \"$(head -c 3 /proc/$pid/environ 2>/dev/null)\" = "
                          "\"$(printf 'P2\\n')\" ] && break; sleep 0.01; done";
    // $pid stays unquoted so that the shell that started the process fills it in.
    HostResult encoded = RunHost("encode /proc/$pid/environ -o z.gif", folder.path(), process);
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    ASSERT_TRUE(fs::exists(folder.path() / "z.gif"));
    HostResult decoded = RunHost("decode z.gif --format pgm -o -", folder.path());
    // The plain samples 0 9 200 / 255 7 1 come back as the bytes 00 09 c8 / ff 07 01. The length 6
    // is passed because the first byte is NUL, where a C string would end.
    EXPECT_EQ(decoded.out, std::string("P5\n3 2\n255\n") + std::string("\x00\x09\xc8\xff\x07\x01", 6));
}

TEST(Pipes, WhatAPipeMayHoldIsBoundedByTheImageSizeLimit) {
    TempFolder folder;
    std::string out, run = "cd " + Quoted(folder.path()) + " && ";
    // 4 bytes a pixel for a GIF, 8 for an image to encode.
    EXPECT_EQ(RunCommand(run + "(printf GIF89a; head -c 5000000 /dev/zero) | " + Quoted(KELHOST_PATH) +
                             " info --max-pixels 1M - 2>&1", &out), 1);
    // 1M pixels at 4 bytes each allow 4,000,000 bytes, and the input brings 5,000,006.
    EXPECT_EQ(out, "kelhost: standard input: the input is larger than the 4 MB that kelhost holds from a pipe or "
                   "device (see --max-pixels; a file is read in place)\n");
    // The header's 1000x1000 is exactly the pixel limit, so the size of the image is no ground for
    // refusal. The 9,000,017 bytes exceed the 8 * 1M = 8,000,000 that encode may hold.
    RunCommand(run + "(printf 'P5 1000 1000 255\\n'; head -c 9000000 /dev/zero) | " + Quoted(KELHOST_PATH) +
                   " encode --max-pixels 1M - -o big.gif 2>&1", &out);
    EXPECT_THAT(out, HasSubstr("larger than the 8 MB that kelhost holds"));
    // Within the bound, it is read.
    MakeGif(folder.path(), "a.gif", false, 40, 30);
    // 40x30 is 1200 pixels, more than 1k, and info still prints the screen. What the option sets
    // here is how much the pipe may bring: 4 * 1000 = 4000 bytes.
    RunCommand(run + "cat a.gif | " + Quoted(KELHOST_PATH) + " info --max-pixels 1k - 2>&1", &out);
    EXPECT_THAT(out, HasSubstr("standard input: screen 40x30"));
}

// A script that matches failures gets the same words for an image from a
// pipe as for one from a file: its header says that it is too large.
TEST(Pipes, AnImageTooLargeToHoldFromAPipeIsRefusedForItsSize) {
    TempFolder folder;
    std::string run = "cd " + Quoted(folder.path()) + " && ";
    // One byte a pixel, so 9,000,000 bytes of samples, past the 8,000,000 that encode holds from a
    // pipe at 1M.
    std::string pgm = "P5 3000 3000 255\n" + std::string(9'000'000, '\0');
    WriteFileBytes(folder.path() / "big.pgm", BytesOf(pgm));
    // A 3000x3000 image whose data outgrows 4 bytes a pixel of 1M.
    GifBytes gif;
    gif.screenWidth = gif.width = 3000;
    gif.screenHeight = gif.height = 3000;
    // The data begins with the LZW minimum code size. Each block after it is a length byte and 255
    // zeros, 256 bytes in total, so 17,000 blocks make 4,352,000 bytes against the 4,000,000 held
    // for a GIF at 1M.
    gif.data = {2};
    for (int block = 0; block < 17'000; ++block) {
        gif.data.push_back(255);
        gif.data.insert(gif.data.end(), 255, 0);
    }
    // A block of length zero ends the image data.
    gif.data.push_back(0);
    WriteFileBytes(folder.path() / "big.gif", MakeGifBytes(gif));
    // What a pipe may hold (8 bytes) ends before the first read of a
    // signature's length does.
    WriteFileBytes(folder.path() / "tiny.pgm", BytesOf(std::string("P5 2 2 255\n") + std::string(4, '\0')));
    // Headers that no GIF can take whatever the pixel limit, in files
    // longer than the 8000 bytes a pipe holds for --max-pixels 1k.
    WriteFileBytes(folder.path() / "wide.pgm", BytesOf(std::string("P5 70000 1 255\n") + std::string(70'000, '\0')));
    // The width does not fit in 32 bits, so reading the header fails before there is a size to
    // compare. That is why this case expects a parser message and not "too large" with dimensions.
    WriteFileBytes(folder.path() / "endless.pgm",
                   BytesOf(std::string("P5 99999999999 1 255\n") + std::string(9'000, '\0')));
    const std::string tooLarge = "the image is too large (3000x3000, 9000000 pixels; at most 1000000 pixels, see --max-pixels)\n";
    struct Case {
        const char *name, *command, *output;
        // The part of the message after the input's name, which has to be the same for pipe and
        // file.
        std::string refusal;
    } cases[] = {{"big.pgm", "encode --max-pixels 1M", "out.gif", tooLarge},
                 {"big.gif", "decode --max-pixels 1M", "out.png", tooLarge},
                 {"tiny.pgm", "encode --max-pixels 1", "out.gif",
                  "the image is too large (2x2, 4 pixels; at most 1 pixel, see --max-pixels)\n"},
                 {"wide.pgm", "encode --max-pixels 1k", "out.gif", "the image is too large (70000x1; at most 65535x65535)\n"},
                 {"endless.pgm", "encode --max-pixels 1k", "out.gif", "not a usable Netpbm file: width too large\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string piped, named, command = Quoted(KELHOST_PATH) + " " + c.command;
        // kelhost is the last command of the pipeline, so the status returned is its own.
        EXPECT_EQ(RunCommand(run + "cat " + c.name + " | " + command + " - -o " + c.output + " 2>&1", &piped), 1);
        EXPECT_EQ(piped, "kelhost: standard input: " + c.refusal);
        EXPECT_EQ(RunCommand(run + command + " " + c.name + " -o " + c.output + " 2>&1", &named), 1);
        EXPECT_EQ(named, "kelhost: " + std::string(c.name) + ": " + c.refusal);
        EXPECT_FALSE(fs::exists(folder.path() / c.output));
    }
}

// An image within the pixel limit whose file is longer than a pipe may hold
// (a long comment after the image): decoded from the part held, it would
// pass for the whole file, so the pipe's bound refuses it; a file of exactly
// the bound is read.
TEST(Pipes, AnAllowedImagePastWhatAPipeMayHoldIsRefused) {
    TempFolder folder;
    const std::vector<uint8_t> image = ReadFileBytes(MakeGif(folder.path(), "a.gif", false, 100, 100));
    // ';' is the GIF trailer. The helper below cuts it off and puts it back after the comment.
    ASSERT_EQ(image.back(), ';');
    // The image, then a comment that brings the file to `size` bytes.
    auto commented = [&](size_t size) {
        // `size` must be at least the bytes already present plus 2 for the closing pair: `left` is
        // unsigned and would wrap round otherwise.
        std::vector<uint8_t> bytes(image.begin(), image.end() - 1);
        // 0x21 introduces an extension and 0xFE marks it as a comment.
        bytes.insert(bytes.end(), {0x21, 0xFE});
        // Sub-blocks of 1 to 255 bytes (one of none would end the comment).
        for (size_t left; (left = size - bytes.size() - 2) > 1;) {
            // A block of n bytes takes n + 1 with its length. Up to 256 left, one block of left -
            // 1 fills the rest exactly. At 257 a full block would leave a single byte, room for a
            // length of zero only, so 254 is used: it takes 255 and leaves 2 for a block of one.
            // Above that, 255 fits.
            size_t block = left <= 256 ? left - 1 : left == 257 ? 254 : 255;
            bytes.push_back(static_cast<uint8_t>(block));
            bytes.insert(bytes.end(), block, 'c');
        }
        bytes.insert(bytes.end(), {0, ';'});
        return bytes;
    };
    // 10k pixels is exactly the 100x100 of the image, so the pixel limit never refuses it, and the
    // pipe's bound becomes 40,000 bytes.
    const std::string run = "cd " + Quoted(folder.path()) + " && ", command = Quoted(KELHOST_PATH) + " decode --max-pixels 10k ";
    for (size_t size : {size_t{40'000}, size_t{40'001}}) { // 4 bytes a pixel
        SCOPED_TRACE(size);
        const std::vector<uint8_t> bytes = commented(size);
        ASSERT_EQ(bytes.size(), size);
        WriteFileBytes(folder.path() / "commented.gif", bytes);
        // The round before may have left an x.png, which would make the checks on its existence
        // meaningless.
        fs::remove(folder.path() / "x.png");
        std::string out;
        const int status = RunCommand(run + "cat commented.gif | " + command + "- -o x.png 2>&1", &out);
        if (size == 40'000) {
            EXPECT_EQ(status, 0) << out;
            EXPECT_TRUE(fs::exists(folder.path() / "x.png"));
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, "kelhost: standard input: the input is larger than the 40000 bytes that kelhost holds from a pipe "
                       "or device (see --max-pixels; a file is read in place)\n");
        EXPECT_FALSE(fs::exists(folder.path() / "x.png"));
        // The same 40,001 bytes decode when named as a file, so the bound applies to what is held
        // from a pipe and not to the image.
        EXPECT_EQ(RunCommand(run + command + "commented.gif -o x.png 2>&1", &out), 0) << out;
    }
}

TEST(Pipes, AFailureToHoldAPipeBlamesTheTemporaryFile) {
    TempFolder folder;
    MakeGif(folder.path(), "a.gif", false, 200, 150);
    std::string out;
    RunCommand("cd " + Quoted(folder.path()) + " && ulimit -f 4; cat a.gif | TMPDIR=" + Quoted(folder.path()) + " " +
                   Quoted(KELHOST_PATH) + " info - 2>&1", &out);
    // Going past the limit raises SIGXFSZ, whose default action ends the process. This message can
    // appear only if the signal is kept from doing so and the write returns its error. cat writes
    // to a pipe, which the limit does not touch.
    EXPECT_EQ(out, "kelhost: standard input: cannot write kelhost's temporary file in " + folder.path().string() +
                       " (named by TMPDIR): File too large\n");
    out.clear();
    // TMPDIR is set for kelhost alone. Its folder does not exist, so the failure comes when the
    // file is made, and the wording differs from a failed write.
    RunCommand("cd " + Quoted(folder.path()) + " && cat a.gif | TMPDIR=" + Quoted(folder.path() / "missing") + " " +
                   Quoted(KELHOST_PATH) + " info - 2>&1", &out);
    EXPECT_EQ(out, "kelhost: standard input: cannot make kelhost's temporary file in " + (folder.path() / "missing").string() +
                       " (named by TMPDIR): No such file or directory\n");
}

// A script may close a standard stream (">&-") or point it at a device that
// takes nothing: no file kelhost opens may take the closed one's number, and
// lines that cannot be written fail the run.
TEST(Pipes, AClosedOrFullStandardStreamLosesNothingUnsaid) {
    TempFolder folder;
    for (const char *name : {"a.gif", "b.gif", "c.gif"}) MakeGif(folder.path(), name, false, 21, 13);
    std::string cd = "cd " + Quoted(folder.path()) + " && ", host = Quoted(KELHOST_PATH);
    std::string out;
    // The order of redirections matters: standard error is first joined to the captured output,
    // and only then is descriptor 1 closed. With 1 free, the next file opened would get that
    // number, and report lines would end up inside a PNG.
    EXPECT_EQ(RunCommand(cd + host + " decode a.gif b.gif c.gif -o pngs/ -j3 2>&1 >&-", &out), 1);
    EXPECT_EQ(out, "kelhost: cannot write standard output: Bad file descriptor\n");
    // The PNGs must still be readable: the run fails for its lost report, not for its images.
    for (const char *name : {"a.png", "b.png", "c.png"}) EXPECT_EQ(ReadPngRgb(folder.path() / "pngs" / name).width, 21);
    for (const char *arguments : {"info a.gif", "info", "--help", "--version"}) {
        SCOPED_TRACE(arguments);
        out.clear();
        // Each write to /dev/full fails with "No space left on device", so even --help and
        // --version have to notice that their text was lost.
        EXPECT_EQ(RunCommand(cd + host + " " + arguments + " 2>&1 >/dev/full", &out), 1);
        EXPECT_EQ(out, "kelhost: cannot write standard output: No space left on device\n");
    }
    // With -q there is nothing to print, so a standard output that takes nothing is no failure.
    EXPECT_EQ(RunCommand(cd + host + " decode a.gif -q -o quiet.png >/dev/full"), 0);
    out.clear();
    for (const char *arguments : {"decode - -o in.png", "encode - -o in.gif", "info -"}) {
        SCOPED_TRACE(arguments);
        out.clear();
        // With descriptor 0 closed, a file kelhost opens itself could get that number and be read
        // as standard input.
        EXPECT_EQ(RunCommand(cd + host + " " + arguments + " 2>&1 <&-", &out), 1);
        EXPECT_EQ(out, "kelhost: standard input: it is closed (redirect a file into kelhost, or name the file instead of -)\n");
    }
    out.clear();
    // Reading gives the same system error as a closed descriptor would, but the message must not
    // claim that the stream is closed.
    EXPECT_EQ(RunCommand(cd + host + " info - 2>&1 0>written-only.txt", &out), 1); // open, but not for reading
    EXPECT_EQ(out, "kelhost: standard input: cannot read: Bad file descriptor\n");
    // A closed standard error fails nothing when there is nothing to say on it, and the image must
    // come out whole.
    EXPECT_EQ(RunCommand(cd + host + " decode a.gif -o d.png 2>&- >/dev/null"), 0);
    EXPECT_EQ(ReadPngRgb(folder.path() / "d.png").width, 21);
}

TEST(Pipes, AnInputOnATerminalIsRefusedAtOnce) {
    if (!HaveProgram("script")) GTEST_SKIP() << "no script(1) to give kelhost a terminal";
    TempFolder folder;
    struct TerminalInput {
        // `name` is the input as messages show it: "-" becomes "standard input", while a path such
        // as /dev/stdin stays as typed.
        std::string arguments, name;
    };
    for (const TerminalInput &input : std::vector<TerminalInput>{{"decode - -o a.png", "standard input"},
                                                                 {"info -", "standard input"},
                                                                 {"info /dev/stdin", "/dev/stdin"},
                                                                 {"decode /dev/tty -o a.png", "/dev/tty"}}) {
        const std::string &arguments = input.arguments, &name = input.name;
        SCOPED_TRACE(arguments);
        // The terminal script(1) gives kelhost has nothing typed on it.
        std::string command = Quoted(KELHOST_PATH) + " " + arguments + "; echo status $?";
        std::string out;
        ASSERT_EQ(RunCommand("cd " + Quoted(folder.path()) + " && script -qec " + Quoted(command) + " /dev/null </dev/null",
                             &out),
                  0);
        EXPECT_THAT(out, HasSubstr("kelhost: " + name + " is a terminal, not an image file (redirect a file into "
                                   "kelhost, or --force)"));
        // The same status as for image data refused on a terminal.
        EXPECT_THAT(out, HasSubstr("status 2"));
    }
}

} // namespace
