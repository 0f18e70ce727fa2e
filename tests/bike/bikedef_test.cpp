// Tests of the built-in bike definitions: lookup, the invariants of every model and workshop units.
#include <math.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "bike/bikedef.h"

namespace {

// Checks the built-in bike definitions against expected values kept here in two tables: GROUPS
// holds what the bikes of one engine group have in common, MODELS has one row per model and names
// its group. The enum values index GROUPS, so the two must stay in the same order, and MODELS must
// follow the order of g_bikedefs because the tests pair them by index. The tests only read the
// definitions and share no changing state, so they can run in any order.
enum Group { G_450, G_250_2T, G_250_4T, G_125, G_50 };

// The rows of GROUPS fill this by position, so moving or inserting a field means reordering every
// row. Most values are compared for exact equality, so a literal must give the same float as the
// one in the definition.
struct GroupValues {
    float frame_mass, fork_mass, fork_spring_lo, fork_spring_hi, fork_rebound, swingarm_mass;
    float shock_spring_lo, shock_spring_hi, shock_rebound, engine_inertia, clutch0, clutch1;
    float shift_down, shift_up, max_rpm, rider_mass;
    // -1.0 for the 450 and 250 four-stroke rows, -1.2 for the 250 two-stroke and 125 rows, -0.6
    // for the 50 row.
    float coast_at_5; // entry 5 tells the three closed-throttle curves apart
    // The torque of the plateau and the speed of its last entry, which still belongs to the
    // plateau.
    float idle, idle_end_rpm;
    // Fixes the level of the tail; where the tail falls by a constant step, the step test alone
    // would accept the same slope at another height.
    float tail_last; // last full-throttle entry
    int tail_pairs;  // 0: tail falls by a constant step; else in pairs, the first pair
                     // starting this many entries after the zero entry (1 or 2)
    float tail_step;
};

const GroupValues GROUPS[] = {
    {4.735f,       0.703125f, 376.3026f, 913.8778f, 32,    0.5025f, 2486.285f, 5174.161f, 650,
     0.008850098f, 7500,      0.75f,     6000,      10500, 12000,   5.46875f,  -1.0f,     5,
     2000,         -34,       0,         1},
    {4.365625f,    0.75375f, 322.5451f, 860.1203f, 30,   0.589375f, 2083.104f, 4770.979f, 600,
     0.006835938f, 7500,     0.75f,     6000,      9000, 10500,     5.46875f,  -1.2f,     5,
     1500,         -23.5f,   0,         0.5f},
    {4.24f,         0.703125f, 335.9845f, 873.5597f, 30,    0.504375f, 2217.498f, 4905.374f, 600,
     0.0048828125f, 7500,      0.75f,     8000,      12500, 13250,     4.6875f,   -1.0f,     5,
     2000,          -23.5f,    0,         0.5f},
    {3.65375f,      0.7396875f, 322.5451f, 860.1203f, 30,    0.541875f, 1814.316f, 4502.192f, 600,
     0.0048828125f, 7500,       0.75f,     9400,      12000, 12750,     4.6875f,   -1.2f,     5,
     2000,          -11,        2,         1},
    {3.34125f,     0.7396875f, 309.1057f, 846.6809f, 30,    0.541875f, 1814.316f, 4502.192f, 600,
     0.001193576f, 1200,       1,         9400,      12000, 12750,     4.6875f,   -0.6f,     1,
     4500,         -5.5f,      1,         0.5f},
};

// Also filled by position. The base may repeat, since several model years use the same graphics:
// crf250(2009), crf250(2008) and crf250(2007) all have the base crf250.
struct ModelRow {
    const char *name;
    const char *class_name;
    const char *base;
    Group group;
    float primary, front, rear;
    int gears;
    // zero_value is the torque expected at the zero_rpm entry. It is 0 except for the rm125, whose
    // curve is already at -1 there.
    float peak, peak_rpm, zero_rpm, zero_value;
};

// In list order.
const ModelRow MODELS[] = {
    {"crf450(2013)", "450f", "crf450v2013", G_450, 2.73913f, 13, 48, 5, 31, 7000, 12000, 0},
    {"kx450f(2013)", "450f", "kx450f", G_450, 2.72727f, 13, 50, 5, 31.2f, 7000, 12000, 0},
    {"rmz450(2013)", "450f", "rmz450", G_450, 2.625f, 13, 50, 5, 33.3f, 7500, 12000, 0},
    {"yz450f(2013)", "450f", "yz450f", G_450, 2.65217f, 13, 48, 5, 29.7f, 7500, 12000, 0},
    {"450sxf(2013)", "450f", "450sxfv2013", G_450, 2.375f, 14, 50, 5, 33.9f, 7500, 12000, 0},
    {"350sxf(2013)", "250f", "350sxfv2013", G_450, 3.04167f, 14, 50, 5, 27.1f, 8500, 13500, 0},
    {"crf450(2011)", "450f", "crf450", G_450, 2.73913f, 13, 48, 5, 34.6f, 6500, 12000, 0},
    {"kx450f(2011)", "450f", "kx450f", G_450, 2.72727f, 13, 50, 5, 35.8f, 6500, 12000, 0},
    {"rmz450(2011)", "450f", "rmz450", G_450, 2.625f, 13, 50, 5, 36.1f, 7000, 12000, 0},
    {"yz450f(2011)", "450f", "yz450f", G_450, 2.65217f, 13, 48, 5, 33, 7000, 12000, 0},
    {"450sxf(2011)", "450f", "450sxf", G_450, 2.55172f, 14, 52, 5, 35.4f, 7500, 12500, 0},
    {"350sxf(2011)", "450f", "350sxf", G_450, 3.04167f, 14, 50, 5, 27.7f, 8000, 12000, 0},
    {"250sx(2012)", "250", "250sx", G_250_2T, 2.76923f, 13, 48, 5, 32.5828f, 8000, 10500, 0},
    {"cr250(2007)", "250", "cr250", G_250_2T, 3, 13, 49, 5, 32.8432f, 7500, 10500, 0},
    {"kx250(2006)", "250", "kx250", G_250_2T, 3, 13, 51, 5, 32.0729f, 7500, 10500, 0},
    {"rm250(2008)", "250", "rm250", G_250_2T, 3, 13, 50, 5, 31.5127f, 7500, 10500, 0},
    {"yz250(2012)", "250", "yz250", G_250_2T, 3, 14, 50, 5, 29.902f, 7500, 10500, 0},
    {"crf250(2013)", "250f", "crf250v2010", G_250_4T, 3.16667f, 13, 49, 5, 18.65f, 9000, 14000, 0},
    {"kx250f(2013)", "250f", "kx250fv2013", G_250_4T, 3.35f, 13, 50, 5, 19.18f, 8500, 14000, 0},
    {"rmz250(2013)", "250f", "rmz250v2010", G_250_4T, 3.31579f, 13, 49, 5, 18.52f, 8500, 14000, 0},
    {"yz250f(2013)", "250f", "yz250fv2010", G_250_4T, 3.35294f, 13, 50, 5, 18.68f, 8000, 14000, 0},
    {"250sxf(2013)", "250f", "250sxfv2013", G_250_4T, 3.04167f, 13, 50, 6, 18.87f, 8500, 14000, 0},
    {"crf250(2009)", "250f", "crf250", G_250_4T, 3.16667f, 13, 51, 5, 20.39f, 8500, 14000, 0},
    {"kx250f(2009)", "250f", "kx250f", G_250_4T, 3.35f, 13, 48, 5, 19.79f, 8000, 14000, 0},
    {"rmz250(2009)", "250f", "rmz250", G_250_4T, 3.21053f, 13, 48, 5, 20.24f, 8500, 14000, 0},
    {"yz250f(2009)", "250f", "yz250f", G_250_4T, 3.35294f, 13, 48, 5, 20.07f, 8500, 14000, 0},
    {"250sxf(2009)", "250f", "250sxf", G_250_4T, 3.09091f, 13, 48, 6, 20.19f, 8500, 14000, 0},
    {"crf250(2008)", "250f", "crf250", G_250_4T, 3.16667f, 13, 51, 5, 19.1f, 9500, 13500, 0},
    {"kx250f(2008)", "250f", "kx250f", G_250_4T, 3.35f, 13, 48, 5, 19, 8500, 13500, 0},
    {"rmz250(2008)", "250f", "rmz250", G_250_4T, 3.21053f, 13, 48, 5, 19.3f, 8500, 13500, 0},
    {"yz250f(2008)", "250f", "yz250f", G_250_4T, 3.35294f, 13, 48, 5, 19, 8500, 13500, 0},
    {"cr125", "125", "cr125", G_125, 3.15f, 13, 52, 5, 15.9664f, 10000, 13000, 0},
    {"kx125", "125", "kx125", G_125, 3.2f, 13, 51, 6, 16.8068f, 9500, 13000, 0},
    {"rm125", "125", "rm125", G_125, 3.36842f, 12, 50, 6, 16.5066f, 10500, 14000, -1},
    {"yz125", "125", "yz125", G_125, 3.36842f, 13, 48, 6, 15.8614f, 10000, 13000, 0},
    {"125sx", "125", "125sx", G_125, 3.04348f, 13, 50, 6, 17.407f, 10500, 13000, 0},
    {"crf250(2007)", "250f", "crf250", G_250_4T, 3.16667f, 13, 51, 5, 19, 8000, 13500, 0},
    {"kx250f(2007)", "250f", "kx250f", G_250_4T, 3.35f, 13, 48, 5, 19.6f, 8000, 13500, 0},
    {"rmz250(2007)", "250f", "rmz250", G_250_4T, 3.21053f, 13, 48, 5, 19.9f, 8000, 13500, 0},
    {"yz250f(2007)", "250f", "yz250f", G_250_4T, 3.35294f, 13, 48, 5, 18.3f, 8000, 13500, 0},
    {"yz250f_se(2006)", "250f", "yz250f", G_250_4T, 3.35294f, 13, 48, 5, 18.3f, 8000, 13500, 0},
    {"rs50cr", "50", "cr125", G_50, 3.71429f, 12, 55, 6, 4.31226f, 9500, 13500, 0},
    {"rs50kx", "50", "kx125", G_50, 3.71429f, 12, 55, 6, 4.31226f, 9500, 13500, 0},
    {"rs50rm", "50", "rm125", G_50, 3.71429f, 12, 55, 6, 4.31226f, 9500, 13500, 0},
    {"rs50yz", "50", "yz125", G_50, 3.71429f, 12, 55, 6, 4.31226f, 9500, 13500, 0},
};

int entry(float rpm)
{
    // Rounds to the nearest entry instead of cutting off, so a quotient that lands just below a
    // whole number does not select the entry before.
    return (int)lroundf(rpm / BIKEDEF_RPM_PER_ENTRY);
}

std::string asset(const char *base, const char *suffix)
{
    // For example, "crf450v2013" and "_frame.zv" give "@crf450v2013_frame.zv". Returning a
    // std::string makes EXPECT_EQ compare the characters and not the pointers.
    return std::string("@") + base + suffix;
}

// Other case, a missing year, a trailing space, a shortened or lengthened name, the empty string
// and a null pointer must all find nothing.
TEST(BikedefFind, ExactNamesOnly)
{
    struct Case {
        const char *name;
        // Position in g_bikedefs, so inserting a model into the list shifts the numbers in this
        // table too.
        int index; // -1 = not found
    } cases[] = {
        {"crf450(2013)", 0},  {"350sxf(2013)", 5}, {"yz250f_se(2006)", 40}, {"rs50yz", 44},
        {"CRF450(2013)", -1}, {"crf450", -1},      {"crf450(2013) ", -1},   {"", -1},
        {"rs50", -1},         {"rs50yzz", -1},     {nullptr, -1},
    };
    for (const Case &c : cases) {
        const BikeDefinition *d = bikedef_find(c.name);
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // Compares addresses: the lookup has to return the listed definition itself, not an equal
        // copy.
        EXPECT_EQ(d, c.index < 0 ? nullptr : g_bikedefs[c.index]);
    }
}

TEST(BikedefList, FortyFiveModelsInOrderEachFoundByItsName)
{
    // Fatal on purpose: with fewer rows than definitions the loop below would read past the end of
    // MODELS.
    ASSERT_EQ(sizeof(MODELS) / sizeof(MODELS[0]), (size_t)BIKEDEF_COUNT);
    for (int i = 0; i < BIKEDEF_COUNT; i++) {
        // Must stop the test here, because the next line reads through the pointer.
        ASSERT_NE(g_bikedefs[i], nullptr) << i;
        EXPECT_STREQ(g_bikedefs[i]->name, MODELS[i].name);
        // This also shows that names are unique: if two definitions had the same name, the lookup
        // could return only one of them and the other index would fail.
        EXPECT_EQ(bikedef_find(MODELS[i].name), g_bikedefs[i]);
    }
    // The list ends in a null entry, so the array has one element more than BIKEDEF_COUNT.
    EXPECT_EQ(g_bikedefs[BIKEDEF_COUNT], nullptr);
}

TEST(BikedefModels, InvariantsOfEveryModel)
{
    for (int i = 0; i < BIKEDEF_COUNT; i++) {
        const ModelRow &m = MODELS[i];
        const GroupValues &g = GROUPS[m.group];
        const BikeDefinition *d = g_bikedefs[i];
        SCOPED_TRACE(m.name);

        EXPECT_STREQ(d->class_name, m.class_name);
        EXPECT_FLOAT_EQ(d->primary_ratio, m.primary);
        EXPECT_EQ(d->front_sprocket, m.front);
        EXPECT_EQ(d->rear_sprocket, m.rear);

        // Gears: the existing ones first, each taller than the one before, the rest marked -1.
        int gears = 0;
        // The bound is tested first, so a bike that uses every slot does not make the loop read
        // beyond the array.
        while (gears < BIKEDEF_GEARS && d->gear_ratio[gears] > 0)
            gears++;
        EXPECT_EQ(gears, m.gears);
        // A lower ratio is a taller gear; two equal neighbours fail as well.
        for (int k = 1; k < gears; k++)
            EXPECT_LT(d->gear_ratio[k], d->gear_ratio[k - 1]) << "gear " << k;
        // Since counting stopped at the first slot that is not positive, a usable ratio after a
        // gap is caught here.
        for (int k = gears; k < BIKEDEF_GEARS; k++)
            EXPECT_EQ(d->gear_ratio[k], -1.0f);

        // Group constants.
        float inertia = strncmp(m.name, "350sxf", 6) == 0 ? 0.006835938f : g.engine_inertia;
        // The rm125 and rs50rm rev to 13750 where their groups stop at 12750. The line above makes
        // a similar exception for inertia, but compares only the first six characters so that both
        // years of the 350sxf match.
        float max_rpm =
            strcmp(m.name, "rm125") == 0 || strcmp(m.name, "rs50rm") == 0 ? 13750.0f : g.max_rpm;
        EXPECT_EQ(d->frame_mass, g.frame_mass);
        EXPECT_EQ(d->fork_mass, g.fork_mass);
        EXPECT_EQ(d->fork_spring_range[0], g.fork_spring_lo);
        EXPECT_EQ(d->fork_spring_range[1], g.fork_spring_hi);
        EXPECT_EQ(d->fork_rebound, g.fork_rebound);
        EXPECT_EQ(d->swingarm_mass, g.swingarm_mass);
        EXPECT_EQ(d->shock_spring_range[0], g.shock_spring_lo);
        EXPECT_EQ(d->shock_spring_range[1], g.shock_spring_hi);
        EXPECT_EQ(d->shock_rebound, g.shock_rebound);
        EXPECT_EQ(d->engine_inertia, inertia);
        EXPECT_EQ(d->clutch_coupling[0], g.clutch0);
        EXPECT_EQ(d->clutch_coupling[1], g.clutch1);
        EXPECT_EQ(d->shift_down_rpm, g.shift_down);
        EXPECT_EQ(d->shift_up_rpm, g.shift_up);
        EXPECT_EQ(d->max_rpm, max_rpm);
        EXPECT_EQ(d->rider_mass, g.rider_mass);
        // Entries 0 and 3 are the same for all models; only entry 5 depends on the group.
        EXPECT_EQ(d->coast_torque[5], g.coast_at_5);
        EXPECT_EQ(d->coast_torque[0], 2.0f);
        EXPECT_EQ(d->coast_torque[3], 0.0f);

        // Full-throttle curve: idle plateau, rise to one highest entry, positive until the zero
        // entry, then the group's tail.
        const float *t = d->full_torque;
        // From here on the landmarks are entry numbers, not engine speeds.
        const int idle = entry(g.idle_end_rpm), peak = entry(m.peak_rpm), zero = entry(m.zero_rpm);
        for (int k = 0; k <= idle; k++)
            EXPECT_EQ(t[k], g.idle) << "entry " << k;
        // The plateau must end exactly at idle_end_rpm, so one that runs an entry too long fails.
        EXPECT_GT(t[idle + 1], g.idle);
        EXPECT_FLOAT_EQ(t[peak], m.peak);
        for (int k = 0; k < BIKEDEF_TORQUE_POINTS; k++) {
            if (k != peak) {
                // Strictly less, so a flat top of two equal entries is refused.
                EXPECT_LT(t[k], t[peak]) << "entry " << k;
            }
        }
        for (int k = 0; k < zero; k++)
            EXPECT_GT(t[k], 0.0f) << "entry " << k;
        EXPECT_EQ(t[zero], m.zero_value);
        // The curve gives out at the rev limit or up to 1500 rpm above it; the rs50rm keeps the
        // shared 50 cc curve under its higher limit.
        EXPECT_GE(m.zero_rpm, strcmp(m.name, "rs50rm") == 0 ? 13500.0f : max_rpm);
        // The 350sxf(2013) lies exactly on this bound: its curve reaches zero at 13500 and its
        // limit is 12000.
        EXPECT_LE(m.zero_rpm, max_rpm + 1500.0f);
        EXPECT_EQ(t[BIKEDEF_TORQUE_POINTS - 1], g.tail_last);
        for (int k = zero + 1; k < BIKEDEF_TORQUE_POINTS; k++) {
            if (g.tail_pairs) {
                // The integer division makes the pairs. With tail_pairs 1 and step 0.5 from zero,
                // the entries after the zero entry are -0.5, -0.5, -1, -1. With tail_pairs 2 and
                // step 1 the first one repeats the zero entry, giving 0, -1, -1, -2.
                EXPECT_EQ(t[k], m.zero_value - g.tail_step * ((k - zero + 2 - g.tail_pairs) / 2))
                    << "entry " << k;
            } else if (k > zero + 1) {
                // The drop from the zero entry to the first tail entry is left out, as it need not
                // equal tail_step. Exact comparison works because the steps of 0.5 and 1 are
                // represented exactly in a float.
                EXPECT_EQ(t[k], t[k - 1] - g.tail_step) << "entry " << k;
            }
        }
        // While the engine pulls no step between neighbours is larger than a measured curve's.
        for (int k = 1; k < zero; k++)
            EXPECT_LT(fabsf(t[k] - t[k - 1]), 0.4f * m.peak) << "entry " << k;

        // Asset names from the graphics base.
        EXPECT_EQ(d->frame_model, asset(m.base, "_frame.zv"));
        EXPECT_EQ(d->fork_upper_model, asset(m.base, "_fork_upper.zv"));
        EXPECT_EQ(d->fork_lower_model, asset(m.base, "_fork_lower.zv"));
        EXPECT_EQ(d->swingarm_model, asset(m.base, "_swingarm.zv"));
        EXPECT_EQ(d->side_plates_model, asset(m.base, "_side_plates.zv"));
        EXPECT_EQ(d->front_plate_model, asset(m.base, "_front_plate.zv"));
        // This model uses the yz250f meshes but has a skin of its own, so its base cannot supply
        // the skin name.
        if (strcmp(m.name, "yz250f_se(2006)") == 0)
            EXPECT_STREQ(d->bike_skin, "@yz250f_se.png");
        else
            EXPECT_EQ(d->bike_skin, asset(m.base, ".png"));
    }
}

TEST(BikedefModels, SharedCurvesAreShared)
{
    const BikeDefinition *se = bikedef_find("yz250f_se(2006)");
    const BikeDefinition *yz = bikedef_find("yz250f(2007)");
    // Compares the whole curve, including the entries between the landmarks, which the invariants
    // test only bounds.
    EXPECT_EQ(memcmp(se->full_torque, yz->full_torque, sizeof se->full_torque), 0);
    const BikeDefinition *rs = bikedef_find("rs50yz");
    // The rs50rm belongs here despite its higher rev limit.
    for (const char *name : {"rs50cr", "rs50kx", "rs50rm"})
        EXPECT_EQ(memcmp(bikedef_find(name)->full_torque, rs->full_torque, sizeof rs->full_torque),
                  0)
            << name;
    // Models of one group with other landmarks get curves of their own.
    EXPECT_NE(memcmp(bikedef_find("kx450f(2013)")->full_torque,
                     bikedef_find("crf450(2013)")->full_torque, sizeof rs->full_torque),
              0);
}

TEST(BikedefModels, OneChassisAndRider)
{
    // The first model is the reference: its values are checked against literals and the loop
    // further down compares the other models with it.
    const BikeDefinition *a = g_bikedefs[0];
    EXPECT_FLOAT_EQ(a->front_wheel.radius, 0.8333333f);
    EXPECT_FLOAT_EQ(a->rear_wheel.pos[2], 6.0f);
    EXPECT_FLOAT_EQ(a->rider_pos[1], 4.5f);
    // One centre point, then left/right pairs mirrored in x, the left one at negative x.
    EXPECT_EQ(a->rider_points[0][0], 0.0f);
    // Each pass reads points p and p + 1, so BIKEDEF_RIDER_POINTS has to be odd: the centre point
    // 0, then the pairs 1 and 2, 3 and 4, and so on.
    for (int p = 1; p < BIKEDEF_RIDER_POINTS; p += 2) {
        EXPECT_LT(a->rider_points[p][0], 0.0f);
        EXPECT_EQ(a->rider_points[p][0], -a->rider_points[p + 1][0]);
        EXPECT_EQ(a->rider_points[p][1], a->rider_points[p + 1][1]);
        EXPECT_EQ(a->rider_points[p][2], a->rider_points[p + 1][2]);
    }
    EXPECT_STREQ(a->frame_shape, "@generic_frame.shp");
    EXPECT_STREQ(a->rider_plate_model, "@rider_plate.zv");
    EXPECT_EQ(a->draw_points, g_bike_draw_points);

    for (int i = 1; i < BIKEDEF_COUNT; i++) {
        const BikeDefinition *d = g_bikedefs[i];
        SCOPED_TRACE(d->name);
        // A byte comparison is stricter than comparing floats: 0 and -0 would count as different.
        EXPECT_EQ(memcmp(&d->front_wheel, &a->front_wheel, sizeof a->front_wheel), 0);
        EXPECT_EQ(memcmp(&d->rear_wheel, &a->rear_wheel, sizeof a->rear_wheel), 0);
        EXPECT_EQ(memcmp(d->steer_pos, a->steer_pos, sizeof a->steer_pos), 0);
        EXPECT_EQ(memcmp(d->fork_lower_pos, a->fork_lower_pos, sizeof a->fork_lower_pos), 0);
        EXPECT_EQ(memcmp(d->rider_points, a->rider_points, sizeof a->rider_points), 0);
        EXPECT_EQ(memcmp(d->limb_lengths, a->limb_lengths, sizeof a->limb_lengths), 0);
        EXPECT_EQ(d->fork_compression, 60.0f);
        EXPECT_EQ(d->shock_compression, 800.0f);
        // These are compared as text further down, so definitions may point to separate copies of
        // the same name.
        const char *shared[][2] = {
            {d->frame_shape, a->frame_shape},
            {d->fork_upper_shape, a->fork_upper_shape},
            {d->fork_lower_shape, a->fork_lower_shape},
            {d->swingarm_shape, a->swingarm_shape},
            {d->front_wheel_model, a->front_wheel_model},
            {d->rear_wheel_shape, a->rear_wheel_shape},
            {d->wheel_skin, a->wheel_skin},
            {d->head_model, a->head_model},
            {d->rider_fp_model, a->rider_fp_model},
            {d->rider_skin, a->rider_skin},
        };
        for (auto &s : shared)
            EXPECT_STREQ(s[0], s[1]);
        // Here the address counts: every definition must refer to the one common table.
        EXPECT_EQ(d->draw_points, g_bike_draw_points);
    }
}

TEST(BikedefWorkshop, UnitsAndClamping)
{
    const BikeDefinition *d = bikedef_find("crf450(2013)");
    struct Case {
        // A function pointer lets one table run getters of different units through the same check.
        float (*get)(const BikeDefinition *, float);
        // Setting from 0 to 1 across the range; values outside are clamped, so -3 acts like 0 and
        // 7 like 1, while NaN is expected to give the upper end. The shock at 0.5 takes the middle
        // of its range, 3830.223, which converts to about 5.70 kg/mm. The oil level runs the other
        // way, from 127 mm at 0 down to 76.2 mm at 1.
        float s;
        double expected;
    } cases[] = {
        {bikedef_get_fork_spring_rate_kgmm, 0.0f, 376.3026 * 0.0007440819724087572},
        {bikedef_get_fork_spring_rate_kgmm, 1.0f, 913.8778 * 0.0007440819724087572},
        {bikedef_get_fork_spring_rate_kgmm, -3.0f, 376.3026 * 0.0007440819724087572},
        {bikedef_get_fork_spring_rate_kgmm, NAN, 913.8778 * 0.0007440819724087572},
        {bikedef_get_shock_spring_rate_kgmm, 0.5f,
         (2486.285 + 5174.161) / 2 * 0.0014881639448175144},
        {bikedef_get_fork_preload_mm, 1.0f, 25.4},
        {bikedef_get_fork_preload_mm, 7.0f, 25.4},
        {bikedef_get_fork_oil_level_mm, 0.0f, 127.0},
        {bikedef_get_fork_oil_level_mm, 1.0f, 76.2},
        {bikedef_get_shock_preload_mm, 1.0f, 8.382},
    };
    // The tolerance is relative, one part in ten thousand, plus a small fixed amount: 25.4 mm may
    // be off by about 0.0025 mm.
    for (const Case &c : cases)
        EXPECT_NEAR(c.get(d, c.s), c.expected, 1e-4 * fabs(c.expected) + 1e-6) << c.s;
    EXPECT_EQ(bikedef_get_front_sprocket(d), 13.0f);
    EXPECT_EQ(bikedef_get_rear_sprocket(d), 48.0f);
}

} // namespace
