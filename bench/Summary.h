// A console reporter that also collects the runs and, at the end, prints the
// module's figures beside giflib's for each input.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>

namespace kelbench {

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

private:
    struct Figures {
        double bytesPerSecond = 0, pixelsPerSecond = 0, outputBytes = 0;
        bool failed = false;
    };
    // Keyed by the benchmark's name without its codec part, then by codec.
    using Table = std::map<std::string, std::map<std::string, Figures>>;
    // Two figures shown for each codec, with their headings and decimals.
    struct Columns {
        const char *headings[4];
        int decimals[2];
        std::function<double(const Figures &)> first, second;
    };
    static void PrintTable(const char *title, const Table &table, const Columns &columns);

    Table decode_, encode_;
};

} // namespace kelbench
