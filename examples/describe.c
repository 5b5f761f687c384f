/* A minimal host in C: loads kelGif.fll, prints its description and, given a
 * GIF file, the logical screen that a read instance reports. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <kelGif/PlugRecords.h>

/* table must stay the first member: the callbacks get a pointer to it and cast that to the whole
   FileStream. */
typedef struct FileStream {
    PlugStream table; /* the module sees only this table */
    FILE *file;
} FileStream;

static int32_t PLUG_CALL FileRead(PlugStream *stream, void *buffer, int32_t count) {
    /* With an element size of 1, fread returns bytes, and fewer than asked at the end of the file. */
    return (int32_t)fread(buffer, 1, (size_t)count, ((FileStream *)stream)->file);
}
static int32_t PLUG_CALL FileWrite(PlugStream *stream, const void *buffer, int32_t count) {
    return (int32_t)fwrite(buffer, 1, (size_t)count, ((FileStream *)stream)->file);
}
static int32_t PLUG_CALL FileSeek(PlugStream *stream, int32_t offset, int32_t origin) {
    /* origin reaches fseek unchanged, so the module's values must mean what the C library's do. A
       result of 0 is success. */
    return fseek(((FileStream *)stream)->file, offset, origin);
}

static void PrintText(const char *label, const uint16_t *text) {
    printf("%s", label);
    /* The text is 16-bit units ending in a zero. Units from 128 up print as one '?' each, so a
       surrogate pair gives two. */
    for (; *text != 0; ++text) putchar(*text < 128 ? (char)*text : '?');
    putchar('\n');
}

/* Prints the logical screen of a GIF file; 0 when it could be read. */
static int DescribeFile(GetPlugStructFn getStruct, const char *path) {
    FileStream stream = {{FileRead, FileWrite, FileSeek}, fopen(path, "rb")};
    if (stream.file == NULL) {
        perror(path);
        return 1;
    }
    /* Stays 1 unless beginRead succeeds, so each failure below needs no more than its message. */
    int status = 1;
    PlugStruct *reader = getStruct(&stream.table, 0, 0);
    if (reader == NULL) {
        fprintf(stderr, "%s: not a GIF file\n", path);
    } else {
        PlugImageInfo image;
        memset(&image, 0, sizeof image);
        /* The record states its own size, which has to be set after the memset and before the
           call. */
        image.size = (int32_t)sizeof image;
        if (reader->beginRead(reader, &image)) {
            printf("screen:    %d x %d, %d colours\n", image.width, image.height,
                   image.palette.present ? image.palette.count : 0);
            status = 0;
        } else {
            /* The error code must be fetched before close, which ends the instance. */
            fprintf(stderr, "%s: cannot read it (error %d)\n", path, reader->getError(reader));
        }
        /* Closed before the file, since the instance still holds the stream. A NULL reader never
           gets here. */
        reader->close(reader);
    }
    fclose(stream.file);
    return status;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s MODULE [FILE.gif]\n", argv[0]);
        return 2;
    }
    void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    /* POSIX guarantees that a symbol's address converts to a function pointer. */
    GetPlugInfoFn getInfo;
    GetPlugStructFn getStruct;
    *(void **)&getInfo = dlsym(module, "GetPlugInfo");
    *(void **)&getStruct = dlsym(module, "GetPlugStruct");
    int status = 1;
    /* Both entry points are checked before either is called, even when no GIF file was given. */
    if (getInfo == NULL || getStruct == NULL) {
        fprintf(stderr, "%s is not a plug-in module\n", argv[1]);
    } else {
        PlugInfo info;
        info.size = (int32_t)sizeof info;
        getInfo(&info);
        PrintText("file type: ", info.fileType);
        PrintText("pattern:   ", info.pattern);
        status = argc > 2 ? DescribeFile(getStruct, argv[2]) : 0;
    }
    /* Comes last because getInfo and getStruct point into the module and must not be called after
       this. */
    dlclose(module);
    return status;
}
