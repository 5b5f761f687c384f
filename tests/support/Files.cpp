#include "Files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace kelgif::test {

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

std::vector<std::filesystem::path> CorpusFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(KELGIF_CORPUS_DIR, error))
        if (entry.path().extension() == ".gif") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TempFolder::TempFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() / ("kelgif-test-" + std::to_string(random()));
        // Creation fails when the name is taken, so the folder is this object's alone.
        if (std::filesystem::create_directory(candidate)) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {

#ifdef _WIN32
FILE *OpenPipe(const std::string &command) { return _popen(command.c_str(), "rb"); }
int ClosePipe(FILE *pipe) { return _pclose(pipe); }
#else
FILE *OpenPipe(const std::string &command) { return popen(command.c_str(), "r"); }
int ClosePipe(FILE *pipe) {
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

} // namespace

int RunCommand(const std::string &command, std::string *output) {
    FILE *pipe = OpenPipe(command);
    if (pipe == nullptr) return -1;
    char chunk[4096];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe))
        if (output != nullptr) output->append(chunk, n);
    return ClosePipe(pipe);
}

#ifdef _WIN32
bool HaveProgram(const std::string &name) {
    char found[MAX_PATH];
    return SearchPathA(nullptr, name.c_str(), ".exe", sizeof found, found, nullptr) != 0;
}
#else
bool HaveProgram(const std::string &name) { return RunCommand("command -v '" + name + "' >/dev/null 2>&1") == 0; }
#endif

} // namespace kelgif::test
