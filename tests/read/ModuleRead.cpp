/*
 * Runs one GIF through the plug-in calls in host order: create, begin the image, begin the frame,
 * then rows in batches. Once an instance exists, success and failure both leave through one
 * closing step, so the error and the close result are recorded either way. The byte overload wraps
 * its input in a memory stream with logging off and hands over to the stream overload.
 */
#include "ModuleRead.h"

#include <algorithm>

#include "support/Module.h"

namespace kelgif::test {

ModuleRead ReadWithModule(MemoryStream &stream, const ModuleReadOptions &options) {
    ModuleRead result;
    PlugStruct *instance = LoadedModule().getPlugStruct(stream.stream(), 0, 0);
    if (instance == nullptr) return result;
    result.created = true;
    auto finish = [&] {
        // The error is asked for before the close, while the instance still exists.
        result.error = instance->getError(instance);
        result.closed = instance->close(instance);
        return result;
    };

    result.image.size = sizeof result.image;
    result.beginRead = instance->beginRead(instance, &result.image);
    if (!result.beginRead && !options.keepGoing) return finish();
    result.frame.size = sizeof result.frame;
    result.beginReadFrame = instance->beginReadFrame(instance, &result.frame);
    if (!result.beginReadFrame && !options.keepGoing) return finish();

    result.width = std::max(result.frame.right - result.frame.left, 0);
    result.height = std::max(result.frame.bottom - result.frame.top, 0);
    int32_t rows = result.height;
    // Only whole rows that fit are read: with the default limit a width of 65535 gives 268435456 /
    // 65535 = 4096 rows. A width of 0 skips the division.
    if (result.width > 0) rows = static_cast<int32_t>(std::min<size_t>(rows, options.maxRowBytes / result.width));
    result.pixels.assign(static_cast<size_t>(result.width) * rows, 0);
    while (result.rowsRead < rows) {
        int32_t count = std::min(options.rowsPerCall, rows - result.rowsRead);
        uint8_t *first = result.pixels.data() + static_cast<size_t>(result.rowsRead) * result.width;
        if (instance->readRows(instance, count, &first, result.width) != count) {
            result.rowsFailed = true;
            break;
        }
        result.rowsRead += count;
    }
    return finish();
}

ModuleRead ReadWithModule(const std::vector<uint8_t> &gif, const ModuleReadOptions &options) {
    MemoryStream stream(gif);
    stream.logging = false;
    return ReadWithModule(stream, options);
}

} // namespace kelgif::test
