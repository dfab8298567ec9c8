// The stream transform's behaviour at its edges, on the double-precision model
// that the GPU kernel is compared with.

#include "stream_transform_reference.h"

#include <gtest/gtest.h>

#include <cmath>

#include "product_state.h"
#include "velmarin/processor/stream_input.h"
#include "velmarin/processor/stream_tables.h"

namespace velmarin::processor {
namespace {

using reference::Color;
using reference::kForward;
using reference::kInverse;
using reference::kNone;
using reference::stream_transform;
using velmarin::testing::product_stream;

// All four channels, alpha included, get the same absolute tolerance, and a failure names the
// channel index.
void expect_color_near(const Color& actual, const Color& expected, double tolerance) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c;
}

// Alpha values below 0, inside [0, 1] and above 1 go through four streams, both directions and
// three impacts; channel 3 is compared exactly, so any rounding or clamping of alpha fails.
TEST(StreamTransformModel, AlphaPassesThroughWhateverTheCurvesAndTablesDo) {
  for (const char* id : {"rec_709_g22", "apple_gamma", "aces_cct_ap1", "cineon_log"})
    for (const int direction : {kForward, kInverse})
      for (const double impact : {0.0, 0.5, 1.0})
        for (const double alpha : {-0.5, 0.3, 2.0}) {
          SCOPED_TRACE(::testing::Message() << id << " direction " << direction << " impact " << impact);
          EXPECT_EQ(stream_transform(product_stream(id), direction, impact, {0.2, 0.5, 0.8, alpha})[3], alpha);
        }
}

// At impact 0 the colour channels are clamped (-0.2 to 0, 1.7 to 1) while alpha 1.4 stays above 1,
// so the clamp touches RGB only; the result must match exactly.
TEST(StreamTransformModel, ImpactZeroGivesTheInputClampedToTheUnitRange) {
  const Color in = {-0.2, 0.5, 1.7, 1.4};
  for (const char* id : {"rec_709_g22", "apple_gamma", "aces_cct_ap1", "dvr_wg_intermediate"})
    for (const int direction : {kForward, kInverse}) {
      SCOPED_TRACE(::testing::Message() << id << " direction " << direction);
      EXPECT_EQ(stream_transform(product_stream(id), direction, 0.0, in), (Color{0.0, 0.5, 1.0, 1.4}));
    }
}

// At full impact the rec_709_g22 stream returns -0.2 and 1.7 unchanged within 1e-15 in both
// directions, so no unit-range clamp applies there.
TEST(StreamTransformModel, IdentityStreamWithFullImpactLeavesThePixel) {
  const Color in = {-0.2, 0.5, 1.7, 0.4};
  for (const int direction : {kForward, kInverse})
    expect_color_near(stream_transform(product_stream("rec_709_g22"), direction, 1.0, in), in, 1e-15);
}

// Each case names the lattice node its channels should read: inputs below the domain (-0.5, -3.0,
// -0.0101, -0.01) read node 0, and inputs above it (1.2, 5.0, 1.0091, 1.009) read node 64, the
// last index.
TEST(StreamTransformModel, ForwardInputsOutsideTheTableDomainReadTheEndNodes) {
  const StreamSpace& aces = product_stream("aces_cct_ap1");
  const LutDescriptor& table = aces.transform_lut.forward;
  struct Case {
    Color in;
    unsigned r, g, b;
  } cases[] = {
      {{-0.5, 1.2, -0.0101, 1.0}, 0, 64, 0},
      {{1.0091, -3.0, 5.0, 1.0}, 64, 0, 64},
      {{-0.01, 1.009, -0.01, 1.0}, 0, 64, 0},
  };
  for (const Case& c : cases) {
    // The expected colour is the stored node itself, with alpha taken from the input because alpha
    // bypasses the table.
    Color expected = reference::lut_node(table, c.r, c.g, c.b);
    expected[3] = c.in[3];
    expect_color_near(stream_transform(aces, kForward, 1.0, c.in), expected, 1e-6);
  }
}

// The cineon_log stream at full impact must return the input exactly, while the print-log space
// moves green from 0.4573196 by more than 0.01.
TEST(StreamTransformModel, CineonLogHasNoInverseTableAndLeavesThePicture) {
  const Color in = {0.05, 0.4573196, 0.95, 1.0};
  EXPECT_EQ(stream_transform(product_stream("cineon_log"), kInverse, 1.0, in), in);
  // The print stream has the inverse table and does change the picture.
  const Color working = stream_transform(cineon_print_log_space(), kInverse, 1.0, in);
  EXPECT_GT(std::abs(working[1] - in[1]), 0.01);
}

// The kernel has no table for direction None; the stream then gets neither
// table rather than the zero placeholder.
TEST(StreamTransformModel, DirectionNoneReadsNoTable) {
  const Color in = {0.1, 0.4, 0.9, 1.0};
  // The kernel arguments for kNone must have lut_enabled off, and the pixel must come back exactly
  // as given.
  EXPECT_FALSE(reference::stream_kernel_arguments(product_stream("aces_cct_ap1"), kNone, 1.0).lut_enabled);
  EXPECT_EQ(stream_transform(product_stream("aces_cct_ap1"), kNone, 1.0, in), in);
}

// Inverse takes 0.5 to 0.5^0.9, keeps -0.1 as -0.1 and 1.0 as 1.0; forward must undo it within
// 1e-7.
TEST(StreamTransformModel, GammaStreamDecodesWithPowerNineTenthsAndKeepsNegativesLinear) {
  const StreamSpace& apple = product_stream("apple_gamma");
  const Color in = {0.5, -0.1, 1.0, 1.0};
  const Color working = stream_transform(apple, kInverse, 1.0, in);
  expect_color_near(working, {std::pow(0.5, 0.9), -0.1, 1.0, 1.0}, 1e-7);
  // Forward is the inverse curve.
  expect_color_near(stream_transform(apple, kForward, 1.0, working), in, 1e-7);
}

// A stream with the log curve of the wide-gamut intermediate encoding, which
// no listed stream uses but the kernel supports.
TEST(StreamTransformModel, LogCurveMapsGreyToItsCodeAndBack) {
  // Only is_identity and the log-curve parameters are set; all other fields of the stream keep
  // their defaults.
  StreamSpace log_stream;
  log_stream.transform_func.is_identity = false;
  // log_side_break is linear_slope times lin_side_break plus linear_offset (10.44426855 x
  // 0.00262409, about 0.0274067), so the two segments meet; log2_base is log2 of base 2.
  log_stream.transform_func.cs_params.log = {.enabled = 1,
                                             .base = 2.0f,
                                             .log_side_slope = 0.07329248f,
                                             .log_side_offset = 7.0f * 0.07329248f,
                                             .lin_side_slope = 1.0f,
                                             .lin_side_offset = 0.0075f,
                                             .lin_side_break = 0.00262409f,
                                             .log_side_break = 0.02740668f,
                                             .linear_slope = 10.44426855f,
                                             .linear_offset = 0.0f,
                                             .log2_base = 1.0f};
  const Color grey = {0.18, 0.18, 0.18, 1.0};
  // For this stream inverse goes from linear to code: 0.18 must give 0.3360433, the code grey
  // takes in the intermediate encoding.
  const Color code = stream_transform(log_stream, kInverse, 1.0, grey);
  expect_color_near(code, {0.3360433, 0.3360433, 0.3360433, 1.0}, 5e-7);
  expect_color_near(stream_transform(log_stream, kForward, 1.0, code), grey, 1e-6);
  // Below the break both directions are the linear segment.
  expect_color_near(stream_transform(log_stream, kInverse, 1.0, {0.001, 0.0, 0.002, 1.0}),
                    {0.01044426855, 0.0, 0.0208885371, 1.0}, 1e-7);
}

}  // namespace
}  // namespace velmarin::processor
