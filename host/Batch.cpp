#include "Batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "PrintableText.h"
#include "StandardStreams.h"

namespace kelhost {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr auto kMoment = std::chrono::milliseconds(500); // a single file shows a bar only after this

struct Outcome {
    JobReport report;
    std::optional<std::string> error;
};

struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<Outcome>> outcomes;
    std::vector<std::atomic<double>> fractions;
    std::atomic<size_t> next{0};
    explicit Shared(size_t count) : outcomes(count), fractions(count) {}
};

Outcome RunOne(Job &job, std::atomic<double> &fraction) {
    Outcome outcome;
    try {
        outcome.report = job.run(fraction);
    } catch (const std::bad_alloc &) {
        outcome.error = "out of memory";
    } catch (const std::exception &e) {
        outcome.error = e.what();
    }
    return outcome;
}

void Work(std::vector<Job> &jobs, Shared &shared) {
    for (size_t i; (i = shared.next.fetch_add(1)) < jobs.size();) {
        Outcome outcome = RunOne(jobs[i], shared.fractions[i]);
        std::lock_guard lock(shared.mutex);
        shared.outcomes[i] = std::move(outcome);
        shared.changed.notify_one();
    }
}

// The columns of the terminal on standard error; 0 when it does not say.
size_t TerminalColumns() {
    winsize size{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

class ProgressBar {
public:
    ProgressBar(bool enabled, size_t total) : enabled_(enabled), total_(total), start_(Clock::now()) {}
    void Draw(const Shared &shared) {
        if (!enabled_ || (total_ < 2 && Clock::now() - start_ < kMoment)) return;
        double sum = 0;
        size_t done = 0;
        for (size_t i = 0; i < total_; ++i) {
            done += shared.outcomes[i] ? 1 : 0;
            sum += shared.outcomes[i] ? 1.0 : shared.fractions[i].load();
        }
        std::string counts = std::to_string(done) + "/" + std::to_string(total_) + " files";
        // A line longer than the terminal wraps, and the carriage return
        // then redraws only its last part: it must end before the last
        // column, where some terminals wrap already.
        size_t room = TerminalColumns();
        room = room > 1 ? room - 1 : SIZE_MAX;
        size_t width = std::min(kWidth, room > counts.size() + 3 ? room - counts.size() - 3 : 0);
        std::string line = counts;
        if (width >= kNarrowest) {
            size_t filled = static_cast<size_t>(sum / static_cast<double>(total_) * static_cast<double>(width));
            std::string bar(filled, '#');
            bar.resize(width, '.');
            line = "[" + bar + "] " + counts;
        }
        if (line.size() > room) line.resize(room);
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    void Clear() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
        shown_ = false;
    }

private:
    static constexpr size_t kWidth = 30, kNarrowest = 10;
    bool enabled_;
    size_t total_;
    Clock::time_point start_;
    bool shown_ = false;
};

void Say(const Job &job, const std::string &words) {
    std::fprintf(stderr, "%s\n", Printable("kelhost: " + job.name + ": " + words).c_str());
}

bool Report(const Job &job, const Outcome &outcome, const BatchSettings &settings) {
    if (outcome.error) {
        Say(job, *outcome.error);
        return false;
    }
    // Marked, so that a script that collects failures from standard error
    // can pass over what a file that went well does not keep.
    if (!settings.quiet)
        for (const auto &note : outcome.report.notes) Say(job, "note: " + note);
    const std::string &line = outcome.report.output;
    if (settings.reports && !line.empty()) {
        // One line, whose end is the only newline kept.
        PrintOut(Printable(std::string_view(line).substr(0, line.size() - 1)) + "\n");
    }
    return true;
}

} // namespace

size_t RunBatch(std::vector<Job> jobs, const BatchSettings &settings) {
    Shared shared(jobs.size());
    std::vector<std::jthread> workers;
    unsigned threads = std::max(1u, std::min<unsigned>(settings.threads, static_cast<unsigned>(jobs.size())));
    for (unsigned t = 0; t < threads; ++t) {
        try {
            workers.emplace_back([&] { Work(jobs, shared); });
        } catch (const std::system_error &) {
            break; // the system lets no more threads start (memory, process limit): fewer do all the jobs
        } catch (const std::bad_alloc &) {
            break;
        }
    }
    if (workers.empty()) Work(jobs, shared); // here, before the reports

    ProgressBar bar(settings.progressBar && !settings.quiet, jobs.size());
    size_t printed = 0, failed = 0;
    std::unique_lock lock(shared.mutex);
    bar.Draw(shared); // at once for several files; a single file's waits a moment
    while (printed < jobs.size()) {
        shared.changed.wait_for(lock, kRedraw, [&] { return shared.outcomes[printed].has_value(); });
        if (shared.outcomes[printed]) bar.Clear();
        // Messages go out in input order, each file's as soon as all before it are done.
        for (; printed < jobs.size() && shared.outcomes[printed]; ++printed)
            failed += Report(jobs[printed], *shared.outcomes[printed], settings) ? 0 : 1;
        if (printed < jobs.size()) bar.Draw(shared);
    }
    bar.Clear();
    return failed;
}

} // namespace kelhost
