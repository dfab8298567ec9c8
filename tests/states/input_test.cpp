/*
 * Checks the defaults of the input stage and how CLutFile builds a file path. The defaults covered
 * are the Input flags, camera exposure, chromatic-aberration reduction, the developer, the scaled
 * parameters, the two stream spaces and the empty camera profile reference. Scaled rows go through
 * expect_rows from param_expectations.h with exact float comparison.
 */
#include "velmarin/states/input.h"

#include <gtest/gtest.h>

#include "param_expectations.h"

namespace velmarin {
namespace {

using testing::expect_rows;

TEST(InputDefaults, ScalarsMatchTheTable) {
  const states::Input input;
  EXPECT_TRUE(input.include);
  EXPECT_FALSE(input.enabled);
  EXPECT_TRUE(input.precision_half);
  EXPECT_TRUE(input.space_active);

  const states::Camera& camera = input.camera;
  EXPECT_TRUE(camera.include);
  EXPECT_TRUE(camera.enabled);
  EXPECT_TRUE(camera.exposure.enabled);
  EXPECT_EQ(camera.exposure.compensation, 0.0f);
  EXPECT_EQ(camera.exposure.min, -3.0f);
  EXPECT_EQ(camera.exposure.max, 3.0f);
  EXPECT_EQ(camera.exposure.delim, 4.0f);

  const states::CAReduction& ca = input.ca_reduction;
  EXPECT_TRUE(ca.include);
  EXPECT_FALSE(ca.enabled);
  EXPECT_EQ(ca.basic_size, 720.0f);

  EXPECT_TRUE(input.developer.include);
  EXPECT_FALSE(input.developer.enabled);
}

TEST(InputDefaults, ScaledParamsMatchTheTable) {
  const states::Input input;
  expect_rows({
      {"wb.temperature", input.wb.temperature, {0, -100, 100, -0.8f, 0.8f}},
      {"wb.tint", input.wb.tint, {0, -100, 100, -0.8f, 0.8f}},
      {"ca_reduction.amount", input.ca_reduction.amount, {50, 0, 100, 0, 1}},
      {"ca_reduction.details", input.ca_reduction.details, {50, 0, 100, 0, 6}},
      {"developer.contrast", input.developer.contrast, {0, -100, 100, -1, 1}},
      {"developer.midtone_point", input.developer.midtone_point, {0, -50, 50, -0.5f, 0.5f}},
      {"developer.color_contrast", input.developer.color_contrast, {100, 0, 100, 0, 1}},
      {"developer.color_boost", input.developer.color_boost, {0, -100, 100, -1, 1}},
  });
  // Value 0 sits halfway along -100..100, so it maps to -0.8 + 0.5 x 1.6 = 0 with no rounding
  // residue, which the exact comparison requires.
  EXPECT_EQ(input.wb.temperature.scaled(), 0.0f);
  EXPECT_EQ(input.wb.tint.scaled(), 0.0f);
}

TEST(InputDefaults, CarriesTwoEqualDefaultStreams) {
  const states::Input input;
  // space and default_space must start out identical: Rec.709, with both the transform function
  // and the LUT marked as identity.
  for (const StreamSpace* space : {&input.space, &input.default_space}) {
    EXPECT_EQ(space->id, "rec_709_g22");
    EXPECT_EQ(space->name, "Rec.709");
    EXPECT_TRUE(space->transform_func.is_identity);
    EXPECT_TRUE(space->transform_lut.is_identity);
  }
}

TEST(InputDefaults, ProfileReferenceIsEmpty) {
  const states::CLutFile& profile = states::Input{}.camera.profile;
  EXPECT_EQ(profile.id, "");
  EXPECT_FALSE(profile.is_exist);
  EXPECT_TRUE(profile.normalize);
  // 18446744073709551615 is UINT64_MAX, the same unset hash the film profile tests expect.
  EXPECT_EQ(profile.id_hash, 18446744073709551615ull);
  EXPECT_EQ(profile.local_path, "");
  EXPECT_EQ(profile.cache_dir_path, "");
  EXPECT_EQ(profile.storage_dir_path, "");
}

// A profile file's path needs both parts: the storage folder alone names a
// directory, which must never be opened as a LUT file.
TEST(CLutFile, FilePathNeedsTheFolderAndTheLocalPath) {
  // Only the first case has both parts, and its expected path is the plain concatenation of folder
  // and local path, with the folder's trailing slash as the separator; every case missing either
  // part expects an empty path.
  const struct {
    const char* storage;
    const char* local;
    const char* path;
  } cases[] = {
      {"/home/u/LUTs/", "camera/a.clut", "/home/u/LUTs/camera/a.clut"},
      {"/home/u/LUTs/", "", ""},
      {"", "camera/a.clut", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // The trace names the storage and local pair, since all four cases share one EXPECT line.
    SCOPED_TRACE(std::string(c.storage) + " + " + c.local);
    states::CLutFile file;
    file.storage_dir_path = c.storage;
    file.local_path = c.local;
    EXPECT_EQ(file.get_file_path(), c.path);
  }
}

}  // namespace
}  // namespace velmarin
