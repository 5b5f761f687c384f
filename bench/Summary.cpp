#include "Summary.h"

#include <cmath>
#include <cstdio>

namespace kelbench {
namespace {

double Counter(const benchmark::BenchmarkReporter::Run &run, const char *name) {
    auto found = run.counters.find(name);
    return found == run.counters.end() ? 0 : static_cast<double>(found->second);
}

const char *const kModule = "module";
const char *const kGiflib = "giflib";

// The module's speed over giflib's: above 1 the module is faster.
std::string RatioText(double ratio) {
    if (ratio <= 0) return "failed";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", ratio);
    return text;
}

} // namespace

void SummaryReporter::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        // With repetitions only the median stands for the benchmark.
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
        std::string name = run.run_name.function_name; // kind/codec/rest
        size_t first = name.find('/'), second = name.find('/', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        std::string kind = name.substr(0, first), codec = name.substr(first + 1, second - first - 1);
        Figures figures{Counter(run, "bytes_per_second"), Counter(run, "pixels/s"), Counter(run, "output bytes"),
                        run.error_occurred};
        (kind == "decode" ? decode_ : encode_)[name.substr(second + 1)][codec] = figures;
    }
}

void SummaryReporter::PrintTable(const char *title, const Table &table, const Columns &columns) {
    std::printf("\n%-44s %12s %12s %12s %12s %8s\n", title, columns.headings[0], columns.headings[1],
                columns.headings[2], columns.headings[3], "ratio");
    double logSum = 0;
    int count = 0;
    for (const auto &[input, codecs] : table) {
        auto m = codecs.find(kModule), g = codecs.find(kGiflib);
        if (m == codecs.end() || g == codecs.end()) continue;
        const Figures &module = m->second, &giflib = g->second;
        double ratio = module.failed || giflib.failed || giflib.pixelsPerSecond <= 0
                           ? 0
                           : module.pixelsPerSecond / giflib.pixelsPerSecond;
        double a = columns.first(module), b = columns.first(giflib), c = columns.second(module),
               d = columns.second(giflib);
        std::printf("%-44s %12.*f %12.*f %12.*f %12.*f %8s\n", input.c_str(), columns.decimals[0], a,
                    columns.decimals[0], b, columns.decimals[1], c, columns.decimals[1], d, RatioText(ratio).c_str());
        if (ratio > 0) logSum += std::log(ratio), ++count;
    }
    if (count > 0)
        std::printf("geometric mean of the speed ratio over %d inputs: %.2f\n", count, std::exp(logSum / count));
}

void SummaryReporter::Finalize() {
    ConsoleReporter::Finalize();
    PrintTable("decode, first image (ratio: pixels/s)", decode_,
               {{"module MB/s", "giflib MB/s", "module Mpx/s", "giflib Mpx/s"},
                {1, 1},
                [](const Figures &f) { return f.bytesPerSecond / 1e6; },
                [](const Figures &f) { return f.pixelsPerSecond / 1e6; }});
    PrintTable("encode (ratio: pixels/s)", encode_,
               {{"module Mpx/s", "giflib Mpx/s", "module bytes", "giflib bytes"},
                {1, 0},
                [](const Figures &f) { return f.pixelsPerSecond / 1e6; },
                [](const Figures &f) { return f.outputBytes; }});
    std::fflush(stdout);
}

} // namespace kelbench
