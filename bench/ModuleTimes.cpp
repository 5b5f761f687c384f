// kelgif_times: the module's own decode and encode speed, for the builds
// that kelgif_bench cannot measure for want of Google Benchmark and giflib
// for their target: the Linux 32-bit build and the Windows DLL (run under
// Wine). The module reads each GIF of the corpus and writes its first image
// again, sequentially, over memory streams and with the host heap as in
// kelgif_bench; each figure is the fastest of the repetitions, as Mpx/s.
//
//   kelgif_times [--corpus=DIR] [--reps=N] [--baseline=MODULE] [FILE.gif...]
//
// A FILE without a folder is taken from the corpus.
// --baseline times another build of the module (say, the last release) in
// the same run, each repetition of the two one after the other, and prints
// the ratios (the module's speed over the baseline's).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HostHeap.h"
#include "ModuleCodec.h"

namespace kelbench {
namespace {

class FastestOf {
public:
    template <class Work> void Time(Work work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds_ = std::min(seconds_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    double MegapixelsPerSecond(int64_t pixels) const { return static_cast<double>(pixels) / seconds_ / 1e6; }

private:
    double seconds_ = 1e30;
};

struct Timed {
    GetPlugStructFn module;
    FastestOf decode, encode;
};

std::vector<uint8_t> ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The GIFs named (a bare name from the corpus), or else every GIF of the
// corpus, by name.
std::vector<std::filesystem::path> Inputs(const std::string &corpus, const std::vector<std::string> &named) {
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::path name : named)
        files.push_back(name.has_parent_path() ? name : std::filesystem::path(corpus) / name);
    if (!files.empty()) return files;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(corpus, error))
        if (entry.path().extension() == ".gif") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// One file: every repetition times each module's decode, then its encode.
void TimeFile(const std::vector<uint8_t> &gif, const IndexedImage &image, std::vector<Timed> &modules, int reps) {
    for (Timed &timed : modules) timed = {timed.module, {}, {}};
    std::vector<uint8_t> pixels;
    BenchStream sink;
    for (int rep = 0; rep < reps; ++rep)
        for (Timed &timed : modules) {
            timed.decode.Time([&] { ModuleDecodeInto(timed.module, gif, pixels); });
            timed.encode.Time([&] { ModuleEncode(timed.module, image, image.interlaced, sink); });
        }
}

void PrintRow(const std::string &name, int64_t pixels, const std::vector<Timed> &modules) {
    const double decode = modules[0].decode.MegapixelsPerSecond(pixels);
    const double encode = modules[0].encode.MegapixelsPerSecond(pixels);
    std::printf("| %s | %lld | %.1f | %.1f |", name.c_str(), static_cast<long long>(pixels), decode, encode);
    if (modules.size() > 1) {
        const double oldDecode = modules[1].decode.MegapixelsPerSecond(pixels);
        const double oldEncode = modules[1].encode.MegapixelsPerSecond(pixels);
        std::printf(" %.1f | %.1f | %.2f | %.2f |", oldDecode, oldEncode, decode / oldDecode, encode / oldEncode);
    }
    std::printf("\n");
}

} // namespace
} // namespace kelbench

int main(int argc, char **argv) {
    using namespace kelbench;
    std::string corpus = KELGIF_BENCH_CORPUS, baseline;
    int reps = 9;
    std::vector<std::string> named;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--corpus=", 0) == 0) corpus = arg.substr(9);
        else if (arg.rfind("--reps=", 0) == 0) reps = std::max(1, std::atoi(arg.c_str() + 7));
        else if (arg.rfind("--baseline=", 0) == 0) baseline = arg.substr(11);
        else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: kelgif_times [--corpus=DIR] [--reps=N] [--baseline=MODULE] [FILE.gif...]\n");
            return 2;
        } else named.push_back(arg);
    }
    HeapAsAHostHas();
    std::vector<Timed> modules{{LoadModule(KELGIF_BENCH_MODULE), {}, {}}};
    if (!baseline.empty()) modules.push_back({LoadModule(baseline), {}, {}});
    std::printf("%d-bit module, fastest of %d; Mpx/s%s\n\n", static_cast<int>(8 * sizeof(void *)), reps,
                baseline.empty() ? "" : "; ratios: the module's speed over the baseline's");
    std::printf("| file | pixels | decode | encode |%s\n|---|---:|---:|---:|%s\n",
                baseline.empty() ? "" : " baseline decode | baseline encode | decode ratio | encode ratio |",
                baseline.empty() ? "" : "---:|---:|---:|---:|");
    for (const auto &path : Inputs(corpus, named)) {
        const std::vector<uint8_t> gif = ReadFile(path);
        IndexedImage image;
        if (!ModuleReadImage(modules.front().module, gif, image)) {
            std::printf("| %s | the module cannot read it |\n", path.filename().string().c_str());
            continue;
        }
        TimeFile(gif, image, modules, reps);
        PrintRow(path.filename().string(), image.pixels(), modules);
    }
    return 0;
}
