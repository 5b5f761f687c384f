/*
 * Reads and writes whole files, lists folders in a stable order and runs outside programs through
 * the shell. The tool checks rest on RunCommand, which turns each outcome into one number.
 */
#include "Files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace kelgif::test {

// Binary mode keeps Windows from translating line ends. Throws when the file cannot be opened.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> FileNames(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::filesystem::path> CorpusFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With an error code a missing folder yields the end iterator instead of an exception, hence
    // an empty list. The extension must match in lower case.
    for (const auto &entry : std::filesystem::directory_iterator(KELGIF_CORPUS_DIR, error))
        if (entry.path().extension() == ".gif") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

#ifndef _WIN32

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelgif-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error code form is used because a destructor must not throw.
    std::filesystem::remove_all(path_, ignored);
}

// Returns -1 when the shell cannot be started or does not exit normally. Output is appended to
// what the string already holds.
int RunCommand(const std::string &command, std::string *output) {
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[4096];
    // The pipe is drained even when no output is wanted, so the command cannot block on a full
    // pipe.
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe))
        if (output != nullptr) output->append(chunk, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveProgram(const std::string &name) { return RunCommand("command -v '" + name + "' >/dev/null 2>&1") == 0; }

std::string MissingTool(const std::string &tools) {
    std::istringstream names(tools);
    for (std::string name; names >> name;) {
        std::string probe = "command -v '" + name + "'";
        // Pillow and GD are libraries, not programs on PATH, so they are probed by loading them.
        if (name == "pillow") probe = std::string(kPillowPython) + " -c 'import PIL'";
        if (name == "perl-gd") probe = "perl -MGD -e 1";
        if (RunCommand(probe + " >/dev/null 2>&1") != 0) return name;
    }
    return {};
}

#endif

} // namespace kelgif::test
