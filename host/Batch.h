// Running one job per file on up to N threads, each with its own module
// instance, with a progress bar and the files' messages in input order.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace kelhost {

// What one file's job reports.
struct JobReport {
    std::string output;             // one line for standard output, with its newline, or none
    std::vector<std::string> notes; // what a conversion changed
};

struct Job {
    std::string name; // the file, for messages
    // Sets the fraction done as it goes; throws Failure (or anything) to fail.
    std::function<JobReport(std::atomic<double> &fraction)> run;
};

struct BatchSettings {
    unsigned threads = 1;
    bool quiet = false;         // only errors on standard error: no notes, no progress bar
    bool reports = true;        // each job's lines on standard output
    bool progressBar = false;   // standard error is a terminal
};

// Runs every job; returns the number that failed.
size_t RunBatch(std::vector<Job> jobs, const BatchSettings &settings);

} // namespace kelhost
