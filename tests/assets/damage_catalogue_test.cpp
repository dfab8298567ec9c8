#include "velmarin/assets/damage_catalogue.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <set>
#include <thread>

namespace velmarin {
namespace {

// A grey square-ish sprite on black whose pixel value tells sprites apart.
ImageBytes png(int width, int height, int value) {
  cv::Mat image(height, width, CV_8UC3, cv::Scalar(0, 0, 0));
  image.at<cv::Vec3b>(0, 0) = cv::Vec3b(value % 256, value / 256, 0);
  std::vector<std::uint8_t> bytes;
  cv::imencode(".png", image, bytes);
  return bytes;
}

states::PatchState dust_state() { return damage_table()[0].state; }

TEST(DamageCatalogue, KeysFollowTheTableAndFilterByType) {
  const PatchRepository& repository = get_patch_repository();
  const std::uint64_t dust = string_hash("dust");
  const std::uint64_t hairs = string_hash("hairs");
  const std::uint64_t scratches = string_hash("scratches");
  EXPECT_EQ(repository.get_keys({}), (std::vector<std::uint64_t>{dust, hairs, scratches}));
  EXPECT_EQ(repository.get_keys({0}), (std::vector<std::uint64_t>{dust, hairs, scratches}));
  EXPECT_EQ(repository.get_keys({0, 1}), (std::vector<std::uint64_t>{dust, dust, hairs, hairs, scratches, scratches}));
  EXPECT_TRUE(repository.get_keys({7}).empty());

  ASSERT_NE(repository.get(hairs), nullptr);
  EXPECT_EQ(repository.get(hairs)->get_state().name, "Hairs");
  EXPECT_EQ(repository.get(hairs)->get_types(), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(repository.get(string_hash("smudge")), nullptr);
  EXPECT_EQ(repository.get_keys({}).size(), 3u) << "a miss adds nothing";
}

// The first callers race for the one build (every sprite's header read once)
// and all get the same, complete catalogue; no sprite is decoded for it.
TEST(DamageCatalogue, RacingFirstCallersShareOneBuild) {
  const std::size_t decodes = sprite_decodes();
  std::vector<const PatchRepository*> seen(8);
  std::vector<std::size_t> dust(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&seen, &dust, t] {
      seen[t] = &get_patch_repository();
      dust[t] = seen[t]->get(string_hash("dust"))->count(256);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(seen, std::vector<const PatchRepository*>(8, &get_patch_repository()));
  EXPECT_EQ(dust, std::vector<std::size_t>(8, 200));
  EXPECT_EQ(sprite_decodes(), decodes);
}

// Asked for the sprites' pixels (as an instance with film damage is made),
// the catalogue decodes each built-in sprite once, for the process: later
// requests, on any thread, and the sprites' own pixels() decode nothing.
TEST(DamageCatalogue, DecodesEveryBuiltInSpriteOnceOnRequest) {
  const PatchRepository& repository = get_patch_repository();
  const std::size_t built_in = dust_sprite_set.size() + hairs_sprite_set.size() + scratches_sprite_set.size();
  const std::size_t before = sprite_decodes();
  decode_damage_sprites();
  EXPECT_EQ(sprite_decodes() - before, built_in);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([] { decode_damage_sprites(); });
  for (auto& thread : threads) thread.join();
  for (const std::uint64_t key : repository.get_keys({})) {
    const auto bundle = repository.get(key);
    for (const std::uint64_t size_key : bundle->get_keys()) {
      for (std::uint64_t i = 0; i < bundle->count(size_key); ++i) {
        const auto sprite = bundle->get(size_key, i);
        const Expected<SpritePixels>& pixels = sprite->pixels();
        ASSERT_TRUE(pixels.has_value()) << pixels.error().message();
        ASSERT_EQ(pixels->width(), sprite->width);
        ASSERT_EQ(pixels->height(), sprite->height);
      }
    }
  }
  EXPECT_EQ(sprite_decodes() - before, built_in);
}

TEST(PatchBundle, GroupsSpritesBySizeAndTopsUpSmallGroups) {
  const ImageSet sprites = {png(16, 16, 1), png(16, 16, 2), png(32, 8, 3), png(16, 16, 4)};
  const PatchBundle bundle(dust_state(), sprites, 5, {0, 1}, 512);
  EXPECT_EQ(bundle.get_keys(), (std::vector<std::uint64_t>{256}));
  EXPECT_EQ(bundle.count(256), 4u) << "32 x 8 and 16 x 16 share one pixel count";

  const ImageSet mixed = {png(16, 16, 1), png(16, 16, 2), png(16, 16, 3), png(8, 8, 4)};
  const PatchBundle topped(dust_state(), mixed, 5, {0, 1}, 512);
  EXPECT_EQ(topped.get_keys(), (std::vector<std::uint64_t>{64, 256}));
  EXPECT_EQ(topped.count(256), 3u);
  ASSERT_EQ(topped.count(64), 3u);
  for (std::uint64_t i = 0; i < 3; ++i) {
    const auto sprite = topped.get(64, i);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->buffer, mixed[3]);
    EXPECT_EQ(sprite->width, 8u);
    EXPECT_EQ(sprite->height, 8u);
    EXPECT_EQ(sprite->channels, 4u);
    EXPECT_EQ(sprite->kind, 5);
    EXPECT_EQ(sprite->type_hash, string_hash("dust"));
  }
}

TEST(PatchBundle, KeepsTheFirstSpritesUpToItsCapacity) {
  ImageSet sprites;
  for (int i = 0; i < 600; ++i) sprites.push_back(png(4, 4, i));
  const PatchBundle bundle(dust_state(), sprites, 0, {0, 1}, 512);
  ASSERT_EQ(bundle.count(16), 512u);
  std::set<ImageBytes> kept;
  for (std::uint64_t i = 0; i < 512; ++i) kept.insert(bundle.get(16, i)->buffer);
  EXPECT_EQ(kept, std::set<ImageBytes>(sprites.begin(), sprites.begin() + 512));
}

TEST(PatchBundle, IndexWrapsAndMissingGroupsGiveNothing) {
  ImageSet sprites;
  for (int i = 0; i < 200; ++i) sprites.push_back(png(4, 4, i));
  const PatchBundle bundle(dust_state(), sprites, 0, {0, 1}, 512);
  ASSERT_EQ(bundle.count(16), 200u);
  EXPECT_EQ(bundle.get(16, 205), bundle.get(16, 5));
  EXPECT_EQ(bundle.get(1024, 0), nullptr);
  EXPECT_EQ(bundle.count(1024), 0u);
}

TEST(PatchBundle, SpritesThatDoNotDecodeAreSkipped) {
  const ImageSet broken = {{}, {1, 2, 3}, ImageBytes(png(4, 4, 1).size(), 0)};
  const PatchBundle none(dust_state(), broken, 0, {0, 1}, 512);
  EXPECT_TRUE(none.get_keys().empty());
  EXPECT_EQ(none.count(16), 0u);
  EXPECT_EQ(none.get(16, 0), nullptr);

  const ImageSet partly = {{1, 2, 3}, png(4, 4, 1), {}};
  const PatchBundle some(dust_state(), partly, 0, {0, 1}, 512);
  EXPECT_EQ(some.get_keys(), (std::vector<std::uint64_t>{16}));
  EXPECT_EQ(some.count(16), 1u);
}

// Only the header is read for the groups: a sprite whose image data is
// damaged is grouped by its header's size, and its pixels say it does not
// decode (the damage kernels then leave it out).
TEST(PatchBundle, DamagedImageDataShowsWhenThePixelsAreDecoded) {
  ImageBytes damaged = png(8, 8, 1);
  damaged.resize(damaged.size() - 20);  // into the image data
  const PatchBundle bundle(dust_state(), {damaged}, 0, {0, 1}, 512);
  ASSERT_EQ(bundle.count(64), 1u);
  EXPECT_FALSE(bundle.get(64, 0)->pixels().has_value());
}

// A bundle reads its sprites' sizes when it is made (for the built-in
// catalogue: when the first State is built) and decodes no pixels: changing
// the set afterwards changes nothing, and readers on many threads share the
// groups without a lock. Asked to, it decodes each sprite once, however often
// a topped-up group repeats it.
TEST(PatchBundle, ReadsSizesWhenMadeAndDecodesEachSpriteOnce) {
  const std::size_t before = sprite_decodes();
  ImageSet sprites = {png(8, 8, 1), png(8, 8, 2), png(4, 4, 3)};
  const PatchBundle bundle(dust_state(), sprites, 0, {0, 1}, 512);
  sprites.push_back(png(8, 8, 3));
  sprites.push_back(png(2, 2, 4));
  EXPECT_EQ(sprite_decodes(), before);

  std::vector<std::thread> threads;
  std::vector<std::size_t> counts(8);
  for (std::size_t t = 0; t < counts.size(); ++t)
    threads.emplace_back([&bundle, &counts, t] { counts[t] = bundle.count(64); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counts, std::vector<std::size_t>(8, 2));
  EXPECT_EQ(bundle.get_keys(), (std::vector<std::uint64_t>{16, 64}));

  ASSERT_EQ(bundle.count(16), 2u);
  EXPECT_EQ(bundle.get(16, 0), bundle.get(16, 1)) << "a repeat is the same image";
  bundle.decode_sprites();
  bundle.decode_sprites();
  EXPECT_EQ(sprite_decodes() - before, 3u);
  EXPECT_EQ(bundle.get(16, 1)->pixels()->width(), 4u);
}

}  // namespace
}  // namespace velmarin
