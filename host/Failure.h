// A failure of one file's job: what went wrong, in words for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace kelhost {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string &what) : std::runtime_error(what) {}
};

// A refusal said from the image's header alone (a size no GIF holds, more
// pixels than --max-pixels allows, a header number too large), which a copy
// cut after the header gives as the whole file does.
class HeaderRefusal : public Failure {
public:
    using Failure::Failure;
};

// The words for a system error number.
std::string ErrorText(int error);

// For a file reached through links that lead back to themselves, in place of
// the system's "Too many levels of symbolic links".
inline constexpr const char *kLinkLoop = "its symbolic links lead round in a loop";

} // namespace kelhost
