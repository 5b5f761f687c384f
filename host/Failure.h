// A failure of one file's job: what went wrong, in words for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace kelhost {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string &what) : std::runtime_error(what) {}
};

// An image whose header alone refuses it: a size that no GIF holds, or more
// pixels than --max-pixels allows.
class SizeRefusal : public Failure {
public:
    using Failure::Failure;
};

// The words for a system error number.
std::string ErrorText(int error);

// For a file reached through links that lead back to themselves, in place of
// the system's "Too many levels of symbolic links".
inline constexpr const char *kLinkLoop = "its symbolic links lead round in a loop";

} // namespace kelhost
