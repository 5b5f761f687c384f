// The description record, the size-first copy and the probe, through the
// loaded module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/CaseNames.h"
#include "support/HeapLog.h"
#include "testkit/MemoryStream.h"
#include "support/Module.h"

namespace kelgif::test {
namespace {

// Calls the loaded module's two entry points as a host would and checks what comes back. For
// getPlugInfo, the host puts its own size in the first four bytes of a buffer filled with 0xCD, so
// that afterwards each byte shows whether the copy reached it. For getPlugStruct, a MemoryStream
// supplies header bytes and records the seeks and reads made on it. An instance that the probe
// accepts belongs to the test and must be closed.
constexpr uint8_t kUntouched = 0xCD;

// The size goes in as the first four bytes, so bufferBytes must be at least 4.
std::vector<uint8_t> InfoBuffer(int32_t hostSize, size_t bufferBytes) {
    std::vector<uint8_t> buffer(bufferBytes, kUntouched);
    std::memcpy(buffer.data(), &hostSize, sizeof hostSize);
    return buffer;
}

int32_t Int32At(const std::vector<uint8_t> &buffer, size_t offset) {
    int32_t value;
    std::memcpy(&value, buffer.data() + offset, sizeof value);
    return value;
}

// Joins two bytes, low one first, into each UTF-16 unit: 0x47, 0x00 becomes 'G'. Nothing bounds
// the loop but a zero unit, so call it only where a terminator is known to follow within the
// buffer.
std::u16string TextAt(const std::vector<uint8_t> &buffer, size_t offset) {
    std::u16string text;
    for (size_t i = offset;; i += 2) {
        char16_t unit = static_cast<char16_t>(buffer[i] | buffer[i + 1] << 8);
        if (unit == 0) return text;
        text.push_back(unit);
    }
}

// The size is signed, as a host may pass a negative one. The expected count is the smaller of that
// size and 1080, or 0 when the size is negative.
struct SizeFirstCase {
    int32_t hostSize;
    size_t expectedCopied;
};

// What CTest shows after each case's name, in place of the record's bytes.
void PrintTo(const SizeFirstCase &c, std::ostream *out) {
    *out << "host size " << c.hostSize << ", " << c.expectedCopied << " bytes copied";
}

class PlugInfoCopy : public testing::TestWithParam<SizeFirstCase> {};

TEST_P(PlugInfoCopy, CopiesTheSmallerSizeAndLeavesTheRest) {
    const auto [hostSize, copied] = GetParam();
    auto buffer = InfoBuffer(hostSize, 2000);
    std::vector<KelCall> calls;
    {
        HeapLogScope scope;
        EXPECT_EQ(LoadedModule().getPlugInfo(reinterpret_cast<PlugInfo *>(buffer.data())), 1);
        // The log is taken while the scope is still open, and checked after it.
        calls = HeapCalls();
    }
    // One copy of the smaller size, 0 included; none for a negative size.
    if (hostSize < 0) {
        EXPECT_TRUE(calls.empty());
    } else {
        // ASSERT rather than EXPECT, since the next lines index the first call.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].operation, KEL_MEM_COPY);
        EXPECT_EQ(calls[0].arguments[2], copied);
    }
    // The record begins with its own size, so a copy of four bytes or more replaces the host's
    // number: a host size of 100 reads back as 1080. With 0 or a negative size the host's number
    // must still stand.
    EXPECT_EQ(Int32At(buffer, 0), copied >= 4 ? 1080 : hostSize);
    // The first four bytes never held the pattern, so the check starts at 4 at the earliest. For
    // host size 100 it covers bytes 100 to 1999, for size 0 bytes 4 to 1999.
    for (size_t i = std::max<size_t>(copied, 4); i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], kUntouched) << "byte " << i << " beyond the copy was written";
    if (copied == 1080) {
        // The record's last byte must have changed, which shows that a full copy reaches its end.
        EXPECT_NE(buffer[1079], kUntouched);
    }
}

INSTANTIATE_TEST_SUITE_P(HostSizes, PlugInfoCopy,
                         testing::Values(SizeFirstCase{0, 0}, SizeFirstCase{4, 4}, SizeFirstCase{100, 100},
                                         SizeFirstCase{1080, 1080}, SizeFirstCase{2000, 1080},
                                         SizeFirstCase{-1, 0}, SizeFirstCase{INT32_MIN, 0}),
                         [](const auto &test) {
                             // A test name may hold only letters, digits and underscores, so a
                             // size such as -1 needs NumberName to spell it.
                             return "Host" + NumberName(test.param.hostSize) + "Copies" +
                                    NumberName(static_cast<int64_t>(test.param.expectedCopied));
                         });

TEST(PlugInfoRecord, HoldsTheValuesAndUtf16Texts) {
    auto buffer = InfoBuffer(1080, 1080);
    LoadedModule().getPlugInfo(reinterpret_cast<PlugInfo *>(buffer.data()));
    // Nine 32-bit values follow the size, at offsets 4 to 36, so the first text starts at 40.
    const int32_t values[9] = {1, 4, 1, 1, 1, 1, 0, 1, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Int32At(buffer, 4 + 4 * i), values[i]) << "offset " << 4 + 4 * i;
    EXPECT_EQ(TextAt(buffer, 40), u"Gif(*.GIF)");
    EXPECT_EQ(TextAt(buffer, 560), u"*.GIF");
    // After each terminator the 520-byte field is zero.
    for (size_t i = 40 + 2 * 10; i < 560; ++i) ASSERT_EQ(buffer[i], 0) << "byte " << i;
    // Five units take ten bytes, so the loop starts on the terminator at 570 and ends with the
    // record at 1080.
    for (size_t i = 560 + 2 * 5; i < 1080; ++i) ASSERT_EQ(buffer[i], 0) << "byte " << i;
}

PlugStruct *Create(MemoryStream &stream, int32_t writeFlag, int32_t kind) {
    return LoadedModule().getPlugStruct(stream.stream(), writeFlag, kind);
}

// The stream holds a good signature, so only the kind can be the reason for the refusal, with
// either write flag.
TEST(Probe, KindsOtherThanZeroAndFourNeitherSeekNorRead) {
    for (int32_t kind : {1, 2, 3, 5, -1, 100}) {
        for (int32_t writeFlag : {0, 1}) {
            MemoryStream stream({'G', 'I', 'F', '8', '9', 'a', 0, 0});
            EXPECT_EQ(Create(stream, writeFlag, kind), nullptr) << "kind " << kind;
            EXPECT_TRUE(stream.calls.empty()) << "kind " << kind;
        }
    }
}

TEST(Probe, AcceptsKindsZeroAndFour) {
    for (int32_t kind : {0, 4}) {
        MemoryStream stream({'G', 'I', 'F', '8', '9', 'a'});
        PlugStruct *instance = Create(stream, 0, kind);
        ASSERT_NE(instance, nullptr) << "kind " << kind;
        // One seek and one read of six bytes are all that creation may do to the host's stream.
        EXPECT_EQ(stream.calls, (std::vector<StreamCall>{{'s', 0, 0}, {'r', 6, 6}}));
        instance->close(instance);
    }
}

struct ProbeCase {
    const char *name;
    std::vector<uint8_t> bytes;
    bool accepted;
};

// The name alone: the record holds pointers, which differ from run to run.
void PrintTo(const ProbeCase &c, std::ostream *out) { *out << c.name; }

class ProbeStreams : public testing::TestWithParam<ProbeCase> {};

// Three letters decide, yet six bytes must be there: "AnyVersion" passes with 0xFF, 0, 'z' after
// GIF, while "FiveBytes" fails although its letters are right.
TEST_P(ProbeStreams, AcceptsExactlyAnUpperCaseSignature) {
    MemoryStream stream(GetParam().bytes);
    PlugStruct *instance = Create(stream, 0, 0);
    EXPECT_EQ(instance != nullptr, GetParam().accepted);
    if (instance != nullptr) instance->close(instance);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ProbeStreams,
    testing::Values(ProbeCase{"Gif89a", {'G', 'I', 'F', '8', '9', 'a'}, true},
                    ProbeCase{"Gif87a", {'G', 'I', 'F', '8', '7', 'a', 1, 2, 3}, true},
                    ProbeCase{"AnyVersion", {'G', 'I', 'F', 0xFF, 0, 'z'}, true},
                    ProbeCase{"FiveBytes", {'G', 'I', 'F', '8', '9'}, false},
                    ProbeCase{"Empty", {}, false},
                    ProbeCase{"LowerCase", {'g', 'i', 'f', '8', '9', 'a'}, false},
                    // One letter wrong at each place of the signature.
                    ProbeCase{"gIF", {'g', 'I', 'F', '8', '9', 'a'}, false},
                    ProbeCase{"GiF", {'G', 'i', 'F', '8', '9', 'a'}, false},
                    ProbeCase{"GIX", {'G', 'I', 'X', '8', '9', 'a'}, false},
                    ProbeCase{"Png", {0x89, 'P', 'N', 'G', '\r', '\n'}, false}),
    [](const auto &test) { return std::string(test.param.name); });

// The write flag matters here: with it set, a null stream does give an instance.
TEST(Probe, NullStreamGivesNoReadInstance) { EXPECT_EQ(LoadedModule().getPlugStruct(nullptr, 0, 0), nullptr); }

TEST(Probe, ReadShorterThanAskedFails) {
    MemoryStream stream({'G', 'I', 'F', '8', '9', 'a'});
    // All six bytes are present and correct, so only the faulty report of 5 can make the probe
    // refuse.
    stream.fault = [](char, int32_t, size_t) { return std::optional(StreamFault::Report(5)); };
    EXPECT_EQ(Create(stream, 0, 0), nullptr);
}

} // namespace
} // namespace kelgif::test
