// Whole reads through the loaded module against a naive model of the reading
// rules: every stream call, record byte, result, error code and pixel must
// agree, for a careless host that goes on after failures too, on made and
// corpus files, every prefix of small ones and random damage to them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ReadModel.h"
#include "testkit/GifBuilder.h"
#include "support/Files.h"
#include "support/Module.h"
#include "support/HeapLog.h"

namespace kelgif::test {
namespace {

// The values stay below colours, so they fit the code size used with them. The i / 5 term shifts
// the pattern: with 4 colours it starts 0 3 2 1 0 0 instead of repeating every four pixels.
std::vector<uint8_t> Pixels(int width, int height, int colours) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 11 + i / 5) % colours);
    return pixels;
}

// Each made file aims at other rules: tables and extensions, interlacing, an image larger than its
// screen, and a screen without width. The second image of the first file lies beyond what a read
// reaches, since only one frame is begun.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Files() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    files.emplace_back("made sequential", GifBuilder()
                                              .Header()
                                              .Screen(12, 9, 0x82)
                                              .Table(8)
                                              .Extension(0xF9, {{0x05, 0x00, 0x00, 0x03}})
                                              .Extension(0xFE, {{'a', 'b', 'c'}, {}})
                                              .Descriptor(1, 1, 10, 7, 0x81)
                                              .Table(4)
                                              .ImageData(2, Pixels(10, 7, 4))
                                              .Descriptor(0, 0, 3, 3)
                                              .ImageData(2, Pixels(3, 3, 4))
                                              .Trailer()
                                              .bytes);
    files.emplace_back("made interlaced", SimpleGif(11, 13, InterlaceRows(Pixels(11, 13, 16), 11, 13), 4, 0x40));
    // The image is cut to 5 by 4, so 20 of the 48 coded pixels are asked for and the remaining
    // data has to be skipped.
    files.emplace_back("made wide", GifBuilder()
                                        .Header("GIF87a")
                                        .Screen(5, 4, 0x00)
                                        .Descriptor(3, 9, 8, 6, 0x40)
                                        .ImageData(3, Pixels(8, 6, 8))
                                        .Trailer()
                                        .bytes);
    // The screen width of 0 cuts the image width to 0, which leaves a pixel budget of zero and
    // rows without bytes.
    files.emplace_back("made width zero", GifBuilder()
                                              .Header()
                                              .Screen(0, 4, 0x80)
                                              .Table(2)
                                              .Descriptor(0, 0, 3, 4)
                                              .ImageData(2, Pixels(3, 4, 2))
                                              .Trailer()
                                              .bytes);
    for (const auto &path : CorpusFiles())
        if (std::filesystem::file_size(path) <= 200000) files.emplace_back(path.filename().string(), ReadFileBytes(path));
    return files;
}

// One word a call: operation letter, requested count, colon, result. The text serves both for the
// final comparison and for failure messages.
std::string Calls(const std::vector<StreamCall> &calls) {
    std::string text;
    for (const auto &call : calls)
        text += std::string(1, call.operation) + std::to_string(call.count) + ":" + std::to_string(call.result) + " ";
    return text;
}

// Three draws in seven give the exact size. Of the others, 0 takes nothing, 4 just the size field,
// 37 stops inside the palette part of either record, and the last promises more than the record
// has.
int32_t HostSize(std::mt19937 &random, int32_t recordSize) {
    const int32_t sizes[] = {recordSize, recordSize, recordSize, 0, 4, 37, recordSize + 100};
    return sizes[random() % 7];
}

// Runs one careless host over both; returns false once the two part ways.
void Compare(const std::vector<uint8_t> &bytes, uint32_t seed, const std::string &name) {
    std::mt19937 random(seed);
    // Each side reads its own stream over the same bytes, so neither moves the other's position
    // and the two call lists can be compared.
    MemoryStream moduleStream(bytes), modelStream(bytes);
    ReadModel model(modelStream.stream());
    PlugStruct *in = LoadedModule().getPlugStruct(moduleStream.stream(), 0, 0);
    const std::string where = name + " seed " + std::to_string(seed);
    ASSERT_EQ(in != nullptr, model.Probe()) << where;
    if (in == nullptr) return;
    // The ASSERT macros return from this function, so closing is left to a destructor that runs on
    // those exits too. It is declared after the streams and therefore runs while they still exist.
    struct Closer {
        PlugStruct *in;
        ~Closer() { in->close(in); }
    } closer{in};

    // The buffers are longer than the largest announced size, 1604 + 100, and filled alike, so a
    // byte written past the end of a record shows up as a difference.
    std::vector<uint8_t> hostModule(3000, 0x5A), hostModel(3000, 0x5A);
    int32_t size = HostSize(random, 1084);
    std::memcpy(hostModule.data(), &size, 4);
    std::memcpy(hostModel.data(), &size, 4);
    ASSERT_EQ(in->beginRead(in, reinterpret_cast<PlugImageInfo *>(hostModule.data())), model.BeginRead(hostModel.data()))
        << where;
    ASSERT_EQ(hostModule, hostModel) << where << " image record";
    // Asked after successes as well: with no error recorded, the model answers -82 and keeps that
    // as its error from then on.
    ASSERT_EQ(in->getError(in), model.Error()) << where;

    size = HostSize(random, 1604);
    std::memcpy(hostModule.data(), &size, 4);
    std::memcpy(hostModel.data(), &size, 4);
    // The model goes first because its -1 means an interlaced image above 4 MiB, for which the
    // module is not run any further. A result of 0 does not stop the host; it goes on to ask for
    // rows.
    int32_t framed = model.BeginReadFrame(hostModel.data());
    if (framed < 0) return; // too large to compare
    ASSERT_EQ(in->beginReadFrame(in, reinterpret_cast<PlugFrameInfo *>(hostModule.data())), framed)
        << where << "\n" << Calls(moduleStream.calls) << "\n" << Calls(modelStream.calls);
    ASSERT_EQ(hostModule, hostModel) << where << " frame record";
    ASSERT_EQ(in->getError(in), model.Error()) << where;

    // The rows are as wide as the frame that the instance holds, whatever the
    // host was given of it.
    const int32_t width = model.FrameWidth();
    const int32_t height = framed ? model.ImageHeight() : 3;
    const int32_t perCall = 1 + static_cast<int32_t>(random() % 4);
    const bool upward = random() % 4 == 0;
    // Two rows more than the image has, so that reading past the end is compared too. The cap
    // keeps the total near 4 MiB: a width of 65535 allows 64 rows.
    int32_t wanted = height + 2;
    if (width > 0) wanted = std::min<int32_t>(wanted, (4 << 20) / width);
    for (int32_t done = 0; done < wanted;) {
        int32_t count = random() % 16 == 0 ? 0 : std::min(perCall, wanted - done);
        // At least one byte even for no rows or no width, so that there is a buffer to point into.
        const size_t bytesNeeded = static_cast<size_t>(std::max(width, 1)) * std::max(count, 1);
        std::vector<uint8_t> rowsModule(bytesNeeded, 0xC3), rowsModel(bytesNeeded, 0xC3);
        const int32_t stride = upward ? -width : width;
        // With a negative stride the first row lies last in memory. Three rows of 10 bytes start
        // at offset 20 and continue at 10 and 0.
        uint8_t *firstModule = rowsModule.data() + (upward ? bytesNeeded - std::max(width, 1) : 0);
        uint8_t *firstModel = rowsModel.data() + (upward ? bytesNeeded - std::max(width, 1) : 0);
        int32_t got = in->readRows(in, count, &firstModule, stride);
        int32_t want = model.ReadRows(count, firstModel, stride);
        const std::string at = where + " rows from " + std::to_string(done);
        ASSERT_EQ(got, want) << at;
        ASSERT_EQ(rowsModule, rowsModel) << at;
        ASSERT_EQ(in->getError(in), model.Error()) << at;
        // A request for no rows counts as one, otherwise it would bring the loop no nearer to its
        // end.
        done += std::max(count, 1);
    }
    // Compared once, over everything from opening to the last row. The instance is closed only
    // after this, so calls made by closing are not part of it.
    ASSERT_EQ(Calls(moduleStream.calls), Calls(modelStream.calls)) << where << " stream calls";
}

// Every run takes a new seed and with it other host sizes, row counts and directions.
// HasFatalFailure is needed because an ASSERT inside Compare leaves only Compare.
TEST(ReadModel, WholeFilesReadAsTheRulesSay) {
    uint32_t seed = 1;
    for (const auto &[name, bytes] : Files()) {
        for (int run = 0; run < 4; ++run) {
            Compare(bytes, seed++, name);
            if (HasFatalFailure()) return;
        }
    }
}

// Length 0 and the full length are both included. Prefixes under six bytes are too short for the
// probe, so they check that no instance is made.
TEST(ReadModel, EveryPrefixOfSmallFilesReadsAsTheRulesSay) {
    uint32_t seed = 1;
    for (const auto &[name, bytes] : Files()) {
        if (bytes.size() > 3000) continue;
        for (size_t length = 0; length <= bytes.size(); ++length) {
            Compare(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)), seed++,
                    name + " cut to " + std::to_string(length));
            if (HasFatalFailure()) return;
        }
    }
}

TEST(ReadModel, DamagedFilesReadAsTheRulesSay) {
    std::mt19937 random(77);
    uint32_t seed = 1;
    auto files = Files();
    for (const auto &[name, bytes] : files) {
        const int mutations = bytes.size() > 20000 ? 10 : 200;
        for (int n = 0; n < mutations; ++n) {
            auto mutated = bytes;
            int changes = 1 + static_cast<int>(random() % 4);
            for (int c = 0; c < changes; ++c) {
                // The first six bytes are never changed, nor cut off below, so the signature
                // survives and the damage reaches the code behind the probe. The remainder needs
                // files longer than six bytes.
                size_t at = 6 + random() % (mutated.size() - 6);
                switch (random() % 3) {
                case 0: mutated[at] = static_cast<uint8_t>(random()); break;
                case 1: mutated[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
                default: mutated[at] = random() % 2 ? 0x00 : 0xFF; break;
                }
            }
            // The new length lies between 6 and one less than the old, so this always removes at
            // least one byte.
            if (random() % 4 == 0) mutated.resize(6 + random() % (mutated.size() - 6));
            Compare(mutated, seed++, name + " mutation " + std::to_string(n));
            if (HasFatalFailure()) return;
        }
    }
}

} // namespace
} // namespace kelgif::test
