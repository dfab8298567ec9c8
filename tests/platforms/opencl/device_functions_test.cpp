// The shared device functions of the kernel library, run through OpenCL.

#include <gtest/gtest.h>

#include "opencl_test_support.h"
#include "velmarin/gpu/mask_placeholder.h"
#include "velmarin/gpu/memory.h"

namespace {

using velmarin::CommandEncoder;
using velmarin::testing::bits;
using velmarin::testing::echo;
using velmarin::testing::shared_queue;

std::uint32_t host_hash(std::uint32_t x) {
  x += x << 10;
  x ^= x >> 6;
  x += x << 3;
  x ^= x >> 11;
  x += x << 15;
  return x;
}

TEST(KernelDeviceFunctions, GiveTheirDefinedResults) {
  const auto texture = velmarin::testing::make_coordinate_texture(velmarin::testing::shared_queue(), 3, 2);
  const auto got = echo("kernel_echo_device_functions", 18, [&](CommandEncoder& e) { e.set(texture, 1); });
  EXPECT_EQ(got[0], 0u);
  EXPECT_EQ(got[1], host_hash(1u));
  EXPECT_EQ(got[2], bits(0.0f));
  EXPECT_EQ(got[3], bits(1.0f - 1.0f / 8388608.0f));  // just below 1
  EXPECT_EQ(got[4], bits(0.0f));
  EXPECT_EQ(got[5], bits(0.25f));  // a zero slope leaves the input
  EXPECT_EQ(got[7], bits(2.0f));
  EXPECT_EQ(got[8], bits(1.0f));   // the last column maps to 1
  EXPECT_EQ(got[9], bits(0.0f));   // the first row maps to 0
  EXPECT_EQ(got[10], bits(0.0f));  // (-1, 1) reads the edge texel (0, 1)
  EXPECT_EQ(got[11], bits(1.0f));
  EXPECT_EQ(got[12], 1u);
  EXPECT_EQ(got[13], 0u);
  // Cubic B-spline weights at fraction 0.
  EXPECT_FLOAT_EQ(velmarin::testing::as_float(got[14]), 1.0f / 6.0f);
  EXPECT_FLOAT_EQ(velmarin::testing::as_float(got[15]), 4.0f / 6.0f);
  EXPECT_FLOAT_EQ(velmarin::testing::as_float(got[16]), 1.0f / 6.0f);
  EXPECT_EQ(got[17], bits(0.0f));
}

}  // namespace

namespace {

TEST(KernelDeviceFunctions, FilterFunctionsGiveTheirDefinedResults) {
  const std::vector<float> plane = {0, 1, 2, 3, 4, 5};
  const auto buffer = velmarin::MemoryHolder::Make(shared_queue(), plane.data(), plane.size() * 4, 1);
  const auto placeholder = velmarin::make_mask_placeholder(shared_queue());
  const auto mask = velmarin::testing::make_coordinate_texture(shared_queue(), 2, 1);
  const auto got = echo("kernel_echo_filter_functions", 16, [&](CommandEncoder& e) {
    e.set_arguments(1, buffer, placeholder, mask);
  });
  EXPECT_EQ(got[0], bits(0.0f));  // meeting edges: a step at e0
  EXPECT_EQ(got[1], bits(1.0f));
  EXPECT_EQ(got[2], bits(1.0f));  // crossed edges too
  EXPECT_EQ(got[3], bits(0.5f));
  EXPECT_LT(velmarin::testing::as_float(got[4]), 1e-30f);  // 0^2, not NaN
  EXPECT_FLOAT_EQ(velmarin::testing::as_float(got[5]), 2.0f);
  EXPECT_LT(velmarin::testing::as_float(got[6]), 1e-30f);  // a negative base reads the smallest normal float
  EXPECT_EQ(got[7], bits(0.0f));
  EXPECT_EQ(got[8], bits(65504.0f));
  EXPECT_EQ(got[9], bits(-65504.0f));
  EXPECT_EQ(got[10], bits(2.0f));
  EXPECT_EQ(got[11], bits(3.0f));
  EXPECT_EQ(got[12], bits(1.0f));
  EXPECT_EQ(got[13], 0u);
  EXPECT_EQ(got[14], 1u);
  EXPECT_EQ(got[15], bits(1.0f));  // the placeholder is initialised to full opacity
}

}  // namespace
