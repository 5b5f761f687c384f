// kelhost's standard streams as a script may leave them: closed (">&-"), or
// on a device that takes nothing (">/dev/full").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelhost {

// Puts /dev/null, opened the wrong way round, on each of descriptors 0, 1
// and 2 that is closed: every use of it still fails as on a closed one, and
// no file that kelhost opens takes its number, where a line for standard
// output would be written into an image.
void HoldClosedStandardStreams();

// Whether kelhost was started with its standard input closed (and held by
// HoldClosedStandardStreams since).
bool StandardInputWasClosed();

// Writes the text to standard output at once; a failure is kept for
// StandardOutputFailure and the text is lost.
void PrintOut(std::string_view text);

// The words for the first failed write to standard output, if any did fail.
std::optional<std::string> StandardOutputFailure();

} // namespace kelhost
