// Files and outside tools for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelgif::test {

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path &path);
void WriteFileBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes);
// The names of the files in a folder, sorted.
std::vector<std::string> FileNames(const std::filesystem::path &folder);

// The GIF files of the shared corpus, sorted; empty when it is not beside the
// project (a fresh clone).
std::vector<std::filesystem::path> CorpusFiles();

// The outside tools are the build machine's, which only its own programs can
// start: the Windows test programs have none of what follows.
#ifndef _WIN32

// A fresh, empty folder under the system's temporary folder, removed when the
// object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs a shell command; returns its exit status and puts its standard output
// (and error, when asked) into output.
int RunCommand(const std::string &command, std::string *output = nullptr);

// Whether a program is on PATH.
bool HaveProgram(const std::string &name);

// Debian's Python with its Pillow package, named in full: the python3 found
// first on PATH may be another installation without Pillow.
inline constexpr const char kPillowPython[] = "/usr/bin/python3";

// Whether every tool of a space-separated list is there: programs on PATH,
// "pillow" for kPillowPython with Pillow importable and "perl-gd" for Perl
// with its GD module. Empty when all are,
// else the first one missing.
std::string MissingTool(const std::string &tools);

#endif

} // namespace kelgif::test
