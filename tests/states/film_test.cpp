/*
 * Checks the default values of the film-stage states against their expected tables: film profile,
 * film compression, expand, print with its colour head and toning, output, and export. Scaled
 * values are compared field by field through expect_rows, which takes five numbers per ScaledParam
 * (value, min, max, out_min, out_max) and three per Param. Plain flags and floats use direct
 * EXPECT_EQ. Every comparison is exact, so a default that moves by even one float step fails here.
 */
#include "velmarin/states/film.h"

#include <gtest/gtest.h>

#include "param_expectations.h"

namespace velmarin {
namespace {

using testing::expect_rows;

TEST(FilmDefaults, FilmAndPrintMediaDifferOnlyInCompression) {
  const states::FilmProfile film;
  const states::Print print;
  // The same checks run on a standalone FilmProfile and on the one inside Print, so a field whose
  // default differs between the two fails here; compression_enabled, the one expected difference,
  // is checked separately after the loop.
  for (const states::FilmProfile* profile : {&film, &print.print_media}) {
    EXPECT_TRUE(profile->include);
    EXPECT_TRUE(profile->enabled);
    EXPECT_FALSE(profile->compensate_paper);
    EXPECT_EQ(profile->iso_index, 0.0f);
    expect_rows({
        {"opacity", profile->opacity, {100, 0, 100, 0, 1}},
        {"compression_impact", profile->compression_impact, {100, 0, 100, 0, 1}},
    });
    // UINT64_MAX is the expected unset id_hash for a profile reference; the input tests expect the
    // same value, written as 18446744073709551615, for the camera profile.
    EXPECT_EQ(profile->profile.id_hash, UINT64_MAX);
  }
  EXPECT_TRUE(film.compression_enabled);
  EXPECT_FALSE(print.print_media.compression_enabled);
}

TEST(FilmDefaults, ScalarsMatchTheTables) {
  const states::FilmCompression compression;
  EXPECT_TRUE(compression.include);
  EXPECT_FALSE(compression.enabled);

  const states::Expand expand;
  EXPECT_TRUE(expand.include);
  EXPECT_TRUE(expand.enabled);
  EXPECT_FALSE(expand.auto_enabled);
  EXPECT_EQ(expand.value.mode, 0);
  EXPECT_EQ(expand.value.impact, 1.0f);
  EXPECT_EQ(expand.clipping.low, 0.001f);
  EXPECT_EQ(expand.clipping.high, 0.001f);

  const states::Print print;
  EXPECT_TRUE(print.include);
  EXPECT_TRUE(print.enabled);
  EXPECT_FALSE(print.cineon_print_space);
  EXPECT_EQ(print.print_density, 4.0f);
  EXPECT_EQ(print.exposure, 0.0f);
  EXPECT_FALSE(print.print_film_emulation);
  EXPECT_EQ(print.print_model, 200);

  const states::ColorHead& head = print.color_head;
  EXPECT_TRUE(head.include);
  EXPECT_FALSE(head.enabled);
  EXPECT_EQ(head.blending.mode, 0);
  EXPECT_FALSE(head.preserve_density);
  EXPECT_FALSE(head.colors_gang);
  EXPECT_FALSE(print.toning.enabled);

  const states::Output output;
  EXPECT_TRUE(output.include);
  EXPECT_TRUE(output.space_active);
  EXPECT_TRUE(output.false_colors.include);
  EXPECT_FALSE(output.false_colors.enabled);
  EXPECT_TRUE(output.false_colors.scale_enabled);
  EXPECT_TRUE(output.clipping_colors.include);
  EXPECT_FALSE(output.clipping_colors.enabled);
  // Clipping thresholds are fractions of 255 levels, 5/255 and 250/255, compared exactly against
  // the same float division.
  EXPECT_EQ(output.clipping_colors.low, 5.0f / 255.0f);
  EXPECT_EQ(output.clipping_colors.high, 250.0f / 255.0f);
}

TEST(FilmDefaults, ValueRecordsMatchTheTables) {
  const states::FilmCompression compression;
  const states::Expand expand;
  const states::Print print;
  const states::ColorHead& head = print.color_head;
  const states::Output output;
  expect_rows({
      {"film_compression.impact", compression.impact, {60, 0, 100, 0, 1}},
      {"film_compression.range", compression.range, {30, 0, 100, 0, 0.9f}},
      {"film_compression.color_density", compression.color_density, {50, 0, 100, 0, 1}},
      {"print.tonal_contrast", print.tonal_contrast, {0, -50, 50, -0.5f, 0.5f}},
      {"print.color_density", print.color_density, {0, -100, 100, -1, 1}},
      {"print.saturation", print.saturation, {100, 0, 100, 0, 1}},
      {"color_head.yellow", head.yellow, {0, -50, 50, -1, 1}},
      {"color_head.magenta", head.magenta, {0, -50, 50, -1, 1}},
      {"color_head.cyan", head.cyan, {0, -50, 50, -1, 1}},
      {"color_head.preserve_exposure", head.preserve_exposure, {100, 0, 100, 0, 1}},
      {"color_head.blending.opacity", head.blending.opacity, {100, 0, 100, 0, 1}},
      {"toning.shadows", print.toning.shadows, {0, -100, 100, -0.8f, 0.8f}},
      {"toning.midtones", print.toning.midtones, {0, -100, 100, -0.65f, 0.65f}},
      {"toning.highlights", print.toning.highlights, {0, -100, 100, -0.8f, 0.8f}},
      {"output.opacity", output.opacity, {100, 0, 100, 0, 1}},
  });
  // These three are plain Params, so the rows carry only value, min and max; white_point and
  // whites both allow values up to 120, past 100.
  expect_rows({
      {"film_compression.white_point", compression.white_point, {100, 50, 120}},
      {"expand.blacks", expand.blacks, {0, -20, 30}},
      {"expand.whites", expand.whites, {100, 30, 120}},
  });
}

TEST(FilmDefaults, ExportBakesOnlyTheColourTools) {
  const states::Export exported;
  EXPECT_EQ(exported.options.resolution, 1);
  // Each row pairs a flag with its expected value and a name, so a failure in the loop below
  // reports which tool differs; only camera_profile, film_compression and developer are expected
  // on.
  const struct {
    const char* name;
    bool actual, expected;
  } table[] = {
      {"grain", exported.enabled.grain, false},
      {"bloom", exported.enabled.bloom, false},
      {"halation", exported.enabled.halation, false},
      {"vignette", exported.enabled.vignette, false},
      {"film_damage", exported.enabled.film_damage, false},
      {"auto_expand", exported.enabled.auto_expand, false},
      {"film_breath", exported.enabled.film_breath, false},
      {"gate_weave", exported.enabled.gate_weave, false},
      {"overscan", exported.enabled.overscan, false},
      {"camera_profile", exported.enabled.camera_profile, true},
      {"film_compression", exported.enabled.film_compression, true},
      {"developer", exported.enabled.developer, true},
  };
  for (const auto& row : table) EXPECT_EQ(row.actual, row.expected) << row.name;
}

}  // namespace
}  // namespace velmarin
