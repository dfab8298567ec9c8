// The legend image caches on OpenCL: one 8-bit texture per queue, resolution
// and stream type, failures not stored, queues kept alive by their entries.

#include "velmarin/kernels/overlay_image_cache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "monitor_test_support.h"

namespace velmarin::overlay {
namespace {

using velmarin::testing::new_queue;
using velmarin::testing::shared_queue;

std::shared_ptr<TextureHolder> frame_of_width(std::size_t width) {
  return velmarin::testing::make_texture(shared_queue(), width, 1, std::vector<float>(width * 4, 0.0f));
}

TEST(OverlayImageCache, ResolutionIndexFollowsTheFrameWidth) {
  EXPECT_EQ(image_cache::resolution_index(nullptr), 0);
  for (const auto& [width, index] : {std::pair{1, 0}, {1024, 0}, {1025, 1}, {4096, 1}, {4097, 2}})
    EXPECT_EQ(image_cache::resolution_index(frame_of_width(static_cast<std::size_t>(width))), index) << width;
}

// The texel (x, y) of an 8-bit texture, as stored.
std::array<std::uint8_t, 4> texel(const std::shared_ptr<TextureHolder>& texture, std::size_t x, std::size_t y) {
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(texture->get_bytes(bytes).is_error());
  const std::size_t at = (y * texture->get_width() + x) * 4;
  return {bytes.at(at), bytes.at(at + 1), bytes.at(at + 2), bytes.at(at + 3)};
}

TEST(OverlayImageCache, LegendsAreEightBitTexturesDecodedOncePerKey) {
  const CommandQueue queue = shared_queue();
  image_cache& ramps = false_color_gradient_image::instance();
  image_cache& labels = false_color_scale_image::instance();
  EXPECT_EQ(ramps.kind(), 3);
  EXPECT_EQ(labels.kind(), 2);

  const auto ramp = ramps.get(queue);
  ASSERT_TRUE(ramp);
  EXPECT_EQ(ramp->get_pixel_format(), TextureDesc::rgba8uint);
  EXPECT_EQ(ramp->get_width(), static_cast<std::size_t>(kLegendImageWidth));
  EXPECT_EQ(ramp->get_height(), static_cast<std::size_t>(kLegendImageHeight));
  // The PNG's codes as they are: the bar's white top and black bottom, transparency around.
  EXPECT_EQ(texel(ramp, 163, 151), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(texel(ramp, 222, 2008), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(texel(ramp, 1000, 1000), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

  EXPECT_EQ(ramps.get(queue, 0), ramp);
  EXPECT_EQ(ramps.get(queue, 0, make_default_space()), ramp);
  EXPECT_NE(ramps.get(queue, 1), ramp);
  StreamSpace other_stream = make_default_space();
  other_stream.type = 1;
  EXPECT_NE(ramps.get(queue, 0, other_stream), ramp);
  const auto label = labels.get(queue, 0);
  ASSERT_TRUE(label);
  EXPECT_NE(label, ramp);
  EXPECT_EQ(label->get_pixel_format(), TextureDesc::rgba8uint);
}

TEST(OverlayImageCache, MissingEntriesAndUndecodableBytesGiveNothingAndAreNotStored) {
  const CommandQueue queue = shared_queue();
  image_cache& ramps = false_color_gradient_image::instance();
  EXPECT_FALSE(ramps.get(queue, 3));
  EXPECT_FALSE(ramps.get(queue, -1));
  EXPECT_FALSE(ramps.get_texture(queue, 0, nullptr, 10, 0));
  const std::uint8_t png = 0x89;
  EXPECT_FALSE(ramps.get_texture(queue, 0, &png, 0, 0));

  const ImageTableEntry& entry = false_color_gradient_images()[0];
  std::vector<std::uint8_t> bytes(entry.size, 0x5a);
  EXPECT_FALSE(ramps.get_texture(queue, 0, bytes.data(), bytes.size(), 0));
  EXPECT_FALSE(ramps.get_texture(queue, 0, bytes.data(), bytes.size(), 0));
  // Good bytes under the same key are decoded, not answered by a stored failure.
  std::copy(entry.data, entry.data + entry.size, bytes.begin());
  EXPECT_TRUE(ramps.get_texture(queue, 0, bytes.data(), bytes.size(), 0));
}

// A host may release its queue and make another at the same address; an entry
// keeps its queue alive, so the address cannot be reused while the entry lives.
TEST(OverlayImageCache, EntriesKeepTheirQueueAlive) {
  const auto reference_count = [](cl_command_queue queue) {
    cl_uint count = 0;
    clGetCommandQueueInfo(queue, CL_QUEUE_REFERENCE_COUNT, sizeof count, &count, nullptr);
    return count;
  };
  cl_command_queue first = new_queue();
  const auto texture = false_color_scale_image::instance().get(first, 1);
  ASSERT_TRUE(texture);
  EXPECT_GT(reference_count(first), 1u);
  clReleaseCommandQueue(first);  // the caller's reference; the cache keeps its own
  EXPECT_GE(reference_count(first), 1u);
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(texture->get_bytes(bytes).is_error());

  cl_command_queue second = new_queue();
  EXPECT_NE(second, first);
  const auto other = false_color_scale_image::instance().get(second, 1);
  ASSERT_TRUE(other);
  EXPECT_NE(other, texture);
  EXPECT_EQ(other->get_command_queue(), static_cast<CommandQueue>(second));
  clReleaseCommandQueue(second);
}

// Render threads asking at once: one decode, one texture for all of them.
TEST(OverlayImageCache, ConcurrentRequestsShareOneTexture) {
  cl_command_queue queue = new_queue();
  std::vector<std::shared_ptr<TextureHolder>> textures(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < textures.size(); ++i)
    threads.emplace_back([&, i] { textures[i] = false_color_gradient_image::instance().get(queue, 2); });
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(textures[0]);
  for (const auto& texture : textures) EXPECT_EQ(texture, textures[0]);
  clReleaseCommandQueue(queue);
}

}  // namespace
}  // namespace velmarin::overlay
