// Fuzz target for the bike snapshot reader: any bytes pose a bike (version 5 from 39 bytes, a second
// 39 with velocities derived from the first; version 4 from 26 to 38 bytes), which is then moved
// on, collided and stepped as a replayed rider. Checked: every body stays finite with a unit
// quaternion, and the rider state lies within its ranges.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include "bike/bike_snapshot.h"
#include "tests/support/bike_ride.h"

static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

static BikeRide s_ride;

static void close_ride(void)
{
    bike_ride_close(&s_ride);
}

// One ride over rough ground for the whole run, closed (and its folder removed) at exit.
static Bike *fuzz_bike(void)
{
    static Bike *bike;
    if (!bike) {
        fuzz_check(bike_ride_open(&s_ride, bike_ride_terrain(BIKE_RIDE_ROUGH)));
        atexit(close_ride);
        bike = bike_ride_add(&s_ride, "crf250(2013)", 1000, 1000, 0);
    }
    return bike;
}

static void check_bike(const Bike *bike)
{
    fuzz_check(bike_ride_finite(bike));
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *q = dBodyGetQuaternion(bike->body[i]);
        double l2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        fuzz_check(fabs(l2 - 1) < 1e-6);
    }
    fuzz_check(bike->crash_timer >= 0 && bike->crash_timer <= 128);
    fuzz_check(bike->gear >= 0 && bike->gear <= 5);
    fuzz_check(bike->throttle >= 0 && bike->throttle <= 1);
    fuzz_check(bike->crash_blend >= 0 && bike->crash_blend <= 1);
    fuzz_check(isfinite(bike->engine_speed) && bike->engine_speed >= 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bike *bike = fuzz_bike();
    bike_reset(bike);
    bike_translate(bike, 1000, 10, 1000);
    g_tick = 1;
    if (size >= BIKE_SNAPSHOT_SIZE) {
        fuzz_check(bike_unpack_snapshot(bike, data, 5, 1) == 1);
        check_bike(bike);
        if (size >= 2 * BIKE_SNAPSHOT_SIZE) {
            g_tick = 2;
            fuzz_check(bike_unpack_snapshot(bike, data + BIKE_SNAPSHOT_SIZE, 5, 1) == 1);
            check_bike(bike);
        }
    } else if (size >= BIKE_SNAPSHOT_V4_SIZE) {
        fuzz_check(bike_unpack_snapshot(bike, data, 4, 1) == 1);
        check_bike(bike);
    } else {
        return 0;
    }
    bike_extrapolate(bike, 64);
    check_bike(bike);
    bike_collide_terrain(bike);
    coll_world_step();
    bike_step(bike, 0);
    fuzz_check(bike_ride_finite(bike));
    uint8_t again[BIKE_SNAPSHOT_SIZE];
    bike_pack_snapshot(bike, again);
    g_tick = 0;
    return 0;
}
