// Console: the input line and its history, the scrolling of the message list, the command table
// and chat lines to the race server.
#include "shell/con.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "bike/bike.h"
#include "engine/core/msg.h"
#include "engine/vfs/stream.h"
#include "engine/vfs/vfs.h"
#include "net/net.h"
#include "net/net_client.h"
#include "net/net_command.h"
#include "net/net_reliable.h"
#include "race/demo.h"
#include "race/hud.h"
#include "race/race.h"
#include "race/race_start.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "race/view_cam.h"
#include "shell/cfg.h"
#include "shell/keycam.h"
#include "shell/main.h"
#include "shell/main_loop.h"
#include "shell/main_route.h"
#include "shell/menu.h"
#include "terrain/terrain_files.h"

static char con_line[CON_LINE_LEN + 1];
UiTextField g_console_field = {"> ", CON_LINE_LEN, con_line, 0, 1, {-1, -1, -1, -1}};
int g_console_scroll;
char g_console_history[CON_HISTORY_LINES][CON_HISTORY_SIZE];
int g_console_history_count = 1;
int g_console_history_pos;
// Far enough back that the first chat line of the run always passes the rate limit.
double g_last_chat_time = -CON_CHAT_INTERVAL;
void (*g_con_send_file)(const char *command) = net_send_file;

// --- the input line and its history -------------------------------------------------------------

static int con_is_key(int key, int slot)
{
    return key == g_menu_keys[slot];
}

// Shows history entry `pos` in the input line, the caret after its text.
static void con_show_entry(int pos)
{
    g_console_history_pos = pos;
    ui_text_set(&g_console_field, g_console_history[pos]);
    g_console_field.caret = (int)strlen(g_console_field.text);
}

// The input line back into the entry it shows, so an edit survives walking away from it.
static void con_store_entry(void)
{
    snprintf(g_console_history[g_console_history_pos], CON_HISTORY_SIZE, "%s",
             g_console_field.text);
}

// An entered line becomes entry 1; with a full history the oldest line drops off the end.
static void con_enter(void)
{
    if (!con_execute(g_console_field.text))
        return;
    snprintf(g_console_history[0], CON_HISTORY_SIZE, "%s", g_console_field.text);
    if (g_console_history_count < CON_HISTORY_LINES)
        g_console_history_count++;
    for (int k = g_console_history_count - 1; k >= 1; k--)
        memcpy(g_console_history[k], g_console_history[k - 1], CON_HISTORY_SIZE);
    g_console_history[0][0] = 0;
    g_console_history_pos = 0;
    ui_text_set(&g_console_field, "");
    g_console_field.caret = 0;
}

void con_edit_line(int key)
{
    if (con_is_key(key, UI_MENU_KEY_ENTER) || con_is_key(key, UI_MENU_KEY_KEYPAD_ENTER)) {
        con_enter();
    } else if (con_is_key(key, MENU_KEY_UP)) {
        con_store_entry();
        int pos = g_console_history_pos + 1;
        con_show_entry(pos < g_console_history_count ? pos : g_console_history_count - 1);
    } else if (con_is_key(key, MENU_KEY_DOWN)) {
        con_store_entry();
        con_show_entry(g_console_history_pos > 0 ? g_console_history_pos - 1 : 0);
    } else if (con_is_key(key, MENU_KEY_PAGE_UP)) {
        if (g_console_scroll < CON_SCROLL_MAX)
            g_console_scroll++;
    } else if (con_is_key(key, MENU_KEY_PAGE_DOWN)) {
        if (g_console_scroll > 0)
            g_console_scroll--;
    } else {
        ui_text_key(&g_console_field, key);
    }
}

// --- chat ------------------------------------------------------------------------------------

static int con_chat(const char *line)
{
    // The limit counts from the last line that passed it, sent or not: retrying at once while
    // offline must not dodge it.
    if (g_clock <= g_last_chat_time + CON_CHAT_INTERVAL) {
        msg_print("No one likes a spammer");
        return 0;
    }
    g_last_chat_time = g_clock;
    if (g_net_socket == -1) {
        msg_print("Not connected to server");
        return 1;
    }
    int length = (int)strnlen(line, NET_RELIABLE_PAYLOAD_MAX);
    net_reliable_queue(CON_CHAT_INNER, line, length);
    return 1;
}

// --- the commands ----------------------------------------------------------------------------

static void con_toggle(int *flag, const char *name)
{
    *flag = !*flag;
    msg_printf(*flag ? "%.60s ON" : "%.60s OFF", name);
}

static const char *con_skip_space(const char *s)
{
    while (*s && isspace((unsigned char)*s))
        s++;
    return s;
}

// The setup name of "readsetup" / "writesetup": leading and trailing white space gone, cut to
// CON_SETUP_NAME_MAX characters. Empty when the name would leave "@setups/" (a path separator, or
// a name that is "." or ".."), so such a name opens nothing.
static std::string con_setup_path(const char *args)
{
    std::string name = con_skip_space(args);
    while (!name.empty() && isspace((unsigned char)name.back()))
        name.pop_back();
    if (name.size() > CON_SETUP_NAME_MAX)
        name.resize(CON_SETUP_NAME_MAX);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos)
        return std::string();
    return "@setups/" + name;
}

static int con_read_setup(const char *args)
{
    std::string path = con_setup_path(args);
    VfsStream *s = path.empty() ? nullptr : stream_open(path.c_str(), "rb");
    if (s) {
        char line[CFG_LINE_SIZE];
        while (stream_gets(s, line, sizeof line)) {
            char *value;
            if (cfg_split_line(line, &value))
                cfg_set_setup_key(line, value);
        }
        stream_close(s);
        msg_print("Setup updated");
    } else {
        msg_print("Error reading setup");
    }
    // The setup records may have changed in part before a failure: the server hears of them and
    // the player's own bike rides with them either way.
    g_net_info_dirty = 1;
    Bike *bike = main_viewed_bike();
    if (bike && main_viewed_is_local())
        bike_apply_setup(bike);
    return 1;
}

static int con_write_setup(const char *args)
{
    std::string path = con_setup_path(args);
    VfsStream *s = path.empty() ? nullptr : stream_open(path.c_str(), "wb");
    if (!s) {
        msg_print("Error writing setup");
        return 1;
    }
    cfg_write_setup(s);
    // The stream puts the file in place only when every write reached the disk.
    msg_print(stream_close(s) ? "Setup written" : "Error writing setup");
    return 1;
}

// The long name of the loaded track in the track list, else its directory.
static const char *con_track_long_name(void)
{
    for (int i = 0; i < g_track_count && g_track_dirs && g_track_long_names; i++)
        if (g_track_dirs[i] && g_track_long_names[i] && strcmp(g_track_dirs[i], g_track_dir) == 0)
            return g_track_long_names[i];
    return g_track_dir;
}

static int con_save_track_info(const char *)
{
    if (!g_track_dir)
        return 1;
    std::string name = std::string("@") + g_track_dir + ".trackinfo";
    VfsStream *s = stream_open(name.c_str(), "wb");
    if (s) {
        stream_printf(s, "dir=%s\n", g_track_dir);
        stream_printf(s, "longname=%s\n", con_track_long_name());
        stream_printf(s, "firstlap=%d\n", g_firstlap_gates);
        stream_printf(s, "normallap=%d\n", g_lap_gate_count);
        stream_printf(s, "gatecount=%d\n", g_start_gate_count);
        stream_puts(s, "hash=");
        for (int i = 0; i < RMD160_DIGEST_SIZE; i++)
            stream_printf(s, "%02x", g_track_hash[i]);
        stream_puts(s, "\n");
        if (stream_close(s)) {
            msg_printf("Track info saved to %s.trackinfo", g_track_dir);
            return 1;
        }
    }
    // A file that was not written is reported, never announced as saved.
    msg_printf("Can't open '%.950s'", name.c_str());
    return 1;
}

static int con_render_stats(const char *)
{
    g_draw_render_stats = 1;
    memset(g_render_counters, 0, sizeof g_render_counters);
    return 1;
}

static int con_bb_opt(const char *args)
{
    sscanf(args, "%d", &g_bb_lookahead);
    msg_printf("Billboard optimization window is now %d", g_bb_lookahead);
    return 1;
}

static int con_pipe(const char *args)
{
    Bike *bike = main_viewed_bike();
    if (!bike)
        return 0;
    const char *cls = bike_get_class(bike);
    int four_stroke = cls && (strcmp(cls, "250f") == 0 || strcmp(cls, "450f") == 0);
    float length = four_stroke ? 5.0f : 1.75f;
    float spread = four_stroke ? 0.91820717f : 0.3f;
    float gain = four_stroke ? -0.85f : -0.75f;
    int first = 0, last = 15;
    // Every value given replaces its default from the left; the scan stops at the first that
    // does not parse and leaves the rest as they are.
    sscanf(args, "%f %f %f %d %d", &length, &spread, &gain, &first, &last);
    engsnd_set_pipe(&g_engine_sounds[g_view_slot].params, length, spread, gain, first, last);
    msg_print("Pipe updated");
    return 1;
}

static int con_name_demo(const char *args)
{
    if (!g_demo_record_stream || g_time_trial) {
        msg_print("Not currently recording a demo");
        return 1;
    }
    const char *start = con_skip_space(args);
    const char *end = start;
    while (*end && !isspace((unsigned char)*end))
        end++;
    std::string name(start, end);
    static const char SUFFIX[] = ".kqdemo";
    const size_t suffix_len = sizeof SUFFIX - 1;
    if (!name.empty() &&
        (name.size() < suffix_len || name.compare(name.size() - suffix_len, suffix_len, SUFFIX)))
        name += SUFFIX;
    // The name has to fit the recording's name buffer as a whole, suffix included.
    if (name.size() > DEMO_NAME_CHARS) {
        msg_print("Name too long");
        return 1;
    }
    if (demo_set_record_name(name.c_str()))
        msg_print("Demo name updated");
    return 1;
}

static int con_cam_angle(const char *args)
{
    if (!main_viewed_bike())
        return 0;
    float yaw, pitch;
    if (sscanf(args, "%f %f", &yaw, &pitch) == 2 && isfinite(yaw) && isfinite(pitch)) {
        g_free_cam.yaw = yaw * (float)M_PI / 180.0f;
        g_free_cam.pitch = pitch * (float)M_PI / 180.0f;
        g_free_cam.yaw_rate = 0.0f;
        g_free_cam.pitch_rate = 0.0f;
        msg_print("Camera aimed");
    } else {
        msg_print("Usage: camangle <yaw> <pitch>");
    }
    return 1;
}

static int con_fov(const char *args)
{
    msg_print(ui_slider_set_text(&g_fov, args) ? "fov set" : "Usage: fov <degrees>");
    return 1;
}

static int con_fps_hist(const char *)
{
    char line[MAIN_FPS_BUCKETS * 24 + 1];
    int used = 0;
    for (int k = 0; k < MAIN_FPS_BUCKETS; k++) {
        used += snprintf(line + used, sizeof line - (size_t)used, "%d=%d ", 128 >> k,
                         g_fps_histogram[k]);
        g_fps_histogram[k] = 0;
    }
    msg_print(line);
    return 1;
}

static int con_force_reload(const char *)
{
    g_force_reload = 1;
    msg_print("Track will be reloaded on next restart");
    return 1;
}

static int con_add_key(const char *)
{
    keycam_add();
    msg_print("Keyframe added");
    return 1;
}

static int con_delete_key(const char *)
{
    keycam_delete();
    msg_print("Keyframe deleted");
    return 1;
}

static int con_clear_keys(const char *)
{
    util_array_clear(&g_keyframes);
    msg_print("Keyframes cleared");
    return 1;
}

static int con_list_keys(const char *)
{
    for (int i = 0; i < g_keyframes.count; i++) {
        const CameraKeyframe *k = (const CameraKeyframe *)util_array_at(&g_keyframes, i);
        msg_printf("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f",
                   k->position[0], k->position[1], k->position[2], k->rotation[0], k->rotation[1],
                   k->rotation[2], k->rotation[3], k->tick * (1.0 / 128.0));
    }
    return 1;
}

static int con_send_file(const char *command)
{
    if (g_con_send_file)
        g_con_send_file(command);
    else
        msg_print("Sending files is not available");
    return 1;
}

static int con_list_files(const char *args)
{
    const char *pattern = con_skip_space(args);
    char text[CON_LISTFILES_SIZE];
    for (int n = 0; vfs_describe_entry(n, text, sizeof text); n++)
        if (!*pattern || strcasestr(text, pattern))
            msg_print(text);
    return 1;
}

static int con_message_lines(const char *args)
{
    int n;
    // The HUD reads that many lines back from the newest in the ring: more than the ring holds
    // would read outside it.
    if (sscanf(args, "%d", &n) == 1)
        g_msg_lines_setting = n < 0 ? 0 : (n > MSG_RING_LINES ? MSG_RING_LINES : n);
    msg_printf("Maximum showing messages is now %d", g_msg_lines_setting);
    return 1;
}

enum ConMatch {
    CON_EXACT,  // the whole command equals the word
    CON_PREFIX, // the command begins with the word; arguments follow at once
    CON_WORD,   // after white space, the word and then white space or the end
};

// One row of the command table. A row with a flag toggles it and shows the name with ON or OFF;
// the others run their function with the text after the word (the whole command for CON_WORD
// rows that pass it on). The function's result is con_execute's.
struct ConCommand {
    const char *word;
    ConMatch match;
    int (*run)(const char *args);
    int *flag;
    const char *name;
};

static const ConCommand CON_COMMANDS[] = {
    {"savetrackinfo", CON_EXACT, con_save_track_info, nullptr, nullptr},
    {"renderstats", CON_EXACT, con_render_stats, nullptr, nullptr},
    {"togglespy", CON_EXACT, nullptr, &g_spy, "Spy mode"},
    {"bbopt", CON_PREFIX, con_bb_opt, nullptr, nullptr},
    {"pipe", CON_PREFIX, con_pipe, nullptr, nullptr},
    {"namedemo", CON_PREFIX, con_name_demo, nullptr, nullptr},
    {"camangle", CON_PREFIX, con_cam_angle, nullptr, nullptr},
    {"fov", CON_PREFIX, con_fov, nullptr, nullptr},
    {"fpshist", CON_PREFIX, con_fps_hist, nullptr, nullptr},
    {"forcereload", CON_EXACT, con_force_reload, nullptr, nullptr},
    {"readsetup", CON_PREFIX, con_read_setup, nullptr, nullptr},
    {"writesetup", CON_PREFIX, con_write_setup, nullptr, nullptr},
    {"addkey", CON_EXACT, con_add_key, nullptr, nullptr},
    {"deletekey", CON_EXACT, con_delete_key, nullptr, nullptr},
    {"rmkey", CON_EXACT, con_delete_key, nullptr, nullptr},
    {"clearkeys", CON_EXACT, con_clear_keys, nullptr, nullptr},
    {"listkeys", CON_EXACT, con_list_keys, nullptr, nullptr},
    {"togglekeycam", CON_EXACT, nullptr, &g_keycam_on, "Keycam mode"},
    {"togglefps", CON_EXACT, nullptr, &g_draw_fps, "FPS display"},
    {"toggletime", CON_EXACT, nullptr, &g_draw_time, "Time display"},
    {"toggleping", CON_EXACT, nullptr, &g_draw_ping, "Ping display"},
    {"sendfile", CON_WORD, con_send_file, nullptr, nullptr},
    {"listfiles", CON_WORD, con_list_files, nullptr, nullptr},
    {"messagelines", CON_WORD, con_message_lines, nullptr, nullptr},
};

// The arguments of `command` when it matches the row, else null.
static const char *con_match(const ConCommand *c, const char *command)
{
    size_t len = strlen(c->word);
    switch (c->match) {
    case CON_EXACT:
        return strcmp(command, c->word) == 0 ? command + len : nullptr;
    case CON_PREFIX:
        return strncmp(command, c->word, len) == 0 ? command + len : nullptr;
    case CON_WORD: {
        const char *s = con_skip_space(command);
        if (strncmp(s, c->word, len) != 0 || (s[len] && !isspace((unsigned char)s[len])))
            return nullptr;
        return s + len;
    }
    }
    return nullptr;
}

int con_execute(const char *line)
{
    if (line[0] != '/' && line[0] != '\\')
        return con_chat(line);
    const char *command = line + 1;
    for (const ConCommand &c : CON_COMMANDS) {
        const char *args = con_match(&c, command);
        if (!args)
            continue;
        if (c.flag) {
            con_toggle(c.flag, c.name);
            return 1;
        }
        // The upload reads the command word itself.
        return c.run(c.run == con_send_file ? command : args);
    }
    return 0;
}
