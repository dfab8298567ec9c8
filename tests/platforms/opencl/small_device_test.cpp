// Textures on a device shared with the host: run with PoCL's device memory
// limited to 1 GiB (POCL_MEMORY_LIMIT=1), each texture cache keeps no more than
// its share of that memory, however much its own budget would allow, and the
// film grain texture of a wild canvas no more than its own share.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "opencl_test_support.h"
#include "velmarin/assets/gate_cache.h"
#include "velmarin/assets/patch_cache.h"
#include "velmarin/gpu/backend.h"
#include "velmarin/gpu/function.h"
#include "velmarin/kernels/grain_kernels.h"

namespace velmarin {
namespace {

using testing::shared_queue;

constexpr std::size_t kDeviceMemory = std::size_t{1} << 30;

ImageBytes black_png(int width, int height, int marker) {
  cv::Mat image(height, width, CV_8UC3, cv::Scalar(0, 0, 0));
  image.at<cv::Vec3b>(0, 0) = cv::Vec3b(marker, marker, marker);  // tells the images apart
  ImageBytes bytes;
  cv::imencode(".png", image, bytes);
  return bytes;
}

TEST(SmallDevice, TheBackEndReportsTheDevicesMemory) {
  cl_ulong said = 0;
  ASSERT_EQ(clGetDeviceInfo(testing::shared_device(), CL_DEVICE_GLOBAL_MEM_SIZE, sizeof said, &said, nullptr),
            CL_SUCCESS);
  ASSERT_EQ(said, kDeviceMemory) << "the test runs with POCL_MEMORY_LIMIT=1";
  EXPECT_EQ(impl::make_command(shared_queue(), false)->get_global_memory_size(), kDeviceMemory);
}

// 512 x 512 float sprites take 4 MiB each: a 1 GiB device keeps four of six
// (1/64 of its memory), where the 256 MiB budget alone would keep all.
TEST(SmallDevice, TheSpriteCacheKeepsItsShare) {
  PatchCache cache;
  for (int n = 0; n < 6; ++n) {
    auto sprite = std::make_shared<states::PatchImage>();
    sprite->buffer = black_png(512, 512, n + 1);
    sprite->width = sprite->height = 512;
    ASSERT_NE(cache.get_texture(shared_queue(), sprite, 0), nullptr);
  }
  EXPECT_EQ(cache.size(), kDeviceMemory / PatchCache::kDeviceDivisor / (std::size_t{4} << 20));
}

// A gate of 2048 x 1152 is cut into pieces of about 27 MiB: a 1 GiB device
// keeps four (1/8 of its memory), where the 2 GiB budget alone would keep all.
TEST(SmallDevice, TheGateCacheKeepsItsShare) {
  const ImageSet frames = {black_png(2048, 1152, 1)};
  OverscanBundleDefinition bundle;
  bundle.id = "large_gate";
  OverscanLayerDefinition layer;
  layer.state.id = "large";
  layer.frames = &frames;
  bundle.shapes = {layer};
  bundle.perforations = {layer, layer};
  states::Overscan settings;
  settings.gate_shape_id = "large";

  GateCache cache;
  TextureDesc target;
  target.height = 1152;  // the frame's own height: used at its own size
  for (std::size_t n = 0; n < 6; ++n) {
    target.width = 1000 + n;  // a key of its own
    ASSERT_NE(cache.get_gate(shared_queue(), target, false, bundle, settings), nullptr);
  }
  EXPECT_LE(cache.gate_bytes(), kDeviceMemory / GateCache::kGateDeviceDivisor);
  EXPECT_EQ(cache.gate_count(), 4u);
}

// A canvas a hundred times the default's over a full-HD frame would fill the
// device's largest texture (gigabytes); the grain texture takes the size the
// stage asks this device for, a quarter of its memory.
TEST(SmallDevice, TheGrainTextureOfAWildCanvasKeepsItsShare) {
  states::Grain wild;
  wild.canvas_size = {520000.0f, 310000.0f};
  const Command device(shared_queue(), false);
  const CommandEncoder::Size limits = device.get_max_texture_size(TextureDesc::i2d);
  const grain::Extent extent =
      grain::texture_extent(wild, 1920, 1080, limits.width, limits.height, device.get_global_memory_size());
  const std::size_t bytes = extent.width * extent.height * 4 * bytes_per_channel(TextureDesc::rgba16float);
  EXPECT_LE(bytes, kDeviceMemory / grain::kGrainDeviceDivisor);
  EXPECT_GE(bytes, kDeviceMemory / grain::kGrainDeviceDivisor / 100 * 99);
}

}  // namespace
}  // namespace velmarin
