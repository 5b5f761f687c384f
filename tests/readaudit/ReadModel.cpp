/*
 * Reads a GIF from the stream field by field and builds the host records and pixel rows from it.
 * BeginRead walks the header and extensions to the first image, BeginReadFrame takes that image's
 * descriptor and starts the LZW decoder, and ReadRows then delivers rows, so the calls build on
 * each other through the reader fields and the stream position. The private helpers report failure
 * as false, and the host-facing calls turn that into an error code with Fail. A failure undoes
 * nothing, so later calls start from the state it left.
 */
#include "ReadModel.h"

#include <cstring>

namespace kelgif::test {
namespace {

// Least significant byte first, whatever the machine's own order: 1084 (0x43C) is stored as 3C 04
// 00 00.
void Put32(uint8_t *record, size_t offset, int32_t value) {
    auto v = static_cast<uint32_t>(value);
    for (int b = 0; b < 4; ++b) record[offset + b] = static_cast<uint8_t>(v >> (8 * b));
}

// The host's first four bytes are its size and must be read before the copy overwrites them. A
// size of 37 takes 37 bytes, one above recordSize takes just the record, and zero or less leaves
// the buffer as it was.
void CopySizeFirst(uint8_t *host, const uint8_t *record, int32_t recordSize) {
    int32_t hostSize;
    std::memcpy(&hostSize, host, 4);
    if (hostSize <= 0) return;
    std::memcpy(host, record, static_cast<size_t>(std::min(hostSize, recordSize)));
}

// From offset on: a present flag, the entry count, four bytes left zero, then four bytes an entry.
// In the image record, 256 entries end at 32 + 12 + 1024 = 1068, where the screen width follows.
void PutPalette(uint8_t *record, size_t offset, bool present, int32_t bits, const std::vector<uint8_t> &table) {
    if (!present) return;
    Put32(record, offset, 1);
    Put32(record, offset + 4, 1 << bits);
    std::memcpy(record + offset + 12, table.data(), size_t{4} << bits);
}

// First row and row step of the four interlace passes. A height of 13 gives rows 0 8, then 4 12,
// then 2 6 10, then the odd rows.
const int32_t kStart[4] = {0, 4, 2, 1};
const int32_t kStep[4] = {8, 8, 4, 2};

} // namespace

bool ReadModel::Read(void *buffer, int32_t count) {
    if (stream_->read(stream_, buffer, count) == count) return true;
    status_ = 102;
    return false;
}

bool ReadModel::ReadU16(int32_t &value) {
    uint8_t b[2];
    if (!Read(b, 2)) return false;
    value = b[0] + 256 * b[1];
    return true;
}

// The file's red, green, blue becomes blue, green, red, zero. Entries are read three bytes at a
// time because tests compare the stream calls themselves: one large read would give the same table
// but a different call list.
bool ReadModel::ReadTable(std::vector<uint8_t> &table, int32_t bits) {
    table.assign(size_t{4} << bits, 0xA5);
    for (int32_t e = 0; e < (1 << bits); ++e) {
        uint8_t rgb[3];
        if (!Read(rgb, 3)) return false;
        table[4 * e] = rgb[2];
        table[4 * e + 1] = rgb[1];
        table[4 * e + 2] = rgb[0];
        table[4 * e + 3] = 0;
    }
    return true;
}

bool ReadModel::Probe() {
    if (stream_ == nullptr) return false;
    stream_->seek(stream_, 0, 0);
    uint8_t header[6];
    if (stream_->read(stream_, header, 6) != 6) return false;
    return header[0] == 'G' && header[1] == 'I' && header[2] == 'F';
}

bool ReadModel::CreateReader() {
    uint8_t header[6];
    if (!Read(header, 6)) return false;
    if (header[0] != 'G' || header[1] != 'I' || header[2] != 'F') return false;
    uint8_t rest[3];
    if (!ReadU16(screenWidth_) || !ReadU16(screenHeight_) || !Read(rest, 3)) return false;
    if (rest[0] & 0x80) {
        globalBits_ = (rest[0] & 7) + 1;
        if (!ReadTable(globalTable_, globalBits_)) return false;
        haveGlobal_ = true;
    }
    lzw_ = std::make_unique<ReferenceLzwDecoder>();
    return true;
}

bool ReadModel::BlockKind(int32_t &kind) {
    uint8_t byte;
    if (!Read(&byte, 1)) return false;
    kind = byte == 0x21 ? 3 : byte == 0x2C ? 2 : byte == 0x3B ? 4 : 0;
    return kind != 0;
}

bool ReadModel::SubBlock(bool &terminator) {
    uint8_t length;
    if (!Read(&length, 1)) return false;
    terminator = length == 0;
    if (terminator) return true;
    uint8_t data[255];
    return Read(data, length);
}

int32_t ReadModel::BeginRead(uint8_t *hostImage) {
    if (haveReader_) return Fail(-60);
    stream_->seek(stream_, 0, 0);
    if (!CreateReader()) return Fail(-60);
    // Set before the blocks are walked, so a failure further on still leaves a reader: another
    // BeginRead is then refused without touching the stream.
    haveReader_ = true;
    for (;;) {
        int32_t kind = 0;
        if (!BlockKind(kind)) return Fail(-60);
        if (kind == 2) break;
        if (kind != 3) return Fail(-60);
        uint8_t label;
        bool terminator = false;
        if (!Read(&label, 1) || !SubBlock(terminator)) return Fail(-60);
        // Unlike the first sub-block, a later one that cannot be read does not fail here; the loop
        // ends and the next BlockKind reads on from wherever the stream stands.
        while (!terminator)
            if (!SubBlock(terminator)) break;
    }
    imageFound_ = true;
    std::vector<uint8_t> record(1084, 0);
    const int32_t fixed[] = {1084, 4, 0, 1, 1, 8, 8, 1};
    for (int f = 0; f < 8; ++f) Put32(record.data(), 4 * f, fixed[f]);
    PutPalette(record.data(), 32, haveGlobal_, globalBits_, globalTable_);
    Put32(record.data(), 1068, screenWidth_);
    Put32(record.data(), 1072, screenHeight_);
    Put32(record.data(), 1080, 6);
    CopySizeFirst(hostImage, record.data(), 1084);
    return 1;
}

bool ReadModel::BeginImage() {
    haveLocal_ = false;
    started_ = finished_ = false;
    if (!ReadU16(imageLeft_) || !ReadU16(imageTop_) || !ReadU16(imageWidth_) || !ReadU16(imageHeight_)) return false;
    if (imageWidth_ > screenWidth_) imageWidth_ = screenWidth_;
    if (imageHeight_ > screenHeight_) imageHeight_ = screenHeight_;
    // The position is checked against the size already cut to the screen, so the order matters. An
    // 8 by 6 image at 3, 9 on a 5 by 4 screen becomes 5 by 4; left 3 stays and top 9 becomes 0.
    if (imageLeft_ > imageWidth_) imageLeft_ = 0;
    if (imageTop_ > imageHeight_) imageTop_ = 0;
    uint8_t packed;
    if (!Read(&packed, 1)) return false;
    imageBits_ = globalBits_;
    interlaced_ = packed & 0x40;
    if (packed & 0x80) {
        imageBits_ = (packed & 7) + 1;
        haveLocal_ = true;
        if (!ReadTable(localTable_, imageBits_)) return false;
    }
    // Counted once the descriptor and table are in, even if the decoder then fails to start; from
    // here on BeginReadFrame refuses another frame.
    imageCount_ += 1;
    lzw_->pixelBudget = uint32_t(imageWidth_) * uint32_t(imageHeight_);
    if (!lzw_->Start(stream_)) return false;
    started_ = true;
    return true;
}

int32_t ReadModel::ReadRow(uint8_t *dest, int32_t count) {
    if (count == 0) count = imageWidth_;
    if (!started_) return 0;
    if (finished_ && count == 0) return 1;
    lzw_->pixelBudget -= uint32_t(count);
    // Detects a budget that went below zero and wrapped. A row is at most 65535 pixels, so a wrap
    // lands at 0xFFFF0001 or higher, while the largest real budget, 65535 * 65535, is 0xFFFE0001.
    if (lzw_->pixelBudget > 0xFFFF0000u) return 0;
    if (!lzw_->Pixels(stream_, dest, count)) return 0;
    if (lzw_->pixelBudget > 0) return 1;
    finished_ = true;
    // After the last pixel the rest of the image data is skipped up to its zero-length sub-block.
    // If that is missing, the last row fails although its pixels are already in dest.
    for (;;) {
        bool terminator = false;
        if (!SubBlock(terminator)) return 0;
        if (terminator) break;
    }
    lzw_->pixelBudget = 0;
    return 1;
}

int32_t ReadModel::BeginReadFrame(uint8_t *hostFrame) {
    if (!haveReader_ || !imageFound_ || imageCount_ != 0) return Fail(-70);
    if (!BeginImage()) return Fail(-70);
    std::vector<uint8_t> record(1604, 0);
    const int32_t fixed[] = {1604, 1, 1, 0};
    for (int f = 0; f < 4; ++f) Put32(record.data(), 4 * f, fixed[f]);
    PutPalette(record.data(), 16, haveLocal_, imageBits_, localTable_);
    Put32(record.data(), 1052, imageLeft_);
    Put32(record.data(), 1056, imageTop_);
    Put32(record.data(), 1060, imageLeft_ + imageWidth_);
    Put32(record.data(), 1064, imageTop_ + imageHeight_);
    Put32(record.data(), 1068, imageWidth_ + 32);
    Put32(record.data(), 1072, 1);
    Put32(record.data(), 1076, 1);
    Put32(record.data(), 1080, 255);
    frameWidth_ = imageWidth_;
    if (interlaced_ && WholeImageBytes() > kWholeImageLimit) return -1;
    if (interlaced_) {
        wholeImage_.assign(WholeImageBytes(), 0);
        haveWholeImage_ = true;
        // A failed row ends its own pass only: each later pass still tries its first row, with
        // whatever stream calls that makes. Rows not decoded stay zero, and the frame still
        // succeeds.
        for (int pass = 0; pass < 4; ++pass)
            for (int32_t row = kStart[pass]; row < imageHeight_; row += kStep[pass])
                if (!ReadRow(wholeImage_.data() + size_t(row) * imageWidth_, imageWidth_)) break;
    }
    rowCursor_ = 0;
    CopySizeFirst(hostFrame, record.data(), 1604);
    return 1;
}

int32_t ReadModel::ReadRows(int32_t count, uint8_t *first, int32_t stride) {
    if (!haveReader_ || count < 0) return Fail(-70);
    if (!interlaced_) {
        for (int32_t i = 0; i < count; ++i)
            if (ReadRow(first + ptrdiff_t(i) * stride, frameWidth_) <= 0) return Fail(-70);
        return count;
    }
    // Interlaced rows come from the buffer, not the stream. Asking for more than remain fails the
    // whole request and copies none, whereas the sequential path above keeps the rows written
    // before the failure.
    if (!haveWholeImage_ || count > imageHeight_ - rowCursor_) return Fail(-70);
    for (int32_t i = 0; i < count && frameWidth_ > 0; ++i)
        std::memcpy(first + ptrdiff_t(i) * stride, wholeImage_.data() + size_t(rowCursor_ + i) * frameWidth_,
                    size_t(frameWidth_));
    rowCursor_ += count;
    return count;
}

} // namespace kelgif::test
