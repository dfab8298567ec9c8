/*
 * Checks how feature masks set the State's include flags, how stages whose group was not made are
 * left out, and that kToolGroupTable's order columns are consistent. All of it works on plain
 * State values, without loading a plug-in. include_flags names each include flag, so flags_set can
 * turn the State left by apply_feature_mask into a set of names to compare with each case.
 */
#include "velmarin/ofx/tool_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

namespace velmarin::ofx {
namespace {

// A label paired with an accessor that reads one include flag of a State.
struct NamedFlag {
  const char* name;
  std::function<bool(const State&)> get;
};

// Built once on first call; the names are only this test's labels, matched against the expected
// sets below.
const std::vector<NamedFlag>& include_flags() {
  static const std::vector<NamedFlag> flags = {
      {"input", [](const State& s) { return s.input.include; }},
      {"input.enabled", [](const State& s) { return s.input.enabled; }},
      {"camera", [](const State& s) { return s.input.camera.include; }},
      {"ca_reduction", [](const State& s) { return s.input.ca_reduction.include; }},
      {"developer", [](const State& s) { return s.input.developer.include; }},
      {"film", [](const State& s) { return s.film.include; }},
      {"film_compression", [](const State& s) { return s.film_compression.include; }},
      {"expand", [](const State& s) { return s.expand.include; }},
      {"print", [](const State& s) { return s.print_options.include; }},
      {"color_head", [](const State& s) { return s.print_options.color_head.include; }},
      {"print_media", [](const State& s) { return s.print_options.print_media.include; }},
      {"false_colors", [](const State& s) { return s.output.false_colors.include; }},
      {"grain", [](const State& s) { return s.grain_options.include; }},
      {"halation", [](const State& s) { return s.halation_options.include; }},
      {"bloom", [](const State& s) { return s.bloom_options.include; }},
      {"vignette", [](const State& s) { return s.vignette_options.include; }},
      {"film_breath", [](const State& s) { return s.film_breath.include; }},
      {"gate_weave", [](const State& s) { return s.gate_weave.include; }},
      {"film_damage", [](const State& s) { return s.film_damage.include; }},
      {"overscan", [](const State& s) { return s.overscan.include; }},
      {"output", [](const State& s) { return s.output.include; }},
      {"blur", [](const State& s) { return s.blur.include; }},
      {"color_checker", [](const State& s) { return s.color_checker.include; }},
  };
  return flags;
}

// input_made and print_made tell apply_feature_mask whether the Input and Film Print groups exist.
std::set<std::string> flags_set(std::uint32_t mask, bool input_made, bool print_made) {
  State state;
  // Start from everything off where the mask has a say, to see what it turns on.
  state.input.enabled = false;
  // A flag the mask leaves alone keeps its State default, which is why camera and ca_reduction
  // appear in cases without their bits.
  apply_feature_mask(state, mask, input_made, print_made);
  std::set<std::string> set;
  for (const NamedFlag& flag : include_flags()) {
    if (flag.get(state)) set.insert(flag.name);
  }
  return set;
}

TEST(FeatureMask, SetsTheIncludeFlagOfEachStage) {
  struct Case {
    std::uint32_t mask;
    bool input_made;
    bool print_made;
    std::set<std::string> on;
  };
  // kColorHead alone, with the print group made, includes color_head but not print, whereas film
  // breath includes both.
  const Case cases[] = {
      {kProductFeatureMask, true, false, {"input", "input.enabled", "camera", "false_colors"}},
      {kProductFeatureMask | feature::kInputDefringe, true, false,
       {"input", "input.enabled", "camera", "ca_reduction", "false_colors"}},
      // Without the Input group its whole stage is off; its parts keep their defaults.
      {feature::kMonitorColors, false, false, {"camera", "ca_reduction", "false_colors"}},
      // The print flags need the Film Print group: film breath makes it and includes print and colour head.
      {feature::kFilmBreath, false, true, {"camera", "ca_reduction", "print", "color_head", "film_breath"}},
      {feature::kFilmBreath, false, false, {"camera", "ca_reduction", "film_breath"}},
      {feature::kPrintMedia | feature::kPrintOptions, false, true, {"camera", "ca_reduction", "print", "print_media"}},
      {feature::kColorHead, false, true, {"camera", "ca_reduction", "color_head"}},
      {0xffffffff, true, true, {"input", "input.enabled", "camera", "ca_reduction", "developer", "film",
                                "film_compression", "expand", "print", "color_head", "print_media", "false_colors",
                                "grain", "halation", "bloom", "vignette", "film_breath", "gate_weave", "film_damage",
                                "overscan", "output", "blur", "color_checker"}},
  };
  for (const Case& c : cases) {
    // On failure the mask is printed in hex to identify the case.
    EXPECT_EQ(flags_set(c.mask, c.input_made, c.print_made), c.on) << std::hex << c.mask;
  }
}

// A stage whose group is not made has no switch; it stays out of the chain
// instead of running on the State's defaults (grain is on by default).
TEST(FeatureMask, OpticalStagesWithoutTheirGroupStayOut) {
  State state;
  // Every bit, with both groups made, so only the empty slots decide what is dropped.
  apply_feature_mask(state, 0xFFFFFFFFu, true, true);
  // Value-initialised slots, standing for no tool group made.
  ToolGroupSlots slots{};
  leave_out_stages_without_group(state, slots);
  EXPECT_FALSE(state.grain_options.include);
  EXPECT_FALSE(state.halation_options.include);
  EXPECT_FALSE(state.bloom_options.include);
  // Vignette is not among the stages this call drops, so it stays included.
  EXPECT_TRUE(state.vignette_options.include);
}

TEST(ToolGroupTable, EachOrderColumnPlacesEveryGroupOnce) {
  // Each pointer-to-member picks one order column: description, instance creation and chain.
  for (int ToolGroupRow::*column : {&ToolGroupRow::described, &ToolGroupRow::instance_made, &ToolGroupRow::chain}) {
    std::vector<int> positions;
    for (const ToolGroupRow& row : kToolGroupTable) positions.push_back(row.*column);
    std::ranges::sort(positions);
    // Sorted, the positions must read 1, 2, ..., kToolGroupCount. With three groups, {1, 2, 3}
    // passes, while {1, 1, 3} or {1, 2, 4} fails.
    for (int i = 0; i < static_cast<int>(kToolGroupCount); ++i) EXPECT_EQ(positions[static_cast<std::size_t>(i)], i + 1);
  }
  // Each row's id equals its index, so the table can be indexed by id.
  for (std::size_t i = 0; i < kToolGroupCount; ++i) EXPECT_EQ(static_cast<std::size_t>(kToolGroupTable[i].id), i);
}

}  // namespace
}  // namespace velmarin::ofx
