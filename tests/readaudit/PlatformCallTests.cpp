// Every call a whole read makes into the platform library, in order: which
// blocks are taken and of what size, what is cleared and copied with the
// library's operations, and that each block goes back by its own handle.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "gifread/GifReader.h"
#include "plugin/PlugInstance.h"
#include "testkit/GifBuilder.h"
#include "support/HeapLog.h"
#include "testkit/MemoryStream.h"
#include "support/Module.h"

namespace kelgif::test {
namespace {

std::string Tagged(const char *word, long long n, bool handle = false) {
    char text[64];
    std::snprintf(text, sizeof text, handle ? "%s #%lld" : "%s %lld", word, n);
    return text;
}

// "alloc N", "lock #k", "zero N", "copy N", "unlock #k", "free #k", where k
// counts the blocks in the order of their kelHeapAlloc.
std::vector<std::string> Described(const std::vector<KelCall> &calls) {
    std::map<uint64_t, int> blocks;
    std::vector<std::string> text;
    auto block = [&](const char *word, uint64_t handle) { return Tagged(word, blocks.count(handle) ? blocks[handle] : -1, true); };
    for (const auto &call : calls) {
        switch (call.operation) {
        case KEL_HEAP_ALLOC:
            blocks[static_cast<uint64_t>(call.result)] = static_cast<int>(blocks.size());
            text.push_back(Tagged("alloc", static_cast<long long>(call.arguments[1])));
            break;
        case KEL_HEAP_LOCK: text.push_back(block("lock", call.arguments[1])); break;
        case KEL_HEAP_UNLOCK: text.push_back(block("unlock", call.arguments[1])); break;
        case KEL_HEAP_FREE: text.push_back(block("free", call.arguments[1])); break;
        case KEL_MEM_ZERO: text.push_back(Tagged("zero", static_cast<long long>(call.arguments[1]))); break;
        case KEL_MEM_COPY: text.push_back(Tagged("copy", static_cast<long long>(call.arguments[2]))); break;
        }
    }
    return text;
}

std::vector<std::string> Block(uint64_t size, int k) {
    return {Tagged("alloc", static_cast<long long>(size + 4)), Tagged("lock", k, true)};
}

std::vector<std::string> Release(int k) { return {Tagged("unlock", k, true), Tagged("free", k, true)}; }

void Append(std::vector<std::string> &to, const std::vector<std::string> &more) { to.insert(to.end(), more.begin(), more.end()); }

// A whole read with the platform log running: the host's record buffers
// announce the given sizes.
std::vector<std::string> LoggedRead(const std::vector<uint8_t> &bytes, int32_t imageSize, int32_t frameSize, int width,
                                    int height) {
    MemoryStream stream(bytes);
    HeapLogScope scope;
    PlugStruct *in = LoadedModule().getPlugStruct(stream.stream(), 0, 0);
    if (in == nullptr) return {"no instance"};
    std::vector<uint8_t> image(4000), frame(4000), out(static_cast<size_t>(width) * height);
    std::memcpy(image.data(), &imageSize, 4);
    std::memcpy(frame.data(), &frameSize, 4);
    uint8_t *first = out.data();
    bool read = in->beginRead(in, reinterpret_cast<PlugImageInfo *>(image.data())) == 1 &&
                in->beginReadFrame(in, reinterpret_cast<PlugFrameInfo *>(frame.data())) == 1 &&
                in->readRows(in, height, &first, width) == height;
    in->close(in);
    if (!read) return {"read failed"};
    return Described(HeapCalls());
}

// The decoder's record is the same size in every build; the host sees it.
constexpr uint64_t kDecoderRecordBytes = 24876;

// The instance, then the reader, cleared, and its decoder, which is not.
std::vector<std::string> ReaderCreated() {
    std::vector<std::string> calls = {Tagged("alloc", sizeof(PlugInstance)), "lock #0", Tagged("zero", sizeof(PlugInstance))};
    Append(calls, Block(sizeof(GifReader), 1));
    calls.push_back(Tagged("zero", sizeof(GifReader)));
    Append(calls, Block(kDecoderRecordBytes, 2));
    return calls;
}

TEST(PlatformCalls, WholeReadOfAnInterlacedImageWithBothTables) {
    const int width = 5, height = 3;
    auto bytes = GifBuilder()
                     .Header()
                     .Screen(width, height, 0x81)
                     .Table(4)
                     .Extension(0xFE, {{'x'}})
                     .Descriptor(0, 0, width, height, 0xC2)
                     .Table(8)
                     .ImageData(3, std::vector<uint8_t>(width * height, 1))
                     .Trailer()
                     .bytes;
    auto expected = ReaderCreated();
    Append(expected, Block(4 * 4, 3));          // global table
    Append(expected, {"copy 16", "copy 1084"}); // its entries, then the image record
    Append(expected, Block(8 * 4, 4));          // local table
    Append(expected, {"copy 32"});              // its entries
    Append(expected, Block(width * height, 5)); // the whole image, every byte of it decoded: nothing to clear
    Append(expected, {"copy 100"});
    for (int row = 0; row < height; ++row) expected.push_back(Tagged("copy", width));
    for (int k : {5, 4, 3, 2, 1, 0}) Append(expected, Release(k));
    EXPECT_EQ(LoggedRead(bytes, 1084, 100, width, height), expected);
}

TEST(PlatformCalls, SequentialRowsWithoutTablesCostNoCall) {
    const int width = 4, height = 2;
    auto bytes = GifBuilder()
                     .Header("GIF87a")
                     .Screen(width, height, 0x00)
                     .Descriptor(0, 0, width, height, 0x00)
                     .ImageData(2, std::vector<uint8_t>(width * height, 3))
                     .Trailer()
                     .bytes;
    auto expected = ReaderCreated();
    expected.push_back("copy 0"); // a size field of 0 takes none of the image record
    expected.push_back("copy 1604");
    for (int k : {2, 1, 0}) Append(expected, Release(k));
    EXPECT_EQ(LoggedRead(bytes, 0, 2000, width, height), expected);
}

} // namespace
} // namespace kelgif::test
