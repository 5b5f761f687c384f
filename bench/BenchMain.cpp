// kelgif_bench: the module's decode and encode of every input, driven through
// its plug-in interface over memory streams, side by side in one run with
// giflib, libcgif (encode) and a plain copy of the image's bytes.
//
//   kelgif_bench [--corpus=DIR] [--baseline=MODULE] [Google Benchmark flags]
//   kelgif_bench --once=decode|encode --codec=NAME [--file=NAME] [--corpus=DIR] [--baseline=MODULE]
//   kelgif_bench --heap
//
// --baseline adds another build of the module (say, the last release) as a
// further codec, so a change is measured against it in the same run.
// The second form does the work once to warm up and once more inside
// MeasuredRun, for instruction counts (callgrind --toggle-collect=*MeasuredRun*);
// --file picks the input (by default the fixed photo).
// --corpus= with no folder uses made images even where the corpus exists.
// --heap prints the host heap the module holds while it decodes images of
// one width and growing heights.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CgifCodec.h"
#include "GiflibCodec.h"
#include "HeapHeld.h"
#include "HostHeap.h"
#include "Inputs.h"
#include "ModuleCodec.h"
#include "Summary.h"
#include "hostplatform/kelPltfmTest.h"

namespace kelbench {
namespace {

// The module file of --baseline, or empty.
std::string baselinePath;

enum class Codec { Module, Baseline, Giflib, Cgif, Copy };

struct CodecInfo {
    Codec codec;
    const char *name;
};
constexpr CodecInfo kCodecs[] = {{Codec::Module, "module"}, {Codec::Baseline, "baseline"}, {Codec::Giflib, "giflib"},
                                 {Codec::Cgif, "cgif"},     {Codec::Copy, "copy"}};

const char *CodecName(Codec codec) {
    for (const CodecInfo &info : kCodecs)
        if (info.codec == codec) return info.name;
    return "?";
}

bool Present(Codec codec) {
    if (codec == Codec::Baseline) return !baselinePath.empty();
    if (codec == Codec::Cgif) return CgifAvailable();
    return true;
}

GetPlugStructFn ModuleOf(Codec codec) {
    return LoadModule(codec == Codec::Baseline ? baselinePath : KELGIF_BENCH_MODULE);
}

int64_t Decode(Codec codec, const std::vector<uint8_t> &gif, std::vector<uint8_t> &pixels) {
    return codec == Codec::Giflib ? GiflibDecodeInto(gif, pixels) : ModuleDecodeInto(ModuleOf(codec), gif, pixels);
}

bool Encode(Codec codec, const IndexedImage &image, BenchStream &sink) {
    switch (codec) {
    case Codec::Giflib: return GiflibEncode(image, image.interlaced, sink);
    case Codec::Cgif: return CgifEncode(image, image.interlaced, sink);
    default: return ModuleEncode(ModuleOf(codec), image, image.interlaced, sink);
    }
}

void SetPixelRate(benchmark::State &state, int64_t pixels) {
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pixels"] = static_cast<double>(pixels);
}

void DecodeBenchmark(benchmark::State &state, Codec codec, const BenchFile &file, const std::string &label) {
    std::vector<uint8_t> pixels;
    int64_t count = 0;
    for (auto _ : state) {
        count = Decode(codec, file.bytes, pixels);
        if (count == 0) {
            state.SkipWithError("the first image does not decode");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.bytes.size()));
    SetPixelRate(state, count);
    state.SetLabel(label);
}

// Whether what the codec wrote reads back, through giflib, as the image.
bool ReadsBack(const std::vector<uint8_t> &gif, const IndexedImage &image) {
    auto decoded = GiflibDecodeFirst(gif);
    return decoded && decoded->indices == image.indices;
}

void EncodeBenchmark(benchmark::State &state, Codec codec, const IndexedImage &image) {
    BenchStream sink;
    for (auto _ : state) {
        if (!Encode(codec, image, sink)) {
            state.SkipWithError("the image does not encode");
            break;
        }
        benchmark::DoNotOptimize(sink.stream());
        benchmark::ClobberMemory();
    }
    SetPixelRate(state, image.pixels());
    state.counters["output bytes"] = static_cast<double>(sink.size());
    const bool readsBack = ReadsBack(sink.Bytes(), image);
    state.counters["reads back"] = readsBack ? 1 : 0;
    state.SetLabel(readsBack ? "reads back" : "DOES NOT READ BACK");
}

// The bandwidth limit: the image's bytes copied once, as a decode writes
// them and an encode reads them.
void CopyBenchmark(benchmark::State &state, const IndexedImage &image) {
    std::vector<uint8_t> target(image.indices.size());
    for (auto _ : state) {
        std::memcpy(target.data(), image.indices.data(), image.indices.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    SetPixelRate(state, image.pixels());
}

// The module follows its own rules where giflib's differ (clamped
// rectangles, data that ends early), so a difference is shown, not fatal.
std::string CompareWithGiflib(const BenchFile &file) {
    std::vector<uint8_t> module, giflib;
    int64_t m = ModuleDecodeInto(ModuleOf(Codec::Module), file.bytes, module);
    int64_t g = GiflibDecodeInto(file.bytes, giflib);
    if (m == 0 || g == 0) return m == g ? "neither decodes" : m == 0 ? "module fails" : "giflib fails";
    module.resize(static_cast<size_t>(m));
    giflib.resize(static_cast<size_t>(g));
    return module == giflib ? "" : "differs from giflib";
}

std::string BenchmarkName(const char *kind, Codec codec, const std::string &file) {
    return std::string(kind) + "/" + CodecName(codec) + "/" + file;
}

// Per file, its benchmarks one after the other, so that a change in the
// machine's load falls on all codecs of a file alike.
void RegisterAll(const Inputs &inputs) {
    for (const BenchFile &file : inputs.files) {
        const std::string label = CompareWithGiflib(file);
        for (Codec codec : {Codec::Module, Codec::Baseline, Codec::Giflib})
            if (Present(codec))
                benchmark::RegisterBenchmark(BenchmarkName("decode", codec, file.name).c_str(), DecodeBenchmark,
                                             codec, file, label)
                    ->Unit(benchmark::kMillisecond);
        if (!file.image) continue;
        for (Codec codec : {Codec::Module, Codec::Baseline, Codec::Giflib, Codec::Cgif})
            if (Present(codec))
                benchmark::RegisterBenchmark(BenchmarkName("encode", codec, file.name).c_str(), EncodeBenchmark,
                                             codec, *file.image)
                    ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(BenchmarkName("both", Codec::Copy, file.name).c_str(), CopyBenchmark,
                                     *file.image)
            ->Unit(benchmark::kMillisecond);
    }
}

__attribute__((noinline)) int64_t MeasuredRun(const std::function<int64_t()> &work) { return work(); }

bool CodecByName(const std::string &name, Codec &codec) {
    for (const CodecInfo &info : kCodecs)
        if (name == info.name) {
            codec = info.codec;
            return Present(codec);
        }
    return false;
}

// One decode or one encode of one file, for the instruction counts.
int RunOnce(const Inputs &inputs, const std::string &work, const std::string &codecName) {
    Codec codec = Codec::Module;
    if ((work != "decode" && work != "encode") || !CodecByName(codecName, codec) ||
        (work == "decode" && codec == Codec::Cgif)) {
        std::fprintf(stderr, "kelgif_bench: --once=decode|encode --codec=module|baseline|giflib|copy "
                             "(cgif: encode only; baseline: with --baseline)\n");
        return 2;
    }
    if (inputs.files.empty() || !inputs.files.front().image) {
        std::fprintf(stderr, "kelgif_bench: no such input, or giflib cannot read it\n");
        return 2;
    }
    const BenchFile &file = inputs.files.front();
    const IndexedImage &image = *file.image;
    std::vector<uint8_t> pixels(image.indices.size());
    BenchStream sink;
    std::function<int64_t()> once = [&]() -> int64_t {
        if (codec == Codec::Copy) {
            std::memcpy(pixels.data(), image.indices.data(), image.indices.size());
            return image.pixels();
        }
        if (work == "decode") return Decode(codec, file.bytes, pixels);
        return Encode(codec, image, sink) ? image.pixels() : 0;
    };
    if (codec == Codec::Module || codec == Codec::Baseline) ModuleOf(codec);
    once();
    const int64_t result = MeasuredRun(once);
    std::printf("%s %s %s: %lld pixels\n", work.c_str(), codecName.c_str(), file.name.c_str(),
                static_cast<long long>(result));
    return result > 0 ? 0 : 1;
}

// Takes this program's own flags out of argv, leaving Google Benchmark's.
std::string TakeFlag(int &argc, char **argv, const char *prefix, const std::string &fallback) {
    std::string value = fallback;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0)
            value = argv[i] + std::strlen(prefix);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return value;
}

} // namespace
} // namespace kelbench

int main(int argc, char **argv) {
    using namespace kelbench;
    const std::string corpus = TakeFlag(argc, argv, "--corpus=", KELGIF_BENCH_CORPUS);
    const std::string once = TakeFlag(argc, argv, "--once=", "");
    const std::string codec = TakeFlag(argc, argv, "--codec=", "module");
    const std::string onlyFile = TakeFlag(argc, argv, "--file=", "");
    baselinePath = TakeFlag(argc, argv, "--baseline=", "");
    if (TakeFlag(argc, argv, "--heap", "no") != "no") return ReportHeapHeld(ModuleOf(Codec::Module));
    HeapAsAHostHas();
    if (!once.empty()) {
        Inputs inputs = LoadInputs(corpus, onlyFile.empty() ? FixedFileName(corpus) : onlyFile);
        return RunOnce(inputs, once, codec);
    }

    const Inputs inputs = LoadInputs(corpus, onlyFile);
    size_t images = 0;
    for (const BenchFile &file : inputs.files) images += file.image ? 1 : 0;
    std::printf("inputs: %s (%zu GIFs, %zu of them encoded again)%s%s\n",
                inputs.fromCorpus ? corpus.c_str() : "made at start-up", inputs.files.size(), images,
                baselinePath.empty() ? "" : "; baseline: ", baselinePath.c_str());
    if (!CgifAvailable()) std::printf("(built without libcgif: no cgif figures)\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    RegisterAll(inputs);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
