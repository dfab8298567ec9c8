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

// The first callers race for the one build (every sprite decoded once) and
// all get the same, complete catalogue.
TEST(DamageCatalogue, RacingFirstCallersShareOneBuild) {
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

// A bundle decodes its sprites when it is made (for the built-in catalogue:
// when the first State is built), never later inside a render: changing the
// set afterwards changes nothing, and readers on many threads share the
// groups without a lock.
TEST(PatchBundle, DecodesItsSpritesWhenMade) {
  ImageSet sprites = {png(8, 8, 1), png(8, 8, 2)};
  const PatchBundle bundle(dust_state(), sprites, 0, {0, 1}, 512);
  sprites.push_back(png(8, 8, 3));
  sprites.push_back(png(4, 4, 4));

  std::vector<std::thread> threads;
  std::vector<std::size_t> counts(8);
  for (std::size_t t = 0; t < counts.size(); ++t)
    threads.emplace_back([&bundle, &counts, t] { counts[t] = bundle.count(64); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counts, std::vector<std::size_t>(8, 2));
  EXPECT_EQ(bundle.get_keys(), (std::vector<std::uint64_t>{64}));
}

}  // namespace
}  // namespace velmarin
