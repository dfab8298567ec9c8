// Sprites decoded and kept compactly: their texels are a float texture's, and
// each image's bytes are decoded once however many ask.

#include "velmarin/assets/sprite_pixels.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <thread>

#include "velmarin/assets/damage_catalogue.h"
#include "velmarin/assets/image_sets.h"

namespace velmarin {
namespace {

ImageBytes encoded(const cv::Mat& image) {
  ImageBytes bytes;
  EXPECT_TRUE(cv::imencode(".png", image, bytes));
  return bytes;
}

// What a float texture made from the image holds: the image library's
// unchanged read brought to RGBA and scaled from its depth, as textures are.
std::vector<float> texture_texels(const ImageBytes& bytes) {
  cv::Mat image = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
  const int code = image.channels() == 1 ? cv::COLOR_GRAY2RGBA
                   : image.channels() == 3 ? cv::COLOR_BGR2RGBA
                                           : cv::COLOR_BGRA2RGBA;
  cv::cvtColor(image, image, code);
  image.convertTo(image, CV_32FC4, image.depth() == CV_8U ? 1.0 / 256.0 : 1.0 / 65536.0);
  return {image.ptr<float>(), image.ptr<float>() + image.total() * 4};
}

// Samples that differ everywhere, so that no texel is background.
cv::Mat noise(int rows, int cols, int type) {
  cv::Mat image(rows, cols, type);
  cv::randu(image, 0, image.depth() == CV_8U ? 256 : 65536);
  return image;
}

TEST(SpritePixels, TexelsAreWhatAFloatTextureOfTheImageHolds) {
  cv::Mat light_corner(9, 7, CV_8UC3, cv::Scalar(0, 0, 0));
  light_corner.at<cv::Vec3b>(0, 0) = {40, 50, 60};  // the background is the first texel's
  light_corner.at<cv::Vec3b>(8, 6) = {40, 50, 60};
  cv::Mat see_through(6, 5, CV_8UC4, cv::Scalar(0, 0, 0, 255));
  see_through.at<cv::Vec4b>(2, 3) = {10, 20, 30, 128};
  see_through.at<cv::Vec4b>(5, 4) = {0, 0, 0, 0};  // black, yet not the background
  const struct {
    const char* name;
    ImageBytes bytes;
  } cases[] = {
      {"built-in dust", dust_sprite_set.front()},
      {"built-in hair", hairs_sprite_set.back()},
      {"built-in scratch", scratches_sprite_set[120]},
      {"8-bit colour, no background", encoded(noise(13, 11, CV_8UC3))},
      {"16-bit colour", encoded(noise(4, 9, CV_16UC3))},
      {"8-bit grey", encoded(noise(5, 3, CV_8UC1))},
      {"16-bit grey", encoded(noise(3, 5, CV_16UC1))},
      {"16-bit with alpha", encoded(noise(6, 2, CV_16UC4))},
      {"8-bit with alpha", encoded(see_through)},
      {"light first texel", encoded(light_corner)},
      {"one texel", encoded(cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Expected<SpritePixels> pixels = SpritePixels::decode(c.bytes);
    ASSERT_TRUE(pixels.has_value()) << pixels.error().message();
    const cv::Mat image = cv::imdecode(c.bytes, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(pixels->width(), static_cast<std::size_t>(image.cols));
    EXPECT_EQ(pixels->height(), static_cast<std::size_t>(image.rows));
    const std::vector<float> texels = pixels->texels();
    const std::vector<float> expected = texture_texels(c.bytes);
    ASSERT_EQ(texels.size(), expected.size());
    EXPECT_EQ(std::memcmp(texels.data(), expected.data(), texels.size() * sizeof(float)), 0);
  }
}

TEST(SpritePixels, UndecodableBytesSayWhy) {
  ImageBytes damaged = dust_sprite_set.front();
  damaged.resize(damaged.size() / 2);
  for (const ImageBytes& bytes : {ImageBytes{}, ImageBytes{1, 2, 3}, damaged}) {
    const Expected<SpritePixels> pixels = SpritePixels::decode(bytes);
    ASSERT_FALSE(pixels.has_value());
    EXPECT_EQ(pixels.error().message(), "Image could not be decoded");
  }
}

// Many threads ask one image for its pixels at once: one decode, one answer.
// A failure is kept like a success; a copy of the image decodes its own bytes.
TEST(DecodedSprite, RacingRequestsShareOneDecode) {
  states::PatchImage image;
  image.buffer = hairs_sprite_set.front();
  const std::size_t before = sprite_decodes();
  std::vector<const SpritePixels*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] { seen[t] = &*image.pixels(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(sprite_decodes() - before, 1u);
  EXPECT_EQ(seen, std::vector<const SpritePixels*>(8, &*image.pixels()));

  states::PatchImage copy = image;
  copy.buffer = encoded(cv::Mat(2, 3, CV_8UC3, cv::Scalar(9, 9, 9)));
  ASSERT_TRUE(copy.pixels().has_value());
  EXPECT_EQ(copy.pixels()->width(), 3u);
  EXPECT_EQ(image.pixels()->width(), 128u);
  EXPECT_EQ(sprite_decodes() - before, 2u);

  states::PatchImage broken;
  broken.buffer = {1, 2, 3};
  EXPECT_FALSE(broken.pixels().has_value());
  EXPECT_FALSE(broken.pixels().has_value());
  EXPECT_EQ(sprite_decodes() - before, 3u) << "a failure is not decoded again";
}

}  // namespace
}  // namespace velmarin
