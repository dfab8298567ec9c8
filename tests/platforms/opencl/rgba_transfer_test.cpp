// Frames between packed RGBA float buffers and textures, in host and in device
// memory, as float and as 16-bit float textures.

#include "velmarin/gpu/rgba_transfer.h"

#include <gtest/gtest.h>

#include "opencl_test_support.h"
#include "velmarin/gpu/memory.h"

namespace {

using velmarin::MemoryHolder;
using velmarin::Rgba2Texture;
using velmarin::RgbaFromTexture;
using velmarin::TextureDesc;

// 0.1 and 1/3 have no exact 16-bit float; the others do.
const std::vector<float> kPixels = {0.5f, -2.0f, 1024.0f, 1.0f, 0.1f, 1.0f / 3.0f, 0.25f, 0.0f};
const std::vector<float> kPixelsAsHalf = {0.5f, -2.0f, 1024.0f, 1.0f, 0.0999755859375f, 0.333251953125f, 0.25f, 0.0f};

std::vector<float> read_device(const std::shared_ptr<MemoryHolder>& memory) {
  std::vector<float> floats(memory->get_length() / sizeof(float));
  const velmarin::Error error = memory->get_contents(floats.data(), memory->get_length());
  EXPECT_FALSE(error.is_error()) << error.message();
  return floats;
}

TEST(RgbaTransfer, HostBuffersRoundTripAsFloatAndAsHalf) {
  const velmarin::CommandQueue queue = velmarin::testing::shared_queue();
  for (const bool half : {false, true}) {
    Rgba2Texture upload(queue, kPixels.data(), 2, 1, false, half);
    const auto texture = upload.get_texture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->get_width(), 2u);
    EXPECT_EQ(texture->get_height(), 1u);
    EXPECT_EQ(texture->get_pixel_format(), half ? TextureDesc::rgba16float : TextureDesc::rgba32float);
    if (!half) {
      EXPECT_EQ(velmarin::testing::read_floats(texture), kPixels);
    }
    std::vector<float> back(8, -7.0f);
    RgbaFromTexture(queue, back.data(), texture, false, half);
    EXPECT_EQ(back, half ? kPixelsAsHalf : kPixels) << "half " << half;
  }
}

TEST(RgbaTransfer, DeviceBuffersRoundTripAsFloatAndAsHalf) {
  const velmarin::CommandQueue queue = velmarin::testing::shared_queue();
  const auto input = MemoryHolder::Make(queue, kPixels.data(), kPixels.size() * sizeof(float), 1);
  for (const bool half : {false, true}) {
    Rgba2Texture upload(queue, input->get_memory(), 2, 1, true, half);
    const std::vector<float> filler(8, -7.0f);
    const auto output = MemoryHolder::Make(queue, filler.data(), filler.size() * sizeof(float), 1);
    RgbaFromTexture(queue, output->get_memory(), upload.get_texture(), true, half);
    EXPECT_EQ(read_device(output), half ? kPixelsAsHalf : kPixels) << "half " << half;
  }
}

// A 16-bit float texture read into float pixels without the flag still goes
// through the kernel: the bytes of two halves never pose as one float.
TEST(RgbaTransfer, HalfFloatTexturesAreConvertedIntoFloatPixels) {
  const velmarin::CommandQueue queue = velmarin::testing::shared_queue();
  Rgba2Texture upload(queue, kPixels.data(), 2, 1, false, true);
  std::vector<float> back(8, -7.0f);
  RgbaFromTexture(queue, back.data(), upload.get_texture(), false, false);
  EXPECT_EQ(back, kPixelsAsHalf);
}

}  // namespace
