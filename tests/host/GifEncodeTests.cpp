// The GIF encoder given a raster directly, as no reader of kelhost hands it:
// what it promises of any raster, whatever made it.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "FileStream.h"
#include "GifEncode.h"
#include "PlugModule.h"
#include "support/Files.h"
#include "support/GiflibOracle.h"

using namespace kelhost;
using namespace kelgif::test;

namespace {

TEST(GifEncode, IndicesPastThePaletteKeepEntriesOfTheirOwn) {
    // The module masks each index to the table's size, so a table as short
    // as the palette would turn 7 into 3 and 5 into 1.
    Raster raster;
    raster.Allocate(2, 2, PixelKind::Indexed);
    raster.pixels = {0, 7, 2, 5};
    raster.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    TempFolder folder;
    std::filesystem::path path = folder.path() / "out.gif";
    {
        PlugModule module(DefaultModulePath());
        FileStream out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        EncodeGif(module, raster, false, out, {});
        ASSERT_TRUE(out.Flush());
        ASSERT_EQ(out.Close(), 0);
    }
    std::string error;
    std::optional<OracleImage> gif = GiflibDecodeFirst(ReadFileBytes(path), &error);
    ASSERT_TRUE(gif) << error;
    EXPECT_EQ(gif->indices, (std::vector<uint8_t>{0, 7, 2, 5}));
    ASSERT_TRUE(gif->globalColours);
    ASSERT_GE(gif->globalColours->size(), 8u);
    EXPECT_EQ((*gif->globalColours)[2], (Rgb{0, 0, 255}));
}

} // namespace
