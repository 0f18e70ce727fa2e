// Chat, server commands, server timing and file upload over the reliable channel.
#include "net/net_command.h"

#include <ctype.h>
#include <fcntl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "bike/bike.h"
#include "engine/core/msg.h"
#include "engine/vfs/vfs.h"
#include "net/net.h"
#include "net/net_client.h"
#include "net/net_packet.h"
#include "net/net_reliable.h"
#include "race/race.h"
#include "race/race_tick.h"
#include "race/timing.h"

FILE *g_upload_stream;
int g_upload_ready;
double g_upload_next_time;
char g_upload_name[NET_UPLOAD_NAME_SIZE];

// The sequence of the last upload message queued; the next part waits until it is acknowledged,
// so a slow or silent server never makes the queue hold the whole file.
static uint32_t s_upload_seq;
static int s_upload_queued;

static const char SEND_PART[] = "sendpart -";
static const char NAME_FILE[] = "namefile ";
static const char OUTGOING[] = "@outgoing/";

// --- server commands ---------------------------------------------------------------------------

// The text after leading white space when it starts with `word` followed by white space or its
// end, else null.
static const char *after_word(const char *text, const char *word)
{
    while (isspace((unsigned char)*text))
        text++;
    size_t n = strlen(word);
    if (strncmp(text, word, n) != 0)
        return nullptr;
    char next = text[n];
    return next == 0 || isspace((unsigned char)next) ? text + n : nullptr;
}

static void set_knockout(const char *numbers)
{
    long values[NET_KNOCKOUT_ENTRIES];
    long previous = 0;
    const char *p = numbers;
    for (int i = 0; i < NET_KNOCKOUT_ENTRIES; i++) {
        char *end = nullptr;
        long v = strtol(p, &end, 10);
        if (end != p) {
            previous = v; // out of range reads as the nearest long; the setter clamps it
            p = end;
        }
        values[i] = previous;
    }
    net_set_knockout_ticks(values);
}

// An off-course rule from the server: taken only when it is a finite number.
static void scan_rule(const char *text, const char *format, float *rule)
{
    float v;
    if (sscanf(text, format, &v) == 1 && isfinite(v))
        *rule = v;
}

static void disable_arcade(void)
{
    g_arcade_disabled = 1;
    if (g_net_race_ops.arcade_choice && g_net_race_ops.arcade_choice())
        msg_print("Arcade physics disabled");
    for (int s = 0; s < MAX_RIDERS; s++)
        if (g_bikes[s] && g_rider_kind[s] == RIDER_LOCAL)
            bike_set_arcade(g_bikes[s], 0);
}

static void close_upload(void)
{
    if (g_upload_stream)
        fclose(g_upload_stream);
    g_upload_stream = nullptr;
}

void net_server_command(const char *text)
{
    if (!text)
        return;
    const char *rest;
    if (strcmp(text, "no_arcade") == 0)
        disable_arcade();
    scan_rule(text, "off_course_bias %f", &g_off_course_bias);
    scan_rule(text, "off_course_scale %f", &g_off_course_scale);
    if ((rest = after_word(text, "knockout")) != nullptr)
        set_knockout(rest);
    if (strcmp(text, "sendready") == 0)
        g_upload_ready = 1;
    if (after_word(text, "senddenied")) {
        msg_print("Send file denied");
        g_upload_ready = 0;
        close_upload();
        g_upload_name[0] = 0;
    }
}

// --- timing --------------------------------------------------------------------------------------

void net_apply_timing(const unsigned char *payload, int length)
{
    NetReader r;
    net_reader_init(&r, payload, length);
    net_read_u8(&r); // inner type
    uint32_t race_id = net_read_u32(&r);
    uint32_t count = net_read_u32(&r);
    if (r.overread || race_id != (uint32_t)g_net_session)
        return;
    // The count is the server's word; the entries are what the payload holds.
    uint32_t room = (uint32_t)(net_reader_left(&r) / NET_TIMING_ENTRY);
    if (count > room)
        count = room;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t slot = net_read_u32(&r);
        int32_t pass = net_read_i32(&r);
        int32_t tick = net_read_i32(&r);
        if (slot >= MAX_RIDERS || (int)slot == g_net_own_slot || !g_bikes[slot])
            continue;
        if (pass < 0 || pass >= NET_TIMING_PASS_CAP)
            continue;
        timing_set_gate_time(g_bikes[slot], pass, tick);
        timing_reset_to_gate(g_bikes[slot], pass + 1);
    }
    if (g_net_race_ops.results_update)
        g_net_race_ops.results_update();
}

// --- chat and upload -----------------------------------------------------------------------------

static int online(void)
{
    return g_net_socket != -1;
}

// Letters, digits, "_" and "."; "." and ".." alone would name folders.
static int name_allowed(const char *name)
{
    for (const char *p = name; *p; p++)
        if (!isalnum((unsigned char)*p) && *p != '_' && *p != '.')
            return 0;
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// Opens a regular file for reading, never waiting on a pipe or device; null otherwise.
static FILE *open_regular(const char *path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *f = fdopen(fd, "rb");
    if (!f)
        close(fd);
    return f;
}

static void queue_upload(const void *payload, int length)
{
    s_upload_seq = g_net_out_seq;
    s_upload_queued = 1;
    net_reliable_queue(NET_INNER_COMMAND, payload, length);
}

void net_send_file(const char *line)
{
    const char *p = line ? line : "";
    while (isspace((unsigned char)*p))
        p++;
    while (*p && !isspace((unsigned char)*p))
        p++;
    while (isspace((unsigned char)*p))
        p++;
    const char *name = p;
    if (!name_allowed(name)) {
        msg_print("Filename may only contain alphanumeric characters, '_' or '.'");
        return;
    }
    // "namefile " + name must fit one message, or the server would store it under a cut name.
    if (strlen(NAME_FILE) + strlen(name) > NET_RELIABLE_PAYLOAD_MAX) {
        msg_print("Filename too long");
        return;
    }
    if (g_upload_stream) {
        close_upload();
        msg_print("Stopping previous transfer");
    }
    snprintf(g_upload_name, sizeof g_upload_name, "%s%s", OUTGOING, name);
    // Only the user folder's own "outgoing" folder: no archive members, no decoded forms.
    const char *user = vfs_base_dir(0);
    std::string path = std::string(user ? user : "") + "outgoing/" + name;
    g_upload_stream = user ? open_regular(path.c_str()) : nullptr;
    if (!g_upload_stream) {
        g_upload_name[0] = 0;
        msg_print("Can't open file");
        return;
    }
    snprintf(g_upload_name, sizeof g_upload_name, "%s%s", NAME_FILE, name);
    if (!online()) {
        msg_print("Not connected to server");
        close_upload();
        g_upload_name[0] = 0;
        return;
    }
    s_upload_queued = 0;
    g_upload_next_time = 0;
    queue_upload("sendfile", 8);
    msg_print("Sending file");
}

void net_upload_step(void)
{
    if (!g_upload_ready || g_clock < g_upload_next_time || !g_upload_stream)
        return;
    if (s_upload_queued && net_reliable_pending(s_upload_seq))
        return;
    g_upload_next_time = g_clock + 0.25;
    uint8_t part[sizeof SEND_PART - 1 + NET_UPLOAD_PART];
    memcpy(part, SEND_PART, sizeof SEND_PART - 1);
    size_t n = fread(part + sizeof SEND_PART - 1, 1, NET_UPLOAD_PART, g_upload_stream);
    if (n > 0) {
        if (online())
            queue_upload(part, (int)(sizeof SEND_PART - 1 + n));
        else
            msg_print("Not connected to server");
        return;
    }
    // A read error is not the end of the file: naming a cut file would store it as whole.
    int failed = ferror(g_upload_stream);
    close_upload();
    if (failed) {
        msg_print("Can't read file");
        g_upload_name[0] = 0;
        return;
    }
    if (online())
        queue_upload(g_upload_name, (int)strlen(g_upload_name));
    else
        msg_print("Not connected to server");
}

void net_upload_reset(void)
{
    close_upload();
    g_upload_ready = 0;
    g_upload_next_time = 0;
    g_upload_name[0] = 0;
    s_upload_queued = 0;
}
