// The command line.
#pragma once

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

struct Options {
    Command command = Command::Help;
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    bool interlace = false;
    bool quiet = false;
    unsigned jobs = 0; // 0: one per core
    std::string module; // empty: the default
};

// Throws UsageError.
Options ParseOptions(const std::vector<std::string> &arguments);

extern const char *const kHelpText;

} // namespace kelhost
