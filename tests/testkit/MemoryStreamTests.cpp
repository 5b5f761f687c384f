// The memory stream's faults do what they say, and say when they fired.
#include <gtest/gtest.h>

#include "testkit/MemoryStream.h"

namespace kelgif::test {
namespace {

// Makes one read per count and keeps each returned value as it came, even where a fault makes it
// untrue. Whole buffers go into got, so bytes that a read left alone show as 0xEE.
std::vector<int32_t> ReadAll(MemoryStream &stream, const std::vector<int32_t> &counts, std::vector<uint8_t> &got) {
    std::vector<int32_t> results;
    for (int32_t count : counts) {
        // A negative count would become a huge size without the max.
        std::vector<uint8_t> buffer(static_cast<size_t>(std::max(count, 0)) + 8, 0xEE);
        int32_t result = stream.stream()->read(stream.stream(), buffer.data(), count);
        results.push_back(result);
        got.insert(got.end(), buffer.begin(), buffer.end());
    }
    return results;
}

// Reads of 2, 3 and 3 bytes from six, with a fault on the second alone. Unhindered they give 2, 3
// and the 1 that is left. Short(1) delivers one byte, so the third read still finds three.
// Report(7) moves nothing, so the position ends at 2 + 3 = 5. Misreport(-1) delivers its three
// bytes and changes only the answer. A fault that alters nothing must not count as fired.
TEST(MemoryStream, ReadFaults) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char *name;
        std::optional<StreamFault> second; // the second read's fault
        std::vector<int32_t> results;
        size_t position;
        bool fired;
    } cases[] = {
        {"none", std::nullopt, {2, 3, 1}, 6, false},
        {"short", StreamFault::Short(1), {2, 1, 3}, 6, true},
        {"short but more than is there", StreamFault::Short(5), {2, 3, 1}, 6, false},
        {"report only", StreamFault::Report(7), {2, 7, 3}, 5, true},
        {"misreport", StreamFault::Misreport(-1), {2, -1, 1}, 6, true},
        {"misreport of the true count", StreamFault::Misreport(3), {2, 3, 1}, 6, false},
    };
    for (const auto &c : cases) {
        MemoryStream stream(bytes);
        stream.fault = [&](char operation, int32_t, size_t index) -> std::optional<StreamFault> {
            EXPECT_EQ(operation, 'r');
            // The index counts from 0, so 1 is the second read.
            return index == 1 ? c.second : std::nullopt;
        };
        std::vector<uint8_t> got;
        EXPECT_EQ(ReadAll(stream, {2, 3, 3}, got), c.results) << c.name;
        EXPECT_EQ(stream.position, c.position) << c.name;
        EXPECT_EQ(stream.faultFired(), c.fired) << c.name;
        EXPECT_EQ(stream.reads(), 3u) << c.name;
    }
}

// Writes of 3, 2 and 1 bytes under a plan whose call numbers start at 0. The short second write
// stores 4 and loses 5, yet 6 still follows. A full stream takes nothing from the chosen call on.
// The odd third write stores its byte but answers 1 - 4 = -3.
TEST(MemoryStream, PlannedWriteFaults) {
    struct Case {
        const char *name;
        StreamFaults plan;
        std::vector<uint8_t> stored;
        std::vector<int32_t> results;
    } cases[] = {
        {"none", {}, {1, 2, 3, 4, 5, 6}, {3, 2, 1}},
        {"short second", {.shortWriteCall = 1, .shortWriteBytes = 1}, {1, 2, 3, 4, 6}, {3, 1, 1}},
        {"full from the second", {.fullFromWriteCall = 1}, {1, 2, 3}, {3, 0, 0}},
        {"odd third", {.oddWriteCall = 2, .oddWriteDelta = -4}, {1, 2, 3, 4, 5, 6}, {3, 2, -3}},
    };
    for (const auto &c : cases) {
        MemoryStream stream;
        stream.fault = PlannedFaults(c.plan);
        const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
        std::vector<int32_t> results;
        results.push_back(stream.stream()->write(stream.stream(), bytes, 3));
        results.push_back(stream.stream()->write(stream.stream(), bytes + 3, 2));
        results.push_back(stream.stream()->write(stream.stream(), bytes + 5, 1));
        EXPECT_EQ(stream.data, c.stored) << c.name;
        EXPECT_EQ(results, c.results) << c.name;
        // These are the counts asked for, so they stay the same whatever the fault stored or
        // answered.
        EXPECT_EQ(stream.WriteCounts(), (std::vector<int32_t>{3, 2, 1})) << c.name;
        // Each plan here that names a call also changes its outcome, so naming one is enough to
        // expect a fired fault.
        EXPECT_EQ(stream.faultFired(), c.plan.shortWriteCall != StreamFaults::kNever ||
                                           c.plan.fullFromWriteCall != StreamFaults::kNever ||
                                           c.plan.oddWriteCall != StreamFaults::kNever)
            << c.name;
    }
}

// Writing after a seek back replaces the byte at offset 1 and keeps the one after it. The log
// holds each call in order, for a write the count asked and the count answered.
TEST(MemoryStream, SeekAndOverwrite) {
    MemoryStream stream;
    const uint8_t bytes[] = {1, 2, 3};
    PlugStream *s = stream.stream();
    s->write(s, bytes, 3);
    s->seek(s, 1, 0);
    s->write(s, bytes, 1);
    EXPECT_EQ(stream.data, (std::vector<uint8_t>{1, 1, 3}));
    EXPECT_EQ(stream.calls, (std::vector<StreamCall>{{'w', 3, 3}, {'s', 1, 0}, {'w', 1, 1}}));
}

// A stream over borrowed bytes reads them without filling data, stops at the third of the four
// bytes asked for, and answers 0 to a write.
TEST(MemoryStream, BorrowedBytesAreReadInPlaceAndNeverWritten) {
    const std::vector<uint8_t> bytes = {7, 8, 9};
    MemoryStream stream(bytes.data(), bytes.size());
    uint8_t buffer[4] = {};
    PlugStream *s = stream.stream();
    EXPECT_EQ(s->read(s, buffer, 4), 3);
    EXPECT_EQ(buffer[2], 9);
    EXPECT_EQ(s->write(s, buffer, 2), 0);
    EXPECT_TRUE(stream.data.empty());
}

} // namespace
} // namespace kelgif::test
