// The signature version is module-wide: one value for every writer on every
// thread, the last setting winning.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "gifwrite/GifWriter.h"
#include "testkit/MemoryStream.h"

namespace kelgif::test {
namespace {

std::string Signature() {
    MemoryStream stream;
    GifWriter *writer = GifWriterCreate(stream.stream());
    GifWriteScreen(writer, 1, 1, 1, 0, nullptr, 1);
    GifWriterClose(writer);
    return std::string(stream.data.begin(), stream.data.begin() + static_cast<long>(stream.calls.front().count));
}

// One test, so that the first look sees the module as it was loaded.
TEST(Signature, StartsAsGif87aAndFollowsTheLastVersionSet) {
    EXPECT_EQ(Signature(), "GIF87a");
    GifWriterSetVersion("89a");
    EXPECT_EQ(Signature(), "GIF89a");
    EXPECT_EQ(Signature(), "GIF89a") << "for every later writer";
    GifWriterSetVersion("7");
    EXPECT_EQ(Signature(), "GIF7");
    GifWriterSetVersion(nullptr);
    EXPECT_EQ(Signature(), "GIF7") << "no version leaves the last one";
    GifWriterSetVersion("");
    EXPECT_EQ(Signature(), "GIF");
    GifWriterSetVersion("89abc");
    EXPECT_EQ(Signature(), "GIF89a") << "the version keeps at most three characters";
}

TEST(Signature, WritersOnSeveralThreadsShareItWithoutRaces) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                GifWriterSetVersion(t % 2 ? "89a" : "87a");
                std::string signature = Signature();
                EXPECT_TRUE(signature == "GIF89a" || signature == "GIF87a") << signature;
            }
        });
    for (auto &thread : threads) thread.join();
}

} // namespace
} // namespace kelgif::test
