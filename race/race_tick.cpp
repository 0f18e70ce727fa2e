// The race tick: contacts, the world step, bikes, the start gate, the clock and the time trial.
#include "race/race_tick.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "bike/bike.h"
#include "bike/bike_collide.h"
#include "bike/bike_collide_objects.h"
#include "bike/bike_create.h"
#include "bike/bike_snapshot.h"
#include "bike/bike_step.h"
#include "bike/coll_world.h"
#include "bike/particle.h"
#include "bike/shape.h"
#include "bike/roost.h"
#include "bike/rut.h"
#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "engine/vfs/stream.h"
#include "race/ai_progress.h"
#include "race/race.h"
#include "race/race_net.h"
#include "race/race_start.h"
#include "race/results.h"
#include "race/timing.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "race/track_objects.h"

// Moves the whole race forward one step over arrays shared by slot: g_bikes holds a slot's bike or
// null, and g_rider_kind tells bikes simulated here from remote ones posed from received data.
// race_tick calls the static helpers in a fixed order, and g_tick goes up only after contacts,
// bikes and the start gate have used the old value. The off-course test decides which remote
// riders the local bike can hit; it walks g_standings, which are as fresh as the last
// results_update. In a time trial, a change in slot 0's lap count during the tick ends the lap and
// restarts ghosts and recording.
float g_off_course_bias = 10.0f;
float g_off_course_scale = 1.5f;
RaceTickOps g_race_tick_ops;

enum {
    REMOTE_HISTORY_LAG = 127, // ticks back a spectator sees the remote riders
    // Caps how far a silent rider's pose is carried forward: 64 ticks are half a second at 128
    // ticks a second.
    MAX_EXTRAPOLATION = 64,
    RESULTS_REFRESH = 512,
    FAST_LAP_BLOCK = 1024
};

static int race_online(void)
{
    return g_results_net_ops.online && g_results_net_ops.online();
}

static int race_own_slot(void)
{
    return g_results_net_ops.own_slot ? g_results_net_ops.own_slot() : NO_SLOT;
}

// A null entry counts as in the race, the opposite default to race_online, so that only a server's
// answer can make the player a spectator.
static int race_player_in_race(void)
{
    return !g_results_net_ops.player_in_race || g_results_net_ops.player_in_race();
}

static float race_frame_speed(const Bike *bike)
{
    const dReal *v = dBodyGetLinearVel(bike->body[BODY_FRAME]);
    float x = (float)v[0], y = (float)v[1], z = (float)v[2];
    return sqrtf(x * x + y * y + z * z);
}

int race_cmp_speed(const void *a, const void *b)
{
    float sa = race_frame_speed(*(Bike *const *)a);
    float sb = race_frame_speed(*(Bike *const *)b);
    if (sa > sb)
        return -1;
    if (sa < sb)
        return 1;
    return 0;
}

// Times the bike from b, its last recorded pass before n, to c, its first recorded pass from n on,
// and compares that with the first rider in the standings who has times for both n-1 and n. If
// that rider took 10 s, the limit is 10 * 1.5 + 10 = 25 s after b.
int race_is_off_course(const Bike *bike, int n)
{
    double dt = g_tick_length;
    int b = g_start_tick, c = g_tick;
    // Missed gates have a negative time, so the search goes back over up to three passes: n = 5
    // tries 4, 3 and 2. If none was timed, the section counts from the gate drop.
    for (int p = n - 1; p >= n - 3 && p >= 0; p--) {
        int t = timing_get_gate_time(bike, p);
        if (t >= 0) {
            b = t;
            break;
        }
    }
    int passes = timing_get_gates_passed(bike);
    // While the bike has not reached pass n this finds nothing and c stays the current tick, so a
    // rider can become off course while still on the way.
    for (int p = n; p < passes; p++) {
        int t = timing_get_gate_time(bike, p);
        if (t >= 0) {
            c = t;
            break;
        }
    }
    for (int i = 0; i < g_standings_count; i++) {
        int slot = g_standings[i].slot;
        const Bike *rider = slot >= 0 && slot < MAX_RIDERS ? g_bikes[slot] : nullptr;
        if (!rider)
            continue;
        // The standings are sorted by most passes first, so once a rider has not got beyond n the
        // search ends without a verdict.
        if (timing_get_gates_passed(rider) <= n)
            return 0;
        int r1 = timing_get_gate_time(rider, n - 1), r2 = timing_get_gate_time(rider, n);
        if (r1 < 0 || r2 < 0)
            continue;
        float limit = (float)(b * dt + (r2 - r1) * dt * g_off_course_scale + g_off_course_bias);
        return limit <= c * dt;
    }
    return 0;
}

// A remote rider the local one passes through: one that is off course (or not yet racing) while
// the local rider races normally.
static int race_off_course_recently(const Bike *bike)
{
    int passes = timing_get_gates_passed(bike);
    if (bike->finished || passes == 0)
        return 1;
    // Checks up to three completed sections and the one being ridden: 6 passes test k = 3, 4, 5
    // and 6, and 2 passes test 1 and 2. k starts at 1 because section k needs a pass k-1.
    for (int k = passes - 3 > 1 ? passes - 3 : 1; k <= passes; k++)
        if (race_is_off_course(bike, k))
            return 1;
    return 0;
}

static int race_remote_collides(int slot, const Bike *local)
{
    double dt = g_tick_length;
    // A rider not heard from for a second has only a guessed position, so the local bike passes
    // through it.
    if (slot != race_own_slot() && (g_tick - g_net_last_rx_tick[slot]) * dt >= 1.0)
        return 0;
    // With no one to compare against, or in the first g_off_course_bias seconds after the drop,
    // there is no off-course verdict to go by and everybody collides.
    if (g_standings_count <= 1 || (g_tick - g_start_tick) * dt < g_off_course_bias)
        return 1;
    if (race_off_course_recently(local))
        return 1;
    return !race_off_course_recently(g_bikes[slot]);
}

// A sphere around frame body that holds every part shape and both tyres of the bike.
struct BikeBound {
    float centre[3];
    float radius;
};

// Distance from the frame to the part's body plus the part's own extent, so a sphere of that
// radius around the frame takes in the whole part. A null shape adds no extent of its own.
static float race_part_reach(const Bike *bike, int body, const CollisionShape *shape,
                             const float frame[3])
{
    const dReal *p = dBodyGetPosition(bike->body[body]);
    float dx = (float)p[0] - frame[0], dy = (float)p[1] - frame[1], dz = (float)p[2] - frame[2];
    float extent = shape ? shape_get_bounding_radius(shape) : 0.0f;
    const WheelContact *wc = body == BODY_FRONT_WHEEL  ? &bike->front_contact
                             : body == BODY_REAR_WHEEL ? &bike->rear_contact
                                                       : nullptr;
    if (wc && wc->wheel_radius + wc->tyre_radius > extent)
        extent = wc->wheel_radius + wc->tyre_radius;
    return sqrtf(dx * dx + dy * dy + dz * dz) + extent;
}

static BikeBound race_bike_bound(const Bike *bike)
{
    BikeBound b;
    const dReal *f = dBodyGetPosition(bike->body[BODY_FRAME]);
    for (int i = 0; i < 3; i++)
        b.centre[i] = (float)f[i];
    // Must stay in the order of the BODY_ indices, because the loop below uses i for both the body
    // and its shape.
    const CollisionShape *shapes[BIKE_BODIES] = {bike->frame_shape,      bike->front_wheel_shape,
                                                 bike->rear_wheel_shape, bike->fork_upper_shape,
                                                 bike->fork_lower_shape, bike->swingarm_shape,
                                                 bike->rider_shape};
    b.radius = 0;
    for (int i = 0; i < BIKE_BODIES; i++)
        b.radius = fmaxf(b.radius, race_part_reach(bike, i, shapes[i], b.centre));
    return b;
}

// Bikes whose bounding spheres are apart by more than a foot cannot touch: testing their parts
// would find nothing and change nothing, and with many riders those tests are most of a tick.
static int race_bounds_apart(const BikeBound &a, const BikeBound &b)
{
    // Compares squares to spare the root: radii of 4 and 4 give a reach of 9, so 9.5 ft (90.25 >
    // 81) is apart. The negated <= makes a NaN distance count as apart too.
    float dx = a.centre[0] - b.centre[0], dy = a.centre[1] - b.centre[1];
    float dz = a.centre[2] - b.centre[2], reach = a.radius + b.radius + 1.0f;
    return !(dx * dx + dy * dy + dz * dz <= reach * reach);
}

static void race_contacts(int online)
{
    Bike *list[MAX_RIDERS];
    int count = 0;
    if (!online) {
        for (int s = 0; s < MAX_RIDERS; s++) {
            Bike *bike = g_bikes[s];
            if (!bike)
                continue;
            // Offline a remote bike gets only its stub and stays out of the list, so no pair test
            // includes it.
            if (g_rider_kind[s] == RIDER_REMOTE) {
                bike_collide_remote_stub(bike);
                continue;
            }
            track_collide_statues(bike);
            list[count++] = bike;
        }
        util_heap_sort(list, count, (int)sizeof(Bike *), race_cmp_speed);
        // Bounds are worked out once per bike, not per pair: 160 bikes need 160 bounds for 12720
        // pairs.
        BikeBound bounds[MAX_RIDERS];
        for (int i = 0; i < count; i++)
            bounds[i] = race_bike_bound(list[i]);
        // Starting j after i tests each pair once, with the faster bike as the first argument.
        for (int i = 0; i < count; i++)
            for (int j = i + 1; j < count; j++)
                if (!race_bounds_apart(bounds[i], bounds[j]))
                    bike_collide_bike(list[i], list[j], 0);
        return;
    }
    int own = race_own_slot();
    Bike *local = own >= 0 && own < MAX_RIDERS ? g_bikes[own] : nullptr;
    for (int s = 0; s < MAX_RIDERS; s++) {
        if (!g_bikes[s] || g_rider_kind[s] != RIDER_REMOTE)
            continue;
        // Without a local bike the ghosting test has nothing to compare, so every remote bike gets
        // its stub.
        if (local && !race_remote_collides(s, local))
            continue;
        bike_collide_remote_stub(g_bikes[s]);
        list[count++] = g_bikes[s];
    }
    if (!local)
        return;
    track_collide_statues(local);
    // A player outside the server's race still hits statues but no other bikes.
    if (!race_player_in_race())
        return;
    util_heap_sort(list, count, (int)sizeof(Bike *), race_cmp_speed);
    for (int i = 0; i < count; i++)
        bike_collide_bike(local, list[i], 1);
}

static void race_pose_remote(void)
{
    int in_race = race_player_in_race();
    for (int s = 0; s < MAX_RIDERS; s++) {
        Bike *bike = g_bikes[s];
        if (!bike || g_rider_kind[s] != RIDER_REMOTE)
            continue;
        if (!in_race) {
            const uint8_t *snap =
                g_race_tick_ops.history_snapshot
                    ? g_race_tick_ops.history_snapshot(s, g_tick - REMOTE_HISTORY_LAG)
                    : nullptr;
            if (snap)
                bike_unpack_snapshot(bike, snap, BIKE_SNAPSHOT_VERSION, 1);
            continue;
        }
        // Ticks since the rider's last packet; 200 ticks of silence still extrapolate only 64, and
        // a packet from this tick leaves the pose alone.
        int d = g_tick - g_net_last_rx_tick[s];
        if (d > 0)
            bike_extrapolate(bike, d < MAX_EXTRAPOLATION ? d : MAX_EXTRAPOLATION);
    }
}

static void race_dirt_spray(void)
{
    int list[MAX_RIDERS], m = 0;
    for (int s = 0; s < MAX_RIDERS; s++)
        if (g_bikes[s])
            list[m++] = s;
    for (int k = 0; k < m; k++) {
        // The starting slot moves on by one each tick, so no rider is always served first: with 4
        // bikes, tick 10 gives the order 2, 3, 0, 1. An empty list never reaches the modulo.
        int s = list[(int)(((unsigned)g_tick + (unsigned)k) % (unsigned)m)];
        roost_update(g_bikes[s], g_rider_kind[s] != RIDER_REMOTE);
    }
}

// The online false-start rule: moving 3 ft before the drop holds the rider until 15 s after it.
static void race_false_start(Bike *bike)
{
    if (g_false_start_ticks < 1 && g_tick <= g_start_tick) {
        const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
        float dx = (float)p[0] - g_player_start_pos[0];
        float dy = (float)p[1] - g_player_start_pos[1];
        float dz = (float)p[2] - g_player_start_pos[2];
        if (dx * dx + dy * dy + dz * dz >= 9.0f) {
            // The ticks left until the drop are added to the 15 s: at 128 ticks a second, moving
            // 100 ticks early gives 1920 + 100 = 2020. The count therefore outlasts the drop, and
            // the test above cannot charge a second penalty.
            g_false_start_ticks = (int)(15.0 / g_tick_length) + (g_start_tick - g_tick);
            msg_print("15 second false start penalty");
        }
    }
    if (g_false_start_ticks >= 1) {
        g_false_start_ticks--;
        // Overwrites the rider's controls on every held tick; race_tick calls this before
        // bike_step so that the step sees the held values.
        bike_set_front_brake(bike, 1);
        bike_set_rear_brake(bike, 1);
        bike_set_back_up(bike, 0);
        bike_set_clutch(bike, 0);
        bike_set_throttle(bike, 0);
        bike_set_dab(bike, 1);
    }
}

static void race_start_gate(int online)
{
    double dt = g_tick_length;
    // A spectator sees the remote riders REMOTE_HISTORY_LAG ticks late, so the gate must fall
    // equally late to match them.
    int drop = g_start_tick + (online && !race_player_in_race() ? REMOTE_HISTORY_LAG : 0);
    if (!(g_tick * dt <= drop * dt + 10))
        return;
    for (int i = 0; i < g_start_gate_count; i++) {
        int index = g_start_gate_statue[i];
        if (index < 0 || index >= g_statues.count || !(g_start_gate_lift[i] > 0))
            continue;
        Statue *st = (Statue *)util_array_at(&g_statues, index);
        // The piece stops falling during a tick in which it was hit, and resumes in the next one
        // without a hit.
        if (g_tick > drop && st->last_hit_tick != g_tick) {
            // The lift drops by 8 a second, which is 1/16 a tick at 128 ticks a second, so a free
            // piece is down after 16 ticks.
            float lift = g_start_gate_lift[i] - (float)(8 * dt);
            g_start_gate_lift[i] = lift > 0 ? lift : 0;
        }
        // Rebuilt from the terrain each tick instead of turning the stored orientation further, so
        // rounding errors do not add up.
        float base[9];
        track_orient_on_terrain(base, st->x, st->z, st->yaw);
        float angle = g_start_gate_lift[i] * 0.5890486f;
        float c = cosf(angle), s = sinf(angle);
        // base x Rx(angle), Rx rows (1, 0, 0), (0, c, s), (0, -s, c).
        for (int r = 0; r < 3; r++) {
            float m0 = base[3 * r], m1 = base[3 * r + 1], m2 = base[3 * r + 2];
            st->orientation[3 * r] = m0;
            st->orientation[3 * r + 1] = m1 * c - m2 * s;
            st->orientation[3 * r + 2] = m1 * s + m2 * c;
        }
    }
}

// Lap time of a bike from the lap line (pass F-1) to the next (pass F+N-1), 0 when a pass of
// the lap has no time.
static int race_lap_ticks(const Bike *bike)
{
    // With 5 gates up to the first lap and 10 a lap, the lap runs from pass 4 to pass 14.
    int first = g_firstlap_gates - 1, last = g_firstlap_gates + g_lap_gate_count - 1;
    if (first < 0)
        return 0;
    for (int p = first; p <= last; p++)
        if (timing_get_gate_time(bike, p) < 0)
            return 0;
    return timing_get_gate_time(bike, last) - timing_get_gate_time(bike, first);
}

static void race_note_best_lap(int lap)
{
    if (lap > 0 && (lap < g_tt_best_lap || g_tt_best_lap == 0))
        g_tt_best_lap = lap;
}

int race_copy_fast_lap(void)
{
    char *from = track_file_name("/lastlap.kqdemo");
    char *to = track_file_name("/fastlap.kqdemo");
    VfsStream *in = stream_open(from, "rb");
    // The target is opened only once the source is, so a missing last lap leaves the fast lap
    // untouched.
    VfsStream *out = in ? stream_open(to, "wb") : nullptr;
    int ok = out != nullptr;
    char block[FAST_LAP_BLOCK];
    while (ok) {
        int n = stream_read(in, block, FAST_LAP_BLOCK);
        if (n <= 0)
            break;
        ok = stream_write(out, block, (size_t)n) == (size_t)n;
    }
    // A short write leaves the stream in error, and its close then keeps the old file.
    if (out)
        ok = stream_close(out) && ok;
    if (in)
        stream_close(in);
    free(from);
    free(to);
    return ok;
}

// The caller passes both counts in because the ghost in slot 1 is freed by the first call. That
// call also closes the recording, which has to be finished before its file can be copied.
void race_time_trial_lap(int p0, int p1)
{
    race_free_ghosts();
    if (g_checkpoint_count <= 0)
        return;
    char *fast = track_file_name("/fastlap.kqdemo");
    VfsStream *probe = stream_open(fast, "rb");
    int exists = probe != nullptr;
    if (probe)
        stream_close(probe);
    free(fast);
    int lap = g_bikes[0] ? race_lap_ticks(g_bikes[0]) : 0;
    g_tt_last_lap = lap;
    race_note_best_lap(lap);
    // Without a stored fast lap any lap is taken, even one with a missed gate. Otherwise the
    // player must lead the ghost in passes, say 15 to 14, with every gate timed; a missing ghost's
    // -1 is always beaten.
    if (!exists || (p0 >= 0 && p0 > p1 && lap > 0))
        race_copy_fast_lap();
    // Opened after the copy, so that a new fast lap is already the one replayed as the ghost.
    if (g_race_start_ops.demo_play_open)
        g_race_start_ops.demo_play_open();
    if (g_race_start_ops.demo_record_start)
        g_race_start_ops.demo_record_start();
    int k = g_firstlap_gates - 1 > 0 ? g_firstlap_gates - 1 : 0;
    // Slot 0 is the player's, which leaves MAX_RIDERS - 1 slots; ghost i goes into slot i + 1.
    int ghosts = g_demo_rider_count < MAX_RIDERS - 1 ? g_demo_rider_count : MAX_RIDERS - 1;
    for (int i = 0; i < ghosts; i++) {
        const RaceRider &r = g_demo_riders[i];
        Bike *bike = bike_create(race_bike_alias(r.bike), i + 2, r.number, r.rider_skin,
                                 r.head_skin, r.bike_skin, r.wheel_skin);
        g_bikes[i + 1] = bike;
        engsnd_init(&g_engine_sounds[i + 1], bike, r.bike_skin);
        bike_disable(bike);
        timing_reset_to_gate(bike, k);
    }
    if (g_bikes[0]) {
        timing_reset_to_gate(g_bikes[0], k);
        ai_track_progress(g_bikes[0]);
    }
    results_update();
}

static int race_laps_of(int slot)
{
    return g_bikes[slot] ? timing_get_laps_done(g_bikes[slot]) : -1;
}

void race_tick(void)
{
    int online = race_online();
    if (online)
        race_pose_remote();
    // Lap counts from before the step, -1 for an empty slot; comparing them at the end shows who
    // crossed the lap line in this tick.
    int laps0 = race_laps_of(0), laps1 = race_laps_of(1);
    race_contacts(online);
    race_dirt_spray();
    // Remote velocities are saved around the world step and put back after it, so the step's
    // contacts do not change them.
    for (int s = 0; online && s < MAX_RIDERS; s++)
        if (g_bikes[s] && g_rider_kind[s] == RIDER_REMOTE)
            bike_save_velocities(g_bikes[s]);
    coll_world_step();
    for (int s = 0; online && s < MAX_RIDERS; s++)
        if (g_bikes[s] && g_rider_kind[s] == RIDER_REMOTE)
            bike_restore_velocities(g_bikes[s]);
    if (g_erode_amount > 0) {
        for (int s = 0; s < MAX_RIDERS; s++)
            if (g_bikes[s] && g_rider_kind[s] != RIDER_REMOTE)
                rut_apply(g_bikes[s]);
        rut_refresh();
    }
    for (int s = 0; s < MAX_RIDERS; s++) {
        Bike *bike = g_bikes[s];
        if (!bike)
            continue;
        int kind = g_rider_kind[s];
        // Runs before bike_step, so the auto pilot's controls take effect in the same tick.
        if (kind == RIDER_AI && g_race_tick_ops.ai_update)
            g_race_tick_ops.ai_update(bike);
        if (online && kind == RIDER_REMOTE)
            bike_disable(bike);
        if (online && kind == RIDER_LOCAL)
            race_false_start(bike);
        bike_step(bike, kind != RIDER_REMOTE);
        // Online only the local bike's gate passes are tracked here; offline every bike's are.
        if (!online || kind == RIDER_LOCAL)
            ai_track_progress(bike);
    }
    particle_update();
    race_start_gate(online);
    // Must follow race_start_gate, which compares each piece's last_hit_tick with the number of
    // the tick still in progress.
    g_tick++;
    if (online && g_tick % RESULTS_REFRESH == RESULTS_REFRESH - 1)
        results_update();
    race_demo_write_records(online);
    race_demo_read_records();
    if (!g_time_trial)
        return;
    // The ghost's lap counts towards the best lap too, and has to be read before
    // race_time_trial_lap frees the ghost.
    if (g_bikes[1] && race_laps_of(1) != laps1)
        race_note_best_lap(race_lap_ticks(g_bikes[1]));
    if (g_bikes[0] && race_laps_of(0) != laps0) {
        int p0 = timing_get_gates_passed(g_bikes[0]);
        int p1 = g_bikes[1] ? timing_get_gates_passed(g_bikes[1]) : -1;
        race_time_trial_lap(p0, p1);
    }
}
