/*
 * Checks that ResampleKernel turns modes 0 through 3 into four named kernels and throws
 * std::invalid_argument for any other mode, with the fake back end reset first.
 */
#include "velmarin/gpu/resample_kernel.h"

#include <gtest/gtest.h>

#include "fake_backend.h"

namespace {

using velmarin::ResampleKernel;

TEST(ResampleKernelModes, PickTheirKernelsAndRefuseOthers) {
  fake::reset();
  const auto queue = reinterpret_cast<velmarin::CommandQueue>(0x10);
  const char* expected[] = {"kernel_bilinear", "kernel_bicubic", "kernel_smooth_bicubic", "kernel_box_average"};
  for (int mode = 0; mode < 4; ++mode) {
    EXPECT_EQ(ResampleKernel(queue, nullptr, nullptr, mode).get_name(), expected[mode]);
  }
  for (int mode : {-1, 4, 100}) {
    EXPECT_THROW(ResampleKernel(queue, nullptr, nullptr, mode), std::invalid_argument) << mode;
  }
}

}  // namespace
