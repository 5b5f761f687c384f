// kelhost never harms a file: an output never replaces an input, a name never
// says another format than the one written, read-only files stay, links are
// written through, a replaced file keeps its mode, and what replaces it is on
// the disk before the name moves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "HostRun.h"
#include "TestImages.h"
#include "support/Files.h"

namespace fs = std::filesystem;
using namespace kelgif::test;
using ::testing::HasSubstr;

namespace {

// Runs kelhost in a fresh folder for each test and then looks at the disk: which files exist, what
// they hold, and which permission bits they have, read here without the file type. The fixture
// supplies a GIF and a PNG, and its Run passes a command line on, if wanted after a shell command
// such as umask. Tests of refusals compare the contents before and after, since a right message
// would not prove that nothing was touched. Status 2 stands for a command refused as a whole,
// status 1 for a file that failed.
mode_t ModeOf(const fs::path &path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// The folder belongs to the test object, and googletest makes a new object for each test, so
// nothing written by one test is seen by another.
class OutputSafety : public ::testing::Test {
protected:
    void SetUp() override {
        MakeGif(folder_.path(), "a.gif", false, 30, 20);
        // The same size as the GIF, 30x20; the tests use it to tell a newly written picture from
        // the few bytes that stood there before.
        WriteIndexedPng(folder_.path() / "in.png", PatternImage(30, 20, 8, 2));
    }
    fs::path Path(const std::string &name) const { return folder_.path() / name; }
    // The prefix goes to the shell that starts kelhost, so a umask set there is inherited by that
    // run and does not change the test process.
    HostResult Run(const std::string &arguments, const std::string &prefix = "") const {
        return RunHost(arguments, folder_.path(), prefix);
    }
    TempFolder folder_;
};

TEST_F(OutputSafety, AnOutputThatIsAnInputIsRefused) {
    // A PNG under a GIF's name, so that only the sameness stops it.
    fs::copy_file(Path("in.png"), Path("pic.gif"));
    fs::copy_file(Path("a.gif"), Path("gif.png"));
    fs::create_symlink("in.png", Path("link.gif"));
    // A hard link has no target to follow and shares no part of its path with in.png, so comparing
    // resolved paths would miss it; the identity of the file has to be compared.
    fs::create_hard_link(Path("in.png"), Path("hard.gif"));
    fs::create_directory(Path("sub"));
    // The last command is caught by its second input: into the folder "." pic.gif would be written
    // to pic.gif, while in.png alone would be fine.
    const char *commands[] = {
        "encode pic.gif -o pic.gif",     "encode pic.gif -o ./sub/../pic.gif", "encode in.png -o link.gif",
        "encode in.png -o hard.gif",     "decode gif.png -o gif.png",          "encode in.png pic.gif -o . --format gif",
    };
    for (const char *command : commands) {
        SCOPED_TRACE(command);
        auto before = ReadFileBytes(Path("in.png"));
        auto gifBefore = ReadFileBytes(Path("gif.png"));
        HostResult result = Run(command);
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, HasSubstr("itself: it would be lost"));
        EXPECT_EQ(ReadFileBytes(Path("in.png")), before);
        EXPECT_EQ(ReadFileBytes(Path("gif.png")), gifBefore);
        // A replaced link would leave in.png whole and still be wrong, so the link itself is
        // checked as well.
        EXPECT_TRUE(fs::is_symlink(Path("link.gif")));
    }
    // The file that standard input reads.
    HostResult piped = RunHost("encode - -o pic.gif", folder_.path(), "", "pic.gif");
    EXPECT_EQ(piped.status, 2);
    EXPECT_THAT(piped.err, HasSubstr("pic.gif is the input on standard input itself: it would be lost"));
    EXPECT_EQ(ReadFileBytes(Path("pic.gif")), ReadFileBytes(Path("in.png")));
    // Standard output on an input's file, appended to or written over.
    auto gif = ReadFileBytes(Path("a.gif"));
    // Neither redirection empties the file. A plain > would make the shell truncate a.gif before
    // kelhost starts, and there would be nothing left to protect.
    for (const char *redirection : {">>", "1<>"}) {
        SCOPED_TRACE(redirection);
        std::string out;
        EXPECT_EQ(RunCommand("cd " + Quoted(folder_.path()) + " && " + Quoted(KELHOST_PATH) +
                                 " decode a.gif --format ppm -o - 2>&1 " + redirection + " a.gif",
                             &out),
                  2);
        EXPECT_THAT(out, HasSubstr("kelhost: standard output is the input a.gif itself (redirect it to another file)\n"));
        EXPECT_EQ(ReadFileBytes(Path("a.gif")), gif);
    }
}

TEST_F(OutputSafety, TwoOutputsThatAreOneFileThroughALinkAreRefused) {
    fs::copy_file(Path("in.png"), Path("b.png"));
    fs::create_directory(Path("out"));
    WriteFileBytes(Path("out/b.gif"), {'o', 'l', 'd'});
    // The two outputs have different names, in.gif and b.gif, and become one file only because the
    // first is a link to the second.
    fs::create_symlink("b.gif", Path("out/in.gif"));
    ExpectRefusals({{"encode in.png b.png -o out/",
                     "kelhost: out/in.gif and out/b.gif are the same file: in.png and b.png would both be written to it\n"}},
                   2, folder_.path());
    // The old content is still there, so the clash was found before the first of the two was
    // written.
    EXPECT_EQ(ReadFileBytes(Path("out/b.gif")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // Outputs that are one device may both be written.
    fs::remove(Path("out/in.gif"));
    fs::remove(Path("out/b.gif"));
    fs::create_symlink("/dev/null", Path("out/in.gif"));
    fs::create_symlink("/dev/null", Path("out/b.gif"));
    EXPECT_EQ(Run("encode in.png b.png -o out/").status, 0);
}

// Real files, as a wildcard over two folders gives: the second would replace
// the first's output.
TEST_F(OutputSafety, TwoInputsOfOneNameFromTwoFoldersAreRefused) {
    fs::create_directory(Path("sub"));
    fs::copy_file(Path("in.png"), Path("sub/in.png"));
    // A name that differs from in.png only in case must not count as the same. It stands between
    // the two equal inputs of the second command, so the repetition has to be found without their
    // being neighbours.
    fs::copy_file(Path("in.png"), Path("IN.png"));
    ExpectRefusals({
        {"encode in.png sub/in.png -o out/", "kelhost: in.png and sub/in.png would both be written to out/in.gif\n"},
        {"encode in.png IN.png in.png -o out/", "kelhost: in.png is given twice (both would be written to out/in.gif)\n"},
    }, 2, folder_.path());
}

TEST_F(OutputSafety, AnOutputNameMustSayTheFormatWritten) {
    ExpectRefusals({
        {"encode in.png -o y.png", "encode writes GIF, but y.png names a PNG file"},
        {"encode in.png -o y.pgm", "encode writes GIF, but y.pgm names a PGM file"},
        {"decode a.gif -o y.gif", "decode writes PNG, PPM, PGM or PAM, not GIF"},
        {"decode a.gif -o y.png --format ppm", "y.png names a PNG file, but --format asks for PPM"},
        {"decode a.gif -o y.jpg", "decode writes PNG, PPM, PGM or PAM, not JPEG (y.jpg)"},
        {"decode a.gif -o y.xyz", "cannot tell the format of y.xyz"},
        // As convert would make a JPEG of it: a GIF under that name is refused.
        {"encode in.png -o y.JPG", "encode writes GIF, but y.JPG names a JPEG file"},
        {"encode in.png -o y.webp", "encode writes GIF, but y.webp names a WebP file"},
        {"encode in.png -o y.avif", "encode writes GIF, but y.avif names an AVIF file"},
        {"encode in.png -o y.ico", "encode writes GIF, but y.ico names an ICO file"},
        {"decode a.gif -o q.pbm", "decode writes PNG, PPM, PGM or PAM, not PBM (q.pbm)"},
        {"decode a.gif -o q.PBM --format png", "decode writes PNG, PPM, PGM or PAM, not PBM (q.PBM)"},
        {"encode in.png -o q.pbm", "encode writes GIF, but q.pbm names a PBM file"},
        {"decode a.gif -o y.png --format PPM", "y.png names a PNG file, but --format asks for PPM"},
        {"encode in.png --format PNG -o y.gif", "encode writes gif, not 'PNG'"},
    }, 2, folder_.path());
    // Encode writes only GIF: a name or a device that says no format needs none.
    HostResult bare = Run("encode in.png -o bare");
    EXPECT_EQ(bare.status, 0) << bare.err;
    // A GIF begins with the letters GIF, so the first byte tells what was really written under a
    // name that does not say it.
    EXPECT_EQ(ReadFileBytes(Path("bare"))[0], 'G');
    HostResult device = Run("encode in.png -o /dev/null");
    EXPECT_EQ(device.status, 0) << device.err;
    // A name chosen on purpose, said with --format.
    EXPECT_EQ(Run("encode in.png -o named.jpg --format gif").status, 0);
    EXPECT_EQ(ReadFileBytes(Path("named.jpg"))[0], 'G');
    // A format word is taken in any case, as an extension is.
    HostResult upper = Run("decode a.gif -o upper.out --format PNG");
    EXPECT_EQ(upper.status, 0) << upper.err;
    // The second byte of a PNG signature is P; the first is not a letter.
    EXPECT_EQ(ReadFileBytes(Path("upper.out"))[1], 'P');
    EXPECT_EQ(Run("encode in.png -o upper.gif --format GIF").status, 0);
    // --format settles a name that says nothing.
    EXPECT_EQ(Run("encode in.png -o y --format gif").status, 0);
    EXPECT_EQ(ReadFileBytes(Path("y"))[0], 'G');
    EXPECT_EQ(Run("decode a.gif -o y.raw --format ppm").status, 0);
    // A binary PPM starts with "P6", so its second byte is the digit.
    EXPECT_EQ(ReadFileBytes(Path("y.raw"))[1], '6');
}

TEST_F(OutputSafety, AReadOnlyTargetStaysUnlessForced) {
    WriteFileBytes(Path("ro.png"), {1, 2, 3});
    // No write permission for anyone, the owner included.
    fs::permissions(Path("ro.png"), fs::perms(0444));
    HostResult refused = Run("decode a.gif -o ro.png");
    // Status 1 and not 2: the command line is in order, and it is this one file that fails.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "kelhost: a.gif: cannot write ro.png: it is read-only (--force replaces it)\n");
    EXPECT_EQ(ReadFileBytes(Path("ro.png")), (std::vector<uint8_t>{1, 2, 3}));

    HostResult forced = Run("decode a.gif -o ro.png --force");
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadPngRgb(Path("ro.png")).width, 30);
    // Forcing replaces the content but not the protection: the new file is read-only again.
    EXPECT_EQ(ModeOf(Path("ro.png")), 0444u);
}

TEST_F(OutputSafety, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
    WriteFileBytes(Path("kept.png"), {1});
    fs::permissions(Path("kept.png"), fs::perms(0640));
    // With a umask of 0 nothing would be masked from a new file's mode, so 0640 can only come from
    // the file that was replaced.
    EXPECT_EQ(Run("decode a.gif -o kept.png", "umask 0").status, 0);
    EXPECT_EQ(ModeOf(Path("kept.png")), 0640u);
    EXPECT_EQ(Run("decode a.gif -o new.png", "umask 027").status, 0);
    // 0666 without the bits of 027 is 0640.
    EXPECT_EQ(ModeOf(Path("new.png")), 0640u);
}

TEST_F(OutputSafety, ALinkIsWrittenThroughToTheFileItNames) {
    fs::create_directory(Path("real"));
    WriteFileBytes(Path("real/target.png"), {1});
    fs::permissions(Path("real/target.png"), fs::perms(0600));
    fs::create_symlink("real/target.png", Path("link.png"));
    // The target does not exist yet. Writing through the link has to create it, and must not put a
    // file in the link's place.
    fs::create_symlink("real/later.png", Path("dangling.png"));
    for (const char *command : {"decode a.gif -o link.png", "decode a.gif -o dangling.png"}) {
        SCOPED_TRACE(command);
        HostResult result = Run(command);
        EXPECT_EQ(result.status, 0) << result.err;
    }
    EXPECT_TRUE(fs::is_symlink(Path("link.png")));
    EXPECT_TRUE(fs::is_symlink(Path("dangling.png")));
    EXPECT_EQ(ReadPngRgb(Path("real/target.png")).width, 30);
    EXPECT_EQ(ReadPngRgb(Path("real/later.png")).width, 30);
    EXPECT_EQ(ModeOf(Path("real/target.png")), 0600u);
    // The list is exact, so a temporary file left beside the targets would show up here.
    EXPECT_EQ(FileNames(Path("real")), (std::vector<std::string>{"later.png", "target.png"}));
}

TEST_F(OutputSafety, ADeviceIsWrittenToAndNeverReplaced) {
    HostResult result = Run("decode a.gif -o /dev/null --format ppm");
    EXPECT_EQ(result.status, 0) << result.err;
    // Putting a finished file in place by a rename would turn the device into a regular file.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(OutputSafety, TheFileAndItsFolderAreFlushedAroundTheRename) {
    // The program may be installed and still not be allowed to trace, as in some containers, so a
    // trial run decides.
    if (!HaveProgram("strace") || RunCommand("strace -o /dev/null true") != 0)
        GTEST_SKIP() << "strace cannot trace here";
    std::string trace;
    // The leak checker cannot run under a tracer.
    std::string command = "cd " + Quoted(folder_.path()) + " && ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=fsync,rename,openat -o trace.txt " +
                          Quoted(KELHOST_PATH) + " decode a.gif -o out.png && grep -E 'fsync|rename|O_DIRECTORY' trace.txt";
    ASSERT_EQ(RunCommand(command, &trace), 0) << trace;
    // The second search for fsync starts at the rename, so the flush of the file before it cannot
    // be taken for that of the folder.
    size_t fileSync = trace.find("fsync("), rename = trace.find("rename("), folderOpen = trace.find("O_DIRECTORY"),
           folderSync = trace.find("fsync(", rename);
    ASSERT_NE(rename, std::string::npos) << trace;
    // Cuts out the one line of the rename and looks at its end: the new name is out.png and the
    // call returned 0.
    EXPECT_THAT(trace.substr(rename, trace.find('\n', rename) - rename), HasSubstr("out.png\") = 0"));
    // The content has to be on the disk before the name points to it; otherwise a crash could
    // leave out.png named but incomplete.
    EXPECT_LT(fileSync, rename) << trace;
    // The rename itself is kept in the folder, so the folder is opened and flushed after it.
    EXPECT_LT(rename, folderOpen) << trace;
    EXPECT_NE(folderSync, std::string::npos) << trace;
}

TEST_F(OutputSafety, SeveralInputsGoIntoAFolderThatIsNotNamedLikeAnImage) {
    fs::copy_file(Path("a.gif"), Path("b.gif"));
    ExpectRefusals({
        {"decode a.gif b.gif -o x.png", "x.png names an image file, but several inputs need an output folder"},
        {"decode a.gif b.gif -o sub/all.GIF", "names an image file"},
        {"encode in.png in.png -o all.gif", "names an image file"},
        {"decode a.gif -o ''", "the output name is empty"},
    }, 2, folder_.path());
    // A trailing slash asks for the folder; missing parents are made.
    HostResult slash = Run("decode a.gif b.gif -o all.gif/");
    EXPECT_EQ(slash.status, 0) << slash.err;
    EXPECT_EQ(FileNames(Path("all.gif")), (std::vector<std::string>{"a.png", "b.png"}));
    HostResult deep = Run("decode a.gif b.gif -o deep/er/out --format ppm");
    EXPECT_EQ(deep.status, 0) << deep.err;
    EXPECT_EQ(FileNames(Path("deep/er/out")), (std::vector<std::string>{"a.ppm", "b.ppm"}));
}

TEST_F(OutputSafety, AFolderIsLeftOnlyWhenSomethingWasWrittenIntoIt) {
    // The list taken here must come back after each command, so a folder made along the way, or
    // any of its parents, would be noticed.
    std::vector<std::string> before = FileNames(folder_.path());
    for (const char *command : {"decode nope1.gif nope2.gif -o newdir/", "decode nope1.gif -o new/deep/er/",
                                "encode nope.png nope2.png -o gifs"}) {
        SCOPED_TRACE(command);
        HostResult result = Run(command);
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.err, HasSubstr("nope"));
        EXPECT_EQ(FileNames(folder_.path()), before);
    }
    // A folder that was there before stays, and so does one that got a file.
    fs::create_directories(Path("kept/empty"));
    EXPECT_EQ(Run("decode nope1.gif -o kept/empty/new/").status, 1);
    EXPECT_TRUE(fs::is_directory(Path("kept/empty")));
    // Just the folder made for this run is taken away again; its empty parent was there before and
    // is kept.
    EXPECT_FALSE(fs::exists(Path("kept/empty/new")));
    // One of the two inputs fails, hence the status, but the folder has received a.png and stays.
    EXPECT_EQ(Run("decode nope1.gif a.gif -o made/").status, 1);
    EXPECT_EQ(FileNames(Path("made")), std::vector<std::string>{"a.png"});
}

TEST_F(OutputSafety, ALargeBatchIsPlannedWithEveryClashFound) {
    constexpr int kFiles = 3000;
    // The same one-pixel picture for each file, so the time goes into planning and opening files
    // and not into decoding.
    std::vector<uint8_t> tiny = MakeGifBytes({1, 1, 0, 0, 1, 1, false, {}, {2, 2, 0x44, 0x01, 0}, {';'}});
    std::string names;
    for (int i = 0; i < kFiles; ++i) {
        std::string name = std::string("f").append(std::to_string(i)).append(".gif");
        WriteFileBytes(Path(name), tiny);
        names += " " + name;
    }
    // The last output is the first input under another name.
    const std::string last = std::string("out/f").append(std::to_string(kFiles - 1)).append(".png");
    fs::create_directory(Path("out"));
    fs::create_hard_link(Path("f0.gif"), Path(last));
    HostResult clash = Run("decode" + names + " -o out/");
    EXPECT_EQ(clash.status, 2);
    EXPECT_THAT(clash.err, HasSubstr(last + " is the input f0.gif itself"));
    // The link made above is the only entry: the clash at the end of the list stopped the batch
    // before any output was written.
    EXPECT_EQ(FileNames(Path("out")).size(), 1u);

    fs::remove(Path(last));
    HostResult written = Run("decode -q" + names + " -o out/");
    // The message is cut to 500 characters, as a failure could otherwise print thousands of lines.
    EXPECT_EQ(written.status, 0) << written.err.substr(0, 500);
    EXPECT_EQ(FileNames(Path("out")).size(), static_cast<size_t>(kFiles));
}

TEST_F(OutputSafety, PnmIsAFormatWordAsItIsAnExtension) {
    HostResult result = Run("decode a.gif --format pnm -o a.out");
    EXPECT_EQ(result.status, 0) << result.err;
    // For this colour picture pnm means the binary PPM, "P6".
    EXPECT_EQ(ReadFileBytes(Path("a.out"))[1], '6');
    ASSERT_EQ(Run("decode a.gif -o a.pnm").status, 0);
    // The word and the extension must choose the same format, down to the last byte.
    EXPECT_EQ(ReadFileBytes(Path("a.out")), ReadFileBytes(Path("a.pnm")));
    // Into a folder, the outputs take the word as their extension.
    ASSERT_EQ(Run("decode a.gif --format PNM -o into/").status, 0);
    // The extension follows the word as pnm, in small letters although it was given in capitals,
    // and does not turn into ppm.
    EXPECT_EQ(FileNames(Path("into")), (std::vector<std::string>{"a.pnm"}));
    EXPECT_EQ(ReadFileBytes(Path("into/a.pnm")), ReadFileBytes(Path("a.pnm")));
    HostResult one = Run("decode a.gif -o b.png --max-pixels 1");
    // 30 times 20 gives the 600 pixels, and a limit of one is written in the singular.
    EXPECT_THAT(one.err, HasSubstr("600 pixels; at most 1 pixel, see --max-pixels)"));
}

} // namespace
