// The plug-in instance: the host's table of operations followed by the
// instance's own data. It lives in a host heap block of its own, locked for
// the instance's whole life.
#pragma once

#include "plugin/PlugRecords.h"

namespace kelgif {

struct GifReader;
struct GifWriter;

struct PlugInstance {
    PlugStruct table;
    uint32_t heapHandle;
    PlugStream *stream;
    PlugImageInfo image;
    PlugFrameInfo frame;
    int32_t errorCode;
    union {
        GifReader *reader; // read instance
        GifWriter *writer; // write instance
    };
    uint8_t *wholeImage; // interlaced images only
    int32_t rowCursor;
    int32_t writeInterlace;
    int32_t readMode;
};

inline PlugInstance *InstanceOf(PlugStruct *self) { return reinterpret_cast<PlugInstance *>(self); }

// The operations of the table, by mode.
int32_t BeginRead(PlugStruct *self, PlugImageInfo *image);
int32_t BeginReadFrame(PlugStruct *self, PlugFrameInfo *frame);
int32_t ReadRows(PlugStruct *self, int32_t count, uint8_t *const *rows, int32_t stride);
void ReadClose(PlugInstance &instance);

int32_t BeginWrite(PlugStruct *self, const PlugWriteSpec *spec, PlugWriteResult *result);
int32_t BeginWriteFrame(PlugStruct *self);
int32_t WriteRows(PlugStruct *self, int32_t count, uint8_t *const *rows, int32_t stride);
void WriteClose(PlugInstance &instance);

} // namespace kelgif
