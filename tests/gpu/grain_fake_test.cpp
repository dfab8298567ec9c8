// The grain stages' launches as the fake back end records them: which filter
// softens the picture, the grain texture's size at UHD and for a one-line
// frame with and without the device's memory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fake_backend.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/kernels/grain_kernels.h"

namespace {

using velmarin::TextureHolder;

velmarin::CommandQueue queue() { return reinterpret_cast<velmarin::CommandQueue>(0x1000); }

std::shared_ptr<TextureHolder> picture(std::size_t width, std::size_t height) {
  velmarin::TextureDesc desc;
  desc.width = width;
  desc.height = height;
  const std::vector<float> pixels(width * height * 4, 0.5f);
  return TextureHolder::Make(queue(), desc, pixels.data());
}

std::vector<std::string> kernels() {
  std::vector<std::string> names;
  for (const fake::Launch& launch : fake::state().launches) names.push_back(launch.kernel_name);
  return names;
}

bool launched(const std::vector<std::string>& names, const char* name) {
  return std::ranges::find(names, std::string(name)) != names.end();
}

class GrainLaunches : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }
};

TEST_F(GrainLaunches, TheResolutionTypeChoosesTheSofteningFilter) {
  for (const int type : {0, 1, 2}) {
    SCOPED_TRACE(type);
    fake::reset();
    velmarin::State state;
    state.grain_options.resolution_type = type;
    state.grain_options.canvas_size = {128.0f, 72.0f};
    velmarin::FilmGrainKernel stage(queue(), state);
    stage.process(picture(64, 36), picture(64, 36));
    const std::vector<std::string> names = kernels();
    // The optical-resolution filter convolves rows and columns; the fast blur
    // runs its folded line passes.
    EXPECT_EQ(launched(names, velmarin::kernel_names::convolve_horizontal), type == 0);
    EXPECT_EQ(launched(names, velmarin::kernel_names::convolve2_lines), type != 0);
    EXPECT_TRUE(launched(names, velmarin::kernel_names::film_grain_generator));
    EXPECT_TRUE(launched(names, velmarin::kernel_names::film_grain_resampler));
  }
}

TEST_F(GrainLaunches, TheGrainTextureFollowsTheCanvasWithinItsBounds) {
  const auto grain_texture = [] {
    for (const velmarin::TextureDesc& desc : fake::state().textures_made)
      if (desc.pixel_format == velmarin::TextureDesc::rgba16float && desc.label == "Film grain texture") return desc;
    return velmarin::TextureDesc{};
  };
  {
    velmarin::FilmGrainKernel stage(queue(), velmarin::State{});
    stage.process(picture(3840, 2160), picture(3840, 2160));
    const velmarin::TextureDesc uhd = grain_texture();
    EXPECT_EQ(uhd.width, 5511u);
    EXPECT_EQ(uhd.height, 3100u);
  }
  // A one-line frame: on a device that does not say its memory, the whole
  // texture within the device's largest; on a device of 1 GiB, a quarter of it,
  // both sides shrunk alike.
  for (const std::size_t memory : {std::size_t{0}, std::size_t{1} << 30}) {
    SCOPED_TRACE(memory);
    fake::reset();
    if (memory > 0) fake::state().global_memory[queue()] = memory;
    velmarin::FilmGrainKernel stage(queue(), velmarin::State{});
    stage.process(picture(1920, 1), picture(1920, 1));
    const velmarin::TextureDesc line = grain_texture();
    if (memory == 0) {
      EXPECT_EQ(line.width, 16384u);
      EXPECT_EQ(line.height, 3100u);
      EXPECT_EQ(stage.get_coarse_grain_reason(), "");
    } else {
      // The user is told the grain is coarser, with both sizes.
      EXPECT_THAT(stage.get_coarse_grain_reason(),
                  ::testing::AllOf(::testing::HasSubstr(std::to_string(line.width) + " x " +
                                                        std::to_string(line.height)),
                                   ::testing::HasSubstr("instead of 16384 x 3100")));
      const std::size_t bytes = line.width * line.height * 8;
      EXPECT_LE(bytes, memory / velmarin::grain::kGrainDeviceDivisor);
      EXPECT_GE(bytes, memory / velmarin::grain::kGrainDeviceDivisor / 100 * 99);
      EXPECT_NEAR(static_cast<double>(line.width) / static_cast<double>(line.height), 16384.0 / 3100.0, 1e-2);
    }
  }
}

// A canvas of 1 x 1 (a preset file may hold one) would soften a full-HD
// frame by a radius of tens of thousands; the pass stays within its cap, a
// B-spline of about 1.5 taps per unit of radius.
TEST_F(GrainLaunches, AWildCanvasSoftensWithinTheCappedRadius) {
  velmarin::State state;
  state.grain_options.canvas_size = {1.0f, 1.0f};
  state.grain_options.resolution_factor.value = state.grain_options.resolution_factor.max;
  state.grain_options.amount.value = state.grain_options.amount.max;
  velmarin::FilmGrainKernel stage(queue(), state);
  stage.process(picture(1920, 1080), picture(1920, 1080));
  bool softened = false;
  for (const fake::Launch& launch : fake::state().launches) {
    if (launch.kernel_name != velmarin::kernel_names::convolve_horizontal) continue;
    softened = true;
    std::int32_t taps = 0;
    std::memcpy(&taps, launch.bytes.at(5).data(), sizeof taps);
    EXPECT_LE(taps, 2 * static_cast<std::int32_t>(velmarin::grain::kMaxDeresolutionRadius));
  }
  EXPECT_TRUE(softened);
}

}  // namespace
