// kelhost's count of an image's pixels in its LZW data, which tells how the
// module's decode ends where the module itself reports nothing (an
// interlaced image): small streams made by hand, and many random and
// mutated ones, each of which must end as the module's row by row decode
// ends it.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "GifStructure.h"
#include "ImageDataCount.h"
#include "harness/MemoryFile.h"
#include "harness/ModuleDataEnding.h"
#include "testkit/GifBuilder.h"
#include "testkit/LzwData.h"

using namespace kelhost;
using namespace kelgif::test;

namespace {

using Bytes = std::vector<uint8_t>;

struct Endings {
    DataEnding counted, module;
};

// The first image where the walk finds it, as kelhost counts it and as the
// module reads it; nullopt when the file ends before its minimum code size.
std::optional<Endings> EndingsOf(const Bytes &gif) {
    kelgif::fuzz::MemoryFile file(gif);
    std::optional<GifLayout> layout = WalkGif(file.descriptor());
    if (!layout || !layout->first || layout->first->dataStart < 0) return std::nullopt;
    const GifImageLayout &first = *layout->first;
    std::optional<DataEnding> module = kelgif::fuzz::ModuleDataEnding(gif, first);
    if (!module) return std::nullopt;
    GifRectangle read = ReadRectangle(first.stored, layout->screenWidth, layout->screenHeight);
    return Endings{CountImageData(file.descriptor(), first.dataStart, uint64_t(read.width) * uint64_t(read.height)),
                   *module};
}

Bytes GifOf(int width, int height, const Bytes &imageData, bool interlaced = false) {
    GifBuilder gif;
    gif.Header().Screen(width, height).Descriptor(0, 0, width, height, interlaced ? 0x40 : 0).Raw(imageData).Trailer();
    return gif.bytes;
}

// Codes as packed at their widths, with the minimum code size, in
// sub-blocks of at most 255 bytes and the terminator.
Bytes DataOfCodes(int minimumCodeSize, const std::vector<int> &codes) {
    return ImageDataOf(minimumCodeSize, PackedCodes(minimumCodeSize, codes));
}

const char *Name(DataEnding ending) {
    switch (ending) {
    case DataEnding::Whole: return "whole";
    case DataEnding::EndsEarly: return "ends early";
    case DataEnding::Corrupt: return "corrupt";
    }
    return "?";
}

struct CountCase {
    const char *name;
    int width, height;
    Bytes data; // from the minimum code size byte on
    Bytes after; // what follows the data instead of the trailer, when not empty
    DataEnding ending;
};

std::vector<CountCase> CountCases() {
    // A clear code, 10 pixels in codes of 3 and 4 bits, the end code.
    const Bytes tenPixels = {2, 6, 0x4C, 0x98, 0x30, 0x61, 0xC2, 0xA4, 0};
    // Codes 4, 0, 6, 0, 5: 4 pixels, code 6 naming the entry it defines.
    const Bytes fourPixels = {2, 2, 0x84, 0x51, 0};
    // 4 pixels and a clear code in the first sub-block, then a zero length
    // byte, after which the decoder takes the next 254 bytes as data: here
    // a code 0 first.
    const Bytes zeroLength = {2, 2, 0x84, 0x41, 0};
    const Bytes read254(254, 0);
    Bytes read254AndTerminator = read254;
    read254AndTerminator.insert(read254AndTerminator.end(), {0, ';'});
    std::vector<int> fullTable = {4, 0};
    fullTable.insert(fullTable.end(), 4090 + 5, 0); // 4090 entries defined, then 5 codes that define none
    fullTable.insert(fullTable.end(), {4095, 5});   // 4098 pixels, then the end code
    return {
        {"ten pixels of 5x2", 5, 2, tenPixels, {}, DataEnding::Whole},
        {"ten pixels of 11, the end code in place of the last", 11, 1, tenPixels, {}, DataEnding::Whole},
        {"ten pixels of 12", 12, 1, tenPixels, {}, DataEnding::EndsEarly},
        {"ten pixels of 5x4", 5, 4, tenPixels, {}, DataEnding::EndsEarly},
        {"a code that defines itself", 2, 2, fourPixels, {}, DataEnding::Whole},
        {"its end code in place of the fifth pixel", 5, 1, fourPixels, {}, DataEnding::Whole},
        {"its end code before the fifth of six", 6, 1, fourPixels, {}, DataEnding::EndsEarly},
        {"a clear code and the end code first", 2, 2, DataOfCodes(2, {4, 5, 0, 1, 5}), {}, DataEnding::EndsEarly},
        {"no end code, the data's end after it", 2, 2, DataOfCodes(2, {4, 0}), {}, DataEnding::EndsEarly},
        {"no end code, every pixel", 2, 1, DataOfCodes(2, {4, 0, 1}), {}, DataEnding::Whole},
        {"a first code past the table", 2, 2, DataOfCodes(2, {4, 6, 0, 5}), {}, DataEnding::Corrupt},
        {"a code past the next entry", 2, 2, DataOfCodes(2, {4, 0, 7, 5}), {}, DataEnding::Corrupt},
        {"the first code after a clear code past the table", 3, 2, DataOfCodes(2, {4, 0, 6, 4, 6, 5}), {},
         DataEnding::Corrupt},
        {"a clear code forgets the table", 6, 1, DataOfCodes(2, {4, 0, 1, 0, 4, 0, 7, 5}), {}, DataEnding::Corrupt},
        {"a full table goes on without a clear code", 4098, 1, DataOfCodes(2, fullTable), {}, DataEnding::Whole},
        {"a full table, the end code in place of the last", 4099, 1, DataOfCodes(2, fullTable), {},
         DataEnding::Whole},
        {"a full table, too few", 4100, 1, DataOfCodes(2, fullTable), {}, DataEnding::EndsEarly},
        {"a minimum code size of 12", 2, 2, {12, 1, 0, 0}, {}, DataEnding::Corrupt},
        {"a minimum code size of 0", 3, 1, DataOfCodes(0, {1, 0, 0, 0, 2}), {}, DataEnding::Whole},
        {"a sub-block that the file cuts short", 2, 2, {2, 9, 0x84}, {0x51}, DataEnding::EndsEarly},
        // The trailer is taken as data (code 3), and the file ends before the
        // 254 bytes that the rest of the image's data is skipped from.
        {"a zero length byte, then the trailer as data", 5, 1, zeroLength, {}, DataEnding::EndsEarly},
        {"a zero length byte, then 254 bytes and the file's end", 5, 1, zeroLength, read254, DataEnding::EndsEarly},
        {"a zero length byte, then 254 bytes and a terminator", 5, 1, zeroLength, read254AndTerminator,
         DataEnding::Whole},
        {"the rest of the data skipped through the terminator", 4, 1, {2, 2, 0x84, 0x51, 3, 1, 2, 3, 0}, {},
         DataEnding::Whole},
        {"the rest of the data cut short", 4, 1, {2, 2, 0x84, 0x51, 3, 1}, {}, DataEnding::EndsEarly},
    };
}

TEST(ImageDataCount, HandMadeStreamsEndAsTheModulesDecodeEndsThem) {
    for (const CountCase &c : CountCases()) {
        SCOPED_TRACE(c.name);
        for (bool interlaced : {false, true}) {
            Bytes gif = GifOf(c.width, c.height, c.data, interlaced);
            if (!c.after.empty()) {
                gif.pop_back();
                gif.insert(gif.end(), c.after.begin(), c.after.end());
            }
            std::optional<Endings> endings = EndingsOf(gif);
            ASSERT_TRUE(endings);
            EXPECT_STREQ(Name(endings->counted), Name(c.ending));
            EXPECT_STREQ(Name(endings->module), Name(c.ending));
        }
    }
}

// Random image data: encoded pixels, or codes drawn at random near the
// table's top, in sub-blocks of random sizes; then, often, a mutation.
Bytes RandomGif(std::mt19937 &random) {
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int minimumCodeSize = below(12);
    int width = 1 + below(24), height = 1 + below(12);
    // Now and then enough pixels of noise to fill the table.
    if (below(20) == 0) width = 1 + below(300), height = 1 + below(100);
    std::vector<uint8_t> codes;
    if (below(3) != 0) {
        std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
        int values = std::min(256, 1 << minimumCodeSize);
        int colours = 1 + below(values);
        for (auto &pixel : pixels) pixel = static_cast<uint8_t>(below(4) == 0 ? below(colours) : 0);
        codes = LzwCompress(pixels, minimumCodeSize, below(4) != 0);
    } else {
        int clear = 1 << minimumCodeSize, next = clear + 2;
        std::vector<int> drawn = {clear};
        for (int i = below(40); i > 0; --i) {
            int code = below(8) == 0 ? clear + below(2) : std::min(4095, std::max(0, next - 3 + below(5)));
            drawn.push_back(code);
            next = code == clear ? clear + 2 : next + 1;
        }
        if (below(2) == 0) drawn.push_back(clear + 1);
        codes = PackedCodes(minimumCodeSize, drawn);
    }
    Bytes data = {static_cast<uint8_t>(minimumCodeSize)};
    Bytes blocks = SubBlocks(codes, 1 + static_cast<size_t>(below(255)));
    data.insert(data.end(), blocks.begin(), blocks.end());
    // The image's size need not be the pixels' count.
    if (below(4) == 0) width = 1 + below(24), height = 1 + below(12);
    Bytes gif = GifOf(width, height, data, below(2) == 0);
    size_t start = gif.size() - data.size() - 1;
    switch (below(8)) {
    case 0: gif[start + 1 + static_cast<size_t>(below(static_cast<int>(data.size())))] ^= uint8_t(1u << below(8)); break;
    case 1: gif.resize(start + static_cast<size_t>(below(static_cast<int>(data.size() + 2)))); break;
    case 2: gif.insert(gif.begin() + static_cast<ptrdiff_t>(start + 2 + static_cast<size_t>(below(static_cast<int>(data.size())))), 0); break;
    case 3: for (int i = below(300); i > 0; --i) gif.push_back(static_cast<uint8_t>(random())); break;
    default: break;
    }
    return gif;
}

TEST(ImageDataCount, RandomAndMutatedStreamsEndAsTheModulesDecodeEndsThem) {
    std::mt19937 random(20261225);
    std::map<DataEnding, int> seen;
    for (int i = 0; i < 20000; ++i) {
        Bytes gif = RandomGif(random);
        std::optional<Endings> endings = EndingsOf(gif);
        if (!endings) continue;
        ASSERT_STREQ(Name(endings->counted), Name(endings->module)) << "stream " << i;
        ++seen[endings->counted];
    }
    // Each verdict, many times over.
    for (DataEnding ending : {DataEnding::Whole, DataEnding::EndsEarly, DataEnding::Corrupt})
        EXPECT_GT(seen[ending], 1000) << Name(ending);
}

} // namespace
