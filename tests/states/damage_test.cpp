/*
 * Checks FilmDamage and Overscan: their default settings, the three catalogue damage types, how
 * set_damage_type appends or replaces, copies and assignments, Overscan::same_as, and
 * cross-assignment between threads. Parameter defaults go through expect_rows, which compares each
 * named param against a row of five numbers. The FilmDamage tests build on the default constructor
 * filling damage_types with dust, hairs and scratches, so the copy tests expect four entries once
 * one new type is added. The thread test runs assignments in opposite directions at once and
 * passes only if every thread finishes and both objects end up alike.
 */
#include "velmarin/states/damage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "param_expectations.h"

namespace velmarin {
namespace {

using testing::expect_rows;

// Plain fields are checked one by one; the three params go through expect_rows, each against its
// row of five numbers.
TEST(FilmDamageDefaults, SettingsMatchTheTable) {
  const states::FilmDamage damage;
  EXPECT_TRUE(damage.include);
  EXPECT_FALSE(damage.enabled);
  EXPECT_EQ(damage.period, 1);
  EXPECT_EQ(damage.length, 120);
  EXPECT_TRUE(damage.period_jitter);
  EXPECT_TRUE(damage.amount_jitter);
  EXPECT_FALSE(damage.freeze);
  expect_rows({
      {"opacity", damage.opacity, {100, 0, 100, 0, 1}},
      {"chromaticity", damage.chromaticity, {100, 0, 100, 0, 1}},
      {"total_amount", damage.total_amount, {0, -50, 50, 0.5f, 1.5f}},
  });
}

TEST(FilmDamageDefaults, ListsTheCatalogueDamageTypesInOrder) {
  // The order is fixed as dust, hairs, scratches; scratches alone turns off random warp and
  // rotation and has a smaller amount, size balance and scale.
  const std::vector<states::PatchState> types = states::FilmDamage().get_damage_types();
  ASSERT_EQ(types.size(), 3u);
  const struct {
    const char* id;
    const char* name;
    bool warp_and_rotation;
    float amount, size_balance;
    ScaledParam scale;
  } table[] = {
      {"dust", "Dust", true, 4, 50, {50, 0, 100, 0, 2}},
      {"hairs", "Hairs", true, 4, 50, {50, 0, 100, 0, 2}},
      {"scratches", "Scratches", false, 2, 25, {20, 0, 100, 0, 1}},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const states::PatchState& type = types[i];
    SCOPED_TRACE(table[i].id);
    EXPECT_EQ(type.id, table[i].id);
    EXPECT_EQ(type.name, table[i].name);
    // A type's hash must equal string_hash of its id, so two types with the same id hash alike.
    EXPECT_EQ(type.get_hash(), string_hash(table[i].id));
    EXPECT_TRUE(type.enabled);
    EXPECT_EQ(type.base_factor, 1.0f);
    EXPECT_EQ(type.base_extent, 3840u);
    EXPECT_TRUE(type.random_scale_y);
    EXPECT_TRUE(type.random_scale_x);
    EXPECT_EQ(type.random_warp, table[i].warp_and_rotation);
    EXPECT_EQ(type.random_rotation, table[i].warp_and_rotation);
    expect_rows({
        {"amount", type.amount, {table[i].amount, 0, 128, 0, 128}},
        {"negative_balance", type.negative_balance, {0, 0, 100, 0, 1}},
        {"size_balance", type.size_balance, {table[i].size_balance, 0, 100, 0, 1}},
        {"opacity", type.opacity, {100, 0, 100, 0, 1}},
        {"scale", type.scale, table[i].scale},
        {"chromaticity", type.chromaticity, {100, 0, 100, 0, 1}},
    });
  }
}

// Builds a type whose name repeats its id, with only amount set; every other field keeps its
// default.
states::PatchState patch(const char* id, float amount) {
  states::PatchState state;
  state.id = id;
  state.name = id;
  state.amount.value = amount;
  return state;
}

// The defaults are cleared first so that indices are predictable: a new id appends, and with a
// duplicate "dust" pushed at index 2, setting "dust" replaces only index 0 (amount 9) while index
// 2 keeps 3.
TEST(FilmDamage, SetAppendsANewTypeAndReplacesOnlyTheFirstMatch) {
  states::FilmDamage damage;
  damage.damage_types.clear();
  damage.set_damage_type(patch("dust", 1));
  damage.set_damage_type(patch("smudge", 2));
  ASSERT_EQ(damage.damage_types.size(), 2u);
  EXPECT_EQ(damage.damage_types[1].id, "smudge");

  damage.damage_types.push_back(patch("dust", 3));
  damage.set_damage_type(patch("dust", 9));
  ASSERT_EQ(damage.damage_types.size(), 3u);
  EXPECT_EQ(damage.damage_types[0].amount.value, 9.0f);
  EXPECT_EQ(damage.damage_types[2].amount.value, 3.0f);
}

// The source holds the three default types plus "smudge" at index 3, so the copy must have four
// entries.
TEST(FilmDamage, CopiesAreIndependentAndKeepTheSourceList) {
  states::FilmDamage source;
  source.set_damage_type(patch("smudge", 7));
  source.period = 5;
  source.include = false;
  states::FilmDamage copy(source);
  EXPECT_EQ(copy.damage_types.size(), 4u);
  EXPECT_EQ(copy.period, 5);
  EXPECT_FALSE(copy.include);

  // Changing the copy's smudge amount and first name must leave the source's 7 and "Dust", so the
  // copy holds its own list.
  copy.set_damage_type(patch("smudge", 1));
  copy.damage_types[0].name = "changed";
  EXPECT_EQ(source.damage_types[3].amount.value, 7.0f);
  EXPECT_EQ(source.damage_types[0].name, "Dust");

  states::FilmDamage assigned;
  assigned = source;
  EXPECT_EQ(assigned.damage_types.size(), 4u);
  assigned = assigned;  // self-assignment must neither lock twice nor change anything
  EXPECT_EQ(assigned.damage_types.size(), 4u);
}

TEST(OverscanDefaults, SettingsMatchTheTable) {
  const states::Overscan overscan;
  EXPECT_TRUE(overscan.include);
  EXPECT_FALSE(overscan.enabled);
  EXPECT_EQ(overscan.id, "film_gates_academy_super_35mm_137");
  EXPECT_EQ(overscan.gate_shape_id, "film_gate_neat_normal");
  expect_rows({
      {"scale", overscan.scale, {0, 0, 100, 1, 2}},
      {"gate_defocus", overscan.gate_defocus, {0, 0, 100, 0, 25}},
      {"lens_zoom", overscan.lens_zoom, {100, 0, 100, 1, 0.5f}},
      {"offset_x", overscan.offset_x, {0, -100, 100, -0.5f, 0.5f}},
      {"offset_y", overscan.offset_y, {0, -100, 100, -0.5f, 0.5f}},
  });
  EXPECT_EQ(overscan.exposure, 0.0f);
  EXPECT_TRUE(overscan.static_gate);
  EXPECT_EQ(overscan.perforation_mode, 0);
  EXPECT_EQ(overscan.film_orientation, 0);
  EXPECT_FALSE(overscan.flip);
}

// Several fields are changed away from their defaults so that a copy or assignment that kept a
// default would show up.
TEST(Overscan, CopyAndAssignmentTakeEverySetting) {
  states::Overscan source;
  source.include = false;
  source.enabled = true;
  source.id = "film_gates_super_8mm_133";
  source.gate_shape_id = "film_gate_empty";
  source.lens_zoom.value = 40;
  source.exposure = 0.5f;
  source.flip = true;
  const states::Overscan copy(source);
  states::Overscan assigned;
  assigned = source;
  // Self-assignment must keep every setting checked below.
  assigned = assigned;
  for (const states::Overscan* target : {&copy, static_cast<const states::Overscan*>(&assigned)}) {
    EXPECT_FALSE(target->include);
    EXPECT_TRUE(target->enabled);
    EXPECT_EQ(target->id, source.id);
    EXPECT_EQ(target->gate_shape_id, source.gate_shape_id);
    EXPECT_EQ(target->lens_zoom.value, 40.0f);
    EXPECT_EQ(target->exposure, 0.5f);
    EXPECT_TRUE(target->flip);
    // A copy must also compare equal to its source under same_as.
    EXPECT_TRUE(target->same_as(source));
  }
}

// Pairs of rows bound each tolerance: scale and offset values 1e-5 apart differ while 5e-6 apart
// match, and exposure 0.001 apart differs while 0.0009 apart matches. enabled, include and param
// ranges are ignored, NaN never matches, and the string ids are compared case-sensitively.
TEST(Overscan, SameAsComparesWithFloatTolerances) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    std::function<void(states::Overscan&)> change;
    bool same;
  } table[] = {
      {"unchanged", [](states::Overscan&) {}, true},
      {"scale 1e-5 apart", [](states::Overscan& o) { o.scale.value = 1e-5f; }, false},
      {"scale 5e-6 apart", [](states::Overscan& o) { o.scale.value = 5e-6f; }, true},
      {"lens_zoom 0.01 apart", [](states::Overscan& o) { o.lens_zoom.value = 99.99f; }, false},
      {"offset_x 1e-5 apart", [](states::Overscan& o) { o.offset_x.value = -1e-5f; }, false},
      {"offset_y 5e-6 apart", [](states::Overscan& o) { o.offset_y.value = 5e-6f; }, true},
      {"gate_defocus 1e-5 apart", [](states::Overscan& o) { o.gate_defocus.value = 1e-5f; }, false},
      {"exposure 0.0009 apart", [](states::Overscan& o) { o.exposure = 0.0009f; }, true},
      {"exposure 0.001 apart", [](states::Overscan& o) { o.exposure = 0.001f; }, false},
      {"only enabled differs", [](states::Overscan& o) { o.enabled = true; }, true},
      {"only include differs", [](states::Overscan& o) { o.include = false; }, true},
      {"only a range differs", [](states::Overscan& o) { o.scale.max = 50; }, true},
      {"scale is NaN", [nan](states::Overscan& o) { o.scale.value = nan; }, false},
      {"exposure is NaN", [nan](states::Overscan& o) { o.exposure = nan; }, false},
      {"id differs", [](states::Overscan& o) { o.id = "film_gates_super_8mm_133"; }, false},
      {"shape differs in case", [](states::Overscan& o) { o.gate_shape_id = "film_gate_neat_Normal"; }, false},
      {"static_gate differs", [](states::Overscan& o) { o.static_gate = false; }, false},
      {"perforation_mode differs", [](states::Overscan& o) { o.perforation_mode = 2; }, false},
      {"film_orientation differs", [](states::Overscan& o) { o.film_orientation = 1; }, false},
      {"flip differs", [](states::Overscan& o) { o.flip = true; }, false},
  };
  const states::Overscan reference;
  for (const auto& row : table) {
    states::Overscan changed;
    row.change(changed);
    // Both orders are checked, so same_as must give the same answer whichever object it is called
    // on.
    EXPECT_EQ(changed.same_as(reference), row.same) << row.name;
    EXPECT_EQ(reference.same_as(changed), row.same) << row.name << " (reversed)";
  }
}

// Two threads assigning a = b and b = a at the same time would deadlock if
// each took its own lock first.
TEST(DamageAndOverscan, CrossAssignmentFromManyThreadsFinishes) {
  // Index 1 has "smudge" added, giving four types against index 0's three, and a different gate
  // id, so every assignment changes something.
  states::FilmDamage damage[2];
  states::Overscan overscan[2];
  damage[1].set_damage_type(patch("smudge", 1));
  overscan[1].id = "film_gates_super_8mm_133";
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Even threads copy into index 0 and odd threads into index 1, so assignments in both
      // directions run at the same time.
      const int to = t % 2;
      for (int i = 0; i < 500; ++i) {
        damage[to] = damage[1 - to];
        overscan[to] = overscan[1 - to];
        const states::FilmDamage copy(damage[to]);
        // Both objects start with at least the three default types, so any copy taken mid-run has
        // at least three.
        EXPECT_GE(copy.get_damage_types().size(), 3u);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Whichever assignment finishes last makes the two objects equal, so after the join both hold
  // the same list size and gate id.
  EXPECT_EQ(damage[0].get_damage_types().size(), damage[1].get_damage_types().size());
  EXPECT_EQ(overscan[0].id, overscan[1].id);
}

}  // namespace
}  // namespace velmarin
