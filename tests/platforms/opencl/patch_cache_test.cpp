// The damage texture caches: sprite textures per queue and sprite, frozen
// choices kept first-come and beyond a clear of the textures.

#include "velmarin/assets/patch_cache.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <limits>
#include <thread>

#include "opencl_test_support.h"
#include "velmarin/gpu/texture_input.h"

namespace velmarin {
namespace {

using testing::read_floats;
using testing::shared_queue;

std::shared_ptr<const states::PatchImage> sprite(int value) {
  cv::Mat image(8, 8, CV_8UC3, cv::Scalar(0, 0, 0));
  image.at<cv::Vec3b>(4, 4) = cv::Vec3b(value, value, value);
  auto made = std::make_shared<states::PatchImage>();
  cv::imencode(".png", image, made->buffer);
  made->type_hash = string_hash("dust");
  made->width = 8;
  made->height = 8;
  made->channels = 4;
  return made;
}

states::PatchState dust() { return damage_table()[0].state; }

TEST(PatchCache, MakesATexturePerQueueAndSpriteOnce) {
  PatchCache cache;
  const auto image = sprite(200);
  const auto first = cache.get_texture(shared_queue(), image, 3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.get_texture(shared_queue(), image, 3), first) << "a repeat decodes nothing";
  EXPECT_EQ(cache.get_texture(shared_queue(), image, 4), first) << "the draw index is no part of the sprite";
  EXPECT_NE(cache.get_texture(shared_queue(), sprite(201), 3), first);

  cl_command_queue other = testing::new_queue();
  auto elsewhere = cache.get_texture(other, image, 3);
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_NE(elsewhere, first);
  EXPECT_EQ(elsewhere->get_command_queue(), static_cast<CommandQueue>(other));

  cache.clear();
  const auto again = cache.get_texture(shared_queue(), image, 3);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, first) << "decoded anew after clear";
  EXPECT_EQ(read_floats(first), read_floats(again)) << "the old texture stays usable";
  cache.clear();
  elsewhere.reset();
  clReleaseCommandQueue(other);
}

// A catalogue sprite drawn without an instance having decoded the sprites
// (a processor built in code) is decoded on its first texture, once: a new
// queue and a cleared cache upload the kept pixels again. The texture holds
// what one made from the PNG itself holds.
TEST(PatchCache, CatalogueSpritesUploadPixelsDecodedOnce) {
  const auto bundle = get_patch_repository().get(string_hash("scratches"));
  ASSERT_NE(bundle, nullptr);
  const auto image = bundle->get(bundle->get_keys().back(), 7);
  TextureInput direct(shared_queue(), TextureDesc::rgba32float);
  ASSERT_FALSE(direct.load_from_data(image->buffer).is_error());

  PatchCache cache;
  const std::size_t before = sprite_decodes();
  const auto texture = cache.get_texture(shared_queue(), image, 7);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->get_desc().width, image->width);
  EXPECT_EQ(texture->get_desc().height, image->height);
  EXPECT_EQ(read_floats(texture), read_floats(direct.get_texture()));
  EXPECT_EQ(sprite_decodes() - before, 1u);

  cl_command_queue other = testing::new_queue();
  EXPECT_NE(cache.get_texture(other, image, 7), nullptr);
  cache.clear();
  EXPECT_NE(cache.get_texture(shared_queue(), image, 7), nullptr);
  EXPECT_EQ(sprite_decodes() - before, 1u);
  cache.clear();
  clReleaseCommandQueue(other);
}

TEST(PatchCache, FailuresGiveNothingAndTheBudgetEvicts) {
  PatchCache cache(1);
  EXPECT_EQ(cache.get_texture(shared_queue(), nullptr, 0), nullptr);
  auto broken = std::make_shared<states::PatchImage>(*sprite(1));
  broken->buffer = {1, 2, 3};
  EXPECT_EQ(cache.get_texture(shared_queue(), broken, 0), nullptr);
  EXPECT_EQ(cache.size(), 0u);
  ASSERT_NE(cache.get_texture(shared_queue(), sprite(1), 0), nullptr);
  ASSERT_NE(cache.get_texture(shared_queue(), sprite(2), 0), nullptr);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(PatchParamsCache, KeepsTheFirstChoicePerTypeSlotAndSettings) {
  PatchParamsCache cache;
  EXPECT_EQ(cache.get_index(7, dust(), 0), 7u);
  EXPECT_EQ(cache.get_index(2, dust(), 0), 7u);
  EXPECT_EQ(cache.get_index(2, dust(), 1), 2u);

  states::PatchState edited = dust();
  edited.opacity.value = 10;
  edited.amount.value = 90;
  edited.scale.value = 50.9f;
  EXPECT_EQ(cache.get_index(3, edited, 0), 7u) << "opacity, amount and fractions keep the pattern";
  edited.scale.value = 51;
  EXPECT_EQ(cache.get_index(3, edited, 0), 3u);

  // Settings whose sums of the old key met: each keeps its own choice.
  states::PatchState black = dust();
  black.negative_balance.value = 100;
  EXPECT_EQ(cache.get_index(11, black, 0), 11u);
  EXPECT_EQ(cache.get_index(2, dust(), 1), 2u);

  struct Record {
    float position[2];
    std::uint32_t flags;
  };
  const Record first{{1, 2}, 3};
  const Record second{{4, 5}, 6};
  const Record got = cache.get_params(first, dust(), 5);
  EXPECT_EQ(got.position[1], 2.0f);
  const Record kept = cache.get_params(second, dust(), 5);
  EXPECT_EQ(kept.position[0], 1.0f);
  EXPECT_EQ(kept.flags, 3u);
}

TEST(PatchParamsCache, RacingCallersGetTheOneStoredValue) {
  PatchParamsCache cache;
  constexpr std::uint64_t kSlots = 300;
  std::vector<std::uint64_t> a(kSlots), b(kSlots);
  std::thread first([&] {
    for (std::uint64_t slot = 0; slot < kSlots; ++slot) a[slot] = cache.get_index(1000 + slot, dust(), slot);
  });
  std::thread second([&] {
    for (std::uint64_t slot = 0; slot < kSlots; ++slot) b[slot] = cache.get_index(5000 + slot, dust(), slot);
  });
  first.join();
  second.join();
  EXPECT_EQ(a, b);
}

// Film damage switched off by hand clears the sprite textures only: the frozen
// pattern is the same when it is switched back on. The memory is bounded by
// forgetting the least recently used choices.
TEST(PatchParamsCache, OutlivesThePatchCacheAndForgetsTheLeastRecentlyUsed) {
  PatchParamsCache& frozen = get_patch_params_cache();
  frozen.get_index(9, dust(), 77);
  get_patch_cache().clear();
  EXPECT_EQ(frozen.get_index(1, dust(), 77), 9u);

  // Room for a few dozen indices: slot 0 is asked for every frame and stays,
  // the slots of long ago are drawn anew.
  PatchParamsCache small(4096);
  for (std::uint64_t slot = 0; slot < 200; ++slot) {
    EXPECT_EQ(small.get_index(100, dust(), 0), 100u);
    small.get_index(slot, dust(), slot + 1);
  }
  EXPECT_EQ(small.get_index(7, dust(), 1), 7u) << "forgotten";
  EXPECT_EQ(small.get_index(7, dust(), 200), 199u) << "recent";
}

// The settings enter the key by their integer parts, saturated: a value
// beyond the integers' range has no defined conversion.
TEST(PatchParamsCache, KeySettingsSaturate) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  const struct {
    const char* name;
    float value;
    std::uint64_t whole;
  } cases[] = {
      {"fraction", 50.9f, 50},
      {"below one", 0.99f, 0},
      {"negative", -5.0f, 0},
      {"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
      {"-inf", -std::numeric_limits<float>::infinity(), 0},
      {"largest below 2^64", 0x1.fffffep63f, 0xffffff0000000000ull},
      {"2^64", 0x1p64f, kMost},
      {"huge", 1e30f, kMost},
      {"+inf", std::numeric_limits<float>::infinity(), kMost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    states::PatchState state = dust();
    state.scale.value = c.value;
    state.size_balance.value = c.value;
    state.negative_balance.value = c.value;
    const PatchParamsCache::Key key = PatchParamsCache::Key::of(state, 3, 0);
    EXPECT_EQ(key.scale, c.whole);
    EXPECT_EQ(key.size_balance, c.whole);
    EXPECT_EQ(key.negative_balance, c.whole);
  }
}

}  // namespace
}  // namespace velmarin
