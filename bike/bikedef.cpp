// The 45 built-in bike models, their lookup by name and the workshop units of their setup ranges.
//
// Every model shares one chassis and rider; masses, suspension ranges and engine constants come in
// five groups (450, 250 two-stroke, 250 four-stroke, 125, 50); gearing, graphics base and torque
// landmarks are the model's own. The whole table is built at compile time, so g_bikedefs is constant
// from the first instruction and nothing runs at start-up.
#include "bike/bikedef.h"

#include <string.h>

namespace {

// --- torque curves ----------------------------------------------------------------------------------

// Closed-throttle curves, entry i at i * 500 rpm.
constexpr float COAST_A[BIKEDEF_TORQUE_POINTS] = {
    2.0f,   2.0f,   1.0f,   0.0f,   -1.0f,  -1.0f,  -2.0f,  -2.0f,  -3.0f,  -3.0f,
    -4.0f,  -4.0f,  -5.0f,  -5.0f,  -6.0f,  -6.0f,  -7.0f,  -7.0f,  -8.0f,  -8.0f,
    -9.0f,  -9.0f,  -10.0f, -10.0f, -11.0f, -11.0f, -12.0f, -12.0f, -13.0f, -13.0f,
    -14.0f, -14.0f, -15.0f, -15.0f, -16.0f, -16.0f, -17.0f, -17.0f, -18.0f, -18.0f,
    -19.0f, -19.0f, -20.0f, -20.0f, -21.0f, -21.0f, -22.0f, -22.0f, -23.0f, -23.0f};
// Braking is weaker than COAST_A between entries 6 and 20: at 8000 rpm (entry 16) this holds -4
// against -7. From entry 21 on the two curves are equal, so an edit to the top end of one should
// be weighed against the other. As in COAST_A the sign changes at entry 3: below 1500 rpm a closed
// throttle still drives the engine.
constexpr float COAST_B[BIKEDEF_TORQUE_POINTS] = {
    2.0f,   2.0f,   1.0f,   0.0f,   -1.0f,  -1.2f,  -1.4f,  -1.6f,  -1.8f,  -2.0f,
    -2.25f, -2.5f,  -2.75f, -3.0f,  -3.33f, -3.67f, -4.0f,  -5.0f,  -6.0f,  -7.0f,
    -8.0f,  -9.0f,  -10.0f, -10.0f, -11.0f, -11.0f, -12.0f, -12.0f, -13.0f, -13.0f,
    -14.0f, -14.0f, -15.0f, -15.0f, -16.0f, -16.0f, -17.0f, -17.0f, -18.0f, -18.0f,
    -19.0f, -19.0f, -20.0f, -20.0f, -21.0f, -21.0f, -22.0f, -22.0f, -23.0f, -23.0f};
// From entry 4 on each value is half of the COAST_B entry at the same place, for example -2
// against -4 at entry 16. The first four entries are the same in both curves, so the torque that
// holds the engine up at very low speed is not halved.
constexpr float COAST_C[BIKEDEF_TORQUE_POINTS] = {
    2.0f,    2.0f,   1.0f,    0.0f,   -0.5f,   -0.6f,   -0.7f,  -0.8f,  -0.9f,  -1.0f,
    -1.125f, -1.25f, -1.375f, -1.5f,  -1.665f, -1.835f, -2.0f,  -2.5f,  -3.0f,  -3.5f,
    -4.0f,   -4.5f,  -5.0f,   -5.0f,  -5.5f,   -5.5f,   -6.0f,  -6.0f,  -6.5f,  -6.5f,
    -7.0f,   -7.0f,  -7.5f,   -7.5f,  -8.0f,   -8.0f,   -8.5f,  -8.5f,  -9.0f,  -9.0f,
    -9.5f,   -9.5f,  -10.0f,  -10.0f, -10.5f,  -10.5f,  -11.0f, -11.0f, -11.5f, -11.5f};

// Full-throttle curves measured point by point. Each also serves as the template from which the
// curves of its engine family are shaped (torque_curve_build).
constexpr float FULL_CRF450_2013[BIKEDEF_TORQUE_POINTS] = {
    5.0f,   5.0f,   5.0f,   5.0f,   5.0f,   8.0f,   11.0f,  14.1f,  22.2f,  22.5f,
    25.8f,  29.3f,  30.2f,  30.7f,  31.0f,  30.9f,  30.1f,  29.3f,  27.2f,  25.6f,
    24.2f,  21.9f,  18.8f,  14.4f,  0.0f,   -10.0f, -11.0f, -12.0f, -13.0f, -14.0f,
    -15.0f, -16.0f, -17.0f, -18.0f, -19.0f, -20.0f, -21.0f, -22.0f, -23.0f, -24.0f,
    -25.0f, -26.0f, -27.0f, -28.0f, -29.0f, -30.0f, -31.0f, -32.0f, -33.0f, -34.0f};
// Idle ends at entry 4, the peak is 18.65 at entry 18 (9000 rpm) and the zero entry is 28 (14000
// rpm). The rise is not monotonic: entry 16 holds 18.61 and entry 17 only 18.58, so the peak
// search has to look at the whole curve and not stop at the first fall.
constexpr float FULL_CRF250_2013[BIKEDEF_TORQUE_POINTS] = {
    5.0f,   5.0f,   5.0f,   5.0f,   5.0f,   6.4f,   7.9f,   9.4f,   10.8f,  11.5f,
    11.76f, 11.46f, 12.55f, 13.84f, 16.46f, 18.35f, 18.61f, 18.58f, 18.65f, 18.35f,
    18.15f, 17.22f, 16.39f, 15.14f, 14.51f, 13.88f, 12.95f, 12.0f,  0.0f,   -13.5f,
    -14.0f, -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f,
    -19.0f, -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f};
// Torque already climbs at entry 4 (2000 rpm), so the idle plateau ends at entry 3, one entry
// earlier than in the four-stroke templates. The peak is entry 15 (7500 rpm) and the zero entry is
// 21 (10500 rpm), where the value jumps from 0 to -10 one entry later.
constexpr float FULL_CR250_2007[BIKEDEF_TORQUE_POINTS] = {
    5.0f,     5.0f,     5.0f,     5.0f,    7.5f,     12.5f,    17.507f,  20.5583f, 22.4528f,
    21.8254f, 25.7354f, 28.0749f, 28.624f, 30.1391f, 31.5877f, 32.8432f, 30.7905f, 27.8671f,
    22.9926f, 17.0279f, 9.40128f, 0.0f,    -10.0f,   -10.5f,   -11.0f,   -11.5f,   -12.0f,
    -12.5f,   -13.0f,   -13.5f,   -14.0f,  -14.5f,   -15.0f,   -15.5f,   -16.0f,   -16.5f,
    -17.0f,   -17.5f,   -18.0f,   -18.5f,  -19.0f,   -19.5f,   -20.0f,   -20.5f,   -21.0f,
    -21.5f,   -22.0f,   -22.5f,   -23.0f,  -23.5f};
// The curve goes from 4.2795 at entry 27 straight to -1 at entry 28 with no entry of exactly 0.
// That is why the landmarks carry a zero_value next to zero_rpm, and why the search for the zero
// entry tests for <= 0.
constexpr float FULL_RM125[BIKEDEF_TORQUE_POINTS] = {
    5.0f,     5.0f,     5.0f,     5.0f,     5.0f,     5.6f,     6.3f,     7.0f,     7.6f,
    8.3f,     9.03364f, 10.1223f, 9.80394f, 9.69621f, 11.2545f, 11.9048f, 12.1455f, 13.2848f,
    14.5308f, 15.2035f, 16.229f,  16.5066f, 16.4725f, 16.4414f, 15.3187f, 12.6051f, 10.5042f,
    4.2795f,  -1.0f,    -1.0f,    -2.0f,    -2.0f,    -3.0f,    -3.0f,    -4.0f,    -4.0f,
    -5.0f,    -5.0f,    -6.0f,    -6.0f,    -7.0f,    -7.0f,    -8.0f,    -8.0f,    -9.0f,
    -9.0f,    -10.0f,   -10.0f,   -11.0f,   -11.0f};
// The idle plateau is long: entries 0 to 9 hold 1, so idle ends at 4500 rpm. The peak is entry 19
// (9500 rpm) and the zero entry is 27 (13500 rpm).
constexpr float FULL_RS50[BIKEDEF_TORQUE_POINTS] = {
    1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,
    1.0f,     1.10085f, 1.90986f, 1.7507f,  2.02004f, 2.10085f, 2.31093f, 2.82301f, 3.58379f,
    4.14333f, 4.31226f, 3.729f,   3.60145f, 3.77197f, 3.5623f,  2.66982f, 1.68068f, 0.808017f,
    0.0f,     -0.5f,    -0.5f,    -1.0f,    -1.0f,    -1.5f,    -1.5f,    -2.0f,    -2.0f,
    -2.5f,    -2.5f,    -3.0f,    -3.0f,    -3.5f,    -3.5f,    -4.0f,    -4.0f,    -4.5f,
    -4.5f,    -5.0f,    -5.0f,    -5.5f,    -5.5f};

// How a full-throttle curve continues past its first entry <= 0.
enum TailRule {
    // With tail_first -10 and tail_step 1 the entries after the zero entry read -10, -11, -12 and
    // so on, as in FULL_CRF450_2013.
    TAIL_LINEAR,     // one step to tail_first, then tail_step lower per entry
    // With zero_value -1 and tail_step 1 the entries read -1, -1, -2, -2, -3, the zero entry being
    // the first of the first pair, as in FULL_RM125.
    TAIL_PAIRS,      // pairs of equal entries from the zero entry on, tail_step lower per pair
    // With zero_value 0 and tail_step 0.5 the entries read 0, -0.5, -0.5, -1, -1, as in FULL_RS50.
    TAIL_PAIRS_AFTER // the zero entry alone, then pairs, tail_step lower per pair
};

// The constants a model takes from its group.
struct EngineGroup {
    // The groups below are filled by position, so a field inserted or moved here must be inserted
    // or moved in all five initialisers too; most neighbours are floats and a slip would still
    // build.
    float frame_mass;
    float fork_mass;
    // In lbf/ft for both legs together, soft end first. The workshop functions halve it: the 450
    // range of 376.3026 to 913.8778 reads as 0.28 to 0.68 kg/mm per leg.
    float fork_spring_range[2];
    float fork_rebound;
    float swingarm_mass;
    // In lbf/ft for the single shock, soft end first, so it is converted without the halving used
    // for the fork. The 450 range reads as 3.7 to 7.7 kg/mm.
    float shock_spring_range[2];
    float shock_rebound;
    // Only a default: a model that passes a positive engine_inertia to bikedef_make replaces it,
    // as both 350sxf models do.
    float engine_inertia;
    float clutch_coupling[2];
    float shift_down_rpm;
    float shift_up_rpm;
    // Only a default as well: rm125 and rs50rm pass 13750 in place of their groups' 12750.
    float max_rpm;
    float rider_mass;
    // Must point to BIKEDEF_TORQUE_POINTS entries; bikedef_make copies them into the definition,
    // so a finished model keeps no link to its group.
    const float *coast_torque;
    float idle_torque; // full-throttle torque from 0 rpm up to idle_end_rpm
    float idle_end_rpm;
    // Its idle plateau, peak and zero entry are found by searching the curve, not stored, so
    // editing a template reshapes the models that are generated from it.
    const float *template_torque; // measured curve of the family, shape of the generated curves
    TailRule tail_rule;
    // A positive amount that is subtracted; a negative one would make the tail rise towards the
    // axis.
    float tail_step;
};

// The idle torque of 5 up to 2000 rpm matches the plateau of the template, entries 0 to 4 of
// FULL_CRF450_2013. The same agreement holds in the other four groups. Keep it when changing
// either side, or the start of the generated curves will no longer resemble the measured one.
constexpr EngineGroup GROUP_450 = {4.735f,   0.703125f,        {376.3026f, 913.8778f},
                                   32.0f,    0.5025f,          {2486.285f, 5174.161f},
                                   650.0f,   0.008850098f,     {7500.0f, 0.75f},
                                   6000.0f,  10500.0f,         12000.0f,
                                   5.46875f, COAST_A,          5.0f,
                                   2000.0f,  FULL_CRF450_2013, TAIL_LINEAR,
                                   1.0f};
// Idle ends at 1500 rpm here because the CR250 template leaves its plateau after entry 3. With
// tail_step 0.5 and a tail_first of -10 the generated tails run -10, -10.5, -11, as the measured
// curve does.
constexpr EngineGroup GROUP_250_TWO_STROKE = {4.365625f, 0.75375f,        {322.5451f, 860.1203f},
                                              30.0f,     0.589375f,       {2083.104f, 4770.979f},
                                              600.0f,    0.006835938f,    {7500.0f, 0.75f},
                                              6000.0f,   9000.0f,         10500.0f,
                                              5.46875f,  COAST_B,         5.0f,
                                              1500.0f,   FULL_CR250_2007, TAIL_LINEAR,
                                              0.5f};
// Uses the closed-throttle curve of the 450 group, so the engine braking torque is the same in
// both; the lower engine inertia (0.0048828125 against 0.008850098) is what differs on that side.
constexpr EngineGroup GROUP_250_FOUR_STROKE = {4.24f,   0.703125f,        {335.9845f, 873.5597f},
                                               30.0f,   0.504375f,        {2217.498f, 4905.374f},
                                               600.0f,  0.0048828125f,    {7500.0f, 0.75f},
                                               8000.0f, 12500.0f,         13250.0f,
                                               4.6875f, COAST_A,          5.0f,
                                               2000.0f, FULL_CRF250_2013, TAIL_LINEAR,
                                               0.5f};
// The tail starts in pairs from zero_value, so the models of this group leave tail_first at 0. For
// a zero entry of 0 at 13000 rpm the tail reads 0, 0, -1, -1 from entry 26 on.
constexpr EngineGroup GROUP_125 = {3.65375f, 0.7396875f,    {322.5451f, 860.1203f},
                                   30.0f,    0.541875f,     {1814.316f, 4502.192f},
                                   600.0f,   0.0048828125f, {7500.0f, 0.75f},
                                   9400.0f,  12000.0f,      12750.0f,
                                   4.6875f,  COAST_B,       5.0f,
                                   2000.0f,  FULL_RM125,    TAIL_PAIRS,
                                   1.0f};
// Fork mass, swingarm mass, shock range, shift speeds, max_rpm and rider mass repeat the values of
// GROUP_125. They are separate copies, so a change meant for both groups has to be made twice.
constexpr EngineGroup GROUP_50 = {3.34125f, 0.7396875f,   {309.1057f, 846.6809f},
                                  30.0f,    0.541875f,    {1814.316f, 4502.192f},
                                  600.0f,   0.001193576f, {1200.0f, 1.0f},
                                  9400.0f,  12000.0f,     12750.0f,
                                  4.6875f,  COAST_C,      1.0f,
                                  4500.0f,  FULL_RS50,    TAIL_PAIRS_AFTER,
                                  0.5f};

// The torque landmarks of one model.
struct TorqueMarks {
    // Together with the group's idle end the speeds must satisfy idle end < peak_rpm < zero_rpm,
    // and zero_rpm must fall inside the table. The five values up to curve are read only when a
    // curve is shaped; for a model with a measured curve, changing them has no effect on its
    // torque.
    float peak; // full-throttle peak (ft*lbf)
    float peak_rpm;
    float zero_rpm;     // first entry <= 0
    // Stored as given, not derived from the template: 0 for nearly all models and -1 for rm125.
    float zero_value;   // its value
    // Read only under TAIL_LINEAR. Models whose group uses a pair rule pass 0 here and the tail
    // continues from zero_value instead.
    float tail_first;   // first entry after it (TAIL_LINEAR)
    const float *curve; // the measured curve, or null to shape one from the landmarks
};

// Adding 0.5 before the cast rounds a non-negative speed to the nearest entry: 7500 rpm is 15, and
// 7700 rpm gives 15.9, so 15 too. Landmarks between two entries are therefore moved to a table
// point.
constexpr int rpm_entry(float rpm)
{
    return (int)(rpm / BIKEDEF_RPM_PER_ENTRY + 0.5f);
}

// Curve c at the fractional entry s, linear between neighbours; below 0 reads as 0 so that a
// template's falling side never dips under the axis before the zero entry.
constexpr double curve_at(const float *c, double s)
{
    // The cast truncates, which equals rounding down only because callers pass s >= 0.
    int i = (int)s;
    // The last entry has no right neighbour. For s on it, i steps back by one and the fraction
    // becomes 1, so the last value is still returned without reading past the array.
    if (i >= BIKEDEF_TORQUE_POINTS - 1)
        i = BIKEDEF_TORQUE_POINTS - 2;
    double f = s - i;
    // Each neighbour is clamped before blending, not the result. In FULL_RM125 entry 27 is 4.2795
    // and entry 28 is -1, so s = 27.5 gives 2.13975, where blending the raw values would give
    // 1.63975.
    double a = c[i] > 0.0f ? c[i] : 0.0;
    double b = c[i + 1] > 0.0f ? c[i + 1] : 0.0;
    return a + (b - a) * f;
}

// Entry index of the first maximum of c.
constexpr int curve_peak(const float *c)
{
    // The strict comparison below keeps the first of several equal maxima, so a flat top counts as
    // starting at its left edge.
    int p = 0;
    for (int i = 1; i < BIKEDEF_TORQUE_POINTS; i++)
        if (c[i] > c[p])
            p = i;
    return p;
}

// Entry index of the first entry <= 0 after the peak.
constexpr int curve_zero(const float *c)
{
    // Starting at the peak keeps low entries before it out of the search. A curve that stays
    // positive yields the last index, which the loop bound guarantees.
    int i = curve_peak(c);
    while (i < BIKEDEF_TORQUE_POINTS - 1 && c[i] > 0.0f)
        i++;
    return i;
}

// Entry index of the last entry of the idle plateau at the start of c.
constexpr int curve_idle_end(const float *c)
{
    // The comparison with the first entry is exact, which works because the plateau entries are
    // written with the same literal. A plateau with slightly varying values would end too early
    // and the rise would be stretched from the wrong place.
    int i = 0;
    while (i < BIKEDEF_TORQUE_POINTS - 1 && c[i + 1] == c[0])
        i++;
    return i;
}

// Shapes a full-throttle curve from its landmarks: the idle value up to the group's idle end, the
// peak value at the peak speed, the zero entry and the tail rule of the group.
//
// Between the landmarks the curve follows the family's measured template, bent onto the new
// landmarks: the template's rise (idle end to peak) is stretched over the model's rise and scaled
// so that the template idle and peak land on the model's idle and peak; its fall (peak to zero) is
// stretched over the model's fall and scaled by peak / template peak. Sampling between template
// entries is linear. A template rises from its idle value with dips to a single highest entry and
// stays above 0 until its zero entry, so the shaped curve keeps those properties: it is as smooth
// as a measured curve, positive wherever the engine runs, and its peak is its one highest entry.
constexpr void torque_curve_build(float *out, const EngineGroup &g, const TorqueMarks &m)
{
    // Evaluated while building the table, so landmarks that would write outside the array or
    // divide by zero stop the build instead of giving a bad curve. The family's own landmarks come
    // first; for the 450 template they are idle end 4, peak 14 and zero 24.
    const float *t = g.template_torque;
    const int t_idle = curve_idle_end(t);
    const int t_peak = curve_peak(t);
    const int t_zero = curve_zero(t);
    const double t_low = t[0];
    const double t_high = t[t_peak];

    // The model's landmarks as entries. For rmz450(2013) they are 4, 15 and 24, so the template's
    // rise of 10 entries is stretched over 11 and its fall of 10 is squeezed into 9.
    const int idle = rpm_entry(g.idle_end_rpm);
    const int peak = rpm_entry(m.peak_rpm);
    const int zero = rpm_entry(m.zero_rpm);

    // The plateau includes the idle entry itself; the rise starts one entry later, so no entry is
    // written twice.
    for (int j = 0; j <= idle; j++)
        out[j] = g.idle_torque;
    for (int j = idle + 1; j < peak; j++) {
        // Fraction of the model's rise, strictly between 0 and 1 here. When the peak directly
        // follows the idle end the loop does not run at all.
        double u = (double)(j - idle) / (peak - idle);
        // Height on the template's rise, 0 at its idle and 1 at its peak. For rmz450(2013) at j =
        // 10: u = 6/11, template entry 9.4545, template torque 24.0, so r = (24 - 5) / (31 - 5) =
        // 0.7308.
        double r = (curve_at(t, t_idle + u * (t_peak - t_idle)) - t_low) / (t_high - t_low);
        // Continues the example: 5 + 0.7308 * (33.3 - 5) = 25.68 ft*lbf at 5000 rpm. Scaling above
        // the idle value, and not from 0, is what makes the rise join the plateau without a step.
        out[j] = (float)(g.idle_torque + r * (m.peak - g.idle_torque));
    }
    // Written directly so that the stored maximum is the landmark itself, free of rounding from
    // the scaling.
    out[peak] = m.peak;
    for (int j = peak + 1; j < zero; j++) {
        double u = (double)(j - peak) / (zero - peak);
        // The fall is scaled from 0, since it ends at the axis and not at idle. For rmz450(2013)
        // at j = 20: u = 5/9, template entry 19.5556, template torque 24.82, giving 33.3 * 24.82 /
        // 31 = 26.66.
        out[j] = (float)(m.peak * curve_at(t, t_peak + u * (t_zero - t_peak)) / t_high);
    }
    // Taken from the landmark because curve_at never returns less than 0 at this end, while a zero
    // entry may be negative.
    out[zero] = m.zero_value;
    for (int j = zero + 1; j < BIKEDEF_TORQUE_POINTS; j++) {
        // Counts from 1 at the first entry after the zero entry. The three rules differ only in
        // how k is turned into steps: k - 1, k / 2 or (k + 1) / 2, the last two in integer
        // division, which is what forms the pairs.
        int k = j - zero;
        if (g.tail_rule == TAIL_LINEAR)
            out[j] = m.tail_first - g.tail_step * (k - 1);
        else if (g.tail_rule == TAIL_PAIRS)
            out[j] = m.zero_value - g.tail_step * (k / 2);
        else
            out[j] = m.zero_value - g.tail_step * ((k + 1) / 2);
    }
}

// --- models -----------------------------------------------------------------------------------------

// The seven asset names a model forms from its graphics base.
struct BikeAssets {
    // The strings are literals, so these pointers stay valid for the whole run and are copied into
    // the definition without any ownership.
    const char *frame_model;
    const char *bike_skin;
    const char *fork_upper_model;
    const char *fork_lower_model;
    const char *swingarm_model;
    const char *side_plates_model;
    const char *front_plate_model;
};

// Adjacent literals are joined by the preprocessor stage, so base must be a string literal and not
// a variable. The skin is passed on its own because it need not follow the base: yz250f_se(2006)
// uses the yz250f models with its own skin. The rs50 models reuse the art of the 125s in the same
// way.
#define ASSETS(base, skin)                                                                         \
    BikeAssets                                                                                     \
    {                                                                                              \
        "@" base "_frame.zv", skin, "@" base "_fork_upper.zv", "@" base "_fork_lower.zv",          \
            "@" base "_swingarm.zv", "@" base "_side_plates.zv", "@" base "_front_plate.zv"        \
    }

// Wraps the array so that it can be passed by value and written as a braced list in the table; the
// double braces there are the struct and the array inside it.
struct GearRatios {
    // Models with five ratios hold -1 in the last slot, so code that reads a ratio has to check
    // its sign before using it.
    float r[BIKEDEF_GEARS];
};

constexpr void copy3(float *dst, float x, float y, float z)
{
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
}

// One model: the shared chassis and rider, its group's constants and its own gearing, assets and
// torque. max_rpm and engine_inertia of 0 take the group's value.
constexpr BikeDefinition bikedef_make(const char *name, const char *class_name,
                                      const EngineGroup &g, float primary_ratio,
                                      float front_sprocket, float rear_sprocket, BikeAssets a,
                                      GearRatios gears, TorqueMarks torque, float max_rpm = 0.0f,
                                      float engine_inertia = 0.0f)
{
    // The braces zero each field first. A constexpr function needs its locals initialised under
    // the older language rules, and a field without an assignment below would then read as 0 or
    // null.
    BikeDefinition d{};
    d.name = name;
    d.class_name = class_name;

    // Positions share one frame: z grows towards the rear (front wheel at 1.11, rear wheel at 6.0)
    // and y grows upwards. The lengths are in feet, as the conversion to millimetres further down
    // shows.
    d.front_wheel =
        WheelSpec{{0.0f, 1.09f, 1.11f}, 0.8333333f, 0.3333333f, 0.40625f, 0.5f, 0.15625f};
    d.rear_wheel = WheelSpec{{0.0f, 1.04f, 6.0f}, 0.75f, 0.3333333f, 0.46875f, 0.5f, 0.3125f};
    copy3(d.frame_pos, 0.0f, 1.98f, 3.6f);
    d.frame_mass = g.frame_mass;
    copy3(d.frame_box, 0.8333333f, 1.666667f, 1.666667f);
    copy3(d.steer_pos, 0.0f, 2.9f, 2.16f);
    copy3(d.swingarm_pos, 0.0f, 1.34f, 4.99f);
    copy3(d.pivot_pos, 0.0f, 1.58f, 4.17f);
    copy3(d.fork_lower_pos, 0.0f, 1.77f, 1.59f);
    d.fork_spacing = 0.8333333f;
    d.fork_length = 3.0f;
    d.fork_mass = g.fork_mass;
    d.fork_spring_range[0] = g.fork_spring_range[0];
    d.fork_spring_range[1] = g.fork_spring_range[1];
    // From 0 to one inch: 0.08333334 ft is 25.4 mm.
    d.fork_preload_range[0] = 0.0f;
    d.fork_preload_range[1] = 0.08333334f;
    // This range runs downwards: setting 0 gives 0.4166667 ft (127 mm) and setting 1 gives 0.25 ft
    // (76.2 mm). Code that uses it must not assume that the first value is the smaller one.
    d.fork_oil_range[0] = 0.4166667f;
    d.fork_oil_range[1] = 0.25f;
    // Fork compression damping is the same for each model, while rebound damping comes from the
    // group; the shock is split in the same way.
    d.fork_compression = 60.0f;
    d.fork_rebound = g.fork_rebound;
    d.fork_travel = 1.0f;
    d.swingarm_mass = g.swingarm_mass;
    d.shock_spring_range[0] = g.shock_spring_range[0];
    d.shock_spring_range[1] = g.shock_spring_range[1];
    d.shock_preload_range[0] = 0.0f;
    d.shock_preload_range[1] = 0.0275f;
    d.shock_compression = 800.0f;
    d.shock_rebound = g.shock_rebound;
    d.swingarm_travel = 0.55f;
    d.shock_linkage[0] = 0.6153846f;
    d.shock_linkage[1] = 0.6153846f;

    d.primary_ratio = primary_ratio;
    d.front_sprocket = front_sprocket;
    d.rear_sprocket = rear_sprocket;
    // Copies the unused sixth slot too, so the -1 of a five-speed model reaches the definition
    // unchanged.
    for (int i = 0; i < BIKEDEF_GEARS; i++)
        d.gear_ratio[i] = gears.r[i];
    // Zero means not given. The 350sxf models use this to keep the rest of the 450 group with a
    // lighter engine, 0.006835938 in place of 0.008850098; as max_rpm comes before it in the
    // argument list they have to pass 0 for that first.
    d.engine_inertia = engine_inertia > 0.0f ? engine_inertia : g.engine_inertia;
    d.clutch_coupling[0] = g.clutch_coupling[0];
    d.clutch_coupling[1] = g.clutch_coupling[1];
    // Copied by value so that each definition holds its own complete curves.
    for (int i = 0; i < BIKEDEF_TORQUE_POINTS; i++)
        d.coast_torque[i] = g.coast_torque[i];
    // A measured curve is taken point by point and wins over the landmarks; null shapes one from
    // them. Passing a curve also bypasses the group's idle torque and tail rule.
    if (torque.curve) {
        for (int i = 0; i < BIKEDEF_TORQUE_POINTS; i++)
            d.full_torque[i] = torque.curve[i];
    } else {
        torque_curve_build(d.full_torque, g, torque);
    }
    d.shift_down_rpm = g.shift_down_rpm;
    d.shift_up_rpm = g.shift_up_rpm;
    // Independent of the torque curve: changing a model's zero_rpm does not move this limit, so
    // the two must be kept in step by hand.
    d.max_rpm = max_rpm > 0.0f ? max_rpm : g.max_rpm;

    copy3(d.rider_slide_axis, 0.0f, 0.08333334f, 0.08333334f);
    copy3(d.rider_pos, 0.0f, 4.5f, 4.12f);
    d.rider_slide_range[0] = -0.6666667f;
    d.rider_slide_range[1] = 0.5f;
    d.rider_mass = g.rider_mass;

    // Models and skin vary with the graphics base, while the .shp shapes and the wheel and rider
    // assets below are shared, so replacing one of those files changes all bikes at once.
    d.frame_model = a.frame_model;
    d.frame_shape = "@generic_frame.shp";
    d.bike_skin = a.bike_skin;
    d.fork_upper_model = a.fork_upper_model;
    d.fork_upper_shape = "@generic_fork_upper.shp";
    d.fork_lower_model = a.fork_lower_model;
    d.fork_lower_shape = "@generic_fork_lower.shp";
    d.swingarm_model = a.swingarm_model;
    d.swingarm_shape = "@generic_swingarm.shp";
    d.front_wheel_model = "@front_wheel.zv";
    d.front_wheel_shape = "@front_wheel.shp";
    d.rear_wheel_model = "@rear_wheel.zv";
    d.rear_wheel_shape = "@rear_wheel.shp";
    d.wheel_skin = "@wheels.png";
    d.head_model = "@rider_head.zv";
    d.head_skin = "@rider_head.png";
    d.rider_model = "@rider_body.zv";
    d.rider_fp_model = "@rider_body_fp.zv";
    d.rider_shape = "@generic_rider.shp";
    d.rider_skin = "@rider_body.png";
    d.side_plates_model = a.side_plates_model;
    d.front_plate_model = a.front_plate_model;
    d.rider_plate_model = "@rider_plate.zv";

    // Head, then left/right shoulders, hips (rider body), grips (steer body), pegs (frame).
    copy3(d.rider_points[0], 0.0f, 0.808383f, -0.9433694f);
    copy3(d.rider_points[1], -0.556f, 0.5803751f, -0.6545141f);
    copy3(d.rider_points[2], 0.556f, 0.5803751f, -0.6545141f);
    copy3(d.rider_points[3], -0.269f, -0.5708867f, 0.6706067f);
    copy3(d.rider_points[4], 0.269f, -0.5708867f, 0.6706067f);
    copy3(d.rider_points[5], -1.097f, 1.145f, 0.753f);
    copy3(d.rider_points[6], 1.097f, 1.145f, 0.753f);
    copy3(d.rider_points[7], -0.6f, -0.557f, 0.584f);
    copy3(d.rider_points[8], 0.6f, -0.557f, 0.584f);
    // Two of these agree with g_bike_draw_points: 0.9 is the distance from shoulder to elbow there
    // (1.456 - 0.556) and 1.328 the distance from hip to knee (2.208 - 0.88). Change both tables
    // together or the drawn limbs will no longer match the lengths.
    d.limb_lengths[0] = 0.9f;
    d.limb_lengths[1] = 1.15f;
    d.limb_lengths[2] = 1.328f;
    d.limb_lengths[3] = 1.701f;
    // Only the address is stored, and the array has static storage, so this is still a constant
    // expression although the array is defined further down. All models share the one array.
    d.draw_points = g_bike_draw_points;
    return d;
}

} // namespace

// Bones: forearms (elbows), upper arms (shoulders), shins (knees), thighs (hips), torso (hip centre).
const float g_bike_draw_points[BIKEDEF_DRAW_POINTS][3] = {
    {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},   {-0.556f, 0.875f, 0.01f},
    {0.556f, 0.875f, 0.01f},  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},   {0.0f, -0.88f, 0.01f}};

namespace {

// List order matters: creation falls back to the first model whose name holds a pattern.
constexpr BikeDefinition s_bikedefs[BIKEDEF_COUNT] = {
    bikedef_make("crf450(2013)", "450f", GROUP_450, 2.73913f, 13.0f, 48.0f,
                 ASSETS("crf450v2013", "@crf450v2013.png"),
                 {{1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, -1.0f}},
                 {31.0f, 7000.0f, 12000.0f, 0.0f, -10.0f, FULL_CRF450_2013}),
    bikedef_make("kx450f(2013)", "450f", GROUP_450, 2.72727f, 13.0f, 50.0f,
                 ASSETS("kx450f", "@kx450f.png"), {{1.75f, 1.41176f, 1.1875f, 1.0f, 0.875f, -1.0f}},
                 {31.2f, 7000.0f, 12000.0f, 0.0f, -10.0f, nullptr}),
    bikedef_make("rmz450(2013)", "450f", GROUP_450, 2.625f, 13.0f, 50.0f,
                 ASSETS("rmz450", "@rmz450.png"),
                 {{1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, -1.0f}},
                 {33.3f, 7500.0f, 12000.0f, 0.0f, -10.0f, nullptr}),
    bikedef_make("yz450f(2013)", "450f", GROUP_450, 2.65217f, 13.0f, 48.0f,
                 ASSETS("yz450f", "@yz450f.png"),
                 {{1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f, -1.0f}},
                 {29.7f, 7500.0f, 12000.0f, 0.0f, -10.0f, nullptr}),
    bikedef_make("450sxf(2013)", "450f", GROUP_450, 2.375f, 14.0f, 50.0f,
                 ASSETS("450sxfv2013", "@450sxfv2013.png"),
                 {{2.0f, 1.66667f, 1.4f, 1.18182f, 1.0f, -1.0f}},
                 {33.9f, 7500.0f, 12000.0f, 0.0f, -10.0f, nullptr}),
    bikedef_make("350sxf(2013)", "250f", GROUP_450, 3.04167f, 14.0f, 50.0f,
                 ASSETS("350sxfv2013", "@350sxfv2013.png"),
                 {{2.0f, 1.625f, 1.33333f, 1.14286f, 0.954545f, -1.0f}},
                 {27.1f, 8500.0f, 13500.0f, 0.0f, -13.0f, nullptr}, 0.0f, 0.006835938f),
    bikedef_make("crf450(2011)", "450f", GROUP_450, 2.73913f, 13.0f, 48.0f,
                 ASSETS("crf450", "@crf450.png"),
                 {{1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, -1.0f}},
                 {34.6f, 6500.0f, 12000.0f, 0.0f, -10.0f, nullptr}),
    bikedef_make("kx450f(2011)", "450f", GROUP_450, 2.72727f, 13.0f, 50.0f,
                 ASSETS("kx450f", "@kx450f.png"), {{1.75f, 1.41176f, 1.1875f, 1.0f, 0.875f, -1.0f}},
                 {35.8f, 6500.0f, 12000.0f, 0.0f, -10.0f, nullptr}),
    bikedef_make("rmz450(2011)", "450f", GROUP_450, 2.625f, 13.0f, 50.0f,
                 ASSETS("rmz450", "@rmz450.png"),
                 {{1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, -1.0f}},
                 {36.1f, 7000.0f, 12000.0f, 0.0f, -10.0f, nullptr}),
    bikedef_make("yz450f(2011)", "450f", GROUP_450, 2.65217f, 13.0f, 48.0f,
                 ASSETS("yz450f", "@yz450f.png"),
                 {{1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f, -1.0f}},
                 {33.0f, 7000.0f, 12000.0f, 0.0f, -10.0f, nullptr}),
    bikedef_make("450sxf(2011)", "450f", GROUP_450, 2.55172f, 14.0f, 52.0f,
                 ASSETS("450sxf", "@450sxf.png"),
                 {{2.125f, 1.63158f, 1.3f, 1.08696f, 0.923077f, -1.0f}},
                 {35.4f, 7500.0f, 12500.0f, 0.0f, -11.0f, nullptr}),
    bikedef_make("350sxf(2011)", "450f", GROUP_450, 3.04167f, 14.0f, 50.0f,
                 ASSETS("350sxf", "@350sxf.png"),
                 {{2.0f, 1.625f, 1.33333f, 1.14286f, 0.954545f, -1.0f}},
                 {27.7f, 8000.0f, 12000.0f, 0.0f, -10.0f, nullptr}, 0.0f, 0.006835938f),
    bikedef_make("250sx(2012)", "250", GROUP_250_TWO_STROKE, 2.76923f, 13.0f, 48.0f,
                 ASSETS("250sx", "@250sx.png"),
                 {{2.0f, 1.6f, 1.33333f, 1.14286f, 0.954545f, -1.0f}},
                 {32.5828f, 8000.0f, 10500.0f, 0.0f, -10.0f, nullptr}),
    bikedef_make("cr250(2007)", "250", GROUP_250_TWO_STROKE, 3.0f, 13.0f, 49.0f,
                 ASSETS("cr250", "@cr250.png"),
                 {{1.8f, 1.47059f, 1.21053f, 1.0f, 0.869565f, -1.0f}},
                 {32.8432f, 7500.0f, 10500.0f, 0.0f, -10.0f, FULL_CR250_2007}),
    bikedef_make("kx250(2006)", "250", GROUP_250_TWO_STROKE, 3.0f, 13.0f, 51.0f,
                 ASSETS("kx250", "@kx250.png"), {{1.8f, 1.4375f, 1.17647f, 1.0f, 0.869565f, -1.0f}},
                 {32.0729f, 7500.0f, 10500.0f, 0.0f, -10.0f, nullptr}),
    bikedef_make("rm250(2008)", "250", GROUP_250_TWO_STROKE, 3.0f, 13.0f, 50.0f,
                 ASSETS("rm250", "@rm250.png"),
                 {{1.8f, 1.47059f, 1.21053f, 1.0f, 0.869565f, -1.0f}},
                 {31.5127f, 7500.0f, 10500.0f, 0.0f, -10.0f, nullptr}),
    bikedef_make("yz250(2012)", "250", GROUP_250_TWO_STROKE, 3.0f, 14.0f, 50.0f,
                 ASSETS("yz250", "@yz250.png"),
                 {{1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f, -1.0f}},
                 {29.902f, 7500.0f, 10500.0f, 0.0f, -10.0f, nullptr}),
    bikedef_make("crf250(2013)", "250f", GROUP_250_FOUR_STROKE, 3.16667f, 13.0f, 49.0f,
                 ASSETS("crf250v2010", "@crf250v2010.png"),
                 {{2.35714f, 1.88235f, 1.55f, 1.33333f, 1.13636f, -1.0f}},
                 {18.65f, 9000.0f, 14000.0f, 0.0f, -13.5f, FULL_CRF250_2013}),
    bikedef_make("kx250f(2013)", "250f", GROUP_250_FOUR_STROKE, 3.35f, 13.0f, 50.0f,
                 ASSETS("kx250fv2013", "@kx250fv2013.png"),
                 {{2.14286f, 1.75f, 1.44444f, 1.23529f, 1.04546f, -1.0f}},
                 {19.18f, 8500.0f, 14000.0f, 0.0f, -13.5f, nullptr}),
    bikedef_make("rmz250(2013)", "250f", GROUP_250_FOUR_STROKE, 3.31579f, 13.0f, 49.0f,
                 ASSETS("rmz250v2010", "@rmz250v2010.png"),
                 {{2.15385f, 1.76471f, 1.47059f, 1.23809f, 1.09091f, -1.0f}},
                 {18.52f, 8500.0f, 14000.0f, 0.0f, -13.5f, nullptr}),
    bikedef_make("yz250f(2013)", "250f", GROUP_250_FOUR_STROKE, 3.35294f, 13.0f, 50.0f,
                 ASSETS("yz250fv2010", "@yz250fv2010.png"),
                 {{2.14286f, 1.75f, 1.44444f, 1.22222f, 1.04167f, -1.0f}},
                 {18.68f, 8000.0f, 14000.0f, 0.0f, -13.5f, nullptr}),
    bikedef_make("250sxf(2013)", "250f", GROUP_250_FOUR_STROKE, 3.04167f, 13.0f, 50.0f,
                 ASSETS("250sxfv2013", "@250sxfv2013.png"),
                 {{2.46154f, 2.0f, 1.64706f, 1.36842f, 1.19048f, 1.09091f}},
                 {18.87f, 8500.0f, 14000.0f, 0.0f, -13.5f, nullptr}),
    bikedef_make("crf250(2009)", "250f", GROUP_250_FOUR_STROKE, 3.16667f, 13.0f, 51.0f,
                 ASSETS("crf250", "@crf250.png"),
                 {{2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1.0f}},
                 {20.39f, 8500.0f, 14000.0f, 0.0f, -13.5f, nullptr}),
    bikedef_make("kx250f(2009)", "250f", GROUP_250_FOUR_STROKE, 3.35f, 13.0f, 48.0f,
                 ASSETS("kx250f", "@kx250f.png"),
                 {{2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, -1.0f}},
                 {19.79f, 8000.0f, 14000.0f, 0.0f, -13.5f, nullptr}),
    bikedef_make("rmz250(2009)", "250f", GROUP_250_FOUR_STROKE, 3.21053f, 13.0f, 48.0f,
                 ASSETS("rmz250", "@rmz250.png"),
                 {{2.15385f, 1.76471f, 1.47059f, 1.23809f, 1.09091f, -1.0f}},
                 {20.24f, 8500.0f, 14000.0f, 0.0f, -13.5f, nullptr}),
    bikedef_make("yz250f(2009)", "250f", GROUP_250_FOUR_STROKE, 3.35294f, 13.0f, 48.0f,
                 ASSETS("yz250f", "@yz250f.png"),
                 {{2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1.0f}},
                 {20.07f, 8500.0f, 14000.0f, 0.0f, -13.5f, nullptr}),
    bikedef_make("250sxf(2009)", "250f", GROUP_250_FOUR_STROKE, 3.09091f, 13.0f, 48.0f,
                 ASSETS("250sxf", "@250sxf.png"),
                 {{2.46154f, 2.0f, 1.64706f, 1.36842f, 1.19048f, 1.09091f}},
                 {20.19f, 8500.0f, 14000.0f, 0.0f, -13.5f, nullptr}),
    bikedef_make("crf250(2008)", "250f", GROUP_250_FOUR_STROKE, 3.16667f, 13.0f, 51.0f,
                 ASSETS("crf250", "@crf250.png"),
                 {{2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1.0f}},
                 {19.1f, 9500.0f, 13500.0f, 0.0f, -13.0f, nullptr}),
    bikedef_make("kx250f(2008)", "250f", GROUP_250_FOUR_STROKE, 3.35f, 13.0f, 48.0f,
                 ASSETS("kx250f", "@kx250f.png"),
                 {{2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, -1.0f}},
                 {19.0f, 8500.0f, 13500.0f, 0.0f, -13.0f, nullptr}),
    bikedef_make("rmz250(2008)", "250f", GROUP_250_FOUR_STROKE, 3.21053f, 13.0f, 48.0f,
                 ASSETS("rmz250", "@rmz250.png"),
                 {{2.15385f, 1.76471f, 1.47059f, 1.23809f, 1.09091f, -1.0f}},
                 {19.3f, 8500.0f, 13500.0f, 0.0f, -13.0f, nullptr}),
    bikedef_make("yz250f(2008)", "250f", GROUP_250_FOUR_STROKE, 3.35294f, 13.0f, 48.0f,
                 ASSETS("yz250f", "@yz250f.png"),
                 {{2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1.0f}},
                 {19.0f, 8500.0f, 13500.0f, 0.0f, -13.0f, nullptr}),
    bikedef_make("cr125", "125", GROUP_125, 3.15f, 13.0f, 52.0f, ASSETS("cr125", "@cr125.png"),
                 {{2.35714f, 1.86667f, 1.57895f, 1.29412f, 1.13333f, -1.0f}},
                 {15.9664f, 10000.0f, 13000.0f, 0.0f, 0.0f, nullptr}),
    bikedef_make("kx125", "125", GROUP_125, 3.2f, 13.0f, 51.0f, ASSETS("kx125", "@kx125.png"),
                 {{2.38462f, 1.85714f, 1.52941f, 1.29412f, 1.125f, 1.0f}},
                 {16.8068f, 9500.0f, 13000.0f, 0.0f, 0.0f, nullptr}),
    bikedef_make("rm125", "125", GROUP_125, 3.36842f, 12.0f, 50.0f, ASSETS("rm125", "@rm125.png"),
                 {{2.07143f, 1.6875f, 1.44444f, 1.2f, 1.05263f, 0.95f}},
                 {16.5066f, 10500.0f, 14000.0f, -1.0f, 0.0f, FULL_RM125}, 13750.0f),
    bikedef_make("yz125", "125", GROUP_125, 3.36842f, 13.0f, 48.0f, ASSETS("yz125", "@yz125.png"),
                 {{2.38462f, 1.93333f, 1.58824f, 1.35294f, 1.2f, 1.09524f}},
                 {15.8614f, 10000.0f, 13000.0f, 0.0f, 0.0f, nullptr}),
    bikedef_make("125sx", "125", GROUP_125, 3.04348f, 13.0f, 50.0f, ASSETS("125sx", "@125sx.png"),
                 {{2.46154f, 2.0f, 1.64706f, 1.4f, 1.21053f, 1.09091f}},
                 {17.407f, 10500.0f, 13000.0f, 0.0f, 0.0f, nullptr}),
    bikedef_make("crf250(2007)", "250f", GROUP_250_FOUR_STROKE, 3.16667f, 13.0f, 51.0f,
                 ASSETS("crf250", "@crf250.png"),
                 {{2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1.0f}},
                 {19.0f, 8000.0f, 13500.0f, 0.0f, -13.0f, nullptr}),
    bikedef_make("kx250f(2007)", "250f", GROUP_250_FOUR_STROKE, 3.35f, 13.0f, 48.0f,
                 ASSETS("kx250f", "@kx250f.png"),
                 {{2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, -1.0f}},
                 {19.6f, 8000.0f, 13500.0f, 0.0f, -13.0f, nullptr}),
    bikedef_make("rmz250(2007)", "250f", GROUP_250_FOUR_STROKE, 3.21053f, 13.0f, 48.0f,
                 ASSETS("rmz250", "@rmz250.png"),
                 {{2.15385f, 1.76471f, 1.47059f, 1.23809f, 1.09091f, -1.0f}},
                 {19.9f, 8000.0f, 13500.0f, 0.0f, -13.0f, nullptr}),
    bikedef_make("yz250f(2007)", "250f", GROUP_250_FOUR_STROKE, 3.35294f, 13.0f, 48.0f,
                 ASSETS("yz250f", "@yz250f.png"),
                 {{2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1.0f}},
                 {18.3f, 8000.0f, 13500.0f, 0.0f, -13.0f, nullptr}),
    bikedef_make("yz250f_se(2006)", "250f", GROUP_250_FOUR_STROKE, 3.35294f, 13.0f, 48.0f,
                 ASSETS("yz250f", "@yz250f_se.png"),
                 {{2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1.0f}},
                 {18.3f, 8000.0f, 13500.0f, 0.0f, -13.0f, nullptr}),
    bikedef_make("rs50cr", "50", GROUP_50, 3.71429f, 12.0f, 55.0f, ASSETS("cr125", "@cr125.png"),
                 {{3.09091f, 2.0f, 1.5f, 1.2f, 1.04546f, 0.956522f}},
                 {4.31226f, 9500.0f, 13500.0f, 0.0f, 0.0f, FULL_RS50}),
    bikedef_make("rs50kx", "50", GROUP_50, 3.71429f, 12.0f, 55.0f, ASSETS("kx125", "@kx125.png"),
                 {{3.09091f, 2.0f, 1.5f, 1.2f, 1.04546f, 0.956522f}},
                 {4.31226f, 9500.0f, 13500.0f, 0.0f, 0.0f, FULL_RS50}),
    bikedef_make("rs50rm", "50", GROUP_50, 3.71429f, 12.0f, 55.0f, ASSETS("rm125", "@rm125.png"),
                 {{3.09091f, 2.0f, 1.5f, 1.2f, 1.04546f, 0.956522f}},
                 {4.31226f, 9500.0f, 13500.0f, 0.0f, 0.0f, FULL_RS50}, 13750.0f),
    bikedef_make("rs50yz", "50", GROUP_50, 3.71429f, 12.0f, 55.0f, ASSETS("yz125", "@yz125.png"),
                 {{3.09091f, 2.0f, 1.5f, 1.2f, 1.04546f, 0.956522f}},
                 {4.31226f, 9500.0f, 13500.0f, 0.0f, 0.0f, FULL_RS50}),
};

#undef ASSETS

} // namespace

// Same order as s_bikedefs, with a null after the last model that ends the loop in bikedef_find.
// Adding a model means raising BIKEDEF_COUNT, adding its entry to s_bikedefs and adding its
// address here; an address left out would leave the model out of reach of the search.
const BikeDefinition *const g_bikedefs[BIKEDEF_COUNT + 1] = {
    &s_bikedefs[0],  &s_bikedefs[1],  &s_bikedefs[2],  &s_bikedefs[3],  &s_bikedefs[4],
    &s_bikedefs[5],  &s_bikedefs[6],  &s_bikedefs[7],  &s_bikedefs[8],  &s_bikedefs[9],
    &s_bikedefs[10], &s_bikedefs[11], &s_bikedefs[12], &s_bikedefs[13], &s_bikedefs[14],
    &s_bikedefs[15], &s_bikedefs[16], &s_bikedefs[17], &s_bikedefs[18], &s_bikedefs[19],
    &s_bikedefs[20], &s_bikedefs[21], &s_bikedefs[22], &s_bikedefs[23], &s_bikedefs[24],
    &s_bikedefs[25], &s_bikedefs[26], &s_bikedefs[27], &s_bikedefs[28], &s_bikedefs[29],
    &s_bikedefs[30], &s_bikedefs[31], &s_bikedefs[32], &s_bikedefs[33], &s_bikedefs[34],
    &s_bikedefs[35], &s_bikedefs[36], &s_bikedefs[37], &s_bikedefs[38], &s_bikedefs[39],
    &s_bikedefs[40], &s_bikedefs[41], &s_bikedefs[42], &s_bikedefs[43], &s_bikedefs[44],
    nullptr};

// Exact, case-sensitive match on the full name: "rm125" is found, but "crf450" is not, since the
// stored names are "crf450(2013)" and "crf450(2011)". The result points into the constant table,
// so the caller must not free it, and it is null for an unknown name.
const BikeDefinition *bikedef_find(const char *name)
{
    // strcmp must not be given a null pointer, so a missing name is answered here as not found.
    if (!name)
        return nullptr;
    for (int i = 0; g_bikedefs[i]; i++)
        if (strcmp(g_bikedefs[i]->name, name) == 0)
            return g_bikedefs[i];
    return nullptr;
}

// --- workshop units -----------------------------------------------------------------------------------

namespace {

// Linear setting within a range, where s = 0 gives the first value and s = 1 the second. It works
// for ranges that run downwards too: the oil range at s = 0.5 gives 0.3333 ft, or 101.6 mm.
double range_at(const float range[2], float s)
{
    if (s < 0.0f)
        s = 0.0f;
    // Written as a negated test so that NaN is caught as well: it fails the first check and this
    // comparison, and ends up as 1. A plain s > 1 would let NaN through into the result.
    if (!(s <= 1.0f))
        s = 1.0f;
    return range[0] + (double)(range[1] - range[0]) * s;
}

// lbf/ft to kg/mm: * 0.45359237 kg/lbf / 304.8 mm/ft; the fork range covers both legs.
const double KGMM_PER_LBF_FT = 0.0014881639448175144;
// Exact, since the international foot is defined as 0.3048 m.
const double MM_PER_FT = 304.8;

} // namespace

// Like the functions below it reads def without a check, so a null result from bikedef_find has to
// be handled before the call.
float bikedef_get_fork_spring_rate_kgmm(const BikeDefinition *def, float s)
{
    // Halved because the stored range is the sum of both legs, while fork springs are rated
    // singly. For a 450 at s = 0.5 the result is 0.48 kg/mm.
    return (float)(range_at(def->fork_spring_range, s) * (KGMM_PER_LBF_FT / 2.0));
}

// Spans 0 to 25.4 mm for each model, as the fork preload range does not depend on the group.
float bikedef_get_fork_preload_mm(const BikeDefinition *def, float s)
{
    return (float)(range_at(def->fork_preload_range, s) * MM_PER_FT);
}

// A higher setting gives a smaller figure, from 127 mm at 0 down to 76.2 mm at 1, because the
// stored range runs downwards.
float bikedef_get_fork_oil_level_mm(const BikeDefinition *def, float s)
{
    return (float)(range_at(def->fork_oil_range, s) * MM_PER_FT);
}

// No halving here, as there is one shock: a 450 at s = 0.5 gives 5.7 kg/mm.
float bikedef_get_shock_spring_rate_kgmm(const BikeDefinition *def, float s)
{
    return (float)(range_at(def->shock_spring_range, s) * KGMM_PER_LBF_FT);
}

// Spans 0 to 8.382 mm (0.0275 ft), the same for each model.
float bikedef_get_shock_preload_mm(const BikeDefinition *def, float s)
{
    return (float)(range_at(def->shock_preload_range, s) * MM_PER_FT);
}

// The tooth count needs no conversion. It is kept as a float but holds whole numbers, 12 to 14 in
// the table.
float bikedef_get_front_sprocket(const BikeDefinition *def)
{
    return def->front_sprocket;
}

// Whole numbers from 48 to 55 in the table, returned as stored like the front sprocket.
float bikedef_get_rear_sprocket(const BikeDefinition *def)
{
    return def->rear_sprocket;
}
