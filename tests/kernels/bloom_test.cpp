// The bloom stage and the halation-bloom mixer on the GPU (OpenCL).

#include "velmarin/kernels/bloom_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "opencl_test_support.h"
#include "optics_reference.h"
#include "stage_harness.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/kernels/halation_kernel.h"

namespace velmarin {
namespace {

using testing::shared_queue;

// A small frame, 64 x 36, so every test runs quickly yet still has room for a lit region and its
// glow.
constexpr std::size_t kW = 64;
constexpr std::size_t kH = 36;

std::vector<float> lit_frame() {
  std::vector<float> rgba(kW * kH * 4);
  for (std::size_t y = 0; y < kH; ++y)
    for (std::size_t x = 0; x < kW; ++x) {
      float* t = &rgba[(y * kW + x) * 4];
      // The lit block covers x 21..31 and y 12..17, since kW / 3 = 21, kW / 2 = 32, kH / 3 = 12
      // and kH / 2 = 18; everything else is a dim, coloured background.
      const bool lit = x >= kW / 3 && x < kW / 2 && y >= kH / 3 && y < kH / 2;
      t[0] = lit ? 1.0f : 0.1f;
      t[1] = lit ? 0.9f : 0.15f;
      t[2] = lit ? 0.6f : 0.05f;
      // Alpha alternates by column between 1 and 0.5, so a stage that mixed alpha into the colour
      // or altered it would show.
      t[3] = x % 2 == 0 ? 1.0f : 0.5f;
    }
  return rgba;
}

// Runs a stage once, from a texture of the given floats into one of the same description, and
// reads the result back as RGBA floats.
std::vector<float> run(Kernel& stage, const std::vector<float>& rgba, std::size_t w = kW, std::size_t h = kH) {
  const auto source = testing::make_texture(shared_queue(), w, h, rgba);
  const auto destination = TextureHolder::Make(shared_queue(), source->get_desc());
  stage.process(source, destination);
  return testing::read_floats(destination);
}

// Bloom on, with a basic size of 18 for both bloom and halation; halation itself stays off unless
// a test turns it on.
State bloom_on() {
  State state;
  state.bloom_options.enabled = true;
  state.bloom_options.basic_size = 18.0f;
  state.halation_options.basic_size = 18.0f;
  return state;
}

TEST(FilmBloomKernel, ABlackFrameAndZeroImpactLeaveThePictureBitForBit) {
  const std::vector<float> black(kW * kH * 4, 0.0f);
  FilmBloomKernel on_black(shared_queue(), bloom_on());
  // On a black frame there is nothing to spread, so the output must equal the input exactly, not
  // just to within a tolerance.
  EXPECT_EQ(run(on_black, black), black);
  State none = bloom_on();
  none.bloom_options.impact.value = 0.0f;
  FilmBloomKernel no_impact(shared_queue(), none);
  const std::vector<float> in = lit_frame();
  EXPECT_EQ(run(no_impact, in), in);
}

TEST(FilmBloomKernel, SaturationZeroGivesAGreyGlowAndTheWorkStaysWithinTheBasicSize) {
  State grey = bloom_on();
  grey.bloom_options.saturation.value = 0.0f;
  // In mask view the stage outputs the glow alone, so the frame's own colour does not hide whether
  // the glow is grey.
  grey.bloom_options.mask_view.mode = true;
  FilmBloomKernel stage(shared_queue(), grey);
  const std::vector<float> glow = run(stage, lit_frame());
  bool glows = false;
  for (std::size_t i = 0; i < glow.size(); i += 4) {
    EXPECT_NEAR(glow[i], glow[i + 1], 1e-3);
    EXPECT_NEAR(glow[i], glow[i + 2], 1e-3);
    // Checks that some glow exists, so that an all-black output cannot pass the grey check.
    glows = glows || glow[i] > 1e-3f;
  }
  EXPECT_TRUE(glows);
  // The working height must not go beyond the basic size of 18, even though the frame is 36 lines
  // high.
  EXPECT_LE(stage.get_working_height(), 18u);
}

TEST(FilmBloomKernel, TheThresholdFollowsItsRange) {
  states::Bloom b;
  b.bloom.thresholds.upper_value = b.bloom.thresholds.max;
  // The range runs backwards: the highest threshold setting gives an upper level of 0.5 and the
  // lowest gives 1.0.
  EXPECT_FLOAT_EQ(bloom::emitter_options(b).upper, 0.5f);
  b.bloom.thresholds.upper_value = b.bloom.thresholds.min;
  EXPECT_FLOAT_EQ(bloom::emitter_options(b).upper, 1.0f);
  // A range of zero width, with min, max and value all 50, must still give a finite level.
  b.bloom.thresholds = {50.0f, 50.0f, 50.0f};
  EXPECT_TRUE(std::isfinite(bloom::emitter_options(b).upper));
}

// Falloff 0 keeps everything as a light source; 1 keeps only what reaches the
// threshold.
TEST(FilmBloomKernel, FalloffDimsWhatLiesBelowTheThreshold) {
  // Two texels: the first at 0.3, below the 0.6 threshold passed below, and the second at 0.9,
  // above it; both are opaque.
  const std::vector<float> levels = {0.3f, 0.3f, 0.3f, 1.0f, 0.9f, 0.9f, 0.9f, 1.0f};
  const auto source = testing::make_texture(shared_queue(), 2, 1, levels);
  const auto destination = TextureHolder::Make(shared_queue(), source->get_desc());
  Function threshold(shared_queue(), kernel_names::glow_upper_threshold, true);
  for (const float falloff : {0.0f, 1.0f}) {
    SCOPED_TRACE(falloff);
    threshold.execute([&](CommandEncoder& encoder) {
      encoder.set_arguments(CommandEncoder::kSourceArgument, source, destination, 0.6f, falloff);
      return CommandEncoder::Size::From(destination);
    });
    const std::vector<float> out = testing::read_floats(destination);
    // Falloff 0 keeps the texel below the threshold at 0.3, while falloff 1 removes it; the texel
    // above the threshold and the alpha are the same for both falloffs.
    EXPECT_FLOAT_EQ(out[0], falloff == 0.0f ? 0.3f : 0.0f);
    EXPECT_FLOAT_EQ(out[4], 0.9f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);
  }
}

// The glow keeps max(blurred x mask opacity x luma mask, blurred): where the
// blurred emission is not negative the masks cannot weaken it.
TEST(FilmBloomKernel, TheGlowIsTheBlurredEmissionWhereItIsNotNegative) {
  std::vector<float> blurred(16 * 4);
  // Values cycle through 0, 0.1, ..., 0.6, all at most 0.6, so the min with 1 below leaves each
  // expected value as it was.
  for (std::size_t i = 0; i < blurred.size(); ++i) blurred[i] = static_cast<float>(i % 7) / 10.0f;
  const auto glow = testing::make_texture(shared_queue(), 16, 1, blurred);
  const auto black = testing::make_texture(shared_queue(), 16, 1, std::vector<float>(64, 0.0f));
  // A mask of 0.3 throughout would weaken the glow if the masks could lower a non-negative
  // emission.
  const auto mask = testing::make_texture(shared_queue(), 16, 1, std::vector<float>(64, 0.3f));
  const auto gate = testing::make_texture(shared_queue(), 1, 1, std::vector<float>(4, 1.0f));
  const auto destination = TextureHolder::Make(shared_queue(), glow->get_desc());
  // Room for 16 texels, each a pair of RGBA floats.
  const auto pairs = MemoryHolder::Make(shared_queue(), nullptr, 16 * 2 * 4 * sizeof(float), TextureDesc::intermediate);
  Function pack(shared_queue(), kernel_names::glow_pairs, true);
  pack.execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, glow, pairs, mask);
    return CommandEncoder::Size::From(glow);
  });
  Function blender(shared_queue(), kernel_names::glow_blender, true);
  blender.execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, pairs, destination, black, math::int2{{16, 1}},
                          std::uint32_t{1}, 1.0f, 1.0f, 1.0f, gate);
    return CommandEncoder::Size::From(destination);
  });
  const std::vector<float> out = testing::read_floats(destination);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i % 4 != 3) {
      // Alpha, at every fourth index, is left out of this comparison.
      EXPECT_FLOAT_EQ(out[i], std::min(blurred[i], 1.0f)) << i;
    }
  }
}

// A ramp with a bright patch above 1 and a bright line, alphas 1 and 0.5:
// light to spread, edges to find and a luma mask that varies.
std::vector<float> glowing_frame() {
  std::vector<float> rgba(kW * kH * 4);
  for (std::size_t y = 0; y < kH; ++y)
    for (std::size_t x = 0; x < kW; ++x) {
      float* t = &rgba[(y * kW + x) * 4];
      const float ramp = 0.5f * static_cast<float>(x) / kW;
      // The patch covers x 20..27 and y 10..17, with red and green above 1; the line is row 26
      // from x 8 to the right edge.
      const bool patch = x >= 20 && x < 28 && y >= 10 && y < 18;
      const bool line = y == 26 && x >= 8;
      t[0] = patch ? 1.4f : (line ? 0.95f : ramp);
      t[1] = patch ? 1.2f : (line ? 0.9f : 0.2f + 0.3f * static_cast<float>(y) / kH);
      t[2] = patch ? 0.8f : (line ? 0.7f : 0.1f);
      t[3] = x % 2 == 0 ? 1.0f : 0.5f;
    }
  return rgba;
}

// The whole stage against the model built from the filters' models: at the
// frame's size and reduced, the frame with its glow and the glow alone.
TEST(FilmBloomKernel, FollowsTheModelOfItsFilterChain) {
  struct Case {
    const char* name;
    float basic_size;
    bool mask_view;
    float saturation;
  };
  const std::vector<float> in = glowing_frame();
  // The same frame in doubles for the reference model, and as pixels for the comparison helper.
  reference::Picture picture{int(kW), int(kH), std::vector<std::array<double, 4>>(kW * kH)};
  std::vector<testing::Pixel> pixels(kW * kH);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k) picture.texels[i][k] = pixels[i][k] = in[i * 4 + k];
  // A basic size of 1080 is larger than the 36 lines of the frame, so the stage works at the
  // frame's size; 20 makes it work reduced, and that case also shows the glow alone, at a lower
  // saturation.
  for (const Case& c : {Case{"frame size", 1080.0f, false, 100.0f}, Case{"reduced, glow alone", 20.0f, true, 40.0f}}) {
    SCOPED_TRACE(c.name);
    State state;
    state.bloom_options.enabled = true;
    state.bloom_options.basic_size = c.basic_size;
    state.bloom_options.mask_view.mode = c.mask_view;
    state.bloom_options.saturation.value = c.saturation;
    FilmBloomKernel stage(shared_queue(), state);
    const std::vector<float> out = run(stage, in);
    const reference::Picture model = reference::bloom(state.bloom_options, picture);
    std::vector<testing::Pixel> gpu(pixels.size());
    std::vector<testing::Expected> expected(pixels.size());
    double glow = 0.0;
    for (std::size_t i = 0; i < pixels.size(); ++i)
      for (std::size_t k = 0; k < 4; ++k) {
        gpu[i][k] = out[i * 4 + k];
        expected[i][k] = model.texels[i][k];
        // The glow is the largest amount by which the model's colour channels rise above the
        // input, or the model's value itself in mask view, where the output holds only the glow.
        if (k < 3) glow = std::max(glow, model.texels[i][k] - (c.mask_view ? 0.0 : in[i * 4 + k]));
      }
    testing::expect_matches_model(
        pixels, gpu, expected,
        {1e-4, "16-bit working textures: a texel may round to the neighbouring half float"});
    EXPECT_GT(glow, 0.05) << "the glow shows";
  }
}

TEST(OpticalStages, NonFiniteAndOutOfRangeInputsComeOutFinite) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float odd[] = {kInf, -kInf, std::numeric_limits<float>::quiet_NaN(), 1e30f, -1.0f, 5.0f};
  std::vector<float> in = lit_frame();
  for (std::size_t i = 0; i < in.size(); ++i)
    if (i % 3 == 0) in[i] = odd[(i / 3) % 6];
  State state = bloom_on();
  state.halation_options.enabled = true;
  FilmBloomKernel bloom(shared_queue(), state);
  HalationBloomMixer mixer(shared_queue(), state);
  // Both the bloom stage and the mixer, with halation on, must give only finite values.
  for (Kernel* stage : {static_cast<Kernel*>(&bloom), static_cast<Kernel*>(&mixer)})
    for (const float value : run(*stage, in)) ASSERT_TRUE(std::isfinite(value)) << value;
}

// ---- the mixer --------------------------------------------------------------

// Each row of the mix against the stages run on their own: halation gives the
// image with its glow (h), bloom in its mask view the glow alone (b).
TEST(HalationBloomMixer, EveryRowMatchesTheStagesRunAlone) {
  const std::vector<float> in = lit_frame();
  State both = bloom_on();
  both.halation_options.enabled = true;
  HalationKernel halation(shared_queue(), both);
  // h is the halation result, the image with its glow, and b is the bloom glow alone; each row
  // below is built from these two.
  const std::vector<float> h = run(halation, in);
  State glow_only = both;
  glow_only.bloom_options.mask_view.mode = true;
  FilmBloomKernel bloom(shared_queue(), glow_only);
  const std::vector<float> b = run(bloom, in);

  struct Row {
    bool halation, bloom, halation_view, bloom_view;
  };
  // The eight combinations that have at least one stage on, with a view flag set only for a stage
  // that is on.
  const Row rows[] = {{true, true, true, true},    {true, true, false, true},  {true, true, true, false},
                      {true, true, false, false},  {true, false, true, false}, {true, false, false, false},
                      {false, true, false, true},  {false, true, false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "halation " << r.halation << " bloom " << r.bloom << " views "
                                      << r.halation_view << r.bloom_view);
    State state = both;
    state.halation_options.enabled = r.halation;
    state.bloom_options.enabled = r.bloom;
    state.halation_options.mask_view.mode = r.halation_view;
    state.bloom_options.mask_view.mode = r.bloom_view;
    HalationBloomMixer mixer(shared_queue(), state);
    const std::vector<float> out = run(mixer, in);
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (i % 4 == 3) {
        // Alpha passes through every combination unchanged, to the bit.
        ASSERT_EQ(out[i], in[i]);
        continue;
      }
      const double c = in[i];
      double expected = c;
      if (r.halation && r.bloom) {
        // With both views on, each channel takes the larger of the halation glow (h minus the
        // input) and the bloom glow.
        if (r.bloom_view && r.halation_view) expected = std::max(h[i] - c, double(b[i]));
        else if (r.bloom_view) expected = b[i];
        else if (r.halation_view) expected = h[i] - c;
        else expected = h[i] + b[i];
      } else if (r.halation) {
        expected = r.halation_view ? h[i] - c : h[i];
      } else if (r.bloom) {
        // Bloom alone outside its view adds its glow to the input.
        expected = r.bloom_view ? b[i] : b[i] + c;
      }
      // Halation alone keeps its own result to the rounding of the copy.
      ASSERT_NEAR(out[i], expected, r.halation && !r.bloom && !r.halation_view ? 1e-6 : 2e-3) << i;
    }
  }
}

}  // namespace
}  // namespace velmarin
