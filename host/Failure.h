// A failure of one file's job: what went wrong, in words for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace kelhost {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string &what) : std::runtime_error(what) {}
};

// The words for a system error number.
std::string ErrorText(int error);

} // namespace kelhost
