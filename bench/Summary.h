// A console reporter that also collects the runs and, at the end, prints for
// each input the module's figures beside every other codec's, as Markdown
// tables (the form of bench/RESULTS.md).
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kelbench {

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

    struct Figures {
        double pixels = 0, pixelsPerSecond = 0, outputBytes = 0;
        bool failed = false;
    };
    // Keyed by input, then by codec.
    using Table = std::map<std::string, std::map<std::string, Figures>>;

private:
    Table decode_, encode_, copy_;
};

} // namespace kelbench
