// The command line.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelhost {

// A mistake on the command line: exit status 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string &what) : std::runtime_error(what) {}
};

enum class Command { Info, Decode, Encode, Help, Version };

// The name that stands for standard input or output.
inline constexpr const char *kStandardStream = "-";

// Images larger than this are refused unless --max-pixels says otherwise:
// the usual resource limit of image tools, far above any GIF in use.
inline constexpr uint64_t kDefaultMaxPixels = 128'000'000;

struct Options {
    Command command = Command::Help;
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    std::optional<std::string> format; // png, ppm, pgm, pam or gif
    bool interlace = false;
    bool quiet = false;
    bool force = false; // replace read-only outputs
    unsigned jobs = 0;  // 0: one per core
    uint64_t maxPixels = kDefaultMaxPixels;
    std::string module; // empty: the default
};

// Throws UsageError.
Options ParseOptions(const std::vector<std::string> &arguments);

extern const char *const kHelpText;

} // namespace kelhost
