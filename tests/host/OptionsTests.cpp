// The command line.
#include <gtest/gtest.h>

#include "Options.h"

using namespace kelhost;

namespace {

// Feeds argument lists, without the program's name, straight to the parser; no process is started
// and no file is needed. Parse takes its list by value so that the tests can write it in braces.
// One test reads the fields of the Options that come back, another expects a UsageError for each
// bad list, and the last compares how the error's text begins.
Options Parse(std::vector<std::string> arguments) { return ParseOptions(arguments); }

TEST(Options, OptionsGoAnywhereInEveryForm) {
    // Options stand before the command, between the inputs and at the end, and the inputs still
    // keep their order.
    Options a = Parse({"-j", "3", "encode", "a.png", "--interlace", "b.png", "-o", "out", "--quiet"});
    EXPECT_EQ(a.command, Command::Encode);
    EXPECT_EQ(a.inputs, (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(a.output, "out");
    EXPECT_EQ(a.jobs, 3u);
    EXPECT_TRUE(a.interlace);
    EXPECT_TRUE(a.quiet);

    // The value may be joined to a short option or follow an equals sign. After -- the last
    // argument is a file name; before it, it would be read as -o with the value "dd.gif".
    Options b = Parse({"decode", "--jobs=2", "-oout.png", "--module=/m.fll", "--", "-odd.gif"});
    EXPECT_EQ(b.jobs, 2u);
    EXPECT_EQ(b.output, "out.png");
    EXPECT_EQ(b.module, "/m.fll");
    EXPECT_EQ(b.inputs, std::vector<std::string>{"-odd.gif"});

    // In a cluster the flags come first, and the first option with a value takes the rest: q, f,
    // then j with "2". A lone dash is kept as an ordinary input or output name.
    Options c = Parse({"-qfj2", "encode", "-", "-o-", "--format=gif", "--max-pixels", "50M"});
    EXPECT_TRUE(c.quiet);
    EXPECT_TRUE(c.force);
    EXPECT_EQ(c.jobs, 2u);
    EXPECT_EQ(c.inputs, std::vector<std::string>{"-"});
    EXPECT_EQ(c.output, "-");
    EXPECT_EQ(c.format, "gif");
    // The units are decimal: 50M is 50,000,000, not 50 times 1,048,576.
    EXPECT_EQ(c.maxPixels, 50'000'000u);
    EXPECT_EQ(Parse({"decode", "a.gif", "-o", "a.png", "--max-pixels=7k"}).maxPixels, 7'000u);
    // A unit in either case, as people write it.
    EXPECT_EQ(Parse({"decode", "a.gif", "-o", "a.png", "--max-pixels=50m"}).maxPixels, 50'000'000u);
    EXPECT_EQ(Parse({"decode", "a.gif", "-o", "a.png", "--max-pixels=2g"}).maxPixels, 2'000'000'000u);
    EXPECT_EQ(Parse({"decode", "a.gif", "-o", "a.png"}).maxPixels, kDefaultMaxPixels);

    // The parser accepts info without any input.
    EXPECT_EQ(Parse({"info"}).command, Command::Info);
    // Help is chosen before the missing input and output are complained of.
    EXPECT_EQ(Parse({"decode", "--help"}).command, Command::Help);
    EXPECT_EQ(Parse({"help"}).command, Command::Help);
    // The same output given twice is harmless and accepted; two different ones are refused, as the
    // messages below show.
    EXPECT_EQ(Parse({"decode", "a.gif", "-o", "x.png", "-o", "x.png"}).output, "x.png");
    EXPECT_EQ(Parse({"--version"}).command, Command::Version);
}

TEST(Options, MistakesAreUsageErrors) {
    // Some of these are wrong only in combination, such as standard input next to another input.
    // The largest size, 99999999999G, is about 10 to the 20th and would not fit in 64 bits.
    std::vector<std::vector<std::string>> mistakes = {
        {},
        {"convert", "a"},
        {"decode", "a.gif"},
        {"decode", "-o", "x.png"},
        {"encode", "a.png", "-o"},
        {"encode", "a.png", "-o", "x.gif", "-j", "0"},
        {"encode", "a.png", "-o", "x.gif", "-j", "many"},
        {"encode", "a.png", "-o", "x.gif", "--fast"},
        {"decode", "a.gif", "-o", "x.png", "--interlace"},
        {"info", "a.gif", "-o", "x"},
        {"info", "--quiet=yes"},
        {"info", "-qx"},
        {"encode", "a.png", "-o", "x.gif", "--max-pixels", "0"},
        {"encode", "a.png", "-o", "x.gif", "--max-pixels", "5X"},
        {"encode", "a.png", "-o", "x.gif", "--max-pixels", "99999999999G"},
        {"decode", "a.gif", "-o", "x.png", "--format", "gif"},
        {"decode", "a.gif", "-o", "x.png", "--format", "jpeg"},
        {"encode", "a.png", "-o", "x.gif", "--format", "png"},
        {"info", "a.gif", "--format", "png"},
        {"decode", "a.gif", "-o", "-"},
        {"decode", "a.gif", "b.gif", "-o", "-", "--format", "ppm"},
        {"decode", "-", "b.gif", "-o", "out"},
    };
    for (const auto &arguments : mistakes) EXPECT_THROW(Parse(arguments), UsageError) << ::testing::PrintToString(arguments);
}

TEST(Options, MistakesAreNamedAsWritten) {
    // The guesses depend on length and distance: "incode" is one letter from encode and two from
    // decode, so encode is offered. "hlep" and "code" are two changes away from a command and too
    // short for that, while the swap in "fromat" is forgiven in a longer word.
    struct Case {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"info", "--fast"}, "unknown option '--fast'"},
        {{"info", "-qx"}, "unknown option '-x'"},
        {{"info", "--quiet=yes"}, "--quiet takes no value"},
        {{"encode", "a.png", "-o"}, "-o needs a value"},
        {{"encode", "a.png", "--output"}, "--output needs a value"},
        {{"decode", "a.gif", "-o", "-"}, "writing to standard output needs --format"},
        // What a newcomer writes first: the mistake, and what to write instead.
        {{"a.gif"}, "unknown command 'a.gif': the command comes first (info, decode or encode), as in 'kelhost info a.gif'"},
        {{"convert", "a.gif", "b.png"}, "unknown command 'convert' (info, decode or encode)"},
        {{"decode", "a.gif", "b.png"}, "no output given (-o OUT): to write b.png, put -o before it"},
        {{"encode", "a.png", "b.GIF"}, "no output given (-o OUT): to write b.GIF, put -o before it"},
        {{"decode", "a.gif", "b.gif"}, "no output given (-o OUT)"},
        // After -- the options too are file names.
        {{"decode", "--", "-a.gif", "-o", "x.png"}, "no output given (-o OUT): -o after -- is taken as a file name, so put -o OUT before --"},
        {{"encode", "--", "-a.png", "--output=x.gif"}, "no output given (-o OUT): --output after -- is taken as a file name, so put -o OUT before --"},
        {{"decode", "--", "-a.gif", "-ox.png"}, "no output given (-o OUT): -ox.png after -- is taken as a file name, so put -o OUT before --"},
        {{"decode", "--", "-a.gif", "--out", "x.png"}, "no output given (-o OUT): --out after -- is taken as a file name, so put -o OUT before --"},
        {{"decode", "--", "-a.gif", "b.png"}, "no output given (-o OUT): to write b.png, put -o b.png before --"},
        {{"decode", "a.gif", "b.png", "--"}, "no output given (-o OUT): to write b.png, put -o before it"},
        {{"decode", "a.gif", "-o", "x1.png", "-o", "x2.png"}, "two outputs given (-o x1.png and -o x2.png): give one"},
        {{"--decode", "a.gif"}, "unknown option '--decode' (decode is a command, without dashes: kelhost decode ...)"},
        {{"decod", "a.gif"}, "unknown command 'decod' (did you mean decode?)"},
        {{"decode", "a.gif", "--otput", "x.png"}, "unknown option '--otput' (did you mean --output?)"},
        {{"decode", "a.gif", "-o", "x.png", "--maxpixels=5"}, "unknown option '--maxpixels' (did you mean --max-pixels?)"},
        // A guess only for a slip of a letter in a short word, or two in a
        // longer one, and the nearest of the names then.
        {{"nfo"}, "unknown command 'nfo' (did you mean info?)"},
        {{"incode", "a.png"}, "unknown command 'incode' (did you mean encode?)"},
        {{"hlep"}, "unknown command 'hlep' (info, decode or encode)"},
        {{"code", "a.gif"}, "unknown command 'code' (info, decode or encode)"},
        {{"information"}, "unknown command 'information' (info, decode or encode)"},
        {{""}, "unknown command '' (info, decode or encode)"},
        {{"info", "--fromat=png"}, "unknown option '--fromat' (did you mean --format?)"},
    };
    for (const auto &c : cases) {
        try {
            Parse(c.arguments);
            // Records the failure without leaving the loop, so one accepted mistake does not hide
            // the cases after it.
            ADD_FAILURE() << "accepted " << ::testing::PrintToString(c.arguments);
        } catch (const UsageError &e) {
            // Position 0 means that the error has to begin with the message; text may follow it,
            // so a case can leave out the end.
            EXPECT_EQ(std::string(e.what()).find(c.message), 0u) << e.what();
        }
    }
}

} // namespace
