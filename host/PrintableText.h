// kelhost's lines as a terminal or a line-reading script may be given them.
// They hold file names, which may hold any byte but '/' and NUL: a control
// character would end the line early or drive the terminal, and bytes that
// are not UTF-8 would show as whatever the terminal makes of them.
#pragma once

#include <string>
#include <string_view>

namespace kelhost {

// The text with each control character (C0, DEL and C1) and each byte of no
// valid UTF-8 sequence written as an escape: \n, \r, \t or \xHH; and a
// backslash as \\, so that a name holding "\n" is told from one holding a
// line break.
std::string Printable(std::string_view text);

} // namespace kelhost
