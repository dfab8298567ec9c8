/*
 * Checks the catalogue served by get_gate_repository: seven rows keyed by string_hash of the ids
 * in kIds, the type filter on get_keys, lookups that miss, the data each row carries, and the fit
 * maths of the default row. All tests read the same shared repository, and one test reads it from
 * several threads at once to check that misses leave it unchanged.
 */
#include "velmarin/assets/gate_catalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmarin {
namespace {

// Listed in the order get_keys returns the keys; index 4 is the default key, and row(i) looks rows
// up by this order.
constexpr const char* kIds[] = {
    "film_gates_super_8mm_133",          "film_gates_standard_16mm_137",
    "film_gates_super_16mm_166",         "film_gates_ultra_16mm_185",
    "film_gates_academy_super_35mm_137", "film_gates_widescreen_35mm_185",
    "film_gates_ultra_panavision_65mm_276",
};

// Stands in for a texture description: the maths read width and height and
// copy everything else.
struct Desc {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  int channels = 4;
  std::string label;
};

// Yields null when the hash of kIds[index] is not a key, as get does for any unknown key.
std::shared_ptr<const OverscanBundleDefinition> row(std::size_t index) {
  return get_gate_repository().get(string_hash(kIds[index]));
}

TEST(GateCatalogue, KeysFollowTheTableAndFilterByType) {
  const GateRepository& repository = get_gate_repository();
  const std::vector<std::uint64_t> keys = repository.get_keys({});
  ASSERT_EQ(keys.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(keys[i], string_hash(kIds[i])) << kIds[i];
  EXPECT_EQ(keys[4], GateRepository::default_key());

  std::vector<std::uint64_t> twice;
  // Each row lists both types 0 and 1, so a filter naming both returns each key once per matching
  // type, grouped by row: k0, k0, k1, k1, and so on.
  for (const std::uint64_t key : keys) twice.insert(twice.end(), {key, key});
  EXPECT_EQ(repository.get_keys({0, 1}), twice);
  EXPECT_EQ(repository.get_keys({1}), keys);
  // No row has type 2, so that filter yields an empty list rather than failing.
  EXPECT_TRUE(repository.get_keys({2}).empty());
}

TEST(GateCatalogue, LookupsOfUnknownIdsFindNothingAndAddNothing) {
  EXPECT_EQ(GateRepository::find(""), nullptr);
  EXPECT_EQ(GateRepository::find("film_gates_imax_70mm"), nullptr);
  EXPECT_EQ(get_gate_repository().get(12345), nullptr);
  // A miss returns null and leaves the count at seven.
  EXPECT_EQ(get_gate_repository().get_keys({}).size(), 7u);
  ASSERT_NE(GateRepository::find(kIds[4]), nullptr);
  EXPECT_EQ(GateRepository::find(kIds[4])->id, kIds[4]);

  // Misses from many threads at once, as default States built on host threads make them.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (std::uint64_t key = 0; key < 1000; ++key) {
        // Thread t asks for the keys congruent to t modulo 8 below 8000 (t = 3 asks for 3, 11,
        // ..., 7995), so no two threads ask for the same key, and none is expected to be a row
        // key.
        EXPECT_EQ(get_gate_repository().get(key * 8 + t), nullptr);
        EXPECT_NE(get_gate_repository().get(GateRepository::default_key()), nullptr);
      }
    });
  for (auto& thread : threads) thread.join();
  // Still seven after 8000 concurrent misses, so a failed get must not insert anything.
  EXPECT_EQ(get_gate_repository().get_keys({}).size(), 7u);
}

TEST(GateCatalogue, RowsCarryTheirFormatData) {
  const struct {
    const char* caption;
    float aspect, exposure_offset;
    float window_width, window_height, center_x, center_y;
    float shape_values[4];
    const char* perforation_name;
    const char* perforation_id;
    bool left, right;
  } table[] = {
      {"Super 8mm 1.33:1", 1.33f, 0, 2860, 2154, 0.53955f, 0.5f, {100, 25, 300, 0},
       "Film Perforations Super 8mm", "film_perforations_super_8mm_133", true, false},
      {"Standard 16mm 1.37:1", 1.37f, 0, 2870, 2154, 0.50171f, 0.5f, {50, 25, 175, 0},
       "Film Perforation Standard 16mm", "film_perforations_standard_16mm_137", true, true},
      {"Super 16mm 1.66:1", 1.66f, 0, 3680, 2154, 0.54751f, 0.5f, {75, 25, 200, 0},
       "Film Perforation Ultra 16mm", "film_perforations_standard_16mm_166", true, false},
      {"Ultra 16mm 1.85:1", 1.85f, 0, 3360, 1850, 0.50293f, 0.49911f, {50, 25, 200, 0},
       "Film Perforation Ultra 16mm", "film_perforations_ultra_16mm_185", false, true},
      {"Super 35mm 1.37:1", 1.37f, 1, 2870, 2154, 0.50171f, 0.5f, {50, 25, 175, 0},
       "Film Perforations Academy Super 35mm", "film_perforations_academy_super_35mm_137", true, true},
      {"Widescreen 35mm 1.85:1", 1.85f, 1, 2866, 1580, 0.50220f, 0.49940f, {50, 25, 175, 0},
       "Film Perforations Widescreen 35mm", "film_perforations_widescreen_35mm_185", true, true},
      {"Ultra Panavision 65mm 2.76:1", 2.76f, 1, 7210, 2700, 0.49940f, 0.49858f, {0, 25, 75, 250},
       "Film Perforations Ultra Panavision 65mm", "film_perforations_ultra_panavision_65mm_276", true, true},
  };
  // Every row is expected to keep its shapes in this slot order, and find_layer reaches slot 3
  // through "film_gate_empty".
  const char* shape_names[] = {"Neat Normal", "Neat Sharp", "Neat Rounded", "OFF"};
  // Collects each layer's frame pointer across all rows, so the end of the test can check that no
  // two layers share a set.
  std::set<const ImageSet*> frame_sets;
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(kIds[i]);
    const auto bundle = row(i);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->caption, table[i].caption);
    EXPECT_EQ(bundle->aspect, table[i].aspect);
    EXPECT_EQ(bundle->exposure_offset, table[i].exposure_offset);
    EXPECT_EQ(bundle->types, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(bundle->geometry.get_size().x.get(), table[i].window_width);
    EXPECT_EQ(bundle->geometry.get_size().y.get(), table[i].window_height);
    EXPECT_NEAR(bundle->geometry.get_center().x.get(), table[i].center_x, 5e-6f);
    EXPECT_NEAR(bundle->geometry.get_center().y.get(), table[i].center_y, 5e-6f);
    ASSERT_EQ(bundle->shapes.size(), 4u);
    for (std::size_t slot = 0; slot < 4; ++slot) {
      const OverscanLayerDefinition& shape = bundle->shapes[slot];
      EXPECT_EQ(shape.state.name, shape_names[slot]);
      EXPECT_TRUE(shape.state.enabled);
      EXPECT_TRUE(shape.show_left && shape.show_right);
      EXPECT_EQ(shape.layer_value, table[i].shape_values[slot]);
      // Shape frames point into gate_frame_sets by row and slot; row 6 slot 2 uses
      // gate_frame_sets[6][2].
      EXPECT_EQ(shape.frames, &gate_frame_sets[i][slot]);
      frame_sets.insert(shape.frames);
    }
    for (std::size_t mode = 0; mode < 2; ++mode) {
      const OverscanLayerDefinition& strip = bundle->perforations[mode];
      EXPECT_EQ(strip.state.name, table[i].perforation_name);
      EXPECT_EQ(strip.state.id, table[i].perforation_id);
      EXPECT_EQ(strip.show_left, table[i].left);
      EXPECT_EQ(strip.show_right, table[i].right);
      EXPECT_EQ(strip.layer_value, 0.0f);
      EXPECT_EQ(strip.state.base_extent, 3840u);
      EXPECT_TRUE(strip.state.random_rotation);
      frame_sets.insert(strip.frames);
    }
  }
  // Seven rows with four shapes and two perforation strips each make 42 layers, so 42 distinct
  // pointers means none is shared.
  EXPECT_EQ(frame_sets.size(), 42u) << "every layer refers to a frame set of its own";
}

TEST(GateCatalogue, ShapeIdsAreComparedByteForByte) {
  for (std::size_t i = 0; i < 7; ++i) {
    const auto bundle = row(i);
    // Row 2 stores its sharp shape id with a capital S and the others use lower case, so each row
    // finds only its own spelling and must throw for the other.
    const std::string found = i == 2 ? "film_gate_neat_Sharp" : "film_gate_neat_sharp";
    const std::string missing = i == 2 ? "film_gate_neat_sharp" : "film_gate_neat_Sharp";
    EXPECT_EQ(&bundle->find_layer(found), &bundle->shapes[1]) << kIds[i];
    EXPECT_EQ(&bundle->find_layer("film_gate_neat_normal"), &bundle->shapes[0]);
    EXPECT_EQ(&bundle->find_layer("film_gate_neat_rounded"), &bundle->shapes[2]);
    EXPECT_EQ(&bundle->find_layer("film_gate_empty"), &bundle->shapes[3]);
    try {
      bundle->find_layer(missing);
      ADD_FAILURE() << kIds[i] << " found " << missing;
    } catch (const std::runtime_error& e) {
      // The message ends in a colon and a space with nothing after it.
      EXPECT_EQ(std::string(e.what()), "Velmarin error: Gate " + missing + " not found: ");
    }
  }
}

TEST(GateCatalogue, FitsTheDefaultGateOverAFrame) {
  const auto gate = row(4);
  const Desc frame{3840, 2160, 4, "frame"};
  const Desc window{2870, 2154, 4, "window"};
  states::Overscan overscan;

  EXPECT_NEAR(gate->get_cover_zoom(frame, window), 1.04134f, 1e-5f);
  overscan.scale.value = 50;
  // Scale runs from 1 at value 0 to the cover zoom at 100, so value 50 gives 1 + 0.04134 / 2 =
  // 1.02067.
  EXPECT_NEAR(gate->get_scale(overscan, frame, window), 1.02067f, 1e-5f);
  overscan.scale.value = 0;
  EXPECT_EQ(gate->get_scale(overscan, frame, window), 1.0f);
  overscan.lens_zoom.value = 0;
  // Lens zoom at value 0 is the inverse of the cover zoom, 1 / 1.04134 ≈ 0.96030, and it reaches 1
  // at value 100.
  EXPECT_NEAR(gate->get_lens_zoom(overscan, frame, window), 0.96030f, 1e-5f);
  overscan.lens_zoom.value = 100;
  EXPECT_EQ(gate->get_lens_zoom(overscan, frame, window), 1.0f);

  const Desc gate_layer{4096, 2254, 3, "gate"};
  EXPECT_NEAR(gate->get_cover_zoom(frame, gate_layer), 1.48618f, 1e-5f);
  const struct {
    float scale;
    bool perforation;
    Desc layer;
    std::uint64_t width, height;
  } sizes[] = {
      {0, false, gate_layer, 3840, 2113},
      {50, false, gate_layer, 4773, 2626},
      {50, true, {791, 2254, 3, "strip"}, 758, 2160},
  };
  // At scale 0 the gate layer is fitted to the frame width: 3840 / 4096 = 0.9375, and 2254 ×
  // 0.9375 ≈ 2113. At 50 that size grows halfway to the layer's cover zoom, (1 + 1.48618) / 2 ≈
  // 1.2431, giving about 4773 by 2626. The strip comes out at frame height even at scale 50: 2160
  // / 2254 ≈ 0.9583, and 791 × 0.9583 ≈ 758.
  for (const auto& size : sizes) {
    overscan.scale.value = size.scale;
    const Desc drawn = gate->get_layer_desc(overscan, frame, size.layer, size.perforation);
    EXPECT_EQ(drawn.width, size.width) << size.layer.label << " at " << size.scale;
    EXPECT_EQ(drawn.height, size.height) << size.layer.label << " at " << size.scale;
    // Label and channel count come from the layer desc (3), not from the frame (4).
    EXPECT_EQ(drawn.label, size.layer.label);
    EXPECT_EQ(drawn.channels, 3);
  }
}

// A frame a texel or a few across still gets gate pieces of a texel at
// least; a scale beyond its range (a State made by code) draws the gate no
// larger than at the cover zoom.
TEST(GateCatalogue, LayersKeepATexelAndStopAtTheCoverZoom) {
  const auto gate = row(4);
  const Desc gate_layer{4096, 2254, 3, "gate"};
  const Desc strip{791, 2254, 3, "strip"};
  states::Overscan overscan;
  // Frames one to four texels wide, where a fitted size could otherwise fall below one texel.
  for (const Desc& frame : {Desc{1, 1, 4, "dot"}, Desc{1, 64, 4, "column"}, Desc{4, 64, 4, "strip of 4"}}) {
    SCOPED_TRACE(frame.label);
    for (const bool perforation : {false, true}) {
      const Desc drawn = gate->get_layer_desc(overscan, frame, perforation ? strip : gate_layer, perforation);
      EXPECT_GE(drawn.width, 1u);
      EXPECT_GE(drawn.height, 1u);
    }
  }
  const Desc frame{3840, 2160, 4, "frame"};
  overscan.scale.value = 100;
  // Size at the top of the scale's range, used as the upper bound for the out-of-range values
  // below.
  const Desc widest = gate->get_layer_desc(overscan, frame, gate_layer, false);
  // Huge, infinite, NaN and hugely negative scale values must all keep the gate between the frame
  // width and the size at scale 100.
  for (const float wild : {1e30f, std::numeric_limits<float>::infinity(), std::nanf(""), -1e30f}) {
    SCOPED_TRACE(wild);
    overscan.scale.value = wild;
    const Desc drawn = gate->get_layer_desc(overscan, frame, gate_layer, false);
    EXPECT_LE(drawn.width, widest.width);
    EXPECT_LE(drawn.height, widest.height);
    EXPECT_GE(drawn.width, frame.width);
  }
}

}  // namespace
}  // namespace velmarin
