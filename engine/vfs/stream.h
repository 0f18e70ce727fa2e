// Streams: one open file of the file system (plain file, archive member, gzip or scrambled),
// opened by physical path or by "@" name, read by bytes, lines and blocks, or written.
//
// Writing streams ("w" modes) write to a temporary file beside the target, which replaces the
// target only when stream_close finds every write, the flush and the close successful: a save
// that fails leaves the previous copy in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <zlib.h>

struct ScramReader;

enum {
    STREAM_GZ_IN_SIZE = 16384,
    STREAM_GZ_OUT_SIZE = 1024,
    STREAM_NO_LIMIT = 0x7FFFFFFF,
};

struct VfsStream {
    FILE *file;   // the physical file (the archive, for a member)
    int base;     // offset of the data within the physical file
    int limit;    // bytes of the data that may be read (STREAM_NO_LIMIT when unbounded)
    int pos;      // bytes consumed from the data so far, the pushback byte included
    int pushback; // one byte read ahead and not yet consumed, or -1
    int gzip;     // the data is a gzip stream
    int scram;    // the data is a scrambled file
    int gz_limit; // size of the compressed data
    int gz_read;  // compressed bytes read so far
    int gz_end;   // inflate has reported the end of the deflate stream
    z_stream z;   // raw-deflate inflate state
    unsigned char in[STREAM_GZ_IN_SIZE];   // compressed input
    unsigned char out[STREAM_GZ_OUT_SIZE]; // decompressed output
    unsigned char *out_read;               // next decompressed byte not yet delivered
    ScramReader *scram_reader;             // reader of the scrambled data, or null
    char *save_path; // writing streams: the file that the temporary file replaces
    char *temp_path; // writing streams: the temporary file being written
};

// Opens a name ("@" name or physical path) with an fopen mode ("rb", "wb"; a leading "~"
// first keeps a numbered backup copy); null when nothing could be opened.
VfsStream *stream_open(const char *name, const char *mode);
// Closes and frees the stream; for a writing stream, 1 when everything was written and the
// file is in place, 0 when the save failed (the old file, if any, stays). Reading streams: 1.
int stream_close(VfsStream *s);
// The same without freeing the record (its file pointer becomes null).
int stream_close_inplace(VfsStream *s);

int stream_getc(VfsStream *s);
int stream_peekc(VfsStream *s);
char *stream_gets(VfsStream *s, char *buffer, int size);
int stream_read(VfsStream *s, void *buffer, int n);

int stream_putc(VfsStream *s, int c);
int stream_puts(VfsStream *s, const char *text);
size_t stream_write(VfsStream *s, const void *bytes, size_t n);
int stream_printf(VfsStream *s, const char *format, ...) __attribute__((format(printf, 2, 3)));
int stream_flush(VfsStream *s);

// Moves to an offset of plain or member data; 0 for gzip and scrambled streams and for
// offsets outside 0..limit-1. The offset is 64-bit so that a caller's offset computed past 2 GiB
// is refused rather than wrapped to some other place.
int stream_seek(VfsStream *s, int64_t offset);
