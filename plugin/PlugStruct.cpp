// GetPlugStruct and the instance operations that belong to neither mode.
#include "platform/HostBlock.h"
#include "platform/KelPlatform.h"
#include "plugin/ModuleExport.h"
#include "plugin/PlugInstance.h"

namespace kelgif {
namespace {

bool ProbeGifSignature(PlugStream *stream) {
    if (stream == nullptr) return false;
    stream->seek(stream, 0, 0);
    uint8_t header[6];
    if (stream->read(stream, header, 6) != 6) return false;
    // Only the first three bytes decide, so any version after "GIF" passes, but a stream that
    // yields fewer than 6 bytes has already failed.
    return header[0] == 'G' && header[1] == 'I' && header[2] == 'F';
}

int32_t Close(PlugStruct *self) {
    PlugInstance &instance = *InstanceOf(self);
    if (Reading(instance))
        ReadClose(instance);
    else
        WriteClose(instance);
    // The instance lives inside the block this handle names, so the release comes last and self
    // must not be used afterwards.
    return HeapRelease(instance.heapHandle);
}

int32_t GetError(PlugStruct *self) {
    PlugInstance &instance = *InstanceOf(self);
    if (instance.errorCode == 0) instance.errorCode = PLUG_ERROR_NONE;
    return instance.errorCode;
}

// Copies whole 8-byte pairs: a count of 1 gives {16, 8}, and 3 asks for 24 bytes, cut to the 16
// there are. The result is 2 even for a count of 0, which leaves destination untouched.
int32_t QueryPairs(int32_t count, void *destination) {
    static constexpr int32_t kPairs[4] = {16, 8, 8, 8};
    uint32_t bytes = static_cast<uint32_t>(count) * 8u;
    if (bytes >= sizeof kPairs) bytes = sizeof kPairs;
    if (bytes != 0) kelMemCopy(destination, kPairs, bytes);
    return 2;
}

void ReadNoOp(int32_t, int32_t, int32_t) {}

int32_t WriteNoOp(int32_t, int32_t, int32_t, int32_t) { return 0; }

void FillTable(PlugStruct &table) {
    table.beginRead = BeginRead;
    table.readNoOp = ReadNoOp;
    table.beginReadFrame = BeginReadFrame;
    table.readRows = ReadRows;
    table.beginWrite = BeginWrite;
    table.writeNoOp = WriteNoOp;
    table.beginWriteFrame = BeginWriteFrame;
    table.writeRows = WriteRows;
    table.close = Close;
    table.getError = GetError;
    table.queryPairs = QueryPairs;
}

} // namespace
} // namespace kelgif

KELGIF_EXPORT PlugStruct *PLUG_CALL GetPlugStruct(PlugStream *stream, int32_t writeFlag, int32_t kind) {
    using namespace kelgif;
    if (kind != 0 && kind != 4) return nullptr;
    bool reading = writeFlag == 0;
    // Probed before the block is allocated, so a refusal has nothing to release. A write instance
    // may get a null stream here; BeginWrite refuses it.
    if (reading && !ProbeGifSignature(stream)) return nullptr;

    uint32_t handle;
    auto *instance = static_cast<PlugInstance *>(HeapLockNew(sizeof(PlugInstance), &handle));
    if (instance == nullptr) return nullptr;
    // WriteClose tells by null whether a writer and a whole-image buffer exist, so the zeroing
    // must come before the stores below.
    kelMemZero(instance, sizeof(PlugInstance));
    FillTable(instance->table);
    instance->heapHandle = handle;
    instance->readMode = reading ? 1 : 0;
    instance->image.size = PLUG_IMAGE_INFO_SIZE;
    instance->stream = stream;
    return &instance->table;
}
