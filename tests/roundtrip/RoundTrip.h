// A host's round trip of a GIF file: its first image read through a read
// instance, then written back, sequentially and interlaced, with the colour
// table it was read with. One line of text sums up the rows and the bytes,
// so that two builds of the module (Linux and Windows, 32 and 64 bits) can be
// held against one table of expected lines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/SampleGifs.h"
#include "plugin/PlugRecords.h"

namespace kelgif::test {

// The corpus's files (when it is beside the project) and the GIFs of the read
// fuzzer's kept inputs, which every clone has.
std::vector<SampleGif> RoundTripInputs();

// "WxH rows <digest> sequential <size> <digest> interlaced <size> <digest>",
// or "unread <error>" when the module does not read the image.
std::string RoundTrip(GetPlugStructFn create, const std::vector<uint8_t> &gif);

// The expected lines by input name, from the table beside these sources.
std::map<std::string, std::string> ExpectedRoundTrips();

// Holds every input of RoundTripInputs against the table, one failure per
// difference; the table is written anew to the file that KELGIF_ROUND_TRIPS_OUT
// names, when set. Returns how many inputs were held against a line.
size_t CheckRoundTrips(GetPlugStructFn create);

} // namespace kelgif::test
