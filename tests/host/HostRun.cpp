/*
 * Wraps kelhost in a shell command, runs it and reads its exit status and both output streams back
 * from files. The GIF maker and the refusal check both go through that one run, so quoting,
 * working folder and capture are settled in one place.
 */
#include "HostRun.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "support/Files.h"

namespace kelgif::test {

std::string Quoted(const std::filesystem::path &path) {
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes the string, adds an escaped
    // quote and reopens it: a'b becomes 'a'\''b'.
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

static std::string Slurp(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

HostResult RunHost(const std::string &arguments, const std::filesystem::path &folder, const std::string &prefix,
                   const std::string &input) {
    TempFolder capture; // outside the folder, which tests inspect
    // The arguments stay unquoted so that the shell splits them; the redirections bind to kelhost
    // alone, not to the prefix.
    std::string command = "cd " + Quoted(folder) + " && " + (prefix.empty() ? "" : prefix + "; ") + Quoted(KELHOST_PATH) +
                          " " + arguments + " >" + Quoted(capture.path() / "out") + " 2>" +
                          Quoted(capture.path() / "err") + " <" + Quoted(input);
    HostResult result;
    result.status = RunCommand("(" + command + ")");
    result.out = Slurp(capture.path() / "out");
    result.err = Slurp(capture.path() / "err");
    return result;
}

std::filesystem::path MakeGif(const std::filesystem::path &folder, const std::string &name, bool interlace, int width,
                              int height) {
    WriteIndexedPng(folder / "source.png", PatternImage(width, height, 256, 3));
    HostResult result = RunHost("encode source.png -o " + name + (interlace ? " --interlace" : ""), folder);
    // A failure here is recorded without stopping, so the returned path may name no file.
    EXPECT_EQ(result.status, 0) << result.err;
    std::filesystem::remove(folder / "source.png");
    return folder / name;
}

void ExpectRefusals(const std::vector<Refusal> &refusals, int status, const std::filesystem::path &folder,
                    const std::string &prefix) {
    // Taken once, so a file left by one refusal also fails those after it.
    std::vector<std::string> before = FileNames(folder);
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.arguments);
        HostResult result = RunHost(refusal.arguments, folder, prefix);
        EXPECT_EQ(result.status, status);
        EXPECT_NE(result.err.find(refusal.message), std::string::npos) << result.err;
        EXPECT_EQ(FileNames(folder), before);
    }
}

} // namespace kelgif::test
