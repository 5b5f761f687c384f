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
    // Interlaced images only: frame width x height bytes. Writing keeps row r
    // at r x width; reading keeps the rows in the order the data stores
    // them, pass after pass (StoredRow in PlugRead.cpp).
    uint8_t *wholeImage;
    // Rows moved through wholeImage so far: 0 to the frame's height, which
    // keeps every row it addresses inside the buffer.
    int32_t rowCursor;
    int32_t writeInterlace;
    int32_t readMode;
};

// Where an instance stands in its lifecycle. The instance keeps no field of
// its own for it (its size, 2796 bytes on 32 bits, is part of what the host
// sees): each phase is marked by fields that keep their own meaning.
//
//   phase           marked by                                entered by
//   Created         no codec context                         GetPlugStruct; BeginRead when it
//                                                            cannot create its reader
//   Opened          a reader, image record value1080 still 0 BeginRead failing after it created
//                                                            its reader (read only)
//   ImageBegun      read: image record value1080 != 0        BeginRead
//                   write: a writer without an image         BeginWrite
//   ImageDescribed  a writer whose image is begun,           BeginWriteFrame failing after it wrote
//                   frame record size 0                      the image descriptor (write only)
//   FrameBegun      frame record size != 0                   BeginReadFrame, also when it fails
//                                                            (the stream then stands inside the
//                                                            descriptor); BeginWriteFrame
//
//   operation        runs in (any other phase, or the other mode, is refused)
//   BeginRead        Created
//   BeginReadFrame   ImageBegun
//   ReadRows         any but Created (before its image the reader refuses rows itself)
//   BeginWrite       Created
//   BeginWriteFrame  ImageBegun
//   WriteRows        FrameBegun
//   Close            any; it releases everything, the instance last
enum class InstancePhase { Created, Opened, ImageBegun, ImageDescribed, FrameBegun };

InstancePhase PhaseOf(const PlugInstance &instance);

inline bool Reading(const PlugInstance &instance) { return instance.readMode != 0; }

inline PlugInstance *InstanceOf(PlugStruct *self) { return reinterpret_cast<PlugInstance *>(self); }

// Stores the operation's error code for GetError and gives the failed result.
inline int32_t FailWith(PlugInstance &instance, int32_t error) {
    instance.errorCode = error;
    return 0;
}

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
