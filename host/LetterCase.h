// Words compared or shown without regard to case: format names and extensions.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace kelhost {

inline std::string LowerCase(std::string word) {
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word;
}

inline std::string UpperCase(std::string word) {
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return word;
}

} // namespace kelhost
