// kelgif_bench: the module's decode and encode, driven through its plug-in
// interface over memory streams, against giflib on the same bytes.
//
//   kelgif_bench [--corpus=DIR] [Google Benchmark flags]
//   kelgif_bench --once=decode|encode --codec=module|giflib [--corpus=DIR]
//
// The second form does the work once to warm up and once more inside
// MeasuredRun, for instruction counts (callgrind --toggle-collect=*MeasuredRun*).
// --corpus= with no folder uses made images even where the corpus exists.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "GiflibCodec.h"
#include "Inputs.h"
#include "ModuleCodec.h"
#include "Summary.h"

namespace kelbench {
namespace {

enum class Codec { Module, Giflib };

const char *CodecName(Codec codec) { return codec == Codec::Module ? "module" : "giflib"; }

int64_t Decode(Codec codec, const std::vector<uint8_t> &gif, std::vector<uint8_t> &pixels) {
    return codec == Codec::Module ? ModuleDecodeInto(LoadedModule(), gif, pixels) : GiflibDecodeInto(gif, pixels);
}

bool Encode(Codec codec, const IndexedImage &image, bool interlaced, kelgif::test::MemoryStream &sink) {
    return codec == Codec::Module ? ModuleEncode(LoadedModule(), image, interlaced, sink)
                                  : GiflibEncode(image, interlaced, sink);
}

void DecodeBenchmark(benchmark::State &state, Codec codec, const GifFile &gif, const std::string &label) {
    std::vector<uint8_t> pixels;
    int64_t count = 0;
    for (auto _ : state) {
        count = Decode(codec, gif.bytes, pixels);
        if (count == 0) {
            state.SkipWithError("the first image does not decode");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(gif.bytes.size()));
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(label);
}

// Whether what the codec wrote reads back, through giflib, as the image.
bool ReadsBack(const std::vector<uint8_t> &gif, const IndexedImage &image) {
    auto decoded = GiflibDecodeFirst(gif);
    return decoded && decoded->indices == image.indices;
}

void EncodeBenchmark(benchmark::State &state, Codec codec, const SourceImage &source, bool interlaced) {
    kelgif::test::MemoryStream sink;
    sink.logging = false;
    for (auto _ : state) {
        if (!Encode(codec, source.image, interlaced, sink)) {
            state.SkipWithError("the image does not encode");
            break;
        }
        benchmark::DoNotOptimize(sink.data.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(source.image.pixels()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["output bytes"] = static_cast<double>(sink.data.size());
    state.SetLabel(ReadsBack(sink.data, source.image) ? "reads back" : "DOES NOT READ BACK");
}

// The module follows its own rules where giflib's differ (clamped
// rectangles, data that ends early), so a difference is shown, not fatal.
std::string CompareWithGiflib(const GifFile &gif) {
    std::vector<uint8_t> module, giflib;
    int64_t m = ModuleDecodeInto(LoadedModule(), gif.bytes, module), g = GiflibDecodeInto(gif.bytes, giflib);
    if (m == 0 || g == 0) return m == g ? "neither decodes" : m == 0 ? "module fails" : "giflib fails";
    module.resize(static_cast<size_t>(m));
    giflib.resize(static_cast<size_t>(g));
    return module == giflib ? "" : "differs from giflib";
}

void RegisterAll(const Inputs &inputs) {
    for (const GifFile &gif : inputs.gifs) {
        const std::string label = CompareWithGiflib(gif);
        for (Codec codec : {Codec::Module, Codec::Giflib})
            benchmark::RegisterBenchmark(("decode/" + std::string(CodecName(codec)) + "/" + gif.name).c_str(),
                                         DecodeBenchmark, codec, gif, label)
                ->Unit(benchmark::kMillisecond);
    }
    for (const SourceImage &source : inputs.images)
        for (bool interlaced : {false, true})
            for (Codec codec : {Codec::Module, Codec::Giflib})
                benchmark::RegisterBenchmark(("encode/" + std::string(CodecName(codec)) + "/" + source.name +
                                              (interlaced ? "-interlaced" : "-sequential"))
                                                 .c_str(),
                                             EncodeBenchmark, codec, source, interlaced)
                    ->Unit(benchmark::kMillisecond);
}

__attribute__((noinline)) int64_t MeasuredRun(const std::function<int64_t()> &work) { return work(); }

// One decode of the fixed file, or one sequential encode of its image.
int RunOnce(const Inputs &inputs, const std::string &work, const std::string &codecName) {
    if ((work != "decode" && work != "encode") || (codecName != "module" && codecName != "giflib")) {
        std::fprintf(stderr, "kelgif_bench: --once=decode|encode --codec=module|giflib\n");
        return 2;
    }
    const Codec codec = codecName == "module" ? Codec::Module : Codec::Giflib;
    const GifFile *gif = nullptr;
    for (const GifFile &file : inputs.gifs)
        if (file.name == inputs.fixedGif) gif = &file;
    if (gif == nullptr) return 2;
    const IndexedImage &image = inputs.images.front().image;
    std::vector<uint8_t> pixels;
    kelgif::test::MemoryStream sink;
    sink.logging = false;
    std::function<int64_t()> once = [&]() -> int64_t {
        if (work == "decode") return Decode(codec, gif->bytes, pixels);
        return Encode(codec, image, false, sink) ? static_cast<int64_t>(sink.data.size()) : 0;
    };
    if (codec == Codec::Module) LoadedModule();
    once();
    const int64_t result = MeasuredRun(once);
    std::printf("%s %s %s: %lld %s\n", work.c_str(), codecName.c_str(), gif->name.c_str(),
                static_cast<long long>(result), work == "decode" ? "pixels" : "bytes written");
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
    const Inputs inputs = LoadInputs(corpus);
    if (!once.empty()) return RunOnce(inputs, once, codec);

    std::printf("inputs: %s (%zu GIFs, %zu images to encode)\n",
                inputs.fromCorpus ? corpus.c_str() : "made at start-up", inputs.gifs.size(), inputs.images.size());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    RegisterAll(inputs);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
