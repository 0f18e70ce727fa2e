// Streams: one open file of the file system (plain file, archive member, gzip or scrambled),
// opened by physical path or by "@" name, read by bytes, lines and blocks, or written.
//
// Opening an "@" name tries every base directory (the name and its ".gz", ".scram" and
// ".gz.scram" forms), then, for reading, the file index; the file system's own allocations
// fail the open instead of taking the fatal path.
#include "engine/vfs/stream.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/core/msg.h"
#include "engine/vfs/scram.h"
#include "engine/vfs/vfs.h"

// The forms of a name tried in turn, with the flags each one sets.
struct NameForm {
    const char *suffix;
    int gzip;
    int scram;
};
static const NameForm FORMS[] = {{"", 0, 0}, {".gz", 1, 0}, {".scram", 0, 1}, {".gz.scram", 1, 1}};

static const int BACKUP_CHUNK = 65536;
static const int MAX_BACKUPS = 9999;
static const int MAX_BACKUP_PATH = 1000;

static int is_read_only(const char *mode)
{
    return strchr(mode, 'r') && !strchr(mode, '+');
}

// fopen that accepts only regular files for reading (a folder opens on Linux, and reads from
// it then fail, so it would hide the other forms of a name).
static FILE *open_regular(const char *path, const char *mode)
{
    FILE *f = fopen(path, mode);
    if (!f)
        return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        return nullptr;
    }
    return f;
}

// ---------------------------------------------------------------------------------------
// Sources: the bytes under the gzip layer
// ---------------------------------------------------------------------------------------

static int source_read(VfsStream *s, unsigned char *buf, int n)
{
    if (n <= 0)
        return 0;
    if (s->scram_reader)
        return scram_read(s->scram_reader, buf, n);
    return (int)fread_unlocked(buf, 1, (size_t)n, s->file);
}

// Inflates into z's output space until it is full; 1 when the stream has ended (its end,
// an error, or no more compressed input).
static int inflate_fill(VfsStream *s)
{
    while (s->z.avail_out > 0) {
        if (s->z.avail_in == 0) {
            int room = s->gz_limit - s->gz_read;
            int got = source_read(s, s->in, room < STREAM_GZ_IN_SIZE ? room : STREAM_GZ_IN_SIZE);
            if (got <= 0)
                return 1;
            s->gz_read += got;
            s->z.next_in = s->in;
            s->z.avail_in = (uInt)got;
        }
        int r = inflate(&s->z, Z_NO_FLUSH);
        if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR))
            return 1;
        if (r == Z_BUF_ERROR && s->z.avail_in > 0)
            return 1; // no progress with input and room: nothing more will come
    }
    return 0;
}

// Delivers up to n decompressed bytes. Bytes pass through the 1 KiB output buffer; a request
// of at least its size, once the buffer is empty, is inflated straight into the caller's
// buffer (the same bytes, one copy fewer).
static int stream_inflate_read(VfsStream *s, unsigned char *dst, int n)
{
    int done = 0;
    for (;;) {
        int have = (int)(s->z.next_out - s->out_read);
        if (have > 0) {
            int k = have < n - done ? have : n - done;
            memcpy(dst + done, s->out_read, (size_t)k);
            s->out_read += k;
            done += k;
        }
        if (done >= n || s->gz_end)
            return done;
        int direct = n - done >= STREAM_GZ_OUT_SIZE;
        unsigned char *target = direct ? dst + done : s->out;
        uInt room = direct ? (uInt)(n - done) : (uInt)STREAM_GZ_OUT_SIZE;
        s->out_read = s->out;
        s->z.next_out = target;
        s->z.avail_out = room;
        int ended = inflate_fill(s);
        if (direct) {
            done += (int)(room - s->z.avail_out);
            s->z.next_out = s->out;
            s->z.avail_out = STREAM_GZ_OUT_SIZE;
        }
        if (ended)
            s->gz_end = 1;
    }
}

// Parses the gzip header (RFC 1952) from the first chunk of the source and starts raw inflate.
static int stream_gzip_begin(VfsStream *s)
{
    s->gz_read = 0;
    s->gz_limit = s->limit;
    s->limit = STREAM_NO_LIMIT;
    s->gz_end = 0;
    memset(&s->z, 0, sizeof s->z);
    s->out_read = s->out;
    s->z.next_out = s->out;
    s->z.avail_out = STREAM_GZ_OUT_SIZE;

    int got =
        source_read(s, s->in, s->gz_limit < STREAM_GZ_IN_SIZE ? s->gz_limit : STREAM_GZ_IN_SIZE);
    if (got < 0)
        got = 0;
    s->gz_read = got;
    const unsigned char *in = s->in;
    if (got < 3 || in[0] != 0x1F || in[1] != 0x8B || in[2] != 8)
        return 0;
    int p = 3;
    int flags = p < got ? in[p++] : 0xFF;
    if (flags & 0xE0)
        return 0;
    p = p + 6 < got ? p + 6 : got; // modification time, extra flags, operating system
    if (flags & 0x04) {            // FEXTRA
        if (p + 2 > got)
            return 0;
        int xlen = in[p] | in[p + 1] << 8;
        p += 2;
        if (p + xlen > got)
            return 0;
        p += xlen;
    }
    for (int field = 0x08; field <= 0x10; field <<= 1) { // FNAME, then FCOMMENT
        if (!(flags & field))
            continue;
        while (p < got && in[p] != 0)
            p++;
        if (p < got)
            p++;
    }
    if (flags & 0x02) { // FHCRC
        if (p + 2 > got)
            return 0;
        p += 2;
    }
    s->z.next_in = s->in + p;
    s->z.avail_in = (uInt)(got - p);
    return inflateInit2(&s->z, -15) == Z_OK;
}

// Starts the scrambled reader and the gzip layer that the stream's flags ask for; on failure
// everything opened is closed again.
static int stream_start(VfsStream *s, int member)
{
    if (s->scram) {
        // a member too short for its header would lend it the next member's bytes
        if (member && s->limit < SCRAM_HEADER_SIZE)
            goto fail;
        s->scram_reader = scram_open(s->file);
        if (!s->scram_reader)
            goto fail;
        if (member) {
            // the payload ends with the member's last whole block, whatever the header says
            int blocks = (s->limit - SCRAM_HEADER_SIZE) / 16;
            if (s->scram_reader->length > 16 * blocks)
                s->scram_reader->length = 16 * blocks;
        }
    }
    if (s->gzip && !stream_gzip_begin(s))
        goto fail;
    return 1;
fail:
    inflateEnd(&s->z); // harmless on a stream that never started
    scram_close(s->scram_reader);
    s->scram_reader = nullptr;
    fclose(s->file);
    s->file = nullptr;
    return 0;
}

static void stream_set_opened(VfsStream *s, FILE *f, int base, int limit, const NameForm &form)
{
    s->file = f;
    s->base = base;
    s->limit = limit;
    s->pos = 0;
    s->pushback = -1;
    s->gzip = form.gzip;
    s->scram = form.scram;
}

// ---------------------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------------------

// Copies an existing file to the first free "path.~N~"; 1 when done or nothing to copy.
static int make_backup(const char *path)
{
    FILE *old = fopen(path, "rb");
    if (!old)
        return 1;
    char name[MAX_BACKUP_PATH + 16];
    FILE *probe = nullptr;
    int n = 1;
    for (; n <= MAX_BACKUPS; n++) {
        snprintf(name, sizeof name, "%s.~%d~", path, n);
        probe = fopen(name, "rb");
        if (!probe)
            break;
        fclose(probe);
    }
    FILE *copy = n <= MAX_BACKUPS ? fopen(name, "wb") : nullptr;
    int ok = copy != nullptr;
    std::vector<unsigned char> chunk(BACKUP_CHUNK);
    while (ok) {
        size_t got = fread(chunk.data(), 1, chunk.size(), old);
        if (got < chunk.size() && ferror(old))
            ok = 0;
        if (ok && got && fwrite(chunk.data(), 1, got, copy) != got)
            ok = 0;
        if (got < chunk.size())
            break;
    }
    if (copy && fclose(copy) != 0)
        ok = 0;
    fclose(old);
    return ok;
}

// Opens a temporary file beside `path` for a writing mode; it replaces `path` at close.
// A link is followed, so that the file it leads to is replaced and the link stays; the
// replacement keeps the old file's permissions.
static FILE *open_for_save(VfsStream *s, const char *path, const char *mode)
{
    struct stat st;
    int exists = stat(path, &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return nullptr; // a folder or device of that name: this base directory can't take it
    std::string target = path;
    if (exists) {
        char *real = realpath(path, nullptr);
        if (real)
            target = real;
        free(real);
    }
    static unsigned counter;
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string temp =
            target + ".tmp-" + std::to_string((long)getpid()) + "-" + std::to_string(++counter);
        // "w+" modes read back what they wrote: the file is opened for both then
        int access_mode = strchr(mode, '+') ? O_RDWR : O_WRONLY;
        int fd = open(temp.c_str(), access_mode | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        if (exists)
            fchmod(fd, st.st_mode & 07777);
        FILE *f = fdopen(fd, mode);
        s->save_path = strdup(target.c_str());
        s->temp_path = strdup(temp.c_str());
        if (!f || !s->save_path || !s->temp_path) {
            if (f)
                fclose(f);
            else
                close(fd);
            unlink(temp.c_str());
            free(s->save_path);
            free(s->temp_path);
            s->save_path = s->temp_path = nullptr;
            return nullptr;
        }
        return f;
    }
    return nullptr;
}

static int stream_open_path(VfsStream *s, const char *path, const char *mode)
{
    const char *real = mode;
    if (mode[0] == '~') {
        real = mode + 1;
        if (strlen(path) > (size_t)MAX_BACKUP_PATH || !make_backup(path))
            return 0;
    }
    if (!is_read_only(real)) {
        vfs_make_parent_dirs(path);
        FILE *f = real[0] == 'w' ? open_for_save(s, path, real) : fopen(path, real);
        if (!f)
            return 0;
        stream_set_opened(s, f, 0, STREAM_NO_LIMIT, FORMS[0]);
        return 1;
    }
    for (const NameForm &form : FORMS) {
        std::string name = std::string(path) + form.suffix;
        FILE *f = open_regular(name.c_str(), real);
        if (!f)
            continue;
        stream_set_opened(s, f, 0, STREAM_NO_LIMIT, form);
        return stream_start(s, 0);
    }
    return 0;
}

static int stream_open_resolved(VfsStream *s, const char *name, const char *mode)
{
    vfs_build_index();
    if (name[0] != '@')
        return stream_open_path(s, name, mode);
    char *rel = vfs_clean_name(name + 1);
    if (!rel)
        return 0; // outside the base directories: refused
    std::string relname(rel);
    free(rel);
    for (int n = 0; const char *dir = vfs_base_dir(n); n++)
        if (stream_open_path(s, (std::string(dir) + relname).c_str(), mode))
            return 1;
    if (!is_read_only(mode[0] == '~' ? mode + 1 : mode))
        return 0;
    const FileIndexEntry *best = nullptr;
    const NameForm *best_form = nullptr;
    for (const NameForm &form : FORMS) {
        const FileIndexEntry *e = vfs_index_entry(vfs_index_find((relname + form.suffix).c_str()));
        if (e && (!best || e->priority < best->priority)) {
            best = e;
            best_form = &form;
        }
    }
    if (!best)
        return 0;
    FILE *f = open_regular(best->path, "rb");
    if (!f)
        return 0;
    if (fseek(f, best->offset, SEEK_SET) != 0) {
        fclose(f);
        return 0;
    }
    stream_set_opened(s, f, best->offset, best->size, *best_form);
    return stream_start(s, 1);
}

VfsStream *stream_open(const char *name, const char *mode)
{
    if (!name || !mode)
        return nullptr;
    VfsStream *s = (VfsStream *)malloc(sizeof *s);
    if (!s)
        return nullptr;
    memset(s, 0, sizeof *s);
    s->pushback = -1;
    s->out_read = s->out;
    if (!stream_open_resolved(s, name, mode)) {
        free(s->save_path);
        free(s->temp_path);
        free(s);
        return nullptr;
    }
    return s;
}

// ---------------------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------------------

int stream_close_inplace(VfsStream *s)
{
    if (!s)
        return 0;
    if (s->gzip)
        inflateEnd(&s->z);
    if (s->scram_reader) {
        scram_close(s->scram_reader);
        s->scram_reader = nullptr;
    }
    int ok = 1;
    if (s->file && s->temp_path) {
        // the new copy replaces the old one only when all of it reached the disk
        ok = fflush(s->file) == 0 && !ferror(s->file);
        ok = fsync(fileno(s->file)) == 0 && ok;
        ok = fclose(s->file) == 0 && ok;
        ok = ok && rename(s->temp_path, s->save_path) == 0;
        if (!ok) {
            unlink(s->temp_path);
            msg_printf("Can't save '%.900s'\n", s->save_path);
        }
    } else if (s->file) {
        ok = fclose(s->file) == 0;
    }
    s->file = nullptr;
    free(s->save_path);
    free(s->temp_path);
    s->save_path = s->temp_path = nullptr;
    return ok;
}

int stream_close(VfsStream *s)
{
    if (!s)
        return 0;
    int ok = stream_close_inplace(s);
    free(s);
    return ok;
}

// ---------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------

// One byte from the source (not the pushback), counted in pos; -1 at the end. pos never
// passes limit, which also keeps the count from overflowing on huge files.
static inline int source_byte(VfsStream *s)
{
    if (!s->file || s->pos >= s->limit)
        return -1;
    unsigned char c;
    if (s->gzip) {
        if (s->z.next_out > s->out_read) {
            c = *s->out_read++;
        } else if (stream_inflate_read(s, &c, 1) != 1) {
            return -1;
        }
    } else if (s->scram_reader) {
        if (scram_read(s->scram_reader, &c, 1) != 1)
            return -1;
    } else {
        int v = getc_unlocked(s->file);
        if (v == EOF)
            return -1;
        c = (unsigned char)v;
    }
    s->pos++;
    return c;
}

static inline int next_byte(VfsStream *s)
{
    if (s->pushback >= 0) {
        int c = s->pushback;
        s->pushback = -1;
        return c;
    }
    return source_byte(s);
}

int stream_getc(VfsStream *s)
{
    return next_byte(s);
}

int stream_peekc(VfsStream *s)
{
    if (s->pushback < 0)
        s->pushback = source_byte(s);
    return s->pushback;
}

char *stream_gets(VfsStream *s, char *buffer, int size)
{
    if (size <= 1) {
        if (size == 1)
            buffer[0] = 0;
        return buffer;
    }
    int n = 0, c = 0;
    while (n < size - 1) {
        c = next_byte(s);
        if (c < 0)
            break;
        buffer[n++] = (char)c;
        if (c == '\n')
            break;
    }
    buffer[n] = 0;
    return n == 0 && c < 0 ? nullptr : buffer;
}

int stream_read(VfsStream *s, void *buffer, int n)
{
    if (n <= 0 || !s->file)
        return 0;
    unsigned char *out = (unsigned char *)buffer;
    int done = 0;
    if (s->pushback >= 0) {
        out[done++] = (unsigned char)s->pushback;
        s->pushback = -1;
    }
    int want = n - done;
    if (want > s->limit - s->pos)
        want = s->limit - s->pos;
    if (want <= 0)
        return done;
    int got;
    if (s->gzip)
        got = stream_inflate_read(s, out + done, want);
    else if (s->scram_reader)
        got = scram_read(s->scram_reader, out + done, want);
    else
        got = (int)fread_unlocked(out + done, 1, (size_t)want, s->file);
    s->pos += got;
    return done + got;
}

int stream_seek(VfsStream *s, int64_t offset)
{
    if (s->gzip || s->scram || !s->file || offset < 0 || offset >= s->limit)
        return 0;
    s->pushback = -1;
    if (fseeko(s->file, (off_t)s->base + (off_t)offset, SEEK_SET) != 0)
        return 0;
    s->pos = (int)offset;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------

int stream_putc(VfsStream *s, int c)
{
    return fputc(c, s->file) != EOF;
}

int stream_puts(VfsStream *s, const char *text)
{
    return fputs(text, s->file);
}

size_t stream_write(VfsStream *s, const void *bytes, size_t n)
{
    return n ? fwrite(bytes, 1, n, s->file) : 0;
}

int stream_printf(VfsStream *s, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = vfprintf(s->file, format, ap);
    va_end(ap);
    return r;
}

int stream_flush(VfsStream *s)
{
    return fflush(s->file);
}
