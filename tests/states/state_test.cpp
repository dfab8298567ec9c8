/*
 * Tests State's defaults and copy behaviour: the include and enabled flag of each stage, a single
 * default_state() object returned across threads, and copies and assignments that change without
 * touching their source. A last test builds, copies and assigns States on many threads at once.
 */
#include "velmarin/states/state.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velmarin {
namespace {

TEST(State, DefaultFlags) {
  const State s;
  EXPECT_TRUE(s.enabled);
  // Pairs each stage's actual flags with the values it must have by default.
  struct Flags {
    const char* name;
    bool include, enabled, expected_include, expected_enabled;
  };
  // Only film_breath, gate_weave, blur and color_checker default to not included; of the included
  // stages, input, camera, film, print_media, expand, print_options and grain start enabled.
  const Flags table[] = {
      {"input", s.input.include, s.input.enabled, true, false},
      {"camera", s.input.camera.include, s.input.camera.enabled, true, true},
      {"ca_reduction", s.input.ca_reduction.include, s.input.ca_reduction.enabled, true, false},
      {"developer", s.input.developer.include, s.input.developer.enabled, true, false},
      {"film", s.film.include, s.film.enabled, true, true},
      {"print_media", s.print_options.print_media.include, s.print_options.print_media.enabled, true, true},
      {"film_compression", s.film_compression.include, s.film_compression.enabled, true, false},
      {"expand", s.expand.include, s.expand.enabled, true, true},
      {"print_options", s.print_options.include, s.print_options.enabled, true, true},
      {"color_head", s.print_options.color_head.include, s.print_options.color_head.enabled, true, false},
      {"grain", s.grain_options.include, s.grain_options.enabled, true, true},
      {"halation", s.halation_options.include, s.halation_options.enabled, true, false},
      {"bloom", s.bloom_options.include, s.bloom_options.enabled, true, false},
      {"vignette", s.vignette_options.include, s.vignette_options.enabled, true, false},
      {"film_damage", s.film_damage.include, s.film_damage.enabled, true, false},
      {"film_breath", s.film_breath.include, s.film_breath.enabled, false, false},
      {"overscan", s.overscan.include, s.overscan.enabled, true, false},
      {"gate_weave", s.gate_weave.include, s.gate_weave.enabled, false, false},
      {"blur", s.blur.include, s.blur.enabled, false, false},
      {"color_checker", s.color_checker.include, s.color_checker.enabled, false, false},
      {"false_colors", s.output.false_colors.include, s.output.false_colors.enabled, true, false},
      {"clipping_colors", s.output.clipping_colors.include, s.output.clipping_colors.enabled, true, false},
  };
  for (const auto& f : table) {
    EXPECT_EQ(f.include, f.expected_include) << f.name;
    EXPECT_EQ(f.enabled, f.expected_enabled) << f.name;
  }
  EXPECT_TRUE(s.output.include);
  EXPECT_TRUE(s.output.space_active);
  EXPECT_FALSE(s.print_options.toning.enabled);
}

TEST(State, DefaultStateIsBuiltOnceAcrossThreads) {
  constexpr int kThreads = 8;
  std::vector<const State*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  // Each thread records the address it gets; every address must be equal, so the same object is
  // returned to all of them.
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&seen, i] { seen[i] = &default_state(); });
  for (auto& t : threads) t.join();
  for (const State* s : seen) EXPECT_EQ(s, seen.front());
  EXPECT_TRUE(seen.front()->enabled);
}

TEST(State, CopyIsIndependentOfItsSource) {
  State source;
  source.input.space.id = "source_stream";
  // The copy is changed below in strings, a matrix element, list entries, list length and a vector
  // coordinate; the source must keep its defaults.
  State copy = source;
  copy.input.space.id = "copy_stream";
  copy.input.space.name.append(" changed");
  copy.film.profile.local_path = "profiles/negative.mlut";
  copy.input.space.transform_func.cs_forward_matrix.m[1] = 0.5f;
  copy.film_damage.damage_types[0].name = "Changed";
  copy.film_damage.damage_types.pop_back();
  copy.overscan.gate_shape_id = "film_gate_empty";
  copy.vignette_options.position.coord.x = 0.25f;

  EXPECT_EQ(source.input.space.id, "source_stream");
  EXPECT_EQ(source.input.space.name, "Rec.709");
  EXPECT_EQ(source.film.profile.local_path, "");
  EXPECT_EQ(source.input.space.transform_func.cs_forward_matrix, math::float4x4::identity());
  // The default damage list has three patches, the first named "Dust"; removing one from the copy
  // must leave the source with three.
  EXPECT_EQ(source.film_damage.damage_types.size(), 3u);
  EXPECT_EQ(source.film_damage.damage_types[0].name, "Dust");
  EXPECT_EQ(source.overscan.gate_shape_id, "film_gate_neat_normal");
  EXPECT_EQ(source.vignette_options.position.coord.x.get(), 0.0f);

  // Assignment over an existing State is as independent as a copy.
  State assigned;
  assigned = copy;
  // Clearing the assigned State's list must leave the copy it came from with two patches.
  assigned.film_damage.damage_types.clear();
  EXPECT_EQ(copy.film_damage.damage_types.size(), 2u);
  EXPECT_EQ(assigned.vignette_options.position.coord.x.get(), 0.25f);
}

TEST(State, ManyThreadsBuildAndCopyStatesAtOnce) {
  constexpr int kThreads = 8;
  // A single const State is read by every thread while each also builds and assigns its own.
  const State shared;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 50; ++i) {
        State fresh;
        State copy = shared;
        fresh = copy;
        // The three default patches and the default overscan id must survive the copy and then the
        // assignment.
        EXPECT_EQ(fresh.film_damage.damage_types.size(), 3u);
        EXPECT_EQ(fresh.overscan.id, "film_gates_academy_super_35mm_137");
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace velmarin
