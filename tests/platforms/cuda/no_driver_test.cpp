// The CUDA back end on a machine without a CUDA driver: it loads, reports no
// device and fails direct use with a clear error, without crashing.

#include <gtest/gtest.h>

#include "velmarin/gpu/device_cache.h"
#include "velmarin/gpu/function.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/platforms/cuda/api.h"

namespace {

class NoDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    int count = 0;
    if (velmarin::cuda::real_api().get_device_count(&count) == cudaSuccess && count > 0)
      GTEST_SKIP() << "this machine has a CUDA device";
  }
};

TEST_F(NoDriver, TheDeviceCacheIsEmpty) {
  velmarin::gpu_device_cache cache;
  EXPECT_TRUE(cache.get_device_list(velmarin::device_type::gpu).empty());
  EXPECT_TRUE(cache.get_device_list().empty());
  EXPECT_EQ(cache.get_default_device(), nullptr);
  EXPECT_EQ(cache.get_default_command_queue(), nullptr);
  EXPECT_EQ(cache.get_command_queue(0), nullptr);
}

TEST_F(NoDriver, DirectUseFailsWithACudaError) {
  try {
    velmarin::Function function(nullptr, "kernel_crop");
    FAIL() << "a function was made";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_TRUE(text.starts_with("CUDA error at ")) << text;
    EXPECT_NE(text.find("(CUDA_ERROR_NO_DEVICE)"), std::string::npos) << text;
  }
  EXPECT_THROW(velmarin::MemoryHolder::Make(nullptr, nullptr, 64, 1), std::runtime_error);
  velmarin::TextureDesc desc;
  desc.width = 4;
  desc.height = 4;
  // No device is no memory shortage.
  EXPECT_THROW(velmarin::TextureHolder::Make(nullptr, desc), velmarin::texture::creation_exception);
}

}  // namespace
