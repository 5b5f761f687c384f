/*
 * kelGif.fll binary interface: the records a host exchanges with the module,
 * the host's stream object, the table of operations of a plug-in instance and
 * the module's two exports. Usable from C and C++.
 *
 * Records are little-endian with 32-bit integer fields. On a 32-bit build the
 * layout is the module's fixed byte layout (checked below). On a 64-bit build
 * address fields are pointer-sized and every record keeps its field order with
 * natural C alignment; records without address fields are identical on both.
 *
 * What the module expects of its host:
 * - An instance is driven in one order, and each begin operation runs once.
 *   Reading: GetPlugStruct(stream, PLUG_OPEN_READ, 0), beginRead,
 *   beginReadFrame, readRows until the frame's rows are delivered, close.
 *   Writing: GetPlugStruct(stream, PLUG_OPEN_WRITE, 0), beginWrite,
 *   beginWriteFrame, writeRows until the image's rows are taken, close.
 *   getError may be called in between; an operation out of this order fails.
 * - close finishes a written image (the end of its data and the trailer) and
 *   frees the instance: the instance's address is gone once close returns.
 * - The stream stays valid, and its position moves only through the module's
 *   calls, until close returns.
 * - read returns the whole count asked while data lasts; a shorter result is
 *   taken as the end of the data or an error. A stream over a pipe or a
 *   socket must therefore fill every request. seek(stream, 0, 0) puts the
 *   stream back at its first byte: the module rewinds before it probes,
 *   before it reads and before it writes.
 * - A failed or short write is not reported back: writing operations keep
 *   returning success. A stream that can fail keeps its own record of a
 *   failed write, and the host looks at it after close.
 * - writeRows masks the rows of a sequential image in the host's own buffers:
 *   each pixel keeps only its low n bits, n being the colour table's bit
 *   count, at least 2. An interlaced image's rows are copied and left as
 *   they are.
 */
#ifndef KELGIF_PLUG_RECORDS_H
#define KELGIF_PLUG_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define PLUG_CALL __cdecl
#else
#define PLUG_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host's stream: the host's object begins with this table, and the module
 * passes the object's address back as the first argument of every operation. */
typedef struct PlugStream PlugStream;
struct PlugStream {
    int32_t(PLUG_CALL *read)(PlugStream *stream, void *buffer, int32_t count);
    int32_t(PLUG_CALL *write)(PlugStream *stream, const void *buffer, int32_t count);
    int32_t(PLUG_CALL *seek)(PlugStream *stream, int32_t offset, int32_t origin);
};

/* A colour table: entries are blue, green, red and a fourth byte. */
typedef struct PlugPalette {
    int32_t present; /* non-zero when the block carries a colour table */
    int32_t count;   /* number of entries */
    int32_t extra;   /* 0 wherever the module fills the block */
    uint8_t entries[256][4];
} PlugPalette;

enum { PLUG_INFO_SIZE = 1080, PLUG_IMAGE_INFO_SIZE = 1084, PLUG_FRAME_INFO_SIZE = 1604 };
enum { PLUG_TEXT_UNITS = 260 };

/* The module's description, returned by GetPlugInfo. */
typedef struct PlugInfo {
    int32_t size;
    int32_t values[9];
    uint16_t fileType[PLUG_TEXT_UNITS]; /* UTF-16, zero-terminated */
    uint16_t pattern[PLUG_TEXT_UNITS];  /* UTF-16, zero-terminated */
} PlugInfo;

/* The image record: on reading the logical screen and its global table. Fields
 * named by offset carry values the host interprets; the module only fills them. */
typedef struct PlugImageInfo {
    int32_t size;
    int32_t value4;
    int32_t value8;
    int32_t value12;
    int32_t value16;
    int32_t value20;
    int32_t value24;
    int32_t value28;
    PlugPalette palette;
    int32_t width;
    int32_t height;
    int32_t value1076;
    int32_t value1080;
} PlugImageInfo;

/* The frame record: the image's rectangle and local table. */
typedef struct PlugFrameInfo {
    int32_t size;
    int32_t value4;
    int32_t value8;
    int32_t value12;
    PlugPalette palette;
    int32_t left;
    int32_t top;
    int32_t right;  /* left + width, exclusive */
    int32_t bottom; /* top + height, exclusive */
    int32_t value1068;
    int32_t value1072;
    int32_t value1076;
    int32_t value1080;
    int16_t value1084;
    uint8_t unused[518];
} PlugFrameInfo;

typedef struct PlugWriteOptions {
    int32_t value0;
    int32_t interlace; /* non-zero for an interlaced image */
} PlugWriteOptions;

/* What the host asks BeginWrite to write. */
typedef struct PlugWriteSpec {
    int32_t value0;
    int32_t value4;
    int32_t value8;
    int32_t value12;
    int32_t value16;
    PlugPalette palette;
    int32_t width;
    int32_t height;
    int32_t value1064;
    const PlugWriteOptions *options; /* null for a sequential image */
} PlugWriteSpec;

/* Filled by BeginWrite for the host. */
typedef struct PlugWriteResult {
    int32_t value0;
    int32_t value4;
    int32_t value8;
    int32_t value12;
    int32_t value16;
    int32_t value20;
    int32_t value24;
    int32_t width;
} PlugWriteResult;

/* A plug-in instance begins with this table; the instance's own data follows
 * it and is private to the module. In ReadRows and WriteRows, rows is the
 * address of a word holding the first row's address; row i starts at that
 * address plus i * stride, and stride may be negative. */
typedef struct PlugStruct PlugStruct;
struct PlugStruct {
    int32_t(PLUG_CALL *beginRead)(PlugStruct *self, PlugImageInfo *image);
    void *unused1;
    void(PLUG_CALL *readNoOp)(int32_t a, int32_t b, int32_t c);
    void *unused3;
    int32_t(PLUG_CALL *beginReadFrame)(PlugStruct *self, PlugFrameInfo *frame);
    void *unused5;
    int32_t(PLUG_CALL *readRows)(PlugStruct *self, int32_t count, uint8_t *const *rows, int32_t stride);
    void *unused7;
    int32_t(PLUG_CALL *beginWrite)(PlugStruct *self, const PlugWriteSpec *spec, PlugWriteResult *result);
    void *unused9;
    int32_t(PLUG_CALL *writeNoOp)(int32_t a, int32_t b, int32_t c, int32_t d);
    void *unused11;
    int32_t(PLUG_CALL *beginWriteFrame)(PlugStruct *self);
    void *unused13;
    int32_t(PLUG_CALL *writeRows)(PlugStruct *self, int32_t count, uint8_t *const *rows, int32_t stride);
    void *unused15;
    int32_t(PLUG_CALL *close)(PlugStruct *self);
    int32_t(PLUG_CALL *getError)(PlugStruct *self);
    int32_t(PLUG_CALL *queryPairs)(int32_t count, void *destination);
};

/* Error codes an instance stores for GetError. */
enum {
    PLUG_ERROR_BEGIN_READ = -60,
    PLUG_ERROR_READ = -70,
    PLUG_ERROR_WRITE = -71,
    PLUG_ERROR_NONE = -82
};

/* The module's file and product version. The Windows DLL carries it as its
 * version resource (GetFileVersionInfo, VerQueryValue). A Linux module carries
 * it as an ELF note in its note segment: owner "kelGif", type 1, and a
 * description of four 32-bit numbers (major, minor, release, build), which a
 * host reads from the loaded module, for example with dl_iterate_phdr. */
#define PLUG_VERSION_NOTE_OWNER "kelGif"
#define PLUG_VERSION_NOTE_TYPE 1

/* GetPlugStruct's write flag (any non-zero value asks for writing); its kind
 * is 0 or 4, and any other kind gives null. */
enum { PLUG_OPEN_READ = 0, PLUG_OPEN_WRITE = 1 };

/* The two exports of kelGif.fll. */
typedef int32_t(PLUG_CALL *GetPlugInfoFn)(PlugInfo *record);
typedef PlugStruct *(PLUG_CALL *GetPlugStructFn)(PlugStream *stream, int32_t writeFlag, int32_t kind);
int32_t PLUG_CALL GetPlugInfo(PlugInfo *record);
PlugStruct *PLUG_CALL GetPlugStruct(PlugStream *stream, int32_t writeFlag, int32_t kind);

#ifdef __cplusplus
}
#endif

/* The fixed layout. */
/* Checked at compile time in every standard a host may build with: before
   C11 and C++11, by an array whose size is negative when the layout is wrong. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define PLUG_STATIC_ASSERT(condition, what) static_assert(condition, what)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define PLUG_STATIC_ASSERT(condition, what) _Static_assert(condition, what)
#else
#define PLUG_LAYOUT_NAME2(line) plugLayoutCheck##line
#define PLUG_LAYOUT_NAME(line) PLUG_LAYOUT_NAME2(line)
#define PLUG_STATIC_ASSERT(condition, what) typedef char PLUG_LAYOUT_NAME(__LINE__)[(condition) ? 1 : -1]
#endif
#define PLUG_SLOT(k) ((k) * sizeof(void *))
PLUG_STATIC_ASSERT(sizeof(PlugPalette) == 1036, "PlugPalette layout");
PLUG_STATIC_ASSERT(sizeof(PlugInfo) == 1080 && offsetof(PlugInfo, fileType) == 40 && offsetof(PlugInfo, pattern) == 560,
                   "PlugInfo layout");
PLUG_STATIC_ASSERT(sizeof(PlugImageInfo) == 1084 && offsetof(PlugImageInfo, palette) == 32 &&
                       offsetof(PlugImageInfo, width) == 1068 && offsetof(PlugImageInfo, value1080) == 1080,
                   "PlugImageInfo layout");
PLUG_STATIC_ASSERT(sizeof(PlugFrameInfo) == 1604 && offsetof(PlugFrameInfo, palette) == 16 &&
                       offsetof(PlugFrameInfo, left) == 1052 && offsetof(PlugFrameInfo, value1068) == 1068 &&
                       offsetof(PlugFrameInfo, value1084) == 1084 && offsetof(PlugFrameInfo, unused) == 1086,
                   "PlugFrameInfo layout");
PLUG_STATIC_ASSERT(sizeof(PlugWriteOptions) == 8 && offsetof(PlugWriteOptions, interlace) == 4,
                   "PlugWriteOptions layout");
PLUG_STATIC_ASSERT(sizeof(PlugWriteResult) == 32 && offsetof(PlugWriteResult, width) == 28, "PlugWriteResult layout");
PLUG_STATIC_ASSERT(offsetof(PlugWriteSpec, palette) == 20 && offsetof(PlugWriteSpec, width) == 1056 &&
                       offsetof(PlugWriteSpec, value1064) == 1064 &&
                       offsetof(PlugWriteSpec, options) == (sizeof(void *) == 4 ? 1068 : 1072),
                   "PlugWriteSpec layout");
PLUG_STATIC_ASSERT(sizeof(void *) != 4 || sizeof(PlugWriteSpec) == 1072, "PlugWriteSpec size");
PLUG_STATIC_ASSERT(offsetof(PlugStream, write) == PLUG_SLOT(1) && offsetof(PlugStream, seek) == PLUG_SLOT(2),
                   "PlugStream layout");
PLUG_STATIC_ASSERT(offsetof(PlugStruct, readNoOp) == PLUG_SLOT(2) && offsetof(PlugStruct, beginReadFrame) == PLUG_SLOT(4) &&
                       offsetof(PlugStruct, readRows) == PLUG_SLOT(6) && offsetof(PlugStruct, beginWrite) == PLUG_SLOT(8) &&
                       offsetof(PlugStruct, writeNoOp) == PLUG_SLOT(10) &&
                       offsetof(PlugStruct, beginWriteFrame) == PLUG_SLOT(12) &&
                       offsetof(PlugStruct, writeRows) == PLUG_SLOT(14) && offsetof(PlugStruct, close) == PLUG_SLOT(16) &&
                       offsetof(PlugStruct, getError) == PLUG_SLOT(17) &&
                       offsetof(PlugStruct, queryPairs) == PLUG_SLOT(18) && sizeof(PlugStruct) == PLUG_SLOT(19),
                   "PlugStruct table layout");
#undef PLUG_SLOT
#undef PLUG_STATIC_ASSERT
#undef PLUG_LAYOUT_NAME
#undef PLUG_LAYOUT_NAME2

#endif
