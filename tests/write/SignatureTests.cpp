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

std::string WrittenSignature() {
    MemoryStream stream;
    GifWriter *writer = GifWriterCreate(stream.stream());
    GifWriteScreen(writer, 1, 1, 1, 0, nullptr, 1);
    GifWriterClose(writer);
    return std::string(stream.data.begin(), stream.data.begin() + static_cast<long>(stream.calls.front().count));
}

// The version is the module's for its whole life, so each test gives back
// the one it found: whatever order the tests run in, each starts from the
// version the module was loaded with.
class Signature : public testing::Test {
  protected:
    void SetUp() override { found = WrittenSignature(); }
    void TearDown() override { GifWriterSetVersion(found.substr(3).c_str()); }
    std::string found;
};

TEST_F(Signature, StartsAsGif87a) { EXPECT_EQ(found, "GIF87a"); }

TEST_F(Signature, FollowsTheLastVersionSet) {
    GifWriterSetVersion("89a");
    EXPECT_EQ(WrittenSignature(), "GIF89a");
    EXPECT_EQ(WrittenSignature(), "GIF89a") << "for every later writer";
    GifWriterSetVersion("7");
    EXPECT_EQ(WrittenSignature(), "GIF7");
    GifWriterSetVersion(nullptr);
    EXPECT_EQ(WrittenSignature(), "GIF7") << "no version leaves the last one";
    GifWriterSetVersion("");
    EXPECT_EQ(WrittenSignature(), "GIF");
    GifWriterSetVersion("89abc");
    EXPECT_EQ(WrittenSignature(), "GIF89a") << "the version keeps at most three characters";
}

TEST_F(Signature, WritersOnSeveralThreadsShareItWithoutRaces) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                GifWriterSetVersion(t % 2 ? "89a" : "87a");
                std::string signature = WrittenSignature();
                EXPECT_TRUE(signature == "GIF89a" || signature == "GIF87a") << signature;
            }
        });
    for (auto &thread : threads) thread.join();
}

} // namespace
} // namespace kelgif::test
