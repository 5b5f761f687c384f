// Cut-short and corrupted streams driven through the whole read sequence:
// no crash, no read or write outside a buffer, nothing left on the heap.
#include <gtest/gtest.h>

#include <random>

#include "testkit/GifBuilder.h"
#include "ModuleRead.h"
#include "support/Files.h"
#include "support/HeapLog.h"
#include "support/SampleGifs.h"

namespace kelgif::test {
namespace {

// A mutated dimension must fail its allocation quickly, not cost gigabytes.
constexpr uint64_t kHeapLimit = 8u << 20;

// Values stay below colours, which must be 1 to 256 to fit a byte. The i / 7 term breaks the short
// period of i * 13: with 8 colours, pixel 0 is 0 but pixel 8 is (104 + 1) % 8 = 1.
std::vector<uint8_t> Pixels(int width, int height, int colours) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 13 + i / 7) % colours);
    return pixels;
}

// Small files that between them hold every kind of syntax element: a few
// made here, and a few real ones when the shared corpus is present.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Files() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (auto &made : MadeGifs()) files.emplace_back(std::move(made.name), std::move(made.bytes));
    for (const auto &path : CorpusFiles()) {
        auto name = path.filename().string();
        if (name == "wuffs-pjw-thumbnail.gif" || name == "wuffs-hippopotamus.interlaced.gif" ||
            name == "gifsicle-rose-comment-loop.gif" || name == "giflib-rose-localmap.gif")
            files.emplace_back(name, ReadFileBytes(path));
    }
    return files;
}

// Each test compares its handle count with live, taken after the reset. The destructor resets
// again so that the heap limit does not carry over into the next test.
struct HeapGuard {
    HeapGuard() {
        kelTestReset();
        kelTestSetHeapLimit(kHeapLimit);
        live = kelTestLiveHandles();
    }
    ~HeapGuard() { kelTestReset(); }
    size_t live;
};

// Going on after a failed call also exercises the reader in the state that failure left behind.
ModuleReadOptions Careless() {
    ModuleReadOptions options;
    options.rowsPerCall = 3;
    options.keepGoing = true;
    options.maxRowBytes = 1u << 20;
    return options;
}

TEST(HostileInput, EveryPrefixOfSmallFiles) {
    HeapGuard guard;
    for (const auto &[name, bytes] : Files()) {
        for (size_t length = 0; length <= bytes.size(); ++length) {
            // A copy of exactly this length, so that a read past the cut leaves the buffer instead
            // of finding the rest of the file.
            std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(length));
            auto read = ReadWithModule(prefix, Careless());
            ASSERT_EQ(kelTestLiveHandles(), guard.live) << name << " cut to " << length;
            if (length < 6) {
                ASSERT_FALSE(read.created) << name << " cut to " << length;
            }
        }
        // The whole file reads cleanly.
        auto read = ReadWithModule(bytes);
        EXPECT_EQ(read.rowsRead, read.height) << name;
        EXPECT_FALSE(read.rowsFailed) << name;
    }
}

TEST(HostileInput, RandomByteMutations) {
    HeapGuard guard;
    // The fixed seed makes a reported mutation repeatable, as long as the list of files is the
    // same.
    std::mt19937 random(20240611);
    auto files = Files();
    // Shares about 3000 mutations among the files, at least one each: 7 files get 429 apiece. The
    // list must not be empty, or this divides by zero.
    const int mutationsPerFile = 3000 / static_cast<int>(files.size()) + 1;
    for (const auto &[name, bytes] : files) {
        for (int n = 0; n < mutationsPerFile; ++n) {
            auto mutated = bytes;
            int changes = 1 + static_cast<int>(random() % 4);
            for (int c = 0; c < changes; ++c) {
                size_t at = 6 + random() % (mutated.size() - 6); // keep the signature, or nothing is read
                switch (random() % 3) {
                case 0: mutated[at] = static_cast<uint8_t>(random()); break;
                case 1: mutated[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
                default: mutated[at] = random() % 2 ? 0x00 : 0xFF; break;
                }
            }
            // The new length is between 6 and size - 1, so a cut drops at least one byte and keeps
            // the signature.
            if (random() % 4 == 0) mutated.resize(6 + random() % (mutated.size() - 6));
            // The result is ignored, since a mutated file may still be valid; only a crash or a
            // leaked handle counts.
            ReadWithModule(mutated, Careless());
            ASSERT_EQ(kelTestLiveHandles(), guard.live) << name << " mutation " << n;
        }
    }
}

// Every lock of a full read fails in turn; each gives its documented result.
TEST(HostileInput, AllocationFailureAtEachLock) {
    // Screen flags 0x81 announce a global table of 4 colours; descriptor flags 0xC2 announce a
    // local table of 8 and interlacing, hence the reordered rows.
    auto bytes = GifBuilder()
                     .Header()
                     .Screen(6, 10, 0x81)
                     .Table(4)
                     .Descriptor(0, 0, 6, 10, 0xC2)
                     .Table(8)
                     .ImageData(3, InterlaceRows(Pixels(6, 10, 8), 6, 10))
                     .Trailer()
                     .bytes;
    kelTestReset();
    auto whole = ReadWithModule(bytes);
    ASSERT_EQ(whole.pixels, Pixels(6, 10, 8));
    const uint32_t locks = kelTestLockCalls();
    // Stops here if the count changes, because the table below is indexed by lock number and has
    // just six rows.
    ASSERT_EQ(locks, 6u) << "instance, reader, decoder, global table, local table, whole image";

    struct Expected {
        bool created;
        int32_t beginRead, beginReadFrame, error;
    } expected[] = {
        {false, 0, 0, 0}, {true, 0, 0, -60}, {true, 0, 0, -60}, {true, 0, 0, -60}, {true, 1, 0, -70}, {true, 1, 0, -70},
    };
    for (uint32_t k = 1; k <= locks; ++k) {
        // The guard must come before the failure is armed, since its constructor resets the test
        // heap.
        HeapGuard guard;
        kelTestFailLock(k);
        auto read = ReadWithModule(bytes);
        const auto &e = expected[k - 1];
        EXPECT_EQ(read.created, e.created) << k;
        EXPECT_EQ(read.beginRead, e.beginRead) << k;
        EXPECT_EQ(read.beginReadFrame, e.beginReadFrame) << k;
        // Without a created reader there is no error to compare, so the first row's 0 is a filler.
        if (read.created) {
            EXPECT_EQ(read.error, e.error) << k;
        }
        EXPECT_EQ(kelTestLiveHandles(), guard.live) << k;
    }
}

} // namespace
} // namespace kelgif::test
