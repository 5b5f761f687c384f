/*
 * Steps through a GIF's bytes with a bounds-checked cursor and notes the offsets around its first
 * image. Walker holds the position, and its steps report when the bytes run out, which
 * FindGifLayout turns into nullopt. The steps must keep the order of the format's fields, since
 * each starts where the last one stopped.
 */
#include "GifLayout.h"

namespace kelgif::test {

namespace {

class Walker {
public:
    explicit Walker(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    bool Skip(size_t n) {
        // The position never passes the size, so this subtraction cannot wrap, whereas at + n
        // could.
        if (bytes_.size() - at < n) return false;
        at += n;
        return true;
    }
    std::optional<uint8_t> Byte() {
        if (at >= bytes_.size()) return std::nullopt;
        return bytes_[at++];
    }
    // For packed 0x91 the size field is 1, so the table takes 3 << 2 = 12 bytes, four colours.
    bool SkipTable(uint8_t packed) { return (packed & 0x80) == 0 || Skip(size_t{3} << ((packed & 7) + 1)); }
    bool SkipSubBlocks() {
        for (;;) {
            auto length = Byte();
            if (!length) return false;
            if (*length == 0) return true;
            if (!Skip(*length)) return false;
        }
    }
    size_t at = 0;

private:
    const std::vector<uint8_t> &bytes_;
};

} // namespace

std::optional<GifLayout> FindGifLayout(const std::vector<uint8_t> &gif) {
    Walker walk(gif);
    if (!walk.Skip(10)) return std::nullopt;
    auto screenPacked = walk.Byte();
    if (!screenPacked || !walk.Skip(2) || !walk.SkipTable(*screenPacked)) return std::nullopt;
    for (;;) {
        auto introducer = walk.Byte();
        if (introducer == 0x2C) break;
        // An absent introducer equals neither value, so running out of bytes ends the walk here
        // too.
        if (introducer != 0x21 || !walk.Byte() || !walk.SkipSubBlocks()) return std::nullopt;
    }
    GifLayout layout{};
    layout.separatorEnd = walk.at;
    if (!walk.Skip(8)) return std::nullopt;
    auto imagePacked = walk.Byte();
    if (!imagePacked || !walk.SkipTable(*imagePacked) || !walk.Byte()) return std::nullopt;
    layout.imageDataStart = walk.at;
    layout.interlaced = (*imagePacked & 0x40) != 0;
    if (!walk.SkipSubBlocks()) return std::nullopt;
    layout.imageDataEnd = walk.at;
    return layout;
}

} // namespace kelgif::test
