// Running the built kelhost as a user does.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelgif::test {

struct HostResult {
    int status = -1;
    std::string out, err;
};

// Runs "kelhost ARGUMENTS" (a shell word list) in the folder, with standard
// input from the file (relative to the folder); a prefix runs first in the
// same shell (for ulimit, say).
HostResult RunHost(const std::string &arguments, const std::filesystem::path &folder,
                   const std::string &prefix = "", const std::string &input = "/dev/null");

// A command that must fail: its status, and words of its standard error.
struct Refusal {
    const char *arguments, *message;
};

// Runs each refused command in the folder (after the prefix): each must exit
// with the status, say its message, and leave the folder as it was.
void ExpectRefusals(const std::vector<Refusal> &refusals, int status, const std::filesystem::path &folder,
                    const std::string &prefix = "");

// A real GIF of a 256-colour pattern, written by kelhost itself.
std::filesystem::path MakeGif(const std::filesystem::path &folder, const std::string &name, bool interlace,
                              int width = 120, int height = 90);

// Quotes a path for the shell.
std::string Quoted(const std::filesystem::path &path);

} // namespace kelgif::test
