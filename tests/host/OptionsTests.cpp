// The command line.
#include <gtest/gtest.h>

#include "Options.h"

using namespace kelhost;

namespace {

Options Parse(std::vector<std::string> arguments) { return ParseOptions(arguments); }

TEST(Options, OptionsGoAnywhereInEveryForm) {
    Options a = Parse({"-j", "3", "encode", "a.png", "--interlace", "b.png", "-o", "out", "--quiet"});
    EXPECT_EQ(a.command, Command::Encode);
    EXPECT_EQ(a.inputs, (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(a.output, "out");
    EXPECT_EQ(a.jobs, 3u);
    EXPECT_TRUE(a.interlace);
    EXPECT_TRUE(a.quiet);

    Options b = Parse({"decode", "--jobs=2", "-oout.png", "--module=/m.fll", "--", "-odd.gif"});
    EXPECT_EQ(b.jobs, 2u);
    EXPECT_EQ(b.output, "out.png");
    EXPECT_EQ(b.module, "/m.fll");
    EXPECT_EQ(b.inputs, std::vector<std::string>{"-odd.gif"});

    EXPECT_EQ(Parse({"info"}).command, Command::Info);
    EXPECT_EQ(Parse({"decode", "--help"}).command, Command::Help);
    EXPECT_EQ(Parse({"--version"}).command, Command::Version);
}

TEST(Options, MistakesAreUsageErrors) {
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
    };
    for (const auto &arguments : mistakes) EXPECT_THROW(Parse(arguments), UsageError) << ::testing::PrintToString(arguments);
}

} // namespace
