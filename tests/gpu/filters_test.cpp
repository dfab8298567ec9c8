// The filters' launches as the fake back end records them: pass sizes and
// weight counts, what is uploaded when, and that no launch reads a texture or
// buffer before something wrote it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>

#include "fake_backend.h"
#include "velmarin/gpu/convolution.h"
#include "velmarin/gpu/edges.h"
#include "velmarin/gpu/fast_blur.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/morphology.h"

namespace {

using velmarin::FastBlur;
using velmarin::GaussianBlur;
using velmarin::TextureHolder;

velmarin::CommandQueue queue() { return reinterpret_cast<velmarin::CommandQueue>(0x1000); }

class Filters : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }

  // A texture with contents, as a picture handed to a filter has.
  static std::shared_ptr<TextureHolder> picture(std::size_t width, std::size_t height) {
    velmarin::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    const std::vector<float> pixels(width * height * 4, 0.5f);
    return TextureHolder::Make(queue(), desc, pixels.data());
  }
  static std::shared_ptr<TextureHolder> blank(std::size_t width, std::size_t height) {
    velmarin::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    return TextureHolder::Make(queue(), desc);
  }

  static std::int32_t int_argument(const fake::Launch& launch, std::uint32_t index) {
    std::int32_t value = 0;
    std::memcpy(&value, launch.bytes.at(index).data(), sizeof value);
    return value;
  }

  static std::vector<fake::Launch> launches_of(const char* name) {
    std::vector<fake::Launch> found;
    for (const fake::Launch& launch : fake::state().launches) {
      if (launch.kernel_name == name) found.push_back(launch);
    }
    return found;
  }

  // Index 1 of every launch is its output (1 to 4, the four planes, for the
  // split); everything else bound must have been filled when made or written
  // by an earlier launch.
  static void expect_reads_follow_writes() {
    std::set<const void*> written(fake::state().filled.begin(), fake::state().filled.end());
    for (std::size_t i = 0; i < fake::state().launches.size(); ++i) {
      const fake::Launch& launch = fake::state().launches[i];
      SCOPED_TRACE(testing::Message() << "launch " << i << " " << launch.kernel_name);
      const std::uint32_t last_output = launch.kernel_name == velmarin::kernel_names::image_to_channels ? 4 : 1;
      const auto output = [&](std::uint32_t index) { return index >= 1 && index <= last_output; };
      for (const auto& [index, texture] : launch.textures) {
        if (!output(index)) {
          EXPECT_TRUE(written.contains(texture)) << "texture " << index << " " << launch.labels.at(index);
        }
      }
      for (const auto& [index, buffer] : launch.buffers) {
        if (!output(index)) {
          EXPECT_TRUE(written.contains(buffer)) << "buffer " << index;
        }
      }
      for (std::uint32_t index = 1; index <= last_output; ++index) {
        if (launch.textures.contains(index)) written.insert(launch.textures.at(index));
        if (launch.buffers.contains(index)) written.insert(launch.buffers.at(index));
      }
    }
  }
};

// Large radii run on planes halved until the working radius is at most 17, so
// no pass has more than 39 weights (53 at accuracy 1e-8).
TEST_F(Filters, GaussianPassesStayShortOnHalvedPlanes) {
  constexpr std::size_t width = 4096;
  struct Case {
    float radius;
    int halvings;
  };
  for (const Case c : {Case{18.0f, 1}, Case{40.0f, 2}, Case{200.0f, 4}, Case{1e4f, 10}}) {
    for (const float accuracy : {0.001f, 1e-8f}) {
      SCOPED_TRACE(testing::Message() << "radius " << c.radius << " accuracy " << accuracy);
      fake::reset();
      GaussianBlur(queue(), picture(width, 64), blank(width, 64), c.radius, {}, velmarin::edge_clamp, accuracy)
          .process();
      const auto passes = launches_of(velmarin::kernel_names::convolve_horizontal);
      ASSERT_EQ(passes.size(), 3u);  // red, green, blue; alpha is left alone
      for (const fake::Launch& pass : passes) {
        EXPECT_LE(int_argument(pass, 5), accuracy < 1e-6f ? 53 : 39);
        EXPECT_EQ(int_argument(pass, 2), static_cast<std::int32_t>(width >> c.halvings));
      }
    }
  }
}

// Radii that are NaN, negative or infinite and accuracies out of range build
// finite, bounded weight lists.
TEST_F(Filters, GaussianParametersAreSanitised) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  GaussianBlur blur(queue(), picture(64, 64), blank(64, 64), {nan, -3.0f, inf, 4.0f}, {}, velmarin::edge_clamp, 0.0f);
  EXPECT_EQ(blur.row_count(0), 0);
  EXPECT_EQ(blur.row_count(1), 0);
  EXPECT_GT(blur.row_count(2), 0);
  EXPECT_LE(blur.row_count(2), 53 + 14);  // accuracy 1e-12 at working radius <= 17
  EXPECT_EQ(blur.plane_scale(2)[0], 1.0f / 8192.0f);  // 1e5 halved 13 times
  blur.process();
  for (const fake::Launch& pass : launches_of(velmarin::kernel_names::convolve_vertical)) {
    EXPECT_GE(int_argument(pass, 2), 1);  // planes of at least 1 x 1
    EXPECT_GE(int_argument(pass, 3), 1);
  }
}

// Weights are uploaded when the parameters change, not at every run.
TEST_F(Filters, WeightsAreUploadedOnlyWhenTheyChange) {
  GaussianBlur blur(queue(), picture(32, 32), blank(32, 32), 4.0f);
  const int built = fake::state().buffer_uploads;
  EXPECT_EQ(built, 6);  // three channels, two directions
  blur.process();
  blur.process();
  EXPECT_EQ(fake::state().buffer_uploads, built);
  blur.set_radius({4.0f, 4.0f, 4.0f, 0.0f});
  EXPECT_EQ(fake::state().buffer_uploads, built);
  blur.set_radius({5.0f, 4.0f, 4.0f, 0.0f});
  EXPECT_EQ(fake::state().buffer_uploads, 2 * built);
}

// A fast blur pass never has more than 17 pairs (Gaussian) or 28 (B-spline-like).
TEST_F(Filters, FastBlurPairsAreBounded) {
  for (const std::int32_t mode : {0, 1, 5}) {
    for (float radius = 0.25f; radius < 3000.0f; radius *= 1.37f) {
      FastBlur blur(queue(), nullptr, nullptr, radius, mode);
      EXPECT_LE(blur.get_options().samples, mode == 1 ? 28 : 17) << radius << " mode " << mode;
      EXPECT_GE(blur.get_options().samples, 1);
    }
  }
}

// set_radius starts again from full size: a small radius after a large one
// does not blur an eighth-size copy.
TEST_F(Filters, FastBlurSetRadiusStartsFromFullSize) {
  FastBlur blur(queue(), nullptr, nullptr, 100.0f);
  EXPECT_EQ(blur.get_options().scale, 8.0f);  // 100 / sqrt 2 halved three times
  blur.set_radius(5.0f);
  EXPECT_EQ(blur.get_options().scale, 1.0f);
  const float inf = std::numeric_limits<float>::infinity();
  blur.set_radius(inf);  // would never leave the halving loop
  EXPECT_EQ(blur.get_options().scale, 1.0f);
}

// Reduced blurs shrink the source by a copy at scale 2 and by one bilinear
// resample above, and always enlarge by a bilinear resample.
TEST_F(Filters, FastBlurReducesByOneResampleAboveScaleTwo) {
  struct Case {
    float radius;
    std::vector<std::string> kernels;
  };
  const std::string pass = velmarin::kernel_names::pass;
  const std::string bilinear = velmarin::kernel_names::resample[0];
  const std::string lines = velmarin::kernel_names::texture_to_blur_lines;
  const std::string first = velmarin::kernel_names::convolve2_lines;
  const std::string between = velmarin::kernel_names::lines_to_blur_lines;
  const std::string second = velmarin::kernel_names::convolve2_lines_to_texture;
  const Case cases[] = {{10.0f, {lines, first, between, second}},
                        {30.0f, {pass, lines, first, between, second, bilinear}},
                        {100.0f, {bilinear, lines, first, between, second, bilinear}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius);
    fake::reset();
    FastBlur(queue(), picture(64, 64), blank(64, 64), c.radius).process();
    std::vector<std::string> kernels;
    for (const fake::Launch& launch : fake::state().launches) kernels.push_back(launch.kernel_name);
    EXPECT_EQ(kernels, c.kernels);
  }
}

TEST_F(Filters, FastBlurNeedsADestinationAndEqualSizesAtFullSize) {
  FastBlur blur(queue(), picture(16, 16), nullptr, 4.0f);
  EXPECT_THROW(blur.process(), std::invalid_argument);
  EXPECT_THROW(blur.process(picture(16, 16), blank(8, 8)), std::invalid_argument);
  blur.set_radius(100.0f);  // reduced passes resample the source first
  EXPECT_NO_THROW(blur.process(picture(64, 64), blank(32, 32)));
}

// A line filter reads at most the source's longer side each way, whatever
// size it was given: further taps would only read the clamped edge again.
TEST_F(Filters, LineFiltersReachNoFurtherThanTheSourcesLongerSide) {
  namespace names = velmarin::kernel_names;
  constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();
  struct Case {
    const char* name;
    std::function<void(const std::shared_ptr<TextureHolder>&)> run;
    const char* kernel;
    std::uint32_t size_index;
  };
  const Case cases[] = {
      {"dilate lines", [](auto s) { velmarin::DilateKernel(queue(), s, blank(48, 32), kHuge, 1).process(); },
       names::dilate_lines, 4},
      {"dilate to texture", [](auto s) { velmarin::DilateKernel(queue(), s, blank(48, 32), kHuge, 1).process(); },
       names::dilate_lines_to_texture, 2},
      {"erode resampled", [](auto s) { velmarin::ErodeKernel(queue(), s, blank(24, 16), kHuge, 1).process(); },
       names::erode, 2},
      {"saturation average",
       [](auto s) { velmarin::SaturationAverage(queue(), s, blank(48, 32), 1000, 1).process(); },
       names::saturation_average, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    c.run(picture(48, 32));
    const auto passes = launches_of(c.kernel);
    ASSERT_FALSE(passes.empty());
    // The source's 48 texels; a pass that reads the smaller texture between
    // the two passes reaches its own longer side.
    EXPECT_EQ(int_argument(passes.front(), c.size_index), 48);
    for (const fake::Launch& pass : passes) EXPECT_LE(int_argument(pass, c.size_index), 48);
  }
}

// Every filter writes what it reads first, and writes a distinct destination
// even when it has nothing to do.
TEST_F(Filters, EveryLaunchReadsOnlyWhatWasWritten) {
  struct Case {
    const char* name;
    std::function<void(const std::shared_ptr<TextureHolder>&, const std::shared_ptr<TextureHolder>&)> run;
  };
  const Case cases[] = {
      {"gaussian", [](auto s, auto d) { GaussianBlur(queue(), s, d, 40.0f).process(); }},
      {"gaussian radius 0", [](auto s, auto d) { GaussianBlur(queue(), s, d, 0.0f).process(); }},
      {"optical resolution", [](auto s, auto d) { velmarin::OpticalResolution(queue(), 2.0f).process(s, d); }},
      {"fast blur", [](auto s, auto d) { FastBlur(queue(), s, d, 10.0f).process(); }},
      {"fast blur reduced", [](auto s, auto d) { FastBlur(queue(), s, d, 100.0f, 1).process(); }},
      {"fast blur radius 0", [](auto s, auto d) { FastBlur(queue(), s, d, 0.0f).process(); }},
      {"dilate", [](auto s, auto d) { velmarin::DilateKernel(queue(), s, d, 2, 2).process(); }},
      {"erode", [](auto s, auto d) { velmarin::ErodeKernel(queue(), s, d, 1, 1).process(); }},
      {"saturation average", [](auto s, auto d) { velmarin::SaturationAverage(queue(), s, d, 1, 1).process(); }},
      {"morphology 0 iterations", [](auto s, auto d) { velmarin::DilateKernel(queue(), s, d, 1, 0).process(); }},
      {"edges", [](auto s, auto d) { velmarin::EdgesDetector(queue(), {.blur_radius = 3.0f}, s, d).process(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    const auto destination = blank(48, 32);
    c.run(picture(48, 32), destination);
    expect_reads_follow_writes();
    bool destination_written = false;
    for (const fake::Launch& launch : fake::state().launches) {
      destination_written = destination_written || (launch.textures.contains(1) && launch.textures.at(1) == destination.get());
    }
    EXPECT_TRUE(destination_written);
  }
}

}  // namespace
