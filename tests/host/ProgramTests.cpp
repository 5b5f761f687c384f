// kelhost run as a program: what it prints, its exit status and its files.
#include <algorithm>
#include <cctype>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/Files.h"
#include "HostRun.h"

namespace fs = std::filesystem;
using namespace kelgif::test;
using ::testing::HasSubstr;

namespace {

// Runs the built kelhost as a user would and compares exit status, printed text and the files left
// behind with literal expectations. Status 2 stands for a wrong command line, 1 for an input,
// output or module that fails, and 0 for success. Tests work in a TempFolder of their own, so the
// names in their messages are mostly relative to it. ManPageText and DocumentsAsOneLine bring the
// manual, the README and the help into a searchable shape, so that those texts are checked against
// the program and against one another. Rewording a message or the help therefore means changing
// its expectation here, and perhaps the man page as well.
TEST(Program, DescribesTheModule) {
    TempFolder folder;
    HostResult result = RunHost("info", folder.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("file type: Gif(*.GIF)\n"));
    EXPECT_THAT(result.out, HasSubstr("pattern:   *.GIF\n"));
    EXPECT_THAT(result.out, HasSubstr("pairs:     (16, 8) (8, 8)\n"));
    EXPECT_THAT(result.out, HasSubstr("version:   5.1.0.42\n"));
    // The module that kelhost found beside itself, named on the first line.
    fs::path beside = fs::canonical(KELHOST_PATH).parent_path() / "kelGif.fll";
    // Takes the first line with its newline. With no newline at all, npos + 1 wraps to 0 and the
    // empty string fails the comparison.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), "module:    " + beside.string() + "\n");
}

TEST(Program, HelpAndVersion) {
    TempFolder folder;
    HostResult help = RunHost("--help", folder.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage: kelhost"));
    EXPECT_THAT(help.out, HasSubstr("Examples:"));
    // Within an 80-column terminal.
    std::istringstream lines(help.out);
    // getline drops the newline, so 79 is the line's own length and leaves the last of the 80
    // columns free.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    HostResult version = RunHost("--version", folder.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kelhost 5.1.0.42\n");
    // As a newcomer asks first.
    HostResult command = RunHost("help", folder.path());
    EXPECT_EQ(command.status, 0);
    EXPECT_EQ(command.out, help.out);
}

// As rm says for such a file: how to name it so that it is read.
TEST(Program, AFileWhoseNameBeginsWithADashIsSaidHowToBeNamed) {
    TempFolder folder;
    MakeGif(folder.path(), "-dash.gif", false, 5, 4);
    HostResult result = RunHost("decode -dash.gif -o out.png", folder.path());
    EXPECT_EQ(result.status, 2);
    // The option blamed is -d, the first letter after the dash, while the hint repeats the whole
    // word.
    EXPECT_EQ(result.err, "kelhost: unknown option '-d' (to read the file -dash.gif, write ./-dash.gif or put -- before it)\n"
                          "Try 'kelhost --help'.\n");
    EXPECT_EQ(RunHost("decode ./-dash.gif -o out.png", folder.path()).status, 0);
    // After --, where it is already read as a file, nothing is said of it.
    HostResult after = RunHost("decode -z -o out.png -- -dash.gif", folder.path());
    // -z stands before the --, so it is still read as an option and refused, and the hint about
    // dashes must not be drawn out by the name behind it.
    EXPECT_EQ(after.status, 2);
    EXPECT_EQ(after.err, "kelhost: unknown option '-z'\nTry 'kelhost --help'.\n");
}

// The man page's text without roff's escapes and requests' dots.
std::string ManPageText() {
    std::vector<uint8_t> bytes = ReadFileBytes(KELHOST_MAN_PAGE);
    std::string roff(bytes.begin(), bytes.end()), text;
    // Turns \-\-help into --help and \fBkelhost\fR into kelhost, so that the tests can search for
    // the words as a reader sees them. Newlines are kept, which the search for whole example lines
    // relies on.
    for (size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] == '\\' && i + 1 < roff.size() && roff[i + 1] == '-') {
            text += '-';
            ++i;
        } else if (roff[i] == '\\' && i + 2 < roff.size() && roff[i + 1] == 'f') {
            // Two characters are skipped here and the third by the loop's own step, so \fB goes as
            // a whole. This counts on font names of one letter.
            i += 2; // a font change
        } else {
            text += roff[i];
        }
    }
    return text;
}

// --help, the man page and the README, each with its lines joined by spaces.
std::vector<std::string> DocumentsAsOneLine() {
    TempFolder folder;
    std::vector<uint8_t> readme = ReadFileBytes(std::filesystem::path(KELGIF_SOURCE_DIR) / "README.md");
    std::vector<std::string> documents{RunHost("--help", folder.path()).out, ManPageText(), {readme.begin(), readme.end()}};
    // A phrase that is wrapped between two lines is found in this way. Runs of spaces are not
    // squeezed, so a break before an indented line leaves several spaces in the text.
    for (std::string &text : documents) std::replace(text.begin(), text.end(), '\n', ' ');
    return documents;
}

TEST(Program, QuantizingIsSaidToKeepAtMost256Colours) {
    for (const std::string &flat : DocumentsAsOneLine()) {
        // As many as the quantizer kept, which may be fewer than 256.
        EXPECT_THAT(flat, HasSubstr("to at most 256"));
        // The check above is met by one right mention; this one rules out the other wording
        // anywhere in the same text.
        EXPECT_THAT(flat, ::testing::Not(HasSubstr("quantized to 256")));
    }
}

// Whether the text reads as the form, where each run of digits in the form
// stands for any number.
bool HasTheForm(const std::string &text, const std::string &form) {
    // isdigit is undefined for a negative char, which a byte above 127 can be, hence the cast.
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    // t walks the text and f the form. Digits are compared run against run, other characters one
    // by one.
    size_t t = 0, f = 0;
    while (f < form.size()) {
        if (digit(form[f])) {
            // The text must have at least one digit where the form has some. Both runs are then
            // passed whole whatever their lengths, so the form "6x4" fits "120x80" but not "x80".
            if (t == text.size() || !digit(text[t])) return false;
            while (f < form.size() && digit(form[f])) ++f;
            while (t < text.size() && digit(text[t])) ++t;
        } else if (t == text.size() || text[t++] != form[f++]) {
            return false;
        }
    }
    // The loop ends with the form; text left over is a mismatch, as "6x4 px" is for the form
    // "6x4".
    return t == text.size();
}

// Scripts read info's lines by the form that the manual shows.
TEST(Program, InfosLineHasTheFormThatTheManPageShows) {
    const std::string man = ManPageText();
    const size_t start = man.find("\"a.gif: screen ");
    // Stops here if the manual has no such quotation, as the arithmetic below needs a real
    // position.
    ASSERT_NE(start, std::string::npos);
    // Takes what lies between the two quotation marks: with the opening one at 10 and the closing
    // one at 30, 19 characters from position 11.
    const std::string shown = man.substr(start + 1, man.find('"', start + 1) - start - 1);
    TempFolder folder;
    // Three images: the first as kelhost writes it, twice more.
    std::vector<uint8_t> bytes = ReadFileBytes(MakeGif(folder.path(), "one.gif", false, 6, 4));
    // The signature takes 6 bytes and the screen descriptor 7, then come 256 colours of 3 bytes,
    // so the image is expected at offset 781.
    const size_t image = 13 + 3 * 256; // after the screen and its global table
    // A comma opens an image in a GIF. Should kelhost come to write an extension or a smaller
    // table first, the test stops here instead of copying the wrong bytes.
    ASSERT_EQ(bytes.at(image), ',');
    // The last byte is the trailer that ends a GIF. It is left out of both parts, so that more
    // images can follow the first.
    std::vector<uint8_t> block(bytes.begin() + image, bytes.end() - 1), three(bytes.begin(), bytes.end() - 1);
    // The block is a vector of its own because inserting may move the bytes of the one that grows.
    for (int copy = 0; copy < 2; ++copy) three.insert(three.end(), block.begin(), block.end());
    // The trailer goes back once, after the third image.
    three.push_back(';');
    WriteFileBytes(folder.path() / "a.gif", three);
    HostResult result = RunHost("info a.gif", folder.path());
    // The added newline and the match to the very end of the text require that info prints this
    // one line and nothing more.
    EXPECT_TRUE(HasTheForm(result.out, shown + "\n")) << result.out << "against " << shown;
}

// Names such as -a.gif come from other programs and from people alike.
TEST(Program, HowToNameAFileThatBeginsWithADashIsSaid) {
    for (const std::string &flat : DocumentsAsOneLine()) {
        EXPECT_THAT(flat, HasSubstr("./-a.gif"));
        EXPECT_THAT(flat, HasSubstr("after which every word is a file name"));
    }
}

TEST(Program, TheManPageHasEveryOptionAndExampleOfTheHelp) {
    TempFolder folder;
    std::string help = RunHost("--help", folder.path()).out, man = ManPageText();
    std::istringstream lines(help);
    bool examples = false;
    size_t options = 0;
    for (std::string line; std::getline(lines, line);) {
        // Once the heading is met the flag stays set: lines before it are searched for options,
        // lines after it are compared as examples.
        examples = examples || line == "Examples:";
        // Examples are the lines indented by two spaces that start with the program's name; other
        // lines in that part are passed over.
        if (examples && line.rfind("  kelhost", 0) == 0) {
            // The indentation is dropped, and the newline makes sure that the example ends in the
            // manual where it ends in the help.
            EXPECT_THAT(man, HasSubstr(line.substr(2) + "\n"));
        }
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            // A bare -- is shorter than four characters and so is not taken for a long option.
            if (word.rfind("--", 0) != 0 || word.size() < 4 || examples) continue;
            // Cuts off a value or punctuation, so --module=PATH is looked for as --module. With
            // none of the three characters, find_first_of gives npos and the word stays whole.
            std::string option = word.substr(0, word.find_first_of(",=)"));
            EXPECT_THAT(man, HasSubstr(option)) << option;
            ++options;
        }
    }
    // Keeps the test from passing on nothing if the help's layout changes and the loop no longer
    // finds options. Mentions are counted, so an option named twice counts twice.
    EXPECT_GE(options, 10u);
}

TEST(Program, UsageErrorsExitWithTwo) {
    TempFolder folder;
    // A plain file for the cases that name a file where a folder is needed. The other inputs do
    // not exist, so status 2 also shows that the command line is judged before they are opened.
    WriteFileBytes(folder.path() / "file", {1});
    struct Case {
        const char *arguments, *message;
    } cases[] = {
        {"", "no command"},
        {"frobnicate x", "unknown command"},
        {"decode a.gif", "no output"},
        // The hint to put -o before the last name is for several names only.
        {"decode b.png", "kelhost: no output given (-o OUT)\n"},
        {"encode -o x.gif", "no input"},
        {"decode a.gif -o a.jpg", "not JPEG"},
        {"encode a.png b.png -o file", "not a folder"},
        {"encode a.png sub/a.png -o out", "kelhost: a.png and sub/a.png would both be written to out/a.gif\n"},
        {"encode a.png a.PNG -o out/", "kelhost: a.png and a.PNG would both be written to out/a.gif\n"},
        {"encode a.png b.png a.png -o out/", "kelhost: a.png is given twice (both would be written to out/a.gif)\n"},
        {"info -j x", "-j needs"},
        {"decode a.gif -o file/", "not a folder"},
        {"info --module ''", "kelhost: the module name is empty (--module PATH)\n"},
        {"decode a.gif -o a.png --fo ppm", "kelhost: ambiguous option '--fo' (--force or --format)\n"},
        {"decode a.gif -o a.png --fo=ppm", "kelhost: ambiguous option '--fo' (--force or --format)\n"},
        {"decode a.gif --bogus -o a.png", "kelhost: unknown option '--bogus'\n"},
        {"info ''", "kelhost: an input name is empty (as from an unset variable)\n"},
        {"decode a.gif '' -o out/", "kelhost: an input name is empty (as from an unset variable)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        HostResult result = RunHost(c.arguments, folder.path());
        EXPECT_EQ(result.status, 2);
        // A message in the table that starts with "kelhost: " and ends with a newline pins its
        // whole line; the shorter ones leave the wording around them free.
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_THAT(result.err, HasSubstr("kelhost --help"));
        // Comparing the full list also catches an output folder made too early, such as out/ in
        // the cases where two inputs would share a name.
        EXPECT_EQ(FileNames(folder.path()), std::vector<std::string>{"file"}); // nothing made
    }
}

TEST(Program, InputsThatAreNotGifsFailByName) {
    TempFolder folder;
    // The extension is right and the content is not, which shows that the bytes decide and not the
    // name.
    WriteFileBytes(folder.path() / "text.gif", {'h', 'e', 'l', 'l', 'o', '!', '!'});
    // Ends inside the six-byte signature, so the check must cope with fewer bytes than it
    // compares.
    WriteFileBytes(folder.path() / "short.gif", {'G', 'I', 'F', '8'});
    // What other image tools take: named, as kelhost does not read them.
    WriteFileBytes(folder.path() / "photo.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0});
    WriteFileBytes(folder.path() / "icon.bmp", {'B', 'M', 0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0});
    WriteFileBytes(folder.path() / "scan.tif", {'I', 'I', '*', 0, 8, 0, 0, 0});
    // RIFF and a length come first; the kind of content stands in bytes 8 to 11, so the first four
    // bytes alone cannot tell this file from the sound below.
    WriteFileBytes(folder.path() / "web.webp", {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8'});
    // The same container holds sound too: not taken for an image.
    WriteFileBytes(folder.path() / "sound.wav", {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't'});
    // Cut right after its signature, a file is still named by it.
    WriteFileBytes(folder.path() / "cut.jpg", {0xFF, 0xD8, 0xFF});
    // The same file may appear under several commands because the wording differs: encode lists
    // the formats it takes, while info and decode say that the file is not a GIF.
    struct Case {
        const char *arguments, *message;
    } cases[] = {
        {"info text.gif", "kelhost: text.gif: not a GIF file\n"},
        {"info short.gif", "kelhost: short.gif: not a GIF file\n"},
        {"info missing.gif", "kelhost: missing.gif: cannot open: No such file or directory\n"},
        {"decode text.gif -o out.png", "kelhost: text.gif: not a GIF file\n"},
        {"encode missing.png -o out.gif", "kelhost: missing.png: cannot open: No such file or directory\n"},
        {"encode text.gif -o out.gif", "kelhost: text.gif: unknown image format"},
        {"encode photo.jpg -o out.gif", "kelhost: photo.jpg: a JPEG image, which kelhost does not read (PNG, PBM, PGM, PPM or PAM expected)\n"},
        {"encode icon.bmp -o out.gif", "kelhost: icon.bmp: a BMP image, which kelhost does not read"},
        {"encode scan.tif -o out.gif", "kelhost: scan.tif: a TIFF image, which kelhost does not read"},
        {"encode web.webp -o out.gif", "kelhost: web.webp: a WebP image, which kelhost does not read"},
        {"decode photo.jpg -o out.png", "kelhost: photo.jpg: not a GIF file, but a JPEG image\n"},
        {"info scan.tif", "kelhost: scan.tif: not a GIF file, but a TIFF image\n"},
        {"encode sound.wav -o out.gif", "kelhost: sound.wav: unknown image format (PNG, PBM, PGM, PPM or PAM expected)\n"},
        {"info sound.wav", "kelhost: sound.wav: not a GIF file\n"},
        {"encode cut.jpg -o out.gif", "kelhost: cut.jpg: a JPEG image, which kelhost does not read"},
        {"info cut.jpg", "kelhost: cut.jpg: not a GIF file, but a JPEG image\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        HostResult result = RunHost(c.arguments, folder.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.err, HasSubstr(c.message));
    }
    // The inputs alone remain, so a failed encode or decode left neither its output nor a
    // temporary file.
    EXPECT_EQ(FileNames(folder.path()),
              (std::vector<std::string>{"cut.jpg", "icon.bmp", "photo.jpg", "scan.tif", "short.gif", "sound.wav", "text.gif", "web.webp"}));
}

TEST(Program, AnInputThatIsABrokenLinkSaysSo) {
    TempFolder folder;
    // A link's target is resolved from the link's own folder and need not exist when the link is
    // made.
    fs::create_symlink("gone.gif", folder.path() / "dangling.gif");
    fs::create_symlink("loop2.gif", folder.path() / "loop1.gif");
    fs::create_symlink("loop1.gif", folder.path() / "loop2.gif");
    // Its target exists as a link but leads nowhere in turn, hence "leads to no file" below where
    // dangling.gif gets "is not there".
    fs::create_symlink("dangling.gif", folder.path() / "chain.gif");
    ExpectRefusals(
        {{"info dangling.gif", "kelhost: dangling.gif: cannot open: it is a symbolic link to gone.gif, which is not there\n"},
         {"info chain.gif", "kelhost: chain.gif: cannot open: it is a symbolic link to dangling.gif, which leads to no file\n"},
         {"encode dangling.gif -o x.gif", "kelhost: dangling.gif: cannot open: it is a symbolic link to gone.gif"},
         {"decode loop1.gif -o x.png", "kelhost: loop1.gif: cannot open: its symbolic links lead round in a loop\n"}},
        1, folder.path());
}

TEST(Program, AnOutputThatIsABrokenLinkSaysSo) {
    TempFolder folder;
    // A good input, so that the refusals below can come from the output alone.
    MakeGif(folder.path(), "a.gif", false, 5, 4);
    fs::create_symlink("gone/x.png", folder.path() / "dangling.png");
    fs::create_directory(folder.path() / "sub");
    fs::create_symlink("gone/x.png", folder.path() / "sub/d.png"); // shown as the link says, not from here
    // A plain file in the place of a folder: the path plain/x.png cannot be made, which is a
    // different reason from a folder that is not there.
    WriteFileBytes(folder.path() / "plain", {'x'});
    fs::create_symlink("plain/x.png", folder.path() / "underfile.png");
    fs::create_symlink("loop2.png", folder.path() / "loop1.png");
    fs::create_symlink("loop1.png", folder.path() / "loop2.png");
    ExpectRefusals(
        {{"decode a.gif -o dangling.png",
          "kelhost: a.gif: cannot write dangling.png: it is a symbolic link to gone/x.png, whose folder is not there\n"},
         {"decode a.gif -o sub/d.png",
          "kelhost: a.gif: cannot write sub/d.png: it is a symbolic link to gone/x.png, whose folder is not there\n"},
         {"decode a.gif -o underfile.png",
          "kelhost: a.gif: cannot write underfile.png: it is a symbolic link to plain/x.png, whose path runs through a file\n"},
         {"decode a.gif -o loop1.png", "kelhost: a.gif: cannot write loop1.png: its symbolic links lead round in a loop\n"}},
        1, folder.path());
}

TEST(Program, AMissingModuleIsNamed) {
    TempFolder folder;
    HostResult result = RunHost("info --module ./nowhere.fll", folder.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "kelhost: cannot load the module ./nowhere.fll: No such file or directory\n");
    // Three bytes are too few for the header of a shared library, hence the reason in brackets
    // below.
    WriteFileBytes(folder.path() / "fake.fll", {1, 2, 3});
    HostResult fake = RunHost("info --module ./fake.fll", folder.path());
    EXPECT_EQ(fake.status, 1);
    EXPECT_EQ(fake.err, "kelhost: cannot load the module ./fake.fll: not a module file for this system (file too short)\n");
    fs::create_directories(folder.path() / "modules");
    HostResult folderModule = RunHost("info --module modules", folder.path());
    EXPECT_EQ(folderModule.status, 1);
    EXPECT_EQ(folderModule.err, "kelhost: cannot load the module modules: it is a folder\n");
    // A kelhost with no module beside it nor installed names both places.
    fs::create_directories(folder.path() / "alone" / "bin");
    // The program is copied without its module, so looking beside itself must fail.
    fs::copy_file(KELHOST_PATH, folder.path() / "alone" / "bin" / "kelhost");
    std::string out;
    // Standard error is joined to standard output because the message is read from out.
    EXPECT_EQ(RunCommand(Quoted(folder.path() / "alone" / "bin" / "kelhost") + " info 2>&1", &out), 1);
    // The message is expected to name the resolved path, which differs from the folder's own when
    // that is reached through a link.
    fs::path alone = fs::canonical(folder.path() / "alone");
    // The installed place depends on how kelhost was built, so the text is checked up to the
    // bracket before it and again from the file name after it.
    EXPECT_THAT(out, HasSubstr("kelhost: cannot find the module: no kelGif.fll beside kelhost (" +
                               (alone / "bin" / "kelGif.fll").string() + ") nor installed ("));
    EXPECT_THAT(out, HasSubstr("kelGif.fll); --module PATH names one\n"));
    // The module copied without the platform library it needs.
    fs::copy_file(fs::path(KELHOST_PATH).parent_path() / "kelGif.fll", folder.path() / "copied.fll");
    HostResult copied = RunHost("info --module ./copied.fll", folder.path());
    // A library found elsewhere on the system lets the copy load, and then the refusal cannot be
    // shown.
    if (copied.status == 0) GTEST_SKIP() << "a libkelPltfm.so is on the system's library path";
    EXPECT_EQ(copied.status, 1);
    EXPECT_EQ(copied.err, "kelhost: cannot load the module ./copied.fll: the library libkelPltfm.so that it needs is not "
                          "beside it (copy the two together)\n");
}

TEST(Program, WithoutProcTheModuleIsStillFoundBesideKelhostAndNeverInTheCurrentFolder) {
    if (KELHOST_SANITIZED) GTEST_SKIP() << "the sanitizers' run-time reads /proc";
    // A chroot or a container may have no /proc; a mount namespace of the
    // test's own hides it from kelhost alone.
    auto withoutProc = [](const std::string &command) {
        // Private propagation keeps the unmounting inside the new namespace, so the machine's own
        // /proc stays. The lazy unmount works while /proc is in use. The command lands between
        // double quotes and must hold none itself.
        return "unshare --mount --propagation private sh -c \"umount -l /proc && " + command + "\"";
    };
    // Tried first with a command that does nothing, so that a lack of rights skips the test
    // instead of looking like a failure of kelhost.
    if (RunCommand(withoutProc("true") + " 2>/dev/null") != 0) GTEST_SKIP() << "cannot hide /proc here (root only)";
    TempFolder folder;
    // A decoy in the current folder that cannot be loaded: had kelhost taken it, the status below
    // would not be 0.
    WriteFileBytes(folder.path() / "kelGif.fll", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'});
    std::string out;
    int status = RunCommand("cd " + Quoted(folder.path()) + " && " + withoutProc("exec " + Quoted(KELHOST_PATH) + " info") +
                                " 2>&1",
                            &out);
    EXPECT_EQ(status, 0) << out;
    // The path is expected as KELHOST_PATH spells it, not made canonical as in DescribesTheModule,
    // since without /proc there is no /proc/self/exe to resolve.
    EXPECT_THAT(out, HasSubstr("module:    " + (fs::path(KELHOST_PATH).parent_path() / "kelGif.fll").string() + "\n"));
    // Started from a descriptor, kelhost's name leads to no file either; it
    // says so rather than take the kelGif.fll of the current folder.
    if (RunCommand("command -v python3 >/dev/null") != 0) GTEST_SKIP() << "no python3 to start kelhost from a descriptor";
    // Python opens the program and executes the descriptor, but still passes the real path as the
    // first argument. The refusal expected below shows that kelhost does not rely on that argument
    // to find its folder. The script uses single quotes because withoutProc wraps it in double
    // ones.
    std::string execFromDescriptor =
        "exec python3 -c 'import os, sys; os.execve(os.open(sys.argv[1], os.O_RDONLY), sys.argv[1:], os.environ)' ";
    std::string fromDescriptor;
    status = RunCommand("cd " + Quoted(folder.path()) + " && " +
                            withoutProc(execFromDescriptor + Quoted(KELHOST_PATH) + " info") + " 2>&1",
                        &fromDescriptor);
    // The decoy is still in the current folder; loading it would give another message than the
    // exact one expected here.
    EXPECT_EQ(status, 1) << fromDescriptor;
    EXPECT_EQ(fromDescriptor, "kelhost: cannot find the module: kelhost cannot tell which folder it lies in "
                              "(no /proc/self/exe); --module PATH names one\n");
}

TEST(Program, AModuleNamedWithoutAFolderIsTheFileOfThatName) {
    TempFolder folder;
    // Both files are needed, as the module does not load without the platform library beside it.
    for (const char *file : {"kelGif.fll", "libkelPltfm.so"})
        fs::copy_file(fs::path(KELHOST_PATH).parent_path() / file, folder.path() / file);
    // dlopen searches the system's library path for a name without a slash, so a bare name tests
    // that kelhost makes a file path of it.
    HostResult here = RunHost("info --module kelGif.fll", folder.path());
    EXPECT_EQ(here.status, 0) << here.err;
    // The name is printed as it was given, without the folder that it was found in.
    EXPECT_THAT(here.out, HasSubstr("module:    kelGif.fll\n"));
    // Not a library of that name from the system's library path.
    HostResult system = RunHost("info --module libc.so.6", folder.path());
    // This name would normally load by the system's search, so the failure shows that the current
    // folder was looked in instead.
    EXPECT_EQ(system.status, 1);
    EXPECT_THAT(system.err, HasSubstr("cannot load the module libc.so.6"));
}

} // namespace
