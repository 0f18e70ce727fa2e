// Camera keyframes, the ground under cameras, the aiming of track cameras, the free camera's
// flight and the chase camera's placement.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "race/track_gates.h"
#include "shell/cfg.h"
#include "shell/keycam.h"
#include "terrain/terrain.h"
#include "tests/support/global_guard.h"
#include "tests/support/synthetic_terrain.h"

static const float PI = 3.14159265358979f;

// Leaves the keyframes, the cameras and the tick as they were.
struct KeycamTest : ::testing::Test {
    GlobalGuard<int> tick{g_tick};
    GlobalGuard<DynArray> keys{g_keyframes};
    GlobalGuard<DynArray> cameras{g_track_cameras};
    GlobalGuard<int[TRACK_MAX_CHECKPOINTS]> gate_cams{g_gate_cameras};
    GlobalGuard<TrackCamera> free_cam{g_free_cam};
    GlobalGuard<int> choice{g_camera_choice}, autocam{g_auto_trackcam};
    GlobalGuard<float> prev{g_autocam_prev}, speed{g_free_cam_speed};
    GlobalGuard<Terrain *> terrain{g_terrain};
    DynArray own_keys = {nullptr, 0, 0, (int)sizeof(CameraKeyframe)};
    DynArray own_cameras = {nullptr, 0, 0, (int)sizeof(TrackCamera)};

    void SetUp() override
    {
        g_keyframes = own_keys;
        g_track_cameras = own_cameras;
        g_terrain = nullptr;
    }
    void TearDown() override
    {
        util_array_free(&g_keyframes);
        util_array_free(&g_track_cameras);
    }

    void add_at(int tick, float x)
    {
        g_tick = tick;
        g_free_cam.position[0] = x;
        keycam_add();
    }
    std::vector<int> ticks() const
    {
        std::vector<int> out;
        for (int i = 0; i < g_keyframes.count; i++)
            out.push_back(((CameraKeyframe *)g_keyframes.data)[i].tick);
        return out;
    }
};

TEST_F(KeycamTest, KeyframesKeepTickOrderAndEqualTicksTheirOrderOfAdding)
{
    add_at(100, 1.0f);
    add_at(50, 2.0f);
    add_at(100, 3.0f);
    ASSERT_EQ(ticks(), (std::vector<int>{50, 100, 100}));
    const CameraKeyframe *k = (const CameraKeyframe *)g_keyframes.data;
    EXPECT_EQ(k[0].position[0], 2.0f);
    EXPECT_EQ(k[1].position[0], 1.0f);
    EXPECT_EQ(k[2].position[0], 3.0f);
    EXPECT_EQ(k[2].fov, (float)g_fov.value);
}

TEST_F(KeycamTest, DeleteRemovesTheNearerOfTheKeyframesAroundTheTick)
{
    struct Case {
        int tick;
        int left; // tick of the keyframe that stays
    } cases[] = {{140, 200}, {160, 100}, {150, 200}, {90, 200}, {250, 100}, {100, 200}, {200, 100}};
    for (const Case &c : cases) {
        util_array_clear(&g_keyframes);
        add_at(100, 0);
        add_at(200, 0);
        g_tick = c.tick;
        keycam_delete();
        EXPECT_EQ(ticks(), (std::vector<int>{c.left})) << "at tick " << c.tick;
    }
    g_tick = 5;
    keycam_delete(); // a single keyframe
    EXPECT_EQ(g_keyframes.count, 0);
    keycam_delete(); // none at all
    EXPECT_EQ(g_keyframes.count, 0);
}

TEST_F(KeycamTest, KeyframeRotationIsTheYawThenPitchQuaternion)
{
    float q[4];
    keycam_quat_from_yaw_pitch(0, 0, q);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[1], 0.0f);
    EXPECT_EQ(q[2], 0.0f);
    EXPECT_EQ(q[3], 1.0f);
    keycam_quat_from_yaw_pitch(PI / 2, 0, q); // about y only
    EXPECT_NEAR(q[1], sqrtf(0.5f), 1e-6);
    EXPECT_NEAR(q[3], sqrtf(0.5f), 1e-6);
    keycam_quat_from_yaw_pitch(PI / 2, PI / 3, q); // unit length, the mixed term negative
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-6);
    EXPECT_LT(q[2], 0.0f);
}

TEST(KeycamGround, SmoothsOverTheRadiusAndFallsOffOverOneSpacing)
{
    std::unique_ptr<Terrain, void (*)(Terrain *)> t(synthetic_terrain(6, 2.0f), synthetic_free);
    const int N = t->size;
    for (int i = 0; i < N * N; i++)
        t->heights[i] = 5.0f;
    EXPECT_FLOAT_EQ(keycam_ground_height(t.get(), 40, 60, 10), 5.0f);
    EXPECT_FLOAT_EQ(keycam_ground_height(t.get(), -500, 9000, 10), 5.0f); // clamped to the border

    // A slope h = x (column c at x = 2c): symmetric weights around an inner point give its x.
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++)
            synthetic_height(t.get(), x, z) = 2.0f * x;
    EXPECT_NEAR(keycam_ground_height(t.get(), 40, 60, 10), 40.0f, 1e-3);
    EXPECT_NEAR(keycam_ground_height(t.get(), 41, 60, 10), 41.0f, 0.2);

    // A single raised sample: inside the radius it weighs 1, just past it less, then nothing.
    for (int i = 0; i < N * N; i++)
        t->heights[i] = 0.0f;
    synthetic_height(t.get(), 20, 30) = 100.0f; // world (40, 60)
    float inside = keycam_ground_height(t.get(), 40, 60 - 9, 10);
    float fringe = keycam_ground_height(t.get(), 40, 60 - 11, 10);
    float outside = keycam_ground_height(t.get(), 40, 60 - 12.5f, 10);
    EXPECT_GT(inside, fringe);
    EXPECT_GT(fringe, 0.0f);
    EXPECT_EQ(outside, 0.0f);
    // r = 0 away from the samples: only the fall-off counts.
    EXPECT_GT(keycam_ground_height(t.get(), 40.5f, 60, 0), 0.0f);
    EXPECT_FALSE(isnan(keycam_ground_height(t.get(), NAN, 60, 10)));
    EXPECT_EQ(keycam_ground_height(nullptr, 1, 2, 10), 0.0f);
}

TEST_F(KeycamTest, FreeCameraReachesJustUnderTopSpeedAndSlowsAtSixtyFeetPerSecondSquared)
{
    float sums[9] = {};
    sums[1] = 1.0f; // full throttle
    g_free_cam = {{10, 50, 10}, 0, 0, 0, 0, 90, 0};
    g_free_cam_speed = 0;
    keycam_control_trackcam(sums, nullptr, 0);
    EXPECT_NEAR(g_free_cam_speed, 20.0f / 128.0f, 1e-6);
    for (int i = 0; i < 1000; i++)
        keycam_control_trackcam(sums, nullptr, 0);
    EXPECT_NEAR(g_free_cam_speed, 99.53125f, 1e-4);
    float z0 = g_free_cam.position[2];
    keycam_control_trackcam(sums, nullptr, 0);
    EXPECT_NEAR(g_free_cam.position[2] - z0, 99.53125f / 128.0f, 1e-3); // along +z at yaw 0
    EXPECT_EQ(g_free_cam.fov, (float)g_fov.value);

    sums[1] = 0;
    float before = g_free_cam_speed;
    keycam_control_trackcam(sums, nullptr, 0);
    EXPECT_NEAR(before - g_free_cam_speed, 60.0f / 128.0f, 1e-4);
    for (int i = 0; i < 300; i++)
        keycam_control_trackcam(sums, nullptr, 0);
    EXPECT_EQ(g_free_cam_speed, 0.0f);

    sums[2] = 1.0f; // the front brake flies backwards, down to -100
    for (int i = 0; i < 1000; i++)
        keycam_control_trackcam(sums, nullptr, 0);
    EXPECT_NEAR(g_free_cam_speed, -99.53125f, 1e-4);
}

TEST_F(KeycamTest, FreeCameraStaysTwoFeetAboveTheGround)
{
    std::unique_ptr<Terrain, void (*)(Terrain *)> t(synthetic_terrain(6, 2.0f), synthetic_free);
    for (int i = 0; i < t->size * t->size; i++)
        t->heights[i] = 7.0f;
    g_terrain = t.get();
    g_free_cam = {{60, 7.5f, 60}, 0, -1.0f, 0, 0, 90, 0}; // diving
    g_free_cam_speed = 50;
    float sums[9] = {};
    for (int i = 0; i < 64; i++) {
        keycam_control_trackcam(sums, nullptr, 0);
        ASSERT_GE(g_free_cam.position[1], 9.0f - 1e-4f);
    }
}

TEST_F(KeycamTest, ByHandTheRatesFollowSteerAndShiftWithinTheAccelerationLimit)
{
    g_auto_trackcam = 0;
    TrackCamera c = {{0, 0, 0}, 3.1f, 1.5f, 0, 0, 90, 0};
    float sums[9] = {};
    sums[0] = 1.0f;  // full steer: 3 pi / 8 wanted
    sums[4] = -1.0f; // shift down: -pi / 4 wanted
    float p[3] = {}, v[3] = {};
    keycam_update_chase(&c, sums, p, v, 0);
    EXPECT_NEAR(c.yaw_rate, PI / 128, 1e-6); // pi rad/s^2 for one step
    EXPECT_NEAR(c.pitch_rate, -PI / 128, 1e-6);
    for (int i = 0; i < 200; i++)
        keycam_update_chase(&c, sums, p, v, 0);
    EXPECT_NEAR(c.yaw_rate, 3 * PI / 8, 1e-5);
    EXPECT_NEAR(c.pitch_rate, -PI / 4, 1e-5);
    EXPECT_GT(c.yaw, -PI);
    EXPECT_LE(c.yaw, PI); // wrapped past pi
    EXPECT_GE(c.pitch, -PI / 2);
}

TEST_F(KeycamTest, SnappingAimsExactlyAtTheTargetAndAutoFovFramesIt)
{
    g_auto_trackcam = 1;
    struct Case {
        float p[3];
    } cases[] = {{{10, 0, 0}}, {{0, 5, -10}}, {{-3, -4, 3}}, {{0, 0, 20}}};
    for (const Case &k : cases) {
        TrackCamera c = {{0, 0, 0}, 1.0f, 0.5f, 0.3f, -0.2f, 90, 4.0f};
        float sums[9] = {}, v[3] = {};
        keycam_update_chase(&c, sums, k.p, v, 1);
        float yaw = atan2f(k.p[0], k.p[2]);
        float pitch = atan2f(k.p[1], hypotf(k.p[0], k.p[2]));
        // Standing still, the snap leaves nothing to turn: the aim is exact after the step.
        EXPECT_NEAR(c.yaw, yaw, 1e-5);
        EXPECT_NEAR(c.pitch, pitch, 1e-5);
        float dist = sqrtf(k.p[0] * k.p[0] + k.p[1] * k.p[1] + k.p[2] * k.p[2]);
        EXPECT_NEAR(c.fov, 2 * atan2f(4.0f, dist) * 180 / PI, 1e-4);
    }
}

TEST_F(KeycamTest, AutomaticAimCatchesUpWithAMovingTargetAtTheRateLimit)
{
    g_auto_trackcam = 1;
    TrackCamera c = {{0, 0, 0}, 0, 0, 0, 0, 60, 10.0f};
    float sums[9] = {}, p[3] = {20, 0, 20}, v[3] = {0, 0, 0};
    keycam_update_chase(&c, sums, p, v, 0);
    EXPECT_NEAR(c.yaw_rate, PI / 128, 1e-6); // wanted pi/4 but limited
    float fov0 = c.fov;
    EXPECT_LT(fov0, 60.0f);
    for (int i = 0; i < 2000; i++)
        keycam_update_chase(&c, sums, p, v, 0);
    EXPECT_NEAR(c.yaw, PI / 4, 1e-3);
    EXPECT_NEAR(c.fov, 2 * atan2f(10.0f, hypotf(20, 20)) * 180 / PI, 1e-3);
}

TEST_F(KeycamTest, SitDabTogglesTheAutomaticModeOnARisingEdgeOnly)
{
    g_auto_trackcam = 0;
    g_autocam_prev = 0;
    float sums[9] = {};
    sums[6] = 1.0f;
    keycam_control_trackcam(sums, nullptr, 0);
    EXPECT_EQ(g_auto_trackcam, 1);
    keycam_control_trackcam(sums, nullptr, 0); // held
    EXPECT_EQ(g_auto_trackcam, 1);
    sums[6] = 0.2f;
    keycam_control_trackcam(sums, nullptr, 0);
    sums[6] = 0.5f;
    keycam_control_trackcam(sums, nullptr, 0);
    EXPECT_EQ(g_auto_trackcam, 0);
}

TEST_F(KeycamTest, ACameraChoicePastTheListCountsAsTheFreeCamera)
{
    TrackCamera one = {{1, 2, 3}, 0, 0, 0, 0, 90, 0};
    util_array_append(&g_track_cameras, &one);
    g_camera_choice = 0;
    EXPECT_EQ(keycam_chosen_camera(), (TrackCamera *)g_track_cameras.data);
    g_camera_choice = 3; // left from a track with more cameras
    EXPECT_EQ(keycam_chosen_camera(), nullptr);
    EXPECT_EQ(g_camera_choice, -1);
    g_camera_choice = 5;
    float pos[3] = {4, 5, 6};
    keycam_move_free_cam(pos);
    EXPECT_EQ(g_camera_choice, -1);
    EXPECT_EQ(g_free_cam.position[1], 5.0f);
}

// A bike that is only a frame body, for the chase camera and the gate following.
struct KeycamBikeTest : KeycamTest {
    Bike *bike = nullptr;
    GlobalGuard<Checkpoint *> checkpoints{g_checkpoints};
    GlobalGuard<int> checkpoint_count{g_checkpoint_count}, first{g_firstlap_gates},
        lap{g_lap_gate_count};
    GlobalGuard<int *> lap_gates{g_lap_gates};
    GlobalGuard<UiChoice> rigid{g_rigid_camera_choice};
    GlobalGuard<UiSlider> distance{g_third_person_distance_slider},
        height{g_third_person_height_slider};
    GlobalGuard<float> chase_yaw{g_free_chase_yaw}, chase_dist{g_free_chase_distance},
        chase_height{g_free_chase_height};

    void SetUp() override
    {
        KeycamTest::SetUp();
        coll_world_create();
        bike = (Bike *)calloc(1, sizeof(Bike));
        bike->body[BODY_FRAME] = dBodyCreate(g_ode_world);
        dBodySetPosition(bike->body[BODY_FRAME], 100, 20, 100);
    }
    void TearDown() override
    {
        util_array_free(&bike->gate_times);
        free(bike);
        coll_world_destroy();
        KeycamTest::TearDown();
    }
    void heading(float yaw) // frame's forward axis (its -z) along (sin yaw, 0, cos yaw)
    {
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 1, 0, yaw + PI);
        dBodySetRotation(bike->body[BODY_FRAME], R);
    }
    // Horizontal unit direction from the look-at centre to the camera.
    void chase_dir(float out[2])
    {
        float pos[3], M[9];
        keycam_chase_pose(bike, 1, pos, M);
        dVector3 c;
        dBodyGetRelPointPos(bike->body[BODY_FRAME], 0, 2.52, 0.52, c);
        float dx = pos[0] - (float)c[0], dz = pos[2] - (float)c[2];
        float len = hypotf(dx, dz);
        out[0] = dx / len;
        out[1] = dz / len;
    }
};

TEST_F(KeycamBikeTest, ChaseDirectionBlendsTheFrameAxisWithTheTravelBetweenTenAndThirty)
{
    heading(0); // facing +z; travel along +x
    g_rigid_camera_choice.current = 0;
    struct Case {
        float speed;
        float dir_x, dir_z; // expected camera side of the bike
    } cases[] = {
        {5, 0, -1},                                                    // the axis alone
        {20, -20 * 0.5f / hypotf(10, 0.5f), -0.5f / hypotf(10, 0.5f)}, // a + (w - a) / 2
        {30, -1, 0},                                                   // the travel alone
        {45, -1, 0},
    };
    for (const Case &c : cases) {
        dBodySetLinearVel(bike->body[BODY_FRAME], c.speed, 0, 0);
        float d[2];
        chase_dir(d);
        EXPECT_NEAR(d[0], c.dir_x, 1e-4) << c.speed;
        EXPECT_NEAR(d[1], c.dir_z, 1e-4) << c.speed;
    }
    g_rigid_camera_choice.current = 1; // rigid: always the axis
    dBodySetLinearVel(bike->body[BODY_FRAME], 45, 0, 0);
    float d[2];
    chase_dir(d);
    EXPECT_NEAR(d[0], 0, 1e-4);
    EXPECT_NEAR(d[1], -1, 1e-4);
}

TEST_F(KeycamBikeTest, ChaseCameraKeepsItsDirectionWhenTheBlendVanishes)
{
    heading(PI / 2); // facing +x
    g_rigid_camera_choice.current = 0;
    dBodySetLinearVel(bike->body[BODY_FRAME], 0, 0, 0);
    float d[2];
    chase_dir(d);
    EXPECT_NEAR(d[0], -1, 1e-4);
    // Rolling backwards at the speed where a + t (w - a) = 0: 1 - (s - 10) / 20 (s + 1) = 0.
    float s = (9 + sqrtf(81 + 4 * 30)) / 2;
    dBodySetLinearVel(bike->body[BODY_FRAME], -s, 0, 0);
    float pos[3], M[9];
    keycam_chase_pose(bike, 1, pos, M);
    for (float m : M)
        ASSERT_TRUE(isfinite(m));
    chase_dir(d);
    EXPECT_NEAR(d[0], -1, 1e-3);
    // The frame standing on its tail: its axis has no horizontal part.
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0, 0, PI / 2);
    dBodySetRotation(bike->body[BODY_FRAME], R);
    dBodySetLinearVel(bike->body[BODY_FRAME], 0, 0, 0);
    keycam_chase_pose(bike, 1, pos, M);
    for (float p : pos)
        ASSERT_TRUE(isfinite(p));
    chase_dir(d);
    EXPECT_NEAR(d[0], -1, 1e-3); // still where it was, not wherever rounding points
    EXPECT_NEAR(d[1], 0, 1e-3);
}

TEST_F(KeycamBikeTest, ChaseCameraLooksAtTheCentreFromItsDistanceAndAboveTheGround)
{
    std::unique_ptr<Terrain, void (*)(Terrain *)> t(synthetic_terrain(7, 2.0f), synthetic_free);
    for (int i = 0; i < t->size * t->size; i++)
        t->heights[i] = 40.0f; // above the bike's centre + height
    g_terrain = t.get();
    heading(0);
    g_third_person_distance_slider.value = 10;
    g_third_person_height_slider.value = 5;
    float pos[3], M[9];
    keycam_chase_pose(bike, 1, pos, M);
    EXPECT_NEAR(pos[1], 45.0f, 1e-4);
    dVector3 c;
    dBodyGetRelPointPos(bike->body[BODY_FRAME], 0, 2.52, 0.52, c);
    EXPECT_NEAR(hypotf(pos[0] - (float)c[0], pos[2] - (float)c[2]), 10.0f, 1e-3);
    // The backward column points from the centre to the camera; the columns are orthonormal.
    float d[3] = {pos[0] - (float)c[0], pos[1] - (float)c[1], pos[2] - (float)c[2]};
    float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int r = 0; r < 3; r++)
        EXPECT_NEAR(M[r * 3 + 2], d[r] / len, 1e-5);
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            float dot = M[a] * M[b] + M[3 + a] * M[3 + b] + M[6 + a] * M[6 + b];
            EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5);
        }
    EXPECT_NEAR(M[3 * 1 + 0], 0.0f, 1e-6); // right stays level

    // Watching another rider: the free-chase orbit.
    g_terrain = nullptr;
    g_free_chase_yaw = PI / 2;
    g_free_chase_distance = 6;
    g_free_chase_height = 3;
    keycam_chase_pose(bike, 0, pos, M);
    EXPECT_NEAR(pos[0] - (float)c[0], 6.0f, 1e-4);
    EXPECT_NEAR(pos[1] - (float)c[1], 3.0f, 1e-4);
}

TEST_F(KeycamBikeTest, FreeChaseOrbitTurnsNearsAndRises)
{
    g_free_chase_yaw = PI - 0.001f;
    g_free_chase_distance = 0.26f;
    g_free_chase_height = 5;
    float sums[9] = {};
    sums[0] = 1;
    sums[1] = 1;
    sums[4] = 1;
    keycam_control_free_chase(sums);
    EXPECT_LT(g_free_chase_yaw, 0.0f); // wrapped past pi
    EXPECT_FLOAT_EQ(g_free_chase_distance, 0.25f);
    EXPECT_FLOAT_EQ(g_free_chase_height, 5 + 1.0f / 128);
    sums[1] = 0;
    sums[2] = 1;
    keycam_control_free_chase(sums);
    EXPECT_FLOAT_EQ(g_free_chase_distance, 0.25f + 1.0f / 64);
}

TEST_F(KeycamBikeTest, AutomaticCamerasFollowTheGatesOnlyFromAChosenTrackCamera)
{
    static Checkpoint gates[3];
    static int lap_gates[] = {0, 1 + TRACK_UNTIMED, 2, 1};
    g_checkpoints = gates;
    g_checkpoint_count = 3;
    g_lap_gates = lap_gates;
    g_firstlap_gates = 1;
    g_lap_gate_count = 3;
    for (int &c : g_gate_cameras)
        c = -1;
    g_gate_cameras[1] = 1;
    g_gate_cameras[2] = 7; // past the camera list: ignored
    TrackCamera cam = {{0, 30, 0}, 0, 0, 0, 0, 90, 0};
    util_array_append(&g_track_cameras, &cam);
    util_array_append(&g_track_cameras, &cam);
    g_auto_trackcam = 1;
    g_autocam_prev = 0;
    float sums[9] = {};

    g_camera_choice = -1;
    bike->gate_passes = 1; // next pass uses entry 1: the untimed checkpoint 1
    keycam_control_trackcam(sums, bike, 0);
    EXPECT_EQ(g_camera_choice, -1); // the free camera stays free

    g_camera_choice = 0;
    keycam_control_trackcam(sums, bike, 0);
    EXPECT_EQ(g_camera_choice, 1);
    TrackCamera *chosen = (TrackCamera *)util_array_at(&g_track_cameras, 1);
    EXPECT_NEAR(chosen->yaw, atan2f(100, 100), 1e-4); // snapped onto the bike

    bike->gate_passes = 5; // 1 + (5 - 1) mod 3 = entry 2: checkpoint 2, camera 7
    keycam_control_trackcam(sums, bike, 0);
    EXPECT_EQ(g_camera_choice, 1);

    g_checkpoint_count = 0; // no timing: nothing to follow, no division by a zero lap
    g_lap_gate_count = 0;
    g_firstlap_gates = 0;
    keycam_control_trackcam(sums, bike, 0);
    EXPECT_EQ(g_camera_choice, 1);
}
