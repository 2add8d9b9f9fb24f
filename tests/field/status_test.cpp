// Every argument check of the interface, one row per fault: the status it
// returns, and that a failed call leaves the transform as it was (a later
// result call still works or still refuses for the same reason). Also the
// messages and the version.
#include "field_test_support.h"

#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>

namespace fieldtest {
namespace {

// Fails every ordered comparison, so a check written as "refuse when x < limit" lets it through.
// The rows with kNaN hold only if the checks reject values that are not numbers as well.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A transform with a 4 x 3 grid, a field loaded and executed.
struct Ready {
  // The order grid, field, execute is required: the rows field_before_grid and
  // execute_before_field get TAVREL_FIELD_ERROR_ORDER without it. The checks are EXPECT and not
  // ASSERT because ASSERT returns from the function, which does not compile in a constructor.
  explicit Ready(int32_t method) : t(method) {
    EXPECT_EQ(tavrelFieldSetGrid(t, 4, 3, -0.01, 0.02, 0.01, 0.012, 0.05), TAVREL_FIELD_SUCCESS);
    // 12 samples for the 4 x 3 grid. tavrelFieldSetNearField takes no length, so the arrays must
    // match the grid that was set before.
    ex.assign(12, Complex(1.0, 0.5));
    ey.assign(12, Complex(-0.25, 0.0));
    EXPECT_EQ(tavrelFieldSetNearField(t, 10e9, interleaved(ex), interleaved(ey)),
              TAVREL_FIELD_SUCCESS);
    EXPECT_EQ(tavrelFieldExecute(t), TAVREL_FIELD_SUCCESS);
  }
  Transform t;
  // Kept as members so that a row can load the same samples again, into this transform or into a
  // fresh one, or spoil a copy of them.
  std::vector<Complex> ex, ey;
};

// Executes a fresh transform of the fixture's field on a 4 x 3 grid of the
// given origin, steps and distance (and source divisor).
int32_t executeFresh(int32_t method, Ready &r, double originX, double step, double distance,
                     double divisor = 1.0) {
  Transform fresh(method);
  // The divisor applies to source reconstruction alone, so a plane-wave row never sets it.
  // Example: a step of 5e-324 is the smallest positive double, and divided by 2 it rounds to zero.
  if (method == TAVREL_FIELD_SOURCE_RECONSTRUCTION)
    tavrelFieldSetOption(fresh, TAVREL_FIELD_OPTION_SOURCE_DIVISOR, divisor);
  // One step serves both axes, so a step of 1e-160 gives a cell area of 1e-320, below the smallest
  // normal double of about 2.2e-308. At 10 GHz the wave number is about 210 rad/m: an origin at
  // 1e9 m means phases near 2e11 rad, where doubles still lie about 3e-5 rad apart, while at 1e300
  // m their spacing is far beyond a full turn.
  tavrelFieldSetGrid(fresh, 4, 3, originX, 0, step, step, distance);
  tavrelFieldSetNearField(fresh, 10e9, interleaved(r.ex), interleaved(r.ey));
  return tavrelFieldExecute(fresh);
}

// One row of the table: the call gets an executed Ready of the given method, may change it freely,
// and returns the status to compare with the expected one.
struct StatusCase {
  const char *name;
  int32_t method;
  int32_t expected;
  std::function<int32_t(Ready &)> call;
  // GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
  // row would be shown as the raw bytes of the struct.
  friend void PrintTo(const StatusCase &c, std::ostream *os) { *os << c.name; }
};

// Scratch shared by the rows and not reset between them: value holds input angles in some rows and
// receives a power in others. A row whose outcome depends on an angle must set it first, as an
// earlier row in the same process may have left something else there.
double value[8];
// Large enough for the rows that succeed: the largest grid among them is the 3 x 2 u-v grid, 6
// directions, or 12 doubles at two per complex value. The rows with huge counts rely on being
// refused before anything is written.
double out1[64], out2[64], out3[64];
int64_t count;

constexpr int32_t kPw = TAVREL_FIELD_PLANE_WAVE;
constexpr int32_t kSrm = TAVREL_FIELD_SOURCE_RECONSTRUCTION;

// A row names one fault and keeps its other arguments valid where it can, so that no other check
// can answer first. Names become part of the test names and must be unique and made of letters,
// digits and underscores.
const StatusCase kCases[] = {
    // Lifecycle and options.
    {"create_unknown_method", kPw, TAVREL_FIELD_ERROR_METHOD,
     [](Ready &) {
       // Needs no initial value: the call is expected to be refused, and nothing reads or destroys
       // the handle afterwards.
       tavrelFieldTransform t;
       return tavrelFieldCreate(7, &t);
     }},
    {"create_null_result", kPw, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &) { return tavrelFieldCreate(kPw, nullptr); }},
    {"destroy_null", kPw, TAVREL_FIELD_SUCCESS,
     [](Ready &) { return tavrelFieldDestroy(nullptr); }},
    {"option_unknown", kPw, TAVREL_FIELD_ERROR_OPTION,
     [](Ready &r) { return tavrelFieldSetOption(r.t, 99, 1.0); }},
    {"option_threads_fraction", kPw, TAVREL_FIELD_ERROR_OPTION,
     [](Ready &r) { return tavrelFieldSetOption(r.t, TAVREL_FIELD_OPTION_THREAD_COUNT, 1.5); }},
    {"option_threads_negative", kPw, TAVREL_FIELD_ERROR_OPTION,
     [](Ready &r) { return tavrelFieldSetOption(r.t, TAVREL_FIELD_OPTION_THREAD_COUNT, -1); }},
    {"option_iterations_zero", kSrm, TAVREL_FIELD_ERROR_OPTION,
     [](Ready &r) { return tavrelFieldSetOption(r.t, TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS, 0); }},
    {"option_target_nan", kSrm, TAVREL_FIELD_ERROR_OPTION,
     [](Ready &r) { return tavrelFieldSetOption(r.t, TAVREL_FIELD_OPTION_RESIDUAL_TARGET, kNaN); }},
    {"option_target_negative", kSrm, TAVREL_FIELD_ERROR_OPTION,
     [](Ready &r) { return tavrelFieldSetOption(r.t, TAVREL_FIELD_OPTION_RESIDUAL_TARGET, -0.1); }},
    {"option_stagnation_infinite", kSrm, TAVREL_FIELD_ERROR_OPTION,
     [](Ready &r) {
       // Plus infinity is refused here, yet the next row expects minus infinity to be accepted. A
       // plain test for finite values would satisfy this row and break that one.
       return tavrelFieldSetOption(r.t, TAVREL_FIELD_OPTION_STAGNATION_LIMIT, kInf);
     }},
    {"option_stagnation_off", kSrm, TAVREL_FIELD_SUCCESS,
     [](Ready &r) {
       return tavrelFieldSetOption(r.t, TAVREL_FIELD_OPTION_STAGNATION_LIMIT, -kInf);
     }},
    {"option_null_transform", kPw, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &) { return tavrelFieldSetOption(nullptr, TAVREL_FIELD_OPTION_THREAD_COUNT, 1); }},
    {"get_option_null_value", kPw, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &r) { return tavrelFieldGetOption(r.t, TAVREL_FIELD_OPTION_THREAD_COUNT, nullptr); }},
    // Grid.
    {"grid_one_column", kPw, TAVREL_FIELD_ERROR_GRID,
     [](Ready &r) { return tavrelFieldSetGrid(r.t, 1, 3, 0, 0, 0.01, 0.01, 0.05); }},
    {"grid_negative_rows", kPw, TAVREL_FIELD_ERROR_GRID,
     [](Ready &r) { return tavrelFieldSetGrid(r.t, 4, -3, 0, 0, 0.01, 0.01, 0.05); }},
    {"grid_count_overflow", kPw, TAVREL_FIELD_ERROR_GRID,
     [](Ready &r) {
       // 2^40 x 2^40 is 2^80 samples, so the product of the counts already overflows 64 bits. The
       // check has to come before the multiplication or avoid it.
       return tavrelFieldSetGrid(r.t, INT64_C(1) << 40, INT64_C(1) << 40, 0, 0, 0.01, 0.01, 0.05);
     }},
    {"grid_bytes_overflow", kPw, TAVREL_FIELD_ERROR_GRID,
     [](Ready &r) {
       // Here the number of samples, 2^61, still fits in an int64_t. At 16 bytes for a complex
       // sample the size is 2^65 bytes, which does not, so a check of the count alone would miss
       // this case.
       return tavrelFieldSetGrid(r.t, INT64_C(1) << 31, INT64_C(1) << 30, 0, 0, 0.01, 0.01, 0.05);
     }},
    {"grid_zero_step", kPw, TAVREL_FIELD_ERROR_GRID,
     [](Ready &r) { return tavrelFieldSetGrid(r.t, 4, 3, 0, 0, 0.0, 0.01, 0.05); }},
    {"grid_negative_step", kPw, TAVREL_FIELD_ERROR_GRID,
     [](Ready &r) { return tavrelFieldSetGrid(r.t, 4, 3, 0, 0, 0.01, -0.01, 0.05); }},
    {"grid_nan_step", kPw, TAVREL_FIELD_ERROR_GRID,
     [](Ready &r) { return tavrelFieldSetGrid(r.t, 4, 3, 0, 0, kNaN, 0.01, 0.05); }},
    {"grid_infinite_origin", kPw, TAVREL_FIELD_ERROR_GRID,
     [](Ready &r) { return tavrelFieldSetGrid(r.t, 4, 3, kInf, 0, 0.01, 0.01, 0.05); }},
    {"grid_end_overflows", kPw, TAVREL_FIELD_ERROR_GRID,
     [](Ready &r) { return tavrelFieldSetGrid(r.t, 4, 3, 0, 0, 1e308, 0.01, 0.05); }},
    {"grid_negative_distance", kPw, TAVREL_FIELD_ERROR_SCAN_DISTANCE,
     [](Ready &r) { return tavrelFieldSetGrid(r.t, 4, 3, 0, 0, 0.01, 0.01, -0.05); }},
    {"grid_nan_distance", kPw, TAVREL_FIELD_ERROR_SCAN_DISTANCE,
     [](Ready &r) { return tavrelFieldSetGrid(r.t, 4, 3, 0, 0, 0.01, 0.01, kNaN); }},
    {"grid_null_transform", kPw, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &) { return tavrelFieldSetGrid(nullptr, 4, 3, 0, 0, 0.01, 0.01, 0.05); }},
    // Near field.
    {"field_null_array", kPw, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &r) { return tavrelFieldSetNearField(r.t, 10e9, interleaved(r.ex), nullptr); }},
    {"field_zero_frequency", kPw, TAVREL_FIELD_ERROR_FREQUENCY,
     [](Ready &r) {
       return tavrelFieldSetNearField(r.t, 0.0, interleaved(r.ex), interleaved(r.ey));
     }},
    {"field_nan_frequency", kPw, TAVREL_FIELD_ERROR_FREQUENCY,
     [](Ready &r) {
       return tavrelFieldSetNearField(r.t, kNaN, interleaved(r.ex), interleaved(r.ey));
     }},
    {"field_nan_sample", kPw, TAVREL_FIELD_ERROR_NEAR_FIELD,
     [](Ready &r) {
       // A copy, so that the fixture's own samples stay finite.
       std::vector<Complex> bad = r.ey;
       // The last of the 12 samples, in the second array and in the imaginary part: a scan that
       // stops early, skips ey or looks at real parts only would not find it.
       bad[11] = Complex(0.0, kNaN);
       return tavrelFieldSetNearField(r.t, 10e9, interleaved(r.ex), interleaved(bad));
     }},
    {"field_infinite_sample", kSrm, TAVREL_FIELD_ERROR_NEAR_FIELD,
     [](Ready &r) {
       std::vector<Complex> bad = r.ex;
       // The opposite corner of the data from the row above: first sample, first array, real part,
       // and infinite instead of not a number.
       bad[0] = Complex(kInf, 0.0);
       return tavrelFieldSetNearField(r.t, 10e9, interleaved(bad), interleaved(r.ey));
     }},
    {"field_before_grid", kPw, TAVREL_FIELD_ERROR_ORDER,
     [](Ready &r) {
       // Without a grid the number of samples is unknown, so the arrays cannot be read at all.
       Transform fresh(kPw);
       return tavrelFieldSetNearField(fresh, 10e9, interleaved(r.ex), interleaved(r.ey));
     }},
    // Execution.
    {"execute_before_field", kPw, TAVREL_FIELD_ERROR_ORDER,
     [](Ready &) {
       Transform fresh(kPw);
       tavrelFieldSetGrid(fresh, 4, 3, 0, 0, 0.01, 0.01, 0.05);
       return tavrelFieldExecute(fresh);
     }},
    {"execute_null", kPw, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &) { return tavrelFieldExecute(nullptr); }},
    {"execute_reconstruction_at_zero_distance", kSrm, TAVREL_FIELD_ERROR_SCAN_DISTANCE,
     [](Ready &r) {
       Transform fresh(kSrm);
       // The distance of zero passes the setter, which refuses only negative or non-finite ones in
       // this table. Whether zero is usable depends on the method, so the refusal comes from
       // tavrelFieldExecute; the next row runs the same grid with plane waves and succeeds.
       tavrelFieldSetGrid(fresh, 4, 3, 0, 0, 0.01, 0.012, 0.0);
       tavrelFieldSetNearField(fresh, 10e9, interleaved(r.ex), interleaved(r.ey));
       return tavrelFieldExecute(fresh);
     }},
    {"execute_plane_wave_at_zero_distance", kPw, TAVREL_FIELD_SUCCESS,
     [](Ready &r) {
       Transform fresh(kPw);
       tavrelFieldSetGrid(fresh, 4, 3, 0, 0, 0.01, 0.012, 0.0);
       tavrelFieldSetNearField(fresh, 10e9, interleaved(r.ex), interleaved(r.ey));
       return tavrelFieldExecute(fresh);
     }},
    // Scans whose results would not be finite (they used to give 0 and
    // far fields of not-a-number): phases beyond double precision, and cell
    // areas or source steps that round to zero.
    {"execute_reconstruction_1e300_m_away", kSrm, TAVREL_FIELD_ERROR_SCAN_DISTANCE,
     [](Ready &r) { return executeFresh(kSrm, r, 0.0, 0.01, 1e300); }},
    {"execute_plane_wave_1e300_m_away", kPw, TAVREL_FIELD_ERROR_SCAN_DISTANCE,
     [](Ready &r) { return executeFresh(kPw, r, 0.0, 0.01, 1e300); }},
    {"execute_plane_wave_origin_1e308_m", kPw, TAVREL_FIELD_ERROR_GRID,
     [](Ready &r) { return executeFresh(kPw, r, 1e308, 0.01, 0.05); }},
    {"execute_reconstruction_origin_1e308_m", kSrm, TAVREL_FIELD_ERROR_GRID,
     [](Ready &r) { return executeFresh(kSrm, r, 1e308, 0.01, 0.05); }},
    {"execute_origin_a_million_km_away_is_finite", kPw, TAVREL_FIELD_SUCCESS,
     [](Ready &r) { return executeFresh(kPw, r, 1e9, 0.01, 0.05); }},
    {"execute_source_step_rounds_to_zero", kSrm, TAVREL_FIELD_ERROR_GRID,
     [](Ready &r) { return executeFresh(kSrm, r, 0.0, 5e-324, 0.05, 2.0); }},
    {"execute_reconstruction_cell_area_underflows", kSrm, TAVREL_FIELD_ERROR_GRID,
     [](Ready &r) { return executeFresh(kSrm, r, 0.0, 1e-160, 0.05); }},
    {"execute_plane_wave_cell_area_underflows", kPw, TAVREL_FIELD_ERROR_GRID,
     [](Ready &r) { return executeFresh(kPw, r, 0.0, 1e-160, 0.05); }},
    {"execute_reconstruction_7e_minus_304_m_away", kSrm, TAVREL_FIELD_ERROR_SCAN_DISTANCE,
     [](Ready &r) { return executeFresh(kSrm, r, 0.0, 0.015, 7.29e-304); }},
    {"execute_near_field_near_the_largest_double", kPw, TAVREL_FIELD_ERROR_NOT_FINITE,
     [](Ready &) {
       Transform fresh(kPw);
       tavrelFieldSetGrid(fresh, 4, 3, 0, 0, 0.01, 0.01, 0.05);
       // Each sample is finite and so passes the check on loading. The overflow arises only in the
       // arithmetic of the execution, which must report it instead of keeping infinite results.
       std::vector<Complex> huge(12, Complex(1e307, -1e307));
       tavrelFieldSetNearField(fresh, 10e9, interleaved(huge), interleaved(huge));
       return tavrelFieldExecute(fresh);
     }},
    {"propagate_beyond_phase_range", kPw, TAVREL_FIELD_ERROR_PLANE,
     [](Ready &r) { return tavrelFieldPropagate(r.t, 1e300, 1.0, out1, out2, nullptr); }},
    // Far fields.
    {"far_field_before_execute", kPw, TAVREL_FIELD_ERROR_ORDER,
     [](Ready &r) {
       // Loading a field discards the results that Ready computed, even though the samples are the
       // same. This puts the transform back into the state before execution.
       tavrelFieldSetNearField(r.t, 10e9, interleaved(r.ex), interleaved(r.ey));
       // A valid angle, used for both theta and phi, so that the missing execution is the only
       // reason to refuse.
       value[0] = 0.1;
       return tavrelFieldFarField(r.t, 1, value, value, out1, out2);
     }},
    {"far_field_negative_count", kPw, TAVREL_FIELD_ERROR_COUNT,
     [](Ready &r) { return tavrelFieldFarField(r.t, -1, value, value, out1, out2); }},
    {"far_field_null_output", kPw, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &r) {
       // Both angles are valid and one output is given; a single null output is enough for the
       // refusal.
       value[0] = value[1] = 0.1;
       return tavrelFieldFarField(r.t, 1, value, value + 1, out1, nullptr);
     }},
    {"far_field_null_angles", kPw, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &r) { return tavrelFieldFarField(r.t, 1, nullptr, value, out1, out2); }},
    {"far_field_empty_list_null_everything", kPw, TAVREL_FIELD_SUCCESS,
     [](Ready &r) { return tavrelFieldFarField(r.t, 0, nullptr, nullptr, nullptr, nullptr); }},
    {"far_field_theta_beyond_horizon", kPw, TAVREL_FIELD_ERROR_DIRECTION,
     [](Ready &r) {
       // About 3.7e-6 rad above pi/2 (1.5707963...), so any tolerance at the horizon has to be
       // smaller than that.
       value[0] = 1.5708;
       value[1] = 0.0;
       return tavrelFieldFarField(r.t, 1, value, value + 1, out1, out2);
     }},
    {"far_field_theta_at_horizon", kSrm, TAVREL_FIELD_SUCCESS,
     [](Ready &r) {
       // The horizon itself is allowed, and so is negative theta: the limit is on the absolute
       // value and includes pi/2.
       value[0] = -M_PI / 2;
       value[1] = 1.0;
       return tavrelFieldFarField(r.t, 1, value, value + 1, out1, out2);
     }},
    {"far_field_nan_phi", kPw, TAVREL_FIELD_ERROR_DIRECTION,
     [](Ready &r) {
       // Theta is in range, so the status can come from phi alone.
       value[0] = 0.2;
       value[1] = kNaN;
       return tavrelFieldFarField(r.t, 1, value, value + 1, out1, out2);
     }},
    {"theta_phi_grid_ends_beyond_horizon", kPw, TAVREL_FIELD_ERROR_DIRECTION,
     [](Ready &r) {
       // Start and step are harmless on their own: the last of the 10 angles is 9 x 0.2 = 1.8 rad,
       // beyond pi/2. The check must look at the end of the grid, not just at its start.
       return tavrelFieldFarFieldThetaPhi(r.t, 10, 0.0, 0.2, 2, 0.0, 1.0, out1, out2);
     }},
    {"theta_phi_grid_infinite_step", kSrm, TAVREL_FIELD_ERROR_DIRECTION,
     [](Ready &r) {
       // Phi has no horizon to exceed, but start + index x step must stay finite: an infinite step
       // gives not a number at index 0 and infinity at index 1.
       return tavrelFieldFarFieldThetaPhi(r.t, 2, 0.0, 0.1, 2, 0.0, kInf, out1, out2);
     }},
    {"theta_phi_grid_negative_count", kPw, TAVREL_FIELD_ERROR_COUNT,
     [](Ready &r) {
       // The negative count stands on the second axis, so both counts need the check.
       return tavrelFieldFarFieldThetaPhi(r.t, 2, 0.0, 0.1, -2, 0.0, 0.1, out1, out2);
     }},
    {"uv_grid_beyond_circle_is_not_an_error", kPw, TAVREL_FIELD_SUCCESS,
     [](Ready &r) { return tavrelFieldFarFieldUV(r.t, 3, -2.0, 2.0, 2, 0.0, 3.0, out1, out2); }},
    {"uv_grid_nan_start", kPw, TAVREL_FIELD_ERROR_DIRECTION,
     [](Ready &r) { return tavrelFieldFarFieldUV(r.t, 3, kNaN, 0.1, 2, 0.0, 0.1, out1, out2); }},
    {"az_el_grid_null_output", kSrm, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &r) {
       return tavrelFieldFarFieldAzEl(r.t, 3, 0.0, 0.1, 2, 0.0, 0.1, nullptr, out2);
     }},
    {"az_el_grid_count_overflow", kPw, TAVREL_FIELD_ERROR_ALLOCATION,
     [](Ready &r) {
       // Both counts are valid by themselves, but 3 x INT64_MAX overflows. This is reported as an
       // allocation error, unlike the count error for negative numbers. The zero steps keep each
       // direction at angle 0, so the directions give no reason to refuse.
       return tavrelFieldFarFieldAzEl(r.t, INT64_MAX, 0.0, 0.0, 3, 0.0, 0.0, out1, out2);
     }},
    {"far_field_too_many_directions", kPw, TAVREL_FIELD_ERROR_ALLOCATION,
     [](Ready &r) {
       // 2^70 directions, with neither factor near the limit of int64_t. The product has to be
       // tested without computing it in 64 bits.
       return tavrelFieldFarFieldUV(r.t, INT64_C(1) << 40, 0.0, 0.0, INT64_C(1) << 30, 0.0, 0.0,
                                    out1, out2);
     }},
    // Power and directivity.
    {"power_before_execute", kSrm, TAVREL_FIELD_ERROR_ORDER,
     [](Ready &r) {
       // Changing this option after execution invalidates the results, since they were computed
       // under the old limit; the power then needs a new execution.
       tavrelFieldSetOption(r.t, TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS, 3);
       return tavrelFieldRadiatedPower(r.t, value);
     }},
    {"thread_option_keeps_results", kSrm, TAVREL_FIELD_SUCCESS,
     [](Ready &r) {
       // The counterpart of the row above: the thread count does not invalidate the results, so
       // the power is still available without executing again.
       tavrelFieldSetOption(r.t, TAVREL_FIELD_OPTION_THREAD_COUNT, 2);
       return tavrelFieldRadiatedPower(r.t, value);
     }},
    {"power_null_result", kPw, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &r) { return tavrelFieldRadiatedPower(r.t, nullptr); }},
    {"sector_unknown_rule", kPw, TAVREL_FIELD_ERROR_SECTOR,
     [](Ready &) { return tavrelFieldSectorPower(5, 2, 0.0, 0.1, 2, 0.1, out1, out2, value); }},
    {"sector_one_row", kPw, TAVREL_FIELD_ERROR_SECTOR,
     [](Ready &) {
       // One row spans no interval to integrate over. It is a fault of the sector, whereas a
       // negative number of rows, tested below, is a fault of the count.
       return tavrelFieldSectorPower(TAVREL_FIELD_SECTOR_PLANE_WAVE, 1, 0.0, 0.1, 2, 0.1, out1,
                                     out2, value);
     }},
    {"sector_nan_step", kPw, TAVREL_FIELD_ERROR_SECTOR,
     [](Ready &) {
       return tavrelFieldSectorPower(TAVREL_FIELD_SECTOR_PLANE_WAVE, 2, 0.0, kNaN, 2, 0.1, out1,
                                     out2, value);
     }},
    {"sector_negative_count", kPw, TAVREL_FIELD_ERROR_COUNT,
     [](Ready &) {
       return tavrelFieldSectorPower(TAVREL_FIELD_SECTOR_PLANE_WAVE, -2, 0.0, 0.1, 2, 0.1, out1,
                                     out2, value);
     }},
    {"sector_null_result", kPw, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &) {
       // Rule, counts and steps are all valid here, so the null result is the only fault.
       return tavrelFieldSectorPower(TAVREL_FIELD_SECTOR_SOURCE_RECONSTRUCTION, 2, 0.0, 0.1, 2, 0.1,
                                     out1, out2, nullptr);
     }},
    {"directivity_zero_power", kPw, TAVREL_FIELD_ERROR_POWER,
     [](Ready &) { return tavrelFieldDirectivity(0.0, 1, out1, out2, out3, nullptr, nullptr); }},
    {"directivity_infinite_power", kPw, TAVREL_FIELD_ERROR_POWER,
     [](Ready &) { return tavrelFieldDirectivity(kInf, 1, out1, out2, out3, nullptr, nullptr); }},
    {"directivity_negative_count", kPw, TAVREL_FIELD_ERROR_COUNT,
     [](Ready &) { return tavrelFieldDirectivity(1.0, -1, out1, out2, out3, nullptr, nullptr); }},
    {"directivity_null_field", kPw, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &) { return tavrelFieldDirectivity(1.0, 1, nullptr, out2, out3, nullptr, nullptr); }},
    {"directivity_no_outputs_wanted", kPw, TAVREL_FIELD_SUCCESS,
     [](Ready &) { return tavrelFieldDirectivity(1.0, 1, out1, out2, nullptr, nullptr, nullptr); }},
    // Propagation.
    {"propagate_below_aperture", kPw, TAVREL_FIELD_ERROR_PLANE,
     [](Ready &r) { return tavrelFieldPropagate(r.t, -1e-3, 1.0, out1, out2, nullptr); }},
    {"propagate_nan_plane", kSrm, TAVREL_FIELD_ERROR_PLANE,
     [](Ready &r) { return tavrelFieldPropagate(r.t, kNaN, 1.0, out1, out2, nullptr); }},
    {"propagate_zero_limit", kPw, TAVREL_FIELD_ERROR_PLANE,
     [](Ready &r) { return tavrelFieldPropagate(r.t, 0.01, 0.0, out1, out2, nullptr); }},
    {"propagate_nan_limit", kPw, TAVREL_FIELD_ERROR_PLANE,
     [](Ready &r) { return tavrelFieldPropagate(r.t, 0.01, kNaN, out1, out2, nullptr); }},
    {"propagate_null_output", kPw, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &r) { return tavrelFieldPropagate(r.t, 0.01, 1.0, nullptr, out2, nullptr); }},
    {"propagate_before_execute", kPw, TAVREL_FIELD_ERROR_ORDER,
     [](Ready &r) {
       // A new grid also discards the results, so propagation is refused for its order although
       // plane and limit are valid.
       tavrelFieldSetGrid(r.t, 4, 3, 0, 0, 0.01, 0.01, 0.05);
       return tavrelFieldPropagate(r.t, 0.01, 1.0, out1, out2, nullptr);
     }},
    // Source reconstruction.
    {"sources_of_plane_wave", kPw, TAVREL_FIELD_ERROR_METHOD,
     [](Ready &r) { return tavrelFieldSources(r.t, out1, out2); }},
    {"sources_null_output", kSrm, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &r) { return tavrelFieldSources(r.t, out1, nullptr); }},
    {"sources_after_new_field", kSrm, TAVREL_FIELD_ERROR_ORDER,
     [](Ready &r) {
       // The same samples at the same frequency still count as a new field: the reconstructed
       // sources are gone until the next execution.
       tavrelFieldSetNearField(r.t, 10e9, interleaved(r.ex), interleaved(r.ey));
       return tavrelFieldSources(r.t, out1, out2);
     }},
    {"iterations_of_plane_wave", kPw, TAVREL_FIELD_ERROR_METHOD,
     [](Ready &r) { return tavrelFieldIterationCount(r.t, &count); }},
    {"iterations_null_result", kSrm, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &r) { return tavrelFieldIterationCount(r.t, nullptr); }},
    {"residuals_negative_capacity", kSrm, TAVREL_FIELD_ERROR_COUNT,
     [](Ready &r) { return tavrelFieldResiduals(r.t, -1, out1); }},
    {"residuals_null_array", kSrm, TAVREL_FIELD_ERROR_NULL_ARGUMENT,
     [](Ready &r) { return tavrelFieldResiduals(r.t, 5, nullptr); }},
    {"residuals_capacity_zero_null_array", kSrm, TAVREL_FIELD_SUCCESS,
     [](Ready &r) { return tavrelFieldResiduals(r.t, 0, nullptr); }},
    {"residuals_of_plane_wave", kPw, TAVREL_FIELD_ERROR_METHOD,
     [](Ready &r) { return tavrelFieldResiduals(r.t, 5, out1); }},
};

class Status : public ::testing::TestWithParam<StatusCase> {};

TEST_P(Status, IsTheDocumentedCode) {
  const StatusCase &c = GetParam();
  // Built anew for each row, so what a call does to the transform cannot reach another row; only
  // the scratch arrays above are shared.
  Ready ready(c.method);
  // The streamed operand is evaluated only when the comparison fails. The call then runs a second
  // time, on the Ready that the first run left behind, to get the text of its status; a row should
  // return the same status twice for that text to fit.
  EXPECT_EQ(c.call(ready), c.expected) << tavrelFieldStatusMessage(c.call(ready));
}

INSTANTIATE_TEST_SUITE_P(Table, Status, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StatusCase> &info) {
                           // Gives readable test names that can be used in a filter, such as
                           // Table/Status.IsTheDocumentedCode/grid_zero_step, in place of the
                           // index of the row.
                           return info.param.name;
                         });

// The most negative status of the header.
constexpr int32_t kLastStatus = TAVREL_FIELD_ERROR_NOT_FINITE;

TEST(StatusMessage, EveryCodeHasItsOwnSentenceAndOthersAreUnknown) {
  std::set<std::string> seen;
  // Walks down from 0 through each negative code, so the codes must be contiguous: a gap would
  // yield "unknown status" and fail. When a status is added below the last one, kLastStatus has to
  // move with it.
  for (int32_t code = 0; code >= kLastStatus; --code) {
    const char *message = tavrelFieldStatusMessage(code);
    // ASSERT and not EXPECT, because the std::string built from the message below must not be
    // given a null pointer.
    ASSERT_NE(message, nullptr);
    EXPECT_STRNE(message, "unknown status") << code;
    // insert returns false in second when the text is already in the set, which means that two
    // codes share a sentence.
    EXPECT_TRUE(seen.insert(message).second) << code;
  }
  EXPECT_STREQ(tavrelFieldStatusMessage(1), "unknown status");
  // Together with the check of 1 this tests both sides of the range: the first code above success
  // and the first one below the last error.
  EXPECT_STREQ(tavrelFieldStatusMessage(kLastStatus - 1), "unknown status");
}

TEST(Version, IsTheHeadersVersion) {
  // Compares the number compiled into the library with the macro of the header used here, so a
  // library built from a different header version is noticed.
  EXPECT_EQ(tavrelFieldVersion(), TAVREL_FIELD_VERSION);
  // Two decimal digits each for minor and patch: 2.3.4 would be 20304. The numbers stay unique and
  // ordered only while minor and patch are below 100.
  EXPECT_EQ(TAVREL_FIELD_VERSION, TAVREL_FIELD_VERSION_MAJOR * 10000 +
                                      TAVREL_FIELD_VERSION_MINOR * 100 +
                                      TAVREL_FIELD_VERSION_PATCH);
}

TEST(Options, DefaultsAreTheMapLibrarysAndRoundTrip) {
  Transform t(TAVREL_FIELD_SOURCE_RECONSTRUCTION);
  double v = 0.0;
  // The defaults are read before anything is set on this transform. Options of every kind, counts
  // included, travel as double.
  ASSERT_EQ(tavrelFieldGetOption(t, TAVREL_FIELD_OPTION_THREAD_COUNT, &v), TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(v, 0.0);
  ASSERT_EQ(tavrelFieldGetOption(t, TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS, &v),
            TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(v, 10000.0);
  ASSERT_EQ(tavrelFieldGetOption(t, TAVREL_FIELD_OPTION_RESIDUAL_TARGET, &v), TAVREL_FIELD_SUCCESS);
  // Exact comparison is intended: the value is stored and returned without arithmetic, so 0.1 must
  // come back as the same double.
  EXPECT_EQ(v, 0.1);
  ASSERT_EQ(tavrelFieldGetOption(t, TAVREL_FIELD_OPTION_STAGNATION_LIMIT, &v),
            TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(v, 0.01);
  ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS, 25),
            TAVREL_FIELD_SUCCESS);
  ASSERT_EQ(tavrelFieldGetOption(t, TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS, &v),
            TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(v, 25.0);
  // A refused value changes nothing.
  ASSERT_EQ(tavrelFieldSetOption(t, TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS, 2.5),
            TAVREL_FIELD_ERROR_OPTION);
  ASSERT_EQ(tavrelFieldGetOption(t, TAVREL_FIELD_OPTION_MAXIMUM_ITERATIONS, &v),
            TAVREL_FIELD_SUCCESS);
  EXPECT_EQ(v, 25.0);
}

} // namespace
} // namespace fieldtest
