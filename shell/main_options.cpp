// The command-line reader: the matcher and the options in the order they are tried.
#include "shell/main_options.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "bike/roost.h"
#include "bike/rut.h"
#include "engine/core/cpu.h"
#include "engine/core/util.h"
#include "engine/gfx/mesh.h"
#include "engine/image/tex.h"
#include "platform/torv_log.h"
#include "race/lines.h"
#include "race/race_start.h"
#include "race/track.h"
#include "race/view_world.h"
#include "shell/cfg.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain_files.h"

// The initialisers are positional, so their order must follow the declaration of MainOptions
// exactly; a field added in the middle of the struct shifts every later default unless its value
// is added here at the same place.
const MainOptions MAIN_OPTIONS_DEFAULTS = {
    16,      16,      nullptr, 0, 0, 0.0, 0, 1, 1, 0,      {0.0f, 2.52f, 0.52f},
    nullptr, nullptr, nullptr, 0, 0, 0,   0, 0, 0, nullptr};
MainOptions g_main_options = MAIN_OPTIONS_DEFAULTS;

// A name that does not match leaves the reader where it was, so the caller can offer the same
// argument to one name after another. Only a match, or "--" offered to a value option, moves it
// on.
int main_match_option(MainOptionReader *r, const char *name, const char **value)
{
    // Once "--" has been seen nothing matches any more, so a later "--warp" falls through the
    // whole table and is taken as a file name.
    if (r->remaining <= 0 || r->ended)
        return 0;
    const char *arg = r->next[0];
    if (!value) {
        if (strcmp(arg, name) != 0)
            return 0;
        r->next++;
        r->remaining--;
        return 1;
    }
    // Flags leave "--" alone; the first value option in the table is the one that consumes it. The
    // 0 returned here still means no match, so the reader can have moved although no option was
    // taken.
    if (strcmp(arg, "--") == 0) {
        r->ended = 1;
        r->next++;
        r->remaining--;
        return 0;
    }
    size_t n = strlen(name);
    if (strcmp(arg, name) == 0) {
        *value = r->remaining > 1 ? r->next[1] : nullptr;
        // The following argument is taken whatever it looks like. That lets "--lod-bias -1" work,
        // and it also means "--track --warp" makes "--warp" the track directory.
        int used = r->remaining > 1 ? 2 : 1;
        r->next += used;
        r->remaining -= used;
        return 1;
    }
    // The equal prefix proves that arg has at least n characters, so arg[n] is at worst its
    // terminator. Testing it for "=" keeps a longer name from matching a shorter one. "--track="
    // yields an empty string, not null.
    if (strncmp(arg, name, n) == 0 && arg[n] == '=') {
        *value = arg + n + 1;
        r->next++;
        r->remaining--;
        return 1;
    }
    return 0;
}

static int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// "%d" of the value; 0 when there is none or it is no number.
static int read_int(const char *value, int *out)
{
    // Trailing text is ignored, so "12abc" reads as 12. When no number is found, *out keeps its
    // old value, which --rotate-lineup relies on.
    return value && sscanf(value, "%d", out) == 1;
}

// "%f" of the value, finite only: the C library also reads "nan" and "inf", which no setting
// can take.
static int read_float(const char *value, float *out)
{
    return value && sscanf(value, "%f", out) == 1 && isfinite(*out);
}

// The reader's state while the table is walked.
struct OptionPass {
    MainOptionReader reader;
    MainOptions *options;
    FILE *err;
    // The helpers answer 1 for "this option was taken" even when its value was bad, so the error
    // travels here and main_read_options looks at it after each match.
    int failed;
};

static int flag(OptionPass *p, const char *name)
{
    return main_match_option(&p->reader, name, nullptr);
}

// A value option whose unreadable value is the option's "Bad arg" line.
static int bad_arg(OptionPass *p, const char *name)
{
    fprintf(p->err, "Bad arg for %s\n", name);
    p->failed = 1;
    // The option has already been consumed, so the table walk must stop; a 0 would offer the next
    // argument to the remaining options before the error is noticed.
    return 1;
}

static int int_option(OptionPass *p, const char *name, int *out)
{
    const char *value;
    if (!main_match_option(&p->reader, name, &value))
        return 0;
    // A missing value arrives as null, which read_int rejects, so it ends in the same "Bad arg"
    // line as text that is no number.
    return read_int(value, out) ? 1 : bad_arg(p, name);
}

static int float_option(OptionPass *p, const char *name, float *out)
{
    const char *value;
    if (!main_match_option(&p->reader, name, &value))
        return 0;
    return read_float(value, out) ? 1 : bad_arg(p, name);
}

static int missing_value(OptionPass *p, const char *name)
{
    fprintf(p->err, "%s needs a value\n", name);
    p->failed = 1;
    return 1;
}

// A value option without a "Bad arg" line of its own; a missing value still cannot be used.
static int text_option(OptionPass *p, const char *name, const char **out)
{
    const char *value;
    if (!main_match_option(&p->reader, name, &value))
        return 0;
    if (!value)
        return missing_value(p, name);
    *out = value;
    return 1;
}

// Window sizes and depths. "--width" and "--height" leave the size as it was for a value that is
// no number; a size or depth below 1 would only make the window fail later, so it is refused.
static int size_option(OptionPass *p, const char *name, int *out, int keep_non_numbers)
{
    const char *value;
    if (!main_match_option(&p->reader, name, &value))
        return 0;
    if (!value)
        return bad_arg(p, name);
    int n = 0;
    // "--width=abc" is silently ignored, while "--depth=abc" becomes 0 through atoi and is refused
    // by the test below. "--width=0" is a readable number and is refused too.
    if (keep_non_numbers) {
        if (!read_int(value, &n))
            return 1;
    } else {
        n = atoi(value);
    }
    if (n < 1)
        return bad_arg(p, name);
    *out = n;
    return 1;
}

static int atoi_option(OptionPass *p, const char *name, int *out)
{
    const char *value = nullptr;
    if (!text_option(p, name, &value))
        return 0;
    // text_option also answers 1 when the value is missing, with value still null, and atoi must
    // not be given null. Text that is no number counts as 0.
    if (value)
        *out = atoi(value);
    return 1;
}

// Offers the next argument to every option in table order; 1 when one took it.
static int match_one(OptionPass *p)
{
    MainOptions *o = p->options;
    const char *text = nullptr;
    int n;
    float f;
    // The assignment doubles as the answer: storing 1 also returns 1, "taken". An option that
    // stores 0 needs its own return, or the walk would go on with the next argument.
    if (flag(p, "--fugly"))
        return g_view_fugly = 1;
    if (flag(p, "--nosound"))
        return o->nosound = 1;
    if (flag(p, "--novertexarrays"))
        return g_no_vertex_arrays = 1;
    if (flag(p, "--learn"))
        return g_learn_lines = 1;
    if (flag(p, "--nolearn")) {
        g_learn_lines = 0;
        return 1;
    }
    if (flag(p, "--nommx")) {
        if (g_cpu_mmx)
            torv_log("Ignoring MMX\n");
        g_cpu_mmx = 0;
        return 1;
    }
    if (flag(p, "--debug"))
        return g_debug_level = 1;
    if (flag(p, "--super-debug")) {
        g_debug_level = 2;
        return 1;
    }
    if (flag(p, "--practice"))
        return g_race_practice = 1;
    if (flag(p, "--warp"))
        return o->warp = 1;
    // A bad value still comes back as 1, so the clamping below runs before the failure is looked
    // at; the 0 gives it a defined number to work on. The same holds for f further down.
    n = 0;
    if (int_option(p, "--texture-detail", &n)) {
        // This sets both details, so order on the command line counts: "--texture-detail=3
        // --ground-texture-detail=1" gives 3 and 1, the reverse order gives 3 and 3.
        g_texture_detail = g_ground_texture_detail = clampi(n, 0, 4);
        return 1;
    }
    if (int_option(p, "--ground-texture-detail", &n)) {
        g_ground_texture_detail = clampi(n, 0, 4);
        return 1;
    }
    if (int_option(p, "--roostfrequency", &n)) {
        g_roost_frequency = clampi(n, 0, 1000);
        return 1;
    }
    f = 0;
    if (float_option(p, "--erode", &f)) {
        g_erode_amount = clampf(f, 0, 100);
        return 1;
    }
    // The test of p->failed stops a second "Bad arg" line: with a missing value f is still 0 and
    // would be reported again as not positive.
    if (float_option(p, "--detail", &f)) {
        // The factor divides error terms; it must stay positive.
        if (!p->failed && !(f > 0))
            return bad_arg(p, "--detail");
        g_terrain_detail = f;
        return 1;
    }
    if (float_option(p, "--max-detail-distance", &f))
        return 1;
    if (float_option(p, "--lod-scale", &f)) {
        // The lower limit keeps the scale above zero, so 0 and negative values become 0.000001.
        g_lod_scale = clampf(f, 0.000001f, 1000000.0f);
        return 1;
    }
    if (float_option(p, "--lod-bias", &f)) {
        g_lod_bias = f;
        return 1;
    }
    if (float_option(p, "--lock-fps", &f)) {
        o->lock_fps = f;
        return 1;
    }
    if (float_option(p, "--fake-lag", &f)) {
        // The argument is in milliseconds: 250 is stored as 0.25 seconds, and anything above 1000
        // as 1.
        o->fake_lag = clampf(f * 0.001f, 0, 1);
        return 1;
    }
    if (int_option(p, "--fake-loss", &n)) {
        o->fake_loss = clampi(n, 0, 100);
        return 1;
    }
    if (text_option(p, "--record-audio", &text)) {
        o->record_audio_path = text;
        return 1;
    }
    if (flag(p, "--record-video"))
        return o->record_video = 1;
    if (text_option(p, "--rotate-lineup", &text)) {
        // The result of read_int is ignored on purpose of the option's rule: text that is no
        // number keeps the earlier value and is no error.
        if (text)
            read_int(text, &o->rotate_lineup);
        return 1;
    }
    if (flag(p, "--editor"))
        return g_editor_enabled = 1;
    if (flag(p, "--hidden-pause")) {
        o->show_paused = 0;
        return 1;
    }
    if (flag(p, "--hidden-hud")) {
        o->show_hud = 0;
        return 1;
    }
    // Matched directly rather than through text_option, so a missing value is accepted; a
    // following argument is still swallowed as its value.
    if (main_match_option(&p->reader, "--bikes", &text)) {
        fprintf(p->err, "--bikes doesn't do anything anymore\n");
        return 1;
    }
    // Each call answers 1 on a match, good or bad, and the chain stops there, so the later names
    // never see the argument after it.
    if (size_option(p, "--width", &g_xres, 1) || size_option(p, "--height", &g_yres, 1) ||
        size_option(p, "--depth", &o->colour_bits, 0) ||
        size_option(p, "--zdepth", &o->depth_bits, 0))
        return 1;
    if (atoi_option(p, "--draw-fps", &g_draw_fps) || atoi_option(p, "--draw-time", &g_draw_time) ||
        atoi_option(p, "--draw-ping", &g_draw_ping) ||
        atoi_option(p, "--draw-render-stats", &o->draw_render_stats))
        return 1;
    if (flag(p, "--accurate-skip"))
        return o->accurate_skip = 1;
    if (text_option(p, "--track", &text)) {
        o->track_dir = text;
        return 1;
    }
    if (text_option(p, "--connect", &text)) {
        // "kestrun:host" becomes "host" by moving the pointer 8 characters on. Nothing is copied:
        // the text options point into argv, which must outlive them.
        if (text && strncmp(text, "kestrun:", 8) == 0)
            text += 8;
        o->connect_host = text;
        return 1;
    }
    if (text_option(p, "--password", &text)) {
        o->password = text;
        return 1;
    }
    if (main_match_option(&p->reader, "--chase-center", &text)) {
        // Read into a local array first, so that "1,2", which converts only two numbers, fails
        // without changing part of the stored centre.
        float c[3];
        if (!text || sscanf(text, "%f,%f,%f", &c[0], &c[1], &c[2]) != 3 || !isfinite(c[0]) ||
            !isfinite(c[1]) || !isfinite(c[2]))
            return bad_arg(p, "--chase-center");
        memcpy(o->chase_center, c, sizeof c);
        return 1;
    }
    if (flag(p, "--glfinish"))
        return o->glfinish = 1;
    if (flag(p, "--print-orientation"))
        return o->print_orientation = 1;
    return 0;
}

int main_read_options(int argc, char **argv, MainOptions *options, FILE *err)
{
    // The program name is skipped. With an argc of 0 the count is -1, and the loop does not run.
    OptionPass p = {{argc - 1, argv + 1, 0}, options, err, 0};
    while (p.reader.remaining > 0) {
        // --open-home is tried in its place in the table; checking it here first gives the same
        // answer because no earlier option takes the same argument.
        if (main_match_option(&p.reader, "--open-home", nullptr))
            return MAIN_OPTIONS_OPEN_HOME;
        if (match_one(&p)) {
            if (p.failed)
                return MAIN_OPTIONS_ERROR;
            continue;
        }
        // match_one can answer 0 after consuming a final "--"; without this test the code below
        // would read past the last argument.
        if (p.reader.remaining <= 0)
            break;
        const char *arg = p.reader.next[0];
        p.reader.next++;
        p.reader.remaining--;
        // After "--" a leading dash is allowed, so "-- -race" names the file "-race". Before it,
        // even a lone "-" is a bad option.
        if (arg[0] == '-' && !p.reader.ended) {
            fprintf(err, "bad option '%s'\n", arg);
            return MAIN_OPTIONS_ERROR;
        }
        // demo_path doubles as the mark that a file was already given, so it must be null when
        // reading starts, as it is in the defaults.
        if (options->demo_path) {
            fprintf(err, "Too many files!\n");
            return MAIN_OPTIONS_ERROR;
        }
        options->demo_path = arg;
    }
    return MAIN_OPTIONS_OK;
}
