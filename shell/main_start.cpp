// Start-up and shutdown of the game, the lists start-up builds and the hooks it fills.
#include "shell/main_start.h"

#include <GL/gl.h>
#include <ctype.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "bike/engsnd.h"
#include "bike/roost.h"
#include "engine/core/cpu.h"
#include "engine/core/msg.h"
#include "engine/core/rmd160.h"
#include "engine/core/util.h"
#include "engine/gfx/font.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/shader.h"
#include "engine/gfx/view.h"
#include "engine/image/tex.h"
#include "engine/vfs/stream.h"
#include "editor/editor.h"
#include "editor/editor_input.h"
#include "editor/editor_update.h"
#include "editor/editor_view.h"
#include "engine/vfs/vfs.h"
#include "net/net.h"
#include "net/net_rider.h"
#include "net/udp.h"
#include "platform/torv.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "race/results.h"
#include "race/series.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "race/track_lighting.h"
#include "race/view_world.h"
#include "shell/cfg.h"
#include "shell/keycam.h"
#include "shell/main.h"
#include "shell/main_loop.h"
#include "shell/main_options.h"
#include "shell/menu.h"
#include "shell/menu_race.h"
#include "shell/menu_race_series.h"
#include "shell/menu_setup.h"
#include "shell/main_check.h"
#include "race/ai_pilot.h"
#include "race/demo.h"
#include "race/hud.h"
#include "race/view_cam.h"
#include "net/net_client.h"
#include "shell/main_route.h"
#include "shell/main_seek.h"
#include "shell/shot.h"
#include "terrain/compose.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"

// Start-up scans the file index into parallel lists of track and demo texts, loads settings and
// options, opens the window and sound, then starts a first race and enters the main loop. The
// lower layers call back into the shell through function pointers filled before any of that; these
// small functions read the shell's globals at call time. The menu choice for tracks borrows the
// long-name array, so list and choice are built and cleared together. Failures up to window
// creation return directly, while later ones run the full shutdown, which takes things down in
// dependency order.
char **g_demo_list_paths;
char **g_demo_list_names;
int g_demo_list_count;
int g_demo_list_page;
unsigned int g_gl_shader_capable;
unsigned int g_gl_fbo_capable;

// --- track and demo lists ----------------------------------------------------------------------

static char *copy_text(const char *text, size_t n)
{
    // The count n leaves out the terminator, so the source may be a prefix or an unterminated
    // buffer. The result belongs to the caller and is released with free.
    char *out = (char *)util_xmalloc(n + 1);
    memcpy(out, text, n);
    out[n] = 0;
    return out;
}

static int ends_with(const char *text, const char *suffix)
{
    size_t a = strlen(text), b = strlen(suffix);
    // The length test must come first: with a shorter text the unsigned a - b would wrap and the
    // pointer would leave the string.
    return a >= b && strcmp(text + a - b, suffix) == 0;
}

char **main_collect_track_dirs(const char *const *names, int *count)
{
    // Each suffix includes the slash, so cutting it off leaves a bare directory:
    // "tracks/bay/terrain.hf.gz" loses 14 characters and gives "tracks/bay". No name can end in
    // two of these, so their order doesn't matter.
    static const char *const SUFFIXES[] = {"/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram",
                                           "/terrain.hf.gz.scram"};
    std::vector<char *> dirs;
    for (int i = 0; names && names[i]; i++) {
        for (const char *suffix : SUFFIXES) {
            if (ends_with(names[i], suffix)) {
                dirs.push_back(copy_text(names[i], strlen(names[i]) - strlen(suffix)));
                break;
            }
        }
    }
    *count = (int)dirs.size();
    // With no match the result is null and the count 0, which callers can free or loop over
    // without a special case.
    if (dirs.empty())
        return nullptr;
    char **out = (char **)util_xmalloc(sizeof(char *) * dirs.size());
    // Only the pointers are copied. The vector frees its own array on return but not the texts,
    // which now belong to the caller.
    memcpy(out, dirs.data(), sizeof(char *) * dirs.size());
    return out;
}

char *main_read_long_name(const char *dir)
{
    std::string name = std::string("@") + dir + "/desc";
    VfsStream *s = stream_open(name.c_str(), "rb");
    if (!s)
        return copy_text(dir, strlen(dir));
    // The buffer is never terminated, because copy_text takes the length n and adds the zero
    // itself. An empty first line therefore gives an empty name, not the directory.
    char line[MAIN_LONG_NAME_MAX + 1];
    size_t n = 0;
    // An int, so that EOF stays distinct from every byte value. The length test below stands
    // before the read, which stops the loop at 1023 characters without overrunning the buffer.
    int c;
    while (n < MAIN_LONG_NAME_MAX && (c = stream_getc(s)) != EOF && c != '\r' && c != '\n' &&
           c != 0)
        line[n++] = (char)c;
    stream_close(s);
    return copy_text(line, n);
}

// Character by character after tolower until they differ or the first ends.
static int long_name_below(const char *a, const char *b)
{
    for (;; a++, b++) {
        // The casts matter because tolower is undefined for negative values other than EOF, which
        // a signed char above 127 would produce.
        int x = tolower((unsigned char)*a), y = tolower((unsigned char)*b);
        // The terminator takes part in the comparison: for "Bay" against "bay 2" the first three
        // characters match, then 0 is below the space, so the shorter name sorts first. Equal
        // names give 0 both ways and are not exchanged.
        if (x != y)
            return x < y;
        if (!x)
            return 0;
    }
}

void main_sort_tracks(char **dirs, char **long_names, int count)
{
    for (int i = 0; i < count; i++)
        for (int k = i + 1; k < count; k++)
            if (long_name_below(long_names[k], long_names[i])) {
                // Both arrays swap at the same positions, since a track is identified by one index
                // into either of them. Swapping only one would pair titles with the wrong
                // directories.
                char *t = long_names[i];
                long_names[i] = long_names[k];
                long_names[k] = t;
                t = dirs[i];
                dirs[i] = dirs[k];
                dirs[k] = t;
            }
}

// Frees two lists of `count` texts each (the track and demo lists keep theirs side by side).
static void free_text_lists(char ***a, char ***b, int *count)
{
    // Both arrays must hold *count entries. Null arrays with a count of 0 are fine, as before the
    // first build, because the loop is skipped and free accepts null.
    for (int i = 0; i < *count; i++) {
        free((*a)[i]);
        free((*b)[i]);
    }
    free(*a);
    free(*b);
    *a = *b = nullptr;
    *count = 0;
}

static void free_track_list(void)
{
    free_text_lists(&g_track_dirs, &g_track_long_names, &g_track_count);
    // The choice points at the long-name array that was just freed, so it must be cleared here
    // too.
    g_track_choice.items = nullptr;
    g_track_choice.count = 0;
}

int main_build_track_list(void)
{
    // Dropping the old list first lets this be called again for a rebuild. When nothing is found,
    // the lists and the choice stay empty.
    free_track_list();
    int n = 0;
    g_track_dirs = main_collect_track_dirs(vfs_list_files(), &n);
    g_track_count = n;
    if (n == 0)
        return 0;
    g_track_long_names = (char **)util_xmalloc(sizeof(char *) * (size_t)n);
    for (int i = 0; i < n; i++)
        g_track_long_names[i] = main_read_long_name(g_track_dirs[i]);
    // Sorting comes before the choice is filled, and the names come before the sort because they
    // are its key. Afterwards choice item i, directory i and long name i are the same track.
    main_sort_tracks(g_track_dirs, g_track_long_names, n);
    // The choice borrows this array rather than copying it, so the array must not be freed or
    // reordered behind its back.
    g_track_choice.items = (const char *const *)g_track_long_names;
    g_track_choice.count = n;
    for (int i = 0; g_debug_level && i < n; i++)
        torv_log("%s -> %s\n", g_track_dirs[i], g_track_long_names[i]);
    return n;
}

char *main_demo_display_name(const char *path)
{
    const char *slash = strrchr(path, '/');
    const char *base = slash ? slash + 1 : path;
    const char *dot = strrchr(base, '.');
    // This covers a path ending in a slash and a base name whose last dot is its first character,
    // such as "demos/.kqdemo". Only the last dot cuts: "demos/heat.2.kqdemo" gives "heat.2".
    if (!*base || dot == base)
        return copy_text("", 0);
    return copy_text(base, dot ? (size_t)(dot - base) : strlen(base));
}

static void free_demo_list(void)
{
    free_text_lists(&g_demo_list_paths, &g_demo_list_names, &g_demo_list_count);
}

void main_build_demo_list(void)
{
    free_demo_list();
    std::vector<char *> paths;
    const char *const *names = vfs_list_files();
    for (int i = 0; names && names[i]; i++)
        if (strncmp(names[i], "demos/", 6) == 0 && ends_with(names[i], ".kqdemo"))
            paths.push_back(copy_text(names[i], strlen(names[i])));
    g_demo_list_count = (int)paths.size();
    // The page goes back to the first one, as an old page number could lie beyond the end of a
    // shorter new list.
    g_demo_list_page = 0;
    if (paths.empty())
        return;
    g_demo_list_paths = (char **)util_xmalloc(sizeof(char *) * paths.size());
    g_demo_list_names = (char **)util_xmalloc(sizeof(char *) * paths.size());
    for (size_t i = 0; i < paths.size(); i++) {
        // The path texts change owner here, from the temporary vector to the global list, and
        // free_demo_list releases them later.
        g_demo_list_paths[i] = paths[i];
        g_demo_list_names[i] = main_demo_display_name(paths[i]);
        if (g_debug_level)
            torv_log("%s -> %s\n", g_demo_list_paths[i], g_demo_list_names[i]);
    }
}

// --- settings and hooks ------------------------------------------------------------------------

static int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

void main_apply_derived_settings(void)
{
    main_apply_ground_detail((float)g_ground_detail_slider.value);
    // The slider runs opposite to the stored level: 10 gives 0 and 7 gives 3. The clamp keeps
    // values outside the slider's range within 0 to 10.
    g_ground_texture_detail = clampi((int)(10 - g_ground_texture_detail_slider.value), 0, 10);
    // Choice 0 gives 32, 3 gives 256 and 5 gives 1024. Clamping the index also keeps the shift
    // count valid.
    g_ground_texture_size = 32 << clampi(g_ground_texture_dim_choice.current, 0, 5);
    main_apply_model_detail((float)g_model_detail.value);
    g_texture_detail = clampi((int)(10 - g_model_texture_detail_slider.value), 0, 10);
    g_texture_compress = g_texture_compress_choice.current;
    g_roost_frequency = (int)g_roost_density_slider.value;
    g_reflections = g_reflections_choice.current;
}

// The world view's own copies of its settings.
static void apply_view_settings(void)
{
    g_view_model_detail = (int)g_model_detail.value;
    g_view_ghost_fade = (float)g_ghost_fade_slider.value;
    g_view_hide_rider = g_hide_rider_choice.current;
    g_view_bb_lookahead = g_bb_lookahead;
}

// One loading-screen frame with the line, drawn now.
static void show_loading(const char *line)
{
    TorvSurface *surface = g_main_platform.frame_begin();
    // Without a surface nothing can be drawn, so the line goes to the log and frame_end is
    // skipped, since no frame was begun.
    if (!surface) {
        if (line && *line)
            torv_log("%s", line);
        return;
    }
    view_set_projection((float)surface->width, (float)surface->height, (float)g_fov.value);
    menu_draw_loading(line ? line : "");
    g_main_platform.frame_end();
}

static const char *track_list_title(const char *dir)
{
    for (int i = 0; dir && i < g_track_count; i++)
        if (strcmp(g_track_dirs[i], dir) == 0)
            return g_track_long_names[i];
    // A null or unlisted directory gives null. A title that is found is borrowed from the track
    // list and lasts until that list is rebuilt or freed.
    return nullptr;
}

static int render_method(void)
{
    return g_render_texture_choice.current;
}

static int is_online(void)
{
    return g_net_socket != -1;
}

static int own_slot(void)
{
    return g_net_own_slot;
}

static int player_in_race(void)
{
    return g_net_grid_pos != NO_SLOT;
}

static int track_choice(void)
{
    return g_track_choice.current;
}

// Entry `index` of a skin file list (null: the default skin).
static const char *skin_file(const DynArray *files, int index)
{
    // Any index outside the list counts as the default skin, so a choice left over from a longer
    // list cannot read past the end.
    if (index < 0 || index >= files->count)
        return nullptr;
    return ((const char *const *)files->data)[index];
}

static const char *player_bike(void)
{
    int i = g_bike_choice.current;
    // An index out of range falls back to the first bike, so the result can always be used as a
    // table entry.
    return i >= 0 && i < CFG_BIKE_COUNT ? g_bike_names[i] : g_bike_names[0];
}

static void player_rider(RaceRider *out)
{
    // The number, like the skins below, is a borrowed pointer into the settings, not a copy. A
    // null skin stands for the default one.
    out->number = g_number_field.text;
    out->bike = player_bike();
    out->rider_skin = skin_file(&g_rider_skins, g_rider_skin_choice.current);
    out->head_skin = skin_file(&g_head_skins, g_head_skin_choice.current);
    out->bike_skin = skin_file(&g_bike_skins, g_bike_skin_choice.current);
    out->wheel_skin = skin_file(&g_wheel_skins, g_wheel_skin_choice.current);
}

static void net_rider_fields(NetRiderFields *f)
{
    RaceRider r;
    player_rider(&r);
    f->bike = r.bike;
    // The network fields use an empty string for the default skin where RaceRider uses null.
    f->rider_skin = r.rider_skin ? r.rider_skin : "";
    f->bike_skin = r.bike_skin ? r.bike_skin : "";
    f->wheel_skin = r.wheel_skin ? r.wheel_skin : "";
    f->head_skin = r.head_skin ? r.head_skin : "";
    f->number = g_number_field.text;
    f->name = g_name_field.text;
}

static int skin_listed(int kind, const char *skin)
{
    // The order is what gives kind its meaning: 0 rider, 1 bike, 2 wheel, 3 head. It differs from
    // the order in player_rider, so changing it would check names against the wrong list.
    const DynArray *lists[] = {&g_rider_skins, &g_bike_skins, &g_wheel_skins, &g_head_skins};
    if (kind < 0 || kind > 3 || !skin)
        return 0;
    const DynArray *files = lists[kind];
    for (int i = 0; i < files->count; i++) {
        const char *entry = skin_file(files, i);
        if (entry && strcmp(entry, skin) == 0)
            return 1;
    }
    return 0;
}

static void *engine_audio(void)
{
    return g_audio;
}

static int server_tick(void)
{
    return g_net_server_tick;
}

static int record_choice(void)
{
    return g_record_choice.current;
}

static int menu_screen(void)
{
    return g_menu_screen;
}

static int arcade_choice(void)
{
    return g_setup_widgets.arcade.current;
}

// The Screenshot key asks; the next drawn frame is saved before its swap, while the back buffer
// still holds it.
static void request_screenshot(void)
{
    g_main_loop.screenshot_due = 1;
}

// The setup pages name the chooser's title before its callback.
static void open_setup_chooser(UiChoice *choice, const char *title, void (*callback)(int item))
{
    menu_open_chooser(choice, callback, title);
}

void main_install_hooks(void)
{
    // Nothing below may wait until the window exists: main_run calls this before it reads settings
    // or builds lists. That works because the shell's functions stored here look at their globals
    // only when called.
    main_register_fatal_handles();
    g_track_load_ops.show_loading = show_loading;
    g_track_load_ops.track_list_title = track_list_title;
    g_track_load_ops.render_method = render_method;
    g_track_load_ops.read_lighting = track_load_lighting;
    g_track_load_ops.free_lens_flares = flare_free;
    g_track_load_ops.editor_init_track = editor_init_track;
    g_track_load_ops.editor_free_track = editor_free_track;
    g_main_loop_ops.editor_draw = editor_draw;
    g_main_loop_ops.editor_update = editor_update;
    g_race_start_ops.show_loading = show_loading;
    g_race_start_ops.online = is_online;
    g_race_start_ops.track_choice = track_choice;
    g_race_start_ops.player = player_rider;
    g_race_start_ops.move_free_cam = keycam_move_free_cam;
    g_series_page_reset = menu_series_page_reset;
    g_menu_setup_ops.open_chooser = open_setup_chooser;
    g_menu_setup_ops.chooser_pick = menu_chooser_pick;
    g_results_net_ops.online = is_online;
    g_results_net_ops.own_slot = own_slot;
    g_results_net_ops.player_in_race = player_in_race;
    g_engsnd_audio = engine_audio;
    g_net_rider_fields_reader = net_rider_fields;
    g_net_skin_listed = skin_listed;
    g_hud_server_tick = server_tick;
    g_main_route_ops.editor_input = editor_handle_input;
    g_main_route_ops.seek_demo = main_seek_demo;
    g_main_route_ops.screenshot = request_screenshot;
    g_net_race_ops.record_demo = record_choice;
    g_net_race_ops.menu_screen = menu_screen;
    g_net_race_ops.arcade_choice = arcade_choice;
    demo_install_hooks();
    ai_install_hooks();
    net_install_race_hooks();
}

// --- start-up ----------------------------------------------------------------------------------

// A start-up failure with its reason on the standard error stream and in the log.
static int start_failed(const char *reason)
{
    fprintf(stderr, "%s\n", reason);
    torv_log("%s\n", reason);
    return 1;
}

static void bind_controls(void)
{
    for (ControlBinding &b : g_bindings) {
        // A key name takes precedence over an axis name, and a binding with neither is left alone.
        // Axes opened here are closed in shutdown_all before the window goes.
        if (b.key_name)
            torv_key_code_from_name(g_window, &b.key_code, b.key_name);
        else if (b.axis_name)
            b.axis = torv_axis_open(g_window, b.axis_name);
    }
    // The position in this table is the index into g_menu_keys, so the strings must stay in the
    // order of the menu key constants.
    static const char *const MENU_KEYS[MENU_KEY_COUNT] = {
        "up",  "down",  "left",        "right",        "enter",   "keypad enter",
        "esc", "pause", "cursor-left", "cursor-right", "page up", "page down"};
    for (int i = 0; i < MENU_KEY_COUNT; i++)
        torv_key_code_from_name(g_window, &g_menu_keys[i], MENU_KEYS[i]);
}

static void log_gl_strings(void)
{
    static const struct {
        const char *format;
        GLenum name;
    } STRINGS[] = {{"GL_VENDOR: %s\n", GL_VENDOR},
                   {"GL_RENDERER: %s\n", GL_RENDERER},
                   {"GL_VERSION: %s\n", GL_VERSION},
                   {"GL_EXTENSIONS: %s\n", GL_EXTENSIONS}};
    for (const auto &s : STRINGS) {
        const char *text = (const char *)glGetString(s.name);
        // glGetString may return null, for instance without a current context, and null must not
        // reach a %s format.
        torv_log(s.format, text ? text : "");
    }
}

static void setup_gl(void)
{
    gl_init_caps();
    log_gl_strings();
    g_gl_fbo_capable = g_gl_has_fbo;
    // More than 3 means at least four texture units; fragment shaders alone are not enough.
    g_gl_shader_capable = g_gl_has_fragment_shader && g_gl_texture_units > 3;
    if (!g_ground_mipmaps_choice.current)
        g_ground_mipmaps = 0;
    g_shaders_on = g_use_shader_choice.current && g_gl_shader_capable;
    // Three things must agree: the user's choice, the capability and the building of the programs.
    // A failed build turns shaders off again, so this must come before g_terrain_shaders is
    // derived from the flag.
    if (g_shaders_on)
        g_shaders_on = gl_init_programs();
    int method = g_render_texture_choice.current;
    g_terrain_shaders = (method == 3 || method == 4) ? g_shaders_on : 0;
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.196078f, 0.6f, 0.8f, 0);
    glEnable(GL_CULL_FACE);
    // Rows are packed without padding. With the default alignment of 4, a row of three RGB pixels
    // would take 12 bytes instead of 9 and skew images of such widths.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (g_view_fugly)
        glShadeModel(GL_FLAT);
}

static void create_window(void)
{
    int item = g_video_mode_choice.current;
    int width = g_xres, height = g_yres;
    int mode = g_main_options.colour_bits;
    // Item 1 is the windowed mode with the configured size. The others are fullscreen and take a
    // width and height pair from the table: item 3 reads entries 6 and 7. An item outside the
    // table passes 0 by 0.
    if (item != 1) {
        int known = g_video_mode_sizes && item >= 0 && item < g_video_mode_choice.count;
        width = known ? g_video_mode_sizes[2 * item] : 0;
        height = known ? g_video_mode_sizes[2 * item + 1] : 0;
        mode |= TORV_MODE_FULLSCREEN;
    }
    g_window =
        torv_gl_window_create("Kestrun", width, height, mode, 0, g_main_options.depth_bits, 0, 0);
    g_video_mode_current = item;
}

static void open_audio(void)
{
    MainLoopState *L = &g_main_loop;
    // Recording takes precedence over the no-sound option. If the file can't be opened, the
    // readback device is still opened and audio_out stays null, which shutdown_all checks before
    // closing.
    if (g_main_options.record_audio_path) {
        L->audio_out = fopen(g_main_options.record_audio_path, "wb");
        if (!L->audio_out)
            torv_log("Can't write the sound to \"%s\"\n", g_main_options.record_audio_path);
        g_audio = torv_audio_open_readback(g_window, MAIN_AUDIO_RATE, MAIN_AUDIO_FRAGMENT_SAMPLES);
    } else if (!g_main_options.nosound) {
        g_audio = torv_audio_open(g_window);
    }
}

static int wait_for_frame(void)
{
    // 162 tries with a sleep of 1/16 second give the window about 10 seconds. On success the begun
    // frame is left open on purpose: main_run does its GL set-up inside it and then calls
    // frame_end.
    for (int tries = 0; tries < 162; tries++) {
        if (g_main_platform.frame_begin())
            return 1;
        g_main_platform.sleep(1.0 / 16);
    }
    return 0;
}

static void select_start_track(void)
{
    // The command line wins over the saved track. If the key matches no directory, the choice
    // stays as it was.
    const char *key = g_main_options.track_dir ? g_main_options.track_dir : g_config_track;
    for (int i = 0; key && i < g_track_count; i++)
        if (strcmp(g_track_dirs[i], key) == 0) {
            ui_choice_select(&g_track_choice, g_track_long_names[i]);
            return;
        }
}

static void start_first_race(void)
{
    const char *start_dir = g_main_options.track_dir;
    int play = 0;
    // The demo is opened here only to learn its track, then closed again; race_start gets the play
    // flag. If it can't be opened, the start falls back to the track from the command line.
    if (g_demo_play_path && g_race_start_ops.demo_play_open && g_race_start_ops.demo_play_open()) {
        play = 1;
        start_dir = g_demo_track_dir;
        if (start_dir)
            for (int i = 0; i < g_track_count; i++)
                if (strcmp(g_track_dirs[i], start_dir) == 0)
                    ui_choice_select(&g_track_choice, g_track_long_names[i]);
        race_close_demos();
    }
    for (int i = 0; i < MAX_RIDERS; i++) {
        // The pointers are dropped without freeing anything, so this is valid only while no bikes
        // exist yet.
        g_bikes[i] = nullptr;
        g_rider_kind[i] = RIDER_REMOTE;
        g_slot_requests[i] = RACE_REQ_DEMO;
    }
    g_standings_count = 0;
    // Without a demo, slot 0 asks for a roster rider and the other slots keep the demo request.
    if (!play)
        g_slot_requests[0] = RACE_REQ_ROSTER;
    g_demo_rider_count = 0;
    // With neither a demo track nor a track option no race is started, and the program goes on
    // with the menu or the connection.
    if (start_dir)
        race_start(g_slot_requests, play, 0, 0, 1000, g_skill_choice.current);
    g_demo_play_path = nullptr;
}

static void list_skins(void)
{
    cfg_list_skins(&g_rider_skins, &g_rider_skin_names, &g_rider_skin_choice, "rider_body-");
    cfg_list_skins(&g_head_skins, &g_head_skin_names, &g_head_skin_choice, "rider_head-");
    cfg_list_bike_skins();
    cfg_list_skins(&g_wheel_skins, &g_wheel_skin_names, &g_wheel_skin_choice, "wheels-");
}

// --- shutdown ----------------------------------------------------------------------------------

static void shutdown_all(void)
{
    net_disconnect();
    net_reset();
    series_record_event();
    // The value -1 means no skill's lines are loaded, and it must not index the file names. Saving
    // comes before the table is freed.
    if (g_lines_skill != -1)
        lines_save(g_lines_file_names[g_lines_skill]);
    lines_table_free();
    torv_log("Deallocating bikes\n");
    // Bikes go before the track and the collision world they were used with.
    for (int slot = 0; slot < MAX_RIDERS; slot++)
        race_free_slot(slot);
    g_standings_count = 0;
    torv_log("Finished deallocating bikes\n");
    race_close_demos();
    if (g_race_start_ops.demo_record_close)
        g_race_start_ops.demo_record_close();
    track_unload();
    // The contact group goes with the world (it holds no joints between steps).
    if (g_ode_world)
        coll_world_destroy();
    util_array_free(&g_keyframes);
    util_array_free(&g_track_cameras);
    main_route_close();
    // Axes and audio were opened on the window, so they are closed before it is destroyed.
    for (ControlBinding &b : g_bindings)
        if (b.axis) {
            torv_axis_close(b.axis);
            b.axis = nullptr;
        }
    if (g_audio) {
        torv_audio_close(g_audio);
        g_audio = nullptr;
    }
    if (g_main_loop.audio_out) {
        fclose(g_main_loop.audio_out);
        g_main_loop.audio_out = nullptr;
    }
    torv_gl_window_destroy(g_window);
    g_window = nullptr;
    engsnd_free_tables();
    // The settings are written before the track list is freed, because free_track_list also
    // empties g_track_choice.
    cfg_write();
    series_free_all();
    free_demo_list();
    free_track_list();
    torv_log("Shutdown complete\n");
    torv_log(nullptr);
    udp_cleanup();
}

// --- the program -------------------------------------------------------------------------------

int main_run(int argc, char **argv)
{
    // A reader of the video frames that goes away must not kill the game before it shuts down.
    signal(SIGPIPE, SIG_IGN);
    msg_clear_ring();
    if (!vfs_init()) {
        // The message box also writes the text to the standard error stream and the log.
        torv_message_box("Problem starting Kestrun", "Can't find game data\n");
        return 1;
    }
    main_install_hooks();
    main_check_fixed_shapes();
    memset(g_server_history, 0, sizeof g_server_history);
    memset(g_knockout_ticks, 0, sizeof g_knockout_ticks);
    menu_build_video_modes();
    cpu_detect_mmx();
    if (!g_cpu_mmx)
        torv_log("This CPU does not have MMX!\n");
    // Stability and graphics presets come before cfg_read, so that they cannot overwrite values
    // loaded from the configuration.
    cfg_apply_stability((int)g_stability_slider.value);
    cfg_apply_graphics_preset(0);
    list_skins();
    g_lighting = TRACK_LIGHTING_DEFAULTS;
    cfg_read();
    g_track_dir = nullptr;
    g_track_title = nullptr;
    memset(g_engine_sounds, 0, sizeof g_engine_sounds);
    main_apply_derived_settings();
    // Defaults go in first, since the parser only has to change the options that were given. Both
    // early returns below happen before there are lists or a window to release.
    g_main_options = MAIN_OPTIONS_DEFAULTS;
    switch (main_read_options(argc, argv, &g_main_options, stderr)) {
    case MAIN_OPTIONS_ERROR:
        return 1;
    case MAIN_OPTIONS_OPEN_HOME:
        vfs_open_user_folder();
        return 0;
    default:
        break;
    }
    const MainOptions &o = g_main_options;
    memcpy(g_chase_center, o.chase_center, sizeof g_chase_center);
    g_record_video = o.record_video;
    g_print_orientation = o.print_orientation;
    g_draw_render_stats = o.draw_render_stats;
    // When set, a forward seek runs race ticks up to its target: from tick 1000, one second at 128
    // ticks a second ends at 1128. Backward seeks still jump in the file.
    g_accurate_skip = o.accurate_skip;
    g_net_password = o.password;
    g_fake_lag = o.fake_lag;
    g_fake_loss = o.fake_loss;
    apply_view_settings();
    // Video frames go to standard output, so start-up errors are printed to standard error and
    // cannot mix with them.
    g_main_loop.video_out = g_main_options.record_video ? stdout : nullptr;
    if (g_main_options.connect_host) {
        g_net_connect_host = g_main_options.connect_host;
        // Clearing the track keeps start_first_race from starting a local race on it when joining
        // a server.
        g_main_options.track_dir = nullptr;
    }
    g_demo_play_path = g_main_options.demo_path;
    if (!main_build_track_list()) {
        fprintf(stderr, "No tracks found\n");
        return 1;
    }
    main_build_demo_list();
    series_load_all();
    select_start_track();
    create_window();
    if (!g_window) {
        // The window is missing before audio or the world were opened, so the three lists are
        // released by hand instead of through shutdown_all.
        free_demo_list();
        free_track_list();
        series_free_all();
        return start_failed("Can't open the game window: no display or no OpenGL (see the log)");
    }
    open_audio();
    int status = 0;
    if (!wait_for_frame()) {
        start_failed("The game window never became drawable");
        status = 1;
    } else {
        setup_gl();
        font_init();
        g_title_texture = tex_load("!@title.png");
        hud_load_images();
        // This ends the frame that wait_for_frame left open, so it must follow the texture and
        // font loading above.
        if (!g_main_platform.frame_end()) {
            start_failed("The first frame could not be shown");
            status = 1;
        }
    }
    if (status == 0) {
        bind_controls();
        util_array_clear(&g_keyframes);
        util_array_clear(&g_track_cameras);
        g_terrain = &g_terrain_record;
        // The collision world has to exist before the first race puts bikes in it.
        coll_world_create();
        start_first_race();
        g_window_width = g_xres;
        g_window_height = g_yres;
        g_view_mode = MAIN_VIEW_BIKE;
        g_menu_screen = g_net_connect_host ? MENU_NONE : MENU_MAIN;
        g_main_loop.stepped = g_main_loop.stepped_to = 0;
        // The clock is read last, after the first race has loaded, so that loading time does not
        // count towards the first frame.
        g_main_loop.frame_start = g_main_platform.now();
        main_loop_run();
        if (g_torv_quit_request)
            torv_log("Quit requested by a signal\n");
    }
    // This also runs after a failed first frame, when no race or world was created, hence the null
    // checks inside.
    shutdown_all();
    g_main_platform.sleep(1.0);
    return status;
}
