/*
 * Sorts finished benchmark runs into decode, encode and copy tables and prints the first two as
 * Markdown. ReportRuns passes the runs on to the console reporter, then splits each name into
 * kind, codec and input to find the cell for its figures. Finalize prints once the runs are in,
 * with the copy speeds as an extra column in both tables. Ratios and their summary are worked out
 * only while printing.
 */
#include "Summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelbench {
namespace {

using Figures = SummaryReporter::Figures;
using Table = SummaryReporter::Table;

// A counter that the run did not set reads as 0, which the callers take as no figure or as
// failure.
double Counter(const benchmark::BenchmarkReporter::Run &run, const char *name) {
    auto found = run.counters.find(name);
    return found == run.counters.end() ? 0 : static_cast<double>(found->second);
}

// The module's speed over a peer's on one input: above 1 the module is
// faster; 0 when either failed or is missing.
double Ratio(const std::map<std::string, Figures> &codecs, const std::string &peer) {
    auto m = codecs.find("module"), p = codecs.find(peer);
    if (m == codecs.end() || p == codecs.end() || m->second.failed || p->second.failed ||
        p->second.pixelsPerSecond <= 0)
        return 0;
    return m->second.pixelsPerSecond / p->second.pixelsPerSecond;
}

// Gathers the ratios of one peer over the inputs. Summing logarithms gives a geometric mean, in
// which 2.00 and 0.50 cancel out to 1.00, where the plain average would be 1.25.
struct RatioRange {
    double logSum = 0, low = 0, high = 0;
    int count = 0;
    void Add(double ratio) {
        // Ratio returns 0 for a missing or failed pair; its logarithm has no finite value, so it
        // must stay out of the sum and the count.
        if (ratio <= 0) return;
        low = count == 0 ? ratio : std::min(low, ratio);
        high = count == 0 ? ratio : std::max(high, ratio);
        logSum += std::log(ratio);
        ++count;
    }
};

bool Has(const Table &table, const std::string &codec) {
    return std::any_of(table.begin(), table.end(), [&](const auto &row) { return row.second.count(codec) > 0; });
}

void PrintRate(const std::map<std::string, Figures> &codecs, const std::string &codec) {
    auto found = codecs.find(codec);
    if (found == codecs.end())
        std::printf(" |");
    else if (found->second.failed)
        std::printf(" failed |");
    else
        std::printf(" %.1f |", found->second.pixelsPerSecond / 1e6);
}

// One row per input: pixels, Mpx/s of each codec, the module's ratio to each
// peer, and (encode) the output sizes.
void PrintTable(const char *title, const Table &table, const Table &copies, bool withSizes) {
    std::vector<std::string> codecs, peers;
    // Fixes the column order and drops a codec that no input has. A codec under a name not listed
    // here gets no column.
    for (const char *codec : {"module", "baseline", "giflib", "cgif"})
        if (Has(table, codec)) codecs.push_back(codec);
    for (const std::string &codec : codecs)
        if (codec != "module") peers.push_back(codec);
    std::printf("\n%s (Mpx/s; ratios: the module's pixels/s over the other's)\n\n| file | pixels |", title);
    for (const std::string &codec : codecs) std::printf(" %s |", codec.c_str());
    std::printf(" copy |");
    for (const std::string &peer : peers) std::printf(" module / %s |", peer.c_str());
    if (withSizes)
        for (const std::string &codec : codecs) std::printf(" %s bytes |", codec.c_str());
    std::printf("\n|---|---:|");
    // One more than the codecs and peers, for the copy column. The count must match the headings
    // above: module and baseline with sizes make 2 + 1 + 1 + 2 = 6.
    for (size_t i = 0; i < codecs.size() + 1 + peers.size() + (withSizes ? codecs.size() : 0); ++i)
        std::printf("---:|");
    std::printf("\n");

    std::map<std::string, RatioRange> ranges;
    for (const auto &[input, row] : table) {
        double pixels = 0;
        // A failed codec may have left its pixel count at 0, so the largest in the row is taken.
        for (const auto &[codec, figures] : row) pixels = std::max(pixels, figures.pixels);
        std::printf("| %s | %.0f |", input.c_str(), pixels);
        for (const std::string &codec : codecs) PrintRate(row, codec);
        auto copy = copies.find(input);
        // The copy runs must therefore use "copy" as the codec part of their names too.
        if (copy != copies.end())
            PrintRate(copy->second, "copy");
        else
            std::printf(" |");
        for (const std::string &peer : peers) {
            const double ratio = Ratio(row, peer);
            ranges[peer].Add(ratio);
            // The blank format has no conversion, so printf ignores the extra argument.
            std::printf(ratio > 0 ? " %.2f |" : " |", ratio);
        }
        if (withSizes)
            for (const std::string &codec : codecs) {
                auto found = row.find(codec);
                std::printf(found == row.end() ? " |" : " %.0f |", found == row.end() ? 0 : found->second.outputBytes);
            }
        std::printf("\n");
    }
    for (const std::string &peer : peers) {
        const RatioRange &range = ranges[peer];
        if (range.count > 0)
            std::printf("\nmodule / %s over %d inputs: %.2f to %.2f, geometric mean %.2f", peer.c_str(), range.count,
                        range.low, range.high, std::exp(range.logSum / range.count));
    }
    std::printf("\n");
}

} // namespace

void SummaryReporter::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        // With repetitions only the median stands for the benchmark.
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
        // For "encode/giflib/a.gif" the slashes are at 6 and 13, which gives the codec "giflib"
        // and the input "a.gif". Further slashes stay in the input.
        std::string name = run.run_name.function_name; // kind/codec/input
        size_t first = name.find('/'), second = name.find('/', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string kind = name.substr(0, first), codec = name.substr(first + 1, second - first - 1);
        // An encode counts only if its output could be read back; leaving the counter unset also
        // marks it as failed.
        const bool unreadable = kind == "encode" && Counter(run, "reads back") == 0;
        Figures figures{Counter(run, "pixels"), Counter(run, "pixels/s"), Counter(run, "output bytes"),
                        run.error_occurred || unreadable};
        // Any kind other than decode and encode lands in the copy table.
        Table &table = kind == "decode" ? decode_ : kind == "encode" ? encode_ : copy_;
        // A later run of the same name replaces the earlier figures.
        table[name.substr(second + 1)][codec] = figures;
    }
}

void SummaryReporter::Finalize() {
    ConsoleReporter::Finalize();
    PrintTable("decode, first image", decode_, copy_, false);
    PrintTable("encode, sequential or interlaced as the file", encode_, copy_, true);
    std::fflush(stdout);
}

} // namespace kelbench
