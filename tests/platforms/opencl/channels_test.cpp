// Splitting textures into channel planes and joining them back, with and
// without value transforms and down-sampling.

#include "velmarin/gpu/channels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "filter_models.h"
#include "opencl_test_support.h"
#include "sampling_reference.h"
#include "velmarin/gpu/function.h"
#include "velmarin/gpu/kernel_names.h"

namespace {

using velmarin::ChannelsHolder;
using velmarin::ChannelsInput;
using velmarin::ChannelsOutput;
using velmarin::ChannelsTransform;
using velmarin::testing::Image;
using velmarin::testing::read_floats;
using velmarin::testing::shared_queue;
using velmarin::testing::upload;

using Scales = std::array<velmarin::math::float2, 4>;

Scales uniform_scale(float s) {
  return {velmarin::math::float2{s, s}, velmarin::math::float2{s, s}, velmarin::math::float2{s, s},
          velmarin::math::float2{s, s}};
}

// Splits `source` and joins it into `destination` (which keeps the channels
// without planes); the join undoes the transform.
std::vector<float> round_trip(const Image& source, const Image& destination, const ChannelsTransform& transform,
                              float scale, const std::array<bool, 4>& enabled = {true, true, true, true}) {
  ChannelsInput split(shared_queue(), upload(source), transform, uniform_scale(scale), enabled);
  split.process();
  const auto target = upload(destination);
  ChannelsOutput(shared_queue(), target, split.get_channels(), transform.reversed()).process();
  return read_floats(target);
}

Image filled(std::size_t width, std::size_t height, float value) {
  return {width, height, std::vector<float>(width * height * 4, value)};
}

// Equal sizes without a transform give back every bit of the split channels;
// the channels without planes keep the destination's sentinel.
TEST(ChannelPlanes, PlainRoundTripIsExactAndLeavesOtherChannels) {
  const Image source = velmarin::testing::pattern_image(13, 7, 3);
  const float sentinel = 7.5f;
  const std::vector<float> out = round_trip(source, filled(13, 7, sentinel), {}, 1.0f, {true, false, true, false});
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t channel = i % 4;
    if (channel == 0 || channel == 2) {
      EXPECT_EQ(velmarin::testing::bits(out[i]), velmarin::testing::bits(source.pixels[i])) << i;
    } else {
      EXPECT_EQ(out[i], sentinel) << i;
    }
  }
}

// The forward transform on the way in and the inverse on the way out return
// the values: absolutely within [-1, 1], relatively beyond.
TEST(ChannelPlanes, TransformsRoundTrip) {
  struct Case {
    std::int32_t type;
    float slope;
    float offset;
  };
  // 10 x 12.75 - 1 would pass the exponent cap of 126; the offset keeps it below.
  const Case cases[] = {{velmarin::log_linear, 6.35f, 1.0f},
                        {velmarin::log_linear, 12.75f, 2.0f},
                        {velmarin::pow_linear, 0.5f, 1.0f},
                        {velmarin::pow_linear, 2.2f, 1.0f}};
  Image source{25, 4, {}};
  for (int i = 0; i < 100; ++i) {
    const float v = static_cast<float>(std::pow(10.0, -4.0 + 5.0 * i / 99.0));  // 1e-4 .. 10
    for (int k = 0; k < 4; ++k) source.pixels.push_back(v);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " slope " << c.slope);
    ChannelsTransform transform;
    transform.type = c.type;
    transform.slope = {c.slope, c.slope, c.slope, c.slope};
    transform.offset = {c.offset, c.offset, c.offset, c.offset};
    transform.enabled = {1, 1, 1, 1};
    transform.direction = velmarin::transform_forward;
    const std::vector<float> out = round_trip(source, filled(25, 4, 0.0f), transform, 1.0f);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double v = source.pixels[i];
      EXPECT_LE(std::abs(out[i] - v) / std::max(1.0, std::abs(v)), 1e-5) << v;
    }
  }
}

// The kernels' transform against the model at its edges: v <= 0 under a
// logarithm, exponents past the cap, slope 0 and direction None.
TEST(ChannelPlanes, TransformEdgesMatchTheModel) {
  struct Case {
    std::int32_t type;
    std::int32_t direction;
    float slope;
  };
  const Case cases[] = {{0, 0, 6.35f}, {0, 1, 6.35f}, {1, 0, 2.2f}, {1, 1, 2.2f}, {0, 0, 0.0f},
                        {1, 1, 0.0f},  {0, 2, 6.35f}, {1, 2, 2.2f}, {0, 0, 200.0f}};
  const std::vector<float> values = {-1.0f, 0.0f, 1e-30f, 0.5f, 1.0f, 3.0f, 1e30f};
  Image source{values.size(), 1, {}};
  for (float v : values) source.pixels.insert(source.pixels.end(), {v, v, v, v});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " direction " << c.direction << " slope " << c.slope);
    ChannelsTransform transform;
    transform.type = c.type;
    transform.direction = c.direction;
    transform.slope = {c.slope, c.slope, c.slope, c.slope};
    transform.enabled = {1, 1, 1, 1};
    ChannelsInput split(shared_queue(), upload(source), transform, uniform_scale(1.0f), {true, true, true, true});
    split.process();
    const auto target = upload(filled(values.size(), 1, 0.0f));
    ChannelsTransform none;
    ChannelsOutput(shared_queue(), target, split.get_channels(), none).process();
    const std::vector<float> out = read_floats(target);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The split reads the texture within the half-float range; the join
      // reads the plane within 2^126.
      const double in = velmarin::reference::finite(values[i]);
      const double model = velmarin::reference::finite_plane(
          static_cast<float>(velmarin::reference::channel_transform(in, c.slope, 1.0, c.direction, c.type)));
      EXPECT_TRUE(std::isfinite(out[4 * i])) << values[i];
      EXPECT_LE(std::abs(out[4 * i] - model) / std::max(1.0, std::abs(model)), 2e-6) << values[i];
    }
  }
}

// Quarter-size planes of a 64 x 32 picture come back where they were: a ramp
// within 2e-3 away from the rim (the B-spline cannot rebuild a slope at a
// clamped edge), a step with its 50 % crossing within half a texel, dark
// columns dark and the first row like the others.
TEST(ChannelPlanes, QuarterSizePlanesReturnInPlace) {
  constexpr std::size_t width = 64;
  constexpr std::size_t height = 32;
  Image ramp{width, height, {}};
  Image step{width, height, {}};
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const float r = static_cast<float>(x) / (width - 1);
      const float s = x < width / 2 ? 0.0f : 1.0f;
      ramp.pixels.insert(ramp.pixels.end(), {r, r, r, 1.0f});
      step.pixels.insert(step.pixels.end(), {s, s, s, 1.0f});
    }
  }
  const std::vector<float> ramp_out = round_trip(ramp, filled(width, height, 0.0f), {}, 0.25f);
  for (std::size_t y = 8; y < height - 8; ++y) {
    for (std::size_t x = 9; x < width - 9; ++x) {
      EXPECT_NEAR(ramp_out[(y * width + x) * 4], ramp.pixels[(y * width + x) * 4], 2e-3) << x << "," << y;
    }
  }
  const std::vector<float> step_out = round_trip(step, filled(width, height, 0.0f), {}, 0.25f);
  for (std::size_t y = 0; y < height; ++y) {
    SCOPED_TRACE(testing::Message() << "row " << y);
    const auto at = [&](std::size_t x) { return step_out[(y * width + x) * 4]; };
    EXPECT_LE(at(0), 1e-3);
    EXPECT_NEAR(at(width - 1), 1.0, 1e-3);
    for (std::size_t x = 0; x < width; ++x) EXPECT_NEAR(at(x), step_out[x * 4], 1e-6) << x;  // rows alike
    for (std::size_t x = 0; x + 1 < width; ++x) {
      if (at(x) < 0.5f && at(x + 1) >= 0.5f) {
        const double crossing = x + (0.5 - at(x)) / (at(x + 1) - at(x));
        EXPECT_NEAR(crossing, 31.5, 0.5);
      }
    }
  }
}

// A 3 x 3 picture at a quarter has 1 x 1 planes, which join back finite.
TEST(ChannelPlanes, TinyPicturesKeepOneElement) {
  const auto holder = ChannelsHolder::Make(shared_queue(), {3, 3, uniform_scale(0.25f)}, {true, true, true, true});
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_EQ(holder->get_width(c), 1u);
    EXPECT_EQ(holder->get_height(c), 1u);
    EXPECT_NE(holder->get_channel(c), nullptr);
  }
  EXPECT_THROW(holder->get_width(4), std::out_of_range);
  const Image source = velmarin::testing::pattern_image(3, 3, 4);
  const std::vector<float> out = round_trip(source, filled(3, 3, 0.0f), {}, 0.25f);
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], source.pixels[i % 4]) << i;
}

// Planes stay while the source keeps its size.
TEST(ChannelPlanes, SplitterKeepsPlanesForTheSameSize) {
  ChannelsInput split(shared_queue(), upload(filled(8, 4, 0.5f)), {}, uniform_scale(1.0f), {true, true, true, true});
  split.process();
  const auto planes = split.get_channels();
  split.set_source(upload(filled(8, 4, 0.25f)));
  EXPECT_EQ(split.get_channels(), planes);
  split.set_source(upload(filled(9, 4, 0.25f)));
  EXPECT_EQ(split.get_channels(), nullptr);
}

// The split and the join as one launch per channel, each launch keeping the
// other channels of the destination.
std::vector<float> per_channel_round_trip(const Image& source, const Image& destination,
                                          const ChannelsTransform& transform, const Scales& scales,
                                          const std::array<bool, 4>& enabled) {
  using velmarin::CommandEncoder;
  const auto from = upload(source);
  const auto target = upload(destination);
  const auto planes = ChannelsHolder::Make(shared_queue(), {source.width, source.height, scales}, enabled);
  velmarin::Function split(shared_queue(), velmarin::kernel_names::image_to_one_channel, true);
  velmarin::Function join(shared_queue(), velmarin::kernel_names::one_channel_to_image, true);
  const auto launch = [&](velmarin::Function& pass, const ChannelsTransform& t, bool apply, bool splitting) {
    for (std::size_t c = 0; c < 4; ++c) {
      if (!planes->get_channel(c)) continue;
      const auto w = static_cast<std::int32_t>(planes->get_width(c));
      const auto h = static_cast<std::int32_t>(planes->get_height(c));
      const std::uint32_t transformed = apply && t.enabled[c] != 0 ? 1u : 0u;
      pass.execute([&](CommandEncoder& encoder) {
        if (splitting) {
          encoder.set_arguments(CommandEncoder::kSourceArgument, from, planes->get_channel(c), w, h,
                                static_cast<std::int32_t>(c), t.slope[c], t.offset[c], transformed, t.direction,
                                t.type);
          return CommandEncoder::Size{planes->get_width(c), planes->get_height(c), 1};
        }
        encoder.set_arguments(CommandEncoder::kSourceArgument, target, target, planes->get_channel(c), w, h,
                              static_cast<std::int32_t>(c), t.slope[c], t.offset[c], transformed, t.direction,
                              t.type);
        return CommandEncoder::Size::From(target);
      });
    }
  };
  launch(split, transform, transform.apply_on_input, true);
  launch(join, transform.reversed(), transform.apply_on_output, false);
  return read_floats(target);
}

// All channels in one launch each way give what one launch per channel gives,
// planes of different sizes, transforms on some channels and missing planes
// included; a base texture stands for the destination's own texels.
TEST(ChannelPlanes, OneLaunchForAllChannelsMatchesOneLaunchPerChannel) {
  using velmarin::math::float2;
  ChannelsTransform log_red_green;
  log_red_green.slope = {6.35f, 4.35f, 4.0f, 0.0f};
  log_red_green.enabled = {1, 1, 0, 0};
  log_red_green.direction = velmarin::transform_forward;
  struct Case {
    const char* name;
    Scales scales;
    std::array<bool, 4> enabled;
    ChannelsTransform transform;
  };
  const Case cases[] = {
      {"all full size", uniform_scale(1.0f), {true, true, true, true}, {}},
      {"mixed sizes, alpha without plane",
       {float2{1.0f, 1.0f}, float2{0.5f, 0.5f}, float2{0.25f, 0.25f}, float2{1.0f, 1.0f}},
       {true, true, true, false},
       log_red_green},
      {"green alone at a quarter", uniform_scale(0.25f), {false, true, false, false}, log_red_green},
  };
  const Image source = velmarin::testing::pattern_image(37, 21, 5);
  const Image sentinel = filled(37, 21, 7.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> expected = per_channel_round_trip(source, sentinel, c.transform, c.scales, c.enabled);

    ChannelsInput split(shared_queue(), upload(source), c.transform, c.scales, c.enabled);
    split.process();
    const auto target = upload(sentinel);
    ChannelsOutput(shared_queue(), target, split.get_channels(), c.transform.reversed()).process();
    const std::vector<float> batched = read_floats(target);

    // The base in place of the destination: a blank destination ends as the
    // sentinel one did.
    const auto blank = upload(filled(37, 21, 0.0f));
    ChannelsOutput from_base(shared_queue(), blank, split.get_channels(), c.transform.reversed());
    from_base.set_base(upload(sentinel));
    from_base.process();
    const std::vector<float> based = read_floats(blank);

    ASSERT_EQ(batched.size(), expected.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const double e = expected[i];
      worst = std::max(worst, std::fabs(batched[i] - e) / std::max(1.0, std::fabs(e)));
      ASSERT_EQ(velmarin::testing::bits(based[i]), velmarin::testing::bits(batched[i])) << "element " << i;
    }
    // The compiler may take the batched transforms' exponentials and
    // logarithms in vector units, a few ulps apart, which the exponential
    // weighting and the bicubic read back carry on.
    EXPECT_LE(worst, 1e-5);
  }
}

// The plane copy, between guard bands of NaN: every element's bits, zero's
// sign, infinities, NaN and subnormals included, on planes of one row, one
// column and neither; nothing past the plane is written.
TEST(PlaneCopy, CopiesEveryElementBitForBit) {
  const float specials[] = {-0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(), -3e38f};
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{9, 1}, std::pair{1, 9}, std::pair{7, 5}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    std::vector<float> plane;
    for (int i = 0; i < width * height; ++i)
      plane.push_back(i % 3 == 1 ? specials[(i / 3) % std::size(specials)] : 0.37f * static_cast<float>(i) - 2.0f);
    const velmarin::testing::GuardedPlanes planes(plane);
    velmarin::Function(shared_queue(), velmarin::kernel_names::swap_channels, true)
        .execute([&](velmarin::CommandEncoder& encoder) {
          encoder.set_arguments(0, planes.input(), planes.output(), width, height);
          return velmarin::CommandEncoder::Size{static_cast<std::size_t>(width), static_cast<std::size_t>(height), 1};
        });
    const std::vector<float> copy = planes.output_values();
    for (std::size_t i = 0; i < plane.size(); ++i)
      EXPECT_EQ(velmarin::testing::bits(copy[i]), velmarin::testing::bits(plane[i])) << i;
    EXPECT_TRUE(planes.bands_intact());
  }
}

}  // namespace
