/*
 * Checks the shared constants and process-wide settings that constants.h exposes. The choice
 * tables must pair consecutive ids from 0 with fixed labels. The false-colour palette must flatten
 * to three floats per zone. Each class version must equal a fixed registry number. The process
 * settings must start at their initial values and read back what another thread wrote. The
 * settings test depends on running before any other setter in the process, and it restores the
 * initial values at its end so that later tests in the same binary still see them.
 */
#include "velmarin/states/constants.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "velmarin/states/class_versions.h"

namespace velmarin {
namespace {

// Copies the C strings into std::string so that EXPECT_EQ compares the text rather than the
// pointer values.
template <std::size_t N>
std::vector<std::string> strings(const std::array<const char*, N>& labels) {
  return {labels.begin(), labels.end()};
}

TEST(SharedConstants, ChoiceTablesPairIdsWithLabels) {
  using Ids = std::vector<int>;
  using Labels = std::vector<std::string>;
  // Each id table must be 0, 1, ... with no gap, so an id is also the index of its label in the
  // matching label table.
  EXPECT_EQ(Ids(expand_color_mode_ids.begin(), expand_color_mode_ids.end()), (Ids{0, 1}));
  EXPECT_EQ(strings(expand_color_mode_labels), (Labels{"Normal", "Luma"}));
  EXPECT_EQ(Ids(perforation_mode_ids.begin(), perforation_mode_ids.end()), (Ids{0, 1, 2}));
  EXPECT_EQ(strings(perforation_mode_labels), (Labels{"Negative", "Positive", "OFF"}));
  EXPECT_EQ(Ids(film_orientation_ids.begin(), film_orientation_ids.end()), (Ids{0, 1}));
  EXPECT_EQ(strings(film_orientation_labels), (Labels{"Vertical", "Horizontal"}));
  EXPECT_EQ(Ids(lut_size_ids.begin(), lut_size_ids.end()), (Ids{0, 1}));
  EXPECT_EQ(strings(lut_size_labels), (Labels{"Small (17x17x17)", "Normal (33x33x33)"}));
  EXPECT_EQ(strings(color_chart_labels),
            (Labels{"SG140, R0 (Trelm Lab)", "SG96, R0 (Trelm Lab)", "CC24 Passport"}));
  EXPECT_STREQ(custom_preset_id, "custom");
  EXPECT_STREQ(custom_preset_label, "Custom");
  EXPECT_STREQ(default_film_profile_id, "kodak-vision3-250d");
}

TEST(SharedConstants, PaletteFlattensZoneByZone) {
  // 48 floats are 16 zones of three channels, with zone i starting at index 3i: zone 8 at 24 and
  // the last zone, 15, at 45.
  const std::vector<float> values = false_color_palette_values();
  ASSERT_EQ(values.size(), 48u);
  const float first[] = {0.28f, 0.16f, 0.31f};
  const float zone_8[] = {0.84f, 0.53f, 0.5f};
  const float last[] = {0.8f, 0.1f, 0.05f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(values[i], first[i]);
    EXPECT_EQ(values[24 + i], zone_8[i]);
    EXPECT_EQ(values[45 + i], last[i]);
  }
  // Entry 12 is read through get() on the unflattened palette, so both the array and the flattened
  // copy are covered.
  EXPECT_EQ(false_color_palette[12].x.get(), 1.0f);
  EXPECT_EQ(false_color_palette[12].z.get(), 0.33f);
}

// Each row names a type, its current class version and the number it must have; changing a version
// without updating its row fails here with the type's name.
TEST(SharedConstants, ClassVersionsMatchTheRegistry) {
  namespace v = states::class_version;
  const struct {
    const char* type;
    std::uint32_t actual, expected;
  } table[] = {
      {"State", v::state, 7},
      {"Input", v::input, 8},
      {"Developer", v::developer, 2},
      {"FilmProfile", v::film_profile, 3},
      {"FilmCompression", v::film_compression, 1},
      {"CLutFile", v::clut_file, 3},
      {"Expand", v::expand, 2},
      {"SplitToning", v::split_toning, 2},
      {"Print", v::print, 5},
      {"ColorHead", v::color_head, 2},
      {"Camera", v::camera, 2},
      {"Halation", v::halation, 3},
      {"Bloom", v::bloom, 2},
      {"Grain", v::grain, 5},
      {"Vignette", v::vignette, 2},
      {"FilmDamage", v::film_damage, 3},
      {"FilmBreath", v::film_breath, 2},
      {"GateWeave", v::gate_weave, 2},
      {"Overscan", v::overscan, 2},
      {"FalseColors", v::false_colors, 3},
      {"ClippingColors", v::clipping_colors, 1},
      {"Output", v::output, 4},
      {"Export", v::export_options, 4},
      {"CAReduction", v::ca_reduction, 1},
      {"WhiteBalance", v::white_balance, 1},
      {"Cut", v::cut, 1},
      {"PatchState", v::patch_state, 2},
      {"Transform", v::transform, 2},
      {"Warp", v::warp, 1},
      {"Angle", v::angle, 1},
      {"Crop", v::crop, 1},
      {"Point", v::point, 1},
      {"Position", v::position, 1},
      {"Translate", v::translate, 1},
      {"Halation ProfileItem", v::halation_profile_item, 1},
      {"Halation ProfileList", v::halation_profile_list, 1},
      {"Bloom ProfileItem", v::bloom_profile_item, 1},
      {"Bloom ProfileList", v::bloom_profile_list, 1},
      {"Grain ProfileItem", v::grain_profile_item, 1},
      {"Grain ProfileList", v::grain_profile_list, 1},
      {"FilmBreath ProfileItem", v::film_breath_profile_item, 1},
      {"FilmBreath ProfileList", v::film_breath_profile_list, 1},
      {"GateWeave ProfileItem", v::gate_weave_profile_item, 1},
      {"GateWeave ProfileList", v::gate_weave_profile_list, 1},
      {"FilmDamage ProfileItem", v::film_damage_profile_item, 3},
      {"FilmDamage ProfileList", v::film_damage_profile_list, 3},
  };
  for (const auto& row : table) EXPECT_EQ(row.actual, row.expected) << row.type;
}

// One test on purpose: the initial values are only observable before any
// setter ran in this process.
TEST(ProcessSettings, StartAtTheirInitialValuesAndReadBackWhatWasSet) {
  // These are the values before any setter has run; a test that set them earlier in the same
  // process would make these checks fail.
  EXPECT_TRUE(get_camera_stream_enabled());
  EXPECT_FALSE(get_extra_streams_enabled());
  EXPECT_EQ(get_host_type(), 0);
  EXPECT_EQ(get_false_colors_overlay_type(), 0);

  // The factory's load action writes them on one thread; renders read them on others.
  std::thread writer([] {
    set_camera_stream_enabled(false);
    set_extra_streams_enabled(true);
    set_host_type(3);
    set_false_colors_overlay_type(1000);
  });
  writer.join();
  EXPECT_FALSE(get_camera_stream_enabled());
  EXPECT_TRUE(get_extra_streams_enabled());
  EXPECT_EQ(get_host_type(), 3);
  EXPECT_EQ(get_false_colors_overlay_type(), 1000);

  // Restores the initial values checked above for any test that runs after this one.
  set_camera_stream_enabled(true);
  set_extra_streams_enabled(false);
  set_host_type(0);
  set_false_colors_overlay_type(0);
}

}  // namespace
}  // namespace velmarin
