/* A small host in C that both reads and writes: loads kelGif.fll, reads the
 * first image of a GIF file and writes it to a new GIF file, interlaced when
 * asked, with the image's own colour table as the global one. OUT.gif must
 * not exist yet: the host makes it, and takes it away again when the write
 * fails, so that it never removes or cuts short a file it did not make.
 *
 *     recode MODULE IN.gif OUT.gif [interlace]
 *
 * It shows what a host owes the module: a stream whose read fills every
 * request while data lasts, whose seek goes back to the first byte, and which
 * keeps its own record of a failed write (the module reports none); rows
 * handed to writeRows that the host may find changed afterwards (the module
 * masks a sequential image's rows in place); and close as the last call on
 * an instance. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kelGif/PlugRecords.h>

typedef struct FileStream {
    PlugStream table; /* first: the module sees only this table */
    FILE *file;
    int failed; /* a write came up short */
} FileStream;

static int32_t PLUG_CALL FileRead(PlugStream *stream, void *buffer, int32_t count) {
    /* fread fills the request unless the file ends or fails. */
    return (int32_t)fread(buffer, 1, (size_t)count, ((FileStream *)stream)->file);
}
static int32_t PLUG_CALL FileWrite(PlugStream *stream, const void *buffer, int32_t count) {
    FileStream *self = (FileStream *)stream;
    size_t written = fwrite(buffer, 1, (size_t)count, self->file);
    if (written != (size_t)count) self->failed = 1;
    return (int32_t)written;
}
static int32_t PLUG_CALL FileSeek(PlugStream *stream, int32_t offset, int32_t origin) {
    return fseek(((FileStream *)stream)->file, offset, origin);
}

typedef struct Image {
    int32_t width, height;
    PlugPalette palette;
    uint8_t *pixels; /* height rows of width bytes, top row first */
} Image;

/* 0 when the first image is read; otherwise the module's error code, or 1. */
static int32_t ReadFirstImage(GetPlugStructFn getStruct, FileStream *in, Image *image) {
    PlugStruct *reader = getStruct(&in->table, PLUG_OPEN_READ, 0);
    if (reader == NULL) return 1; /* not a GIF, or no memory */
    PlugImageInfo screen;
    PlugFrameInfo frame;
    memset(&screen, 0, sizeof screen);
    memset(&frame, 0, sizeof frame);
    screen.size = (int32_t)sizeof screen;
    frame.size = (int32_t)sizeof frame;
    int32_t failure = 0;
    if (reader->beginRead(reader, &screen) && reader->beginReadFrame(reader, &frame)) {
        image->width = frame.right - frame.left;
        image->height = frame.bottom - frame.top;
        /* A local table, where the image has one, takes the global one's place. */
        image->palette = frame.palette.present ? frame.palette : screen.palette;
        image->pixels = malloc((size_t)image->width * (size_t)image->height + 1);
        uint8_t *first = image->pixels;
        if (image->pixels == NULL) failure = 1;
        else if (reader->readRows(reader, image->height, &first, image->width) != image->height)
            failure = reader->getError(reader);
    } else {
        failure = reader->getError(reader);
    }
    reader->close(reader); /* the instance is gone after this */
    return failure;
}

/* 0 when the image is written; otherwise the module's error code, or 1. */
static int32_t WriteImage(GetPlugStructFn getStruct, FileStream *out, const Image *image, int interlace) {
    PlugStruct *writer = getStruct(&out->table, PLUG_OPEN_WRITE, 0);
    if (writer == NULL) return 1;
    PlugWriteOptions options = {0, interlace};
    PlugWriteSpec spec;
    PlugWriteResult result;
    memset(&spec, 0, sizeof spec);
    spec.width = image->width;
    spec.height = image->height;
    spec.palette = image->palette;
    spec.options = &options;
    int32_t failure = 0;
    uint8_t *first = image->pixels; /* a sequential image's rows are masked in place */
    if (!writer->beginWrite(writer, &spec, &result) || !writer->beginWriteFrame(writer) ||
        writer->writeRows(writer, image->height, &first, image->width) != image->height)
        failure = writer->getError(writer);
    /* close writes the end of the image data and the trailer. */
    writer->close(writer);
    return failure;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s MODULE IN.gif OUT.gif [interlace]\n", argv[0]);
        return 2;
    }
    void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    /* POSIX guarantees that a symbol's address converts to a function pointer. */
    GetPlugStructFn getStruct;
    *(void **)&getStruct = dlsym(module, "GetPlugStruct");
    if (getStruct == NULL) {
        fprintf(stderr, "%s is not a plug-in module\n", argv[1]);
        return 1;
    }

    int status = 1;
    Image image;
    memset(&image, 0, sizeof image);
    FileStream in = {{FileRead, FileWrite, FileSeek}, fopen(argv[2], "rb"), 0};
    if (in.file == NULL) {
        perror(argv[2]);
    } else {
        int32_t failure = ReadFirstImage(getStruct, &in, &image);
        fclose(in.file);
        if (failure != 0) {
            fprintf(stderr, "%s: cannot read its first image (%d)\n", argv[2], failure);
        } else {
            /* "x": only a new file, which this host may then remove. */
            FileStream out = {{FileRead, FileWrite, FileSeek}, fopen(argv[3], "wbx"), 0};
            if (out.file == NULL) {
                perror(argv[3]);
            } else {
                failure = WriteImage(getStruct, &out, &image, argc > 4 && strcmp(argv[4], "interlace") == 0);
                /* The module cannot see a failed write: the stream can. */
                if (fclose(out.file) != 0) out.failed = 1;
                if (failure != 0 || out.failed) fprintf(stderr, "%s: cannot write it (%d)\n", argv[3], failure);
                else status = 0;
                if (status != 0) remove(argv[3]);
            }
        }
    }
    if (status == 0)
        printf("%s: %d x %d, %d colours, written to %s\n", argv[2], image.width, image.height,
               image.palette.present ? image.palette.count : 0, argv[3]);
    free(image.pixels);
    dlclose(module);
    return status;
}
