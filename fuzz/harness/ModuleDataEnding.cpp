/*
 * Decodes the first image through the module, with the interlace flag cleared in a private copy of
 * the bytes, and sorts the outcome into whole, corrupt or ending early.
 */
#include "ModuleDataEnding.h"

#include "gifread/DecodeStatus.h"
#include "harness/HostDrive.h"
#include "plugin/CodecStatus.h"
#include "testkit/MemoryStream.h"

namespace kelgif::fuzz {

std::optional<kelhost::DataEnding> ModuleDataEnding(std::vector<uint8_t> bytes, const kelhost::GifImageLayout &first) {
    constexpr uint8_t kInterlaceFlag = 0x40;
    // The descriptor's packed byte comes before the local table, and that
    // before the minimum code size byte.
    int64_t packed = first.dataStart - 1 - 3 * int64_t{first.localColours};
    // With dataStart at 100 and 4 local colours this is byte 87.
    if (packed >= 0 && packed < static_cast<int64_t>(bytes.size())) bytes[static_cast<size_t>(packed)] &= ~kInterlaceFlag;
    test::MemoryStream stream(bytes.data(), bytes.size());
    stream.logging = false;
    ReadRun run = DriveRead(GetPlugStruct, stream.stream(), RowPlan::AllAtOnce(), UINT64_MAX);
    if (run.beginFrame != 1 || run.width == 0 || run.height == 0) return std::nullopt;
    // No pixel limit was set, so without a failed call every row arrived.
    if (!run.rowsFailed) return kelhost::DataEnding::Whole;
    return CodecStatus() == kStatusBadCode ? kelhost::DataEnding::Corrupt : kelhost::DataEnding::EndsEarly;
}

} // namespace kelgif::fuzz
