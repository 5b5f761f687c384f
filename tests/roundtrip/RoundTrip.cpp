/*
 * Drives each input through one read and two writes and boils the result down to a line of text.
 * CheckRoundTrips takes the inputs in order, has RoundTrip decode each and WriteBack encode the
 * decoded pixels twice, and compares the line with the table. Failures along the way become text
 * in the line too, so an input that is refused must be refused with the same error everywhere.
 */
#include "RoundTrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/FuzzBytes.h"
#include "harness/HostDrive.h"
#include "support/Files.h"
#include "testkit/MemoryStream.h"

namespace kelgif::test {

namespace {

// 67,108,864 pixels, as many as an 8192 by 8192 image has; handed to DriveRead as its bound.
constexpr uint64_t kMostPixels = uint64_t{1} << 26;

// Sixteen hex digits, padded with zeros, so the text array needs 17 with the terminator. No bytes
// at all give the starting value, cbf29ce484222325.
std::string Digest(const std::vector<uint8_t> &bytes) {
    uint64_t hash = 0xcbf29ce484222325u; // FNV-1a, 64 bits
    for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3u;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string WriteBack(GetPlugStructFn create, const fuzz::ReadRun &read, bool interlaced) {
    fuzz::WriteJob job;
    job.spec.width = read.width;
    job.spec.height = read.height;
    // The frame's own table wins over the image's, as the pixels are indices into the one they
    // were read with.
    job.spec.palette = read.frame.palette.present ? read.frame.palette : read.image.palette;
    job.withOptions = true;
    job.options.interlace = interlaced ? 1 : 0;
    job.pixels = read.pixels;
    job.rowsGiven = read.height;
    job.plan = fuzz::RowPlan::AllAtOnce();
    MemoryStream out;
    out.logging = false;
    fuzz::WriteRun run = fuzz::DriveWrite(create, out.stream(), job);
    // This text lands inside the round trip's line, so a failed write shows up as a difference
    // from the table.
    if (run.beginFrame != 1 || run.rowsFailed) return "unwritten " + std::to_string(run.error);
    return std::to_string(out.data.size()) + " " + Digest(out.data);
}

} // namespace

std::vector<SampleGif> RoundTripInputs() {
    std::vector<SampleGif> inputs;
    for (const auto &path : CorpusFiles()) inputs.push_back({path.filename().string(), ReadFileBytes(path)});
    const std::filesystem::path seeds = std::filesystem::path(KELGIF_FUZZ_DIR) / "seeds" / "read";
    std::vector<std::filesystem::path> kept;
    // A directory is listed in no particular order; sorting keeps the lines in the same order from
    // run to run.
    for (const auto &entry : std::filesystem::directory_iterator(seeds)) kept.push_back(entry.path());
    std::sort(kept.begin(), kept.end());
    for (const auto &path : kept) {
        // A kept input is a row plan followed by the GIF itself.
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        fuzz::FuzzBytes input(bytes.data(), bytes.size());
        // Called only to move input past the plan's bytes, so that Rest gives the GIF; the plan
        // itself is dropped.
        fuzz::RowPlan::From(input);
        inputs.push_back({"seed-" + path.filename().string(), input.Rest()});
    }
    return inputs;
}

std::string RoundTrip(GetPlugStructFn create, const std::vector<uint8_t> &gif) {
    MemoryStream in(gif);
    in.logging = false;
    fuzz::ReadRun read = fuzz::DriveRead(create, in.stream(), fuzz::RowPlan::AllAtOnce(), kMostPixels);
    if (!read.created) return "unread probe";
    if (read.beginFrame != 1 || read.rowsFailed || read.stoppedEarly) return "unread " + std::to_string(read.error);
    return std::to_string(read.width) + "x" + std::to_string(read.height) + " rows " + Digest(read.pixels) +
           " sequential " + WriteBack(create, read, false) + " interlaced " + WriteBack(create, read, true);
}

std::map<std::string, std::string> ExpectedRoundTrips() {
    std::map<std::string, std::string> expected;
    // A table that cannot be opened gives an empty map, and CheckRoundTrips then fails for each
    // input.
    std::ifstream table(std::filesystem::path(KELGIF_ROUND_TRIPS));
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        // The first space ends the name: "a.gif 2x2 rows ..." is kept as "2x2 rows ..." under
        // "a.gif". A name therefore must not contain a space.
        size_t space = line.find(' ');
        if (space != std::string::npos) expected[line.substr(0, space)] = line.substr(space + 1);
    }
    return expected;
}

size_t CheckRoundTrips(GetPlugStructFn create) {
    const auto expected = ExpectedRoundTrips();
    std::ostringstream made;
    size_t checked = 0;
    for (const SampleGif &input : RoundTripInputs()) {
        const std::string line = RoundTrip(create, input.bytes);
        made << input.name << ' ' << line << '\n';
        auto found = expected.find(input.name);
        if (found == expected.end()) {
            ADD_FAILURE() << input.name << ": no expected line; the round trip gives " << line;
            // The line is already in made, so a new input reaches the rewritten table although it
            // counts as a failure here.
            continue;
        }
        EXPECT_EQ(line, found->second) << input.name;
        ++checked;
    }
    if (const char *out = std::getenv("KELGIF_ROUND_TRIPS_OUT")) {
        std::ofstream table(out);
        table << "# Each input's round trip, as the Linux 32-bit build gives it. Made anew with\n"
                 "# KELGIF_ROUND_TRIPS_OUT=$PWD/tests/roundtrip/round-trips.txt build/m32/bin/round_trip_tests\n"
              << made.str();
    }
    return checked;
}

} // namespace kelgif::test
