/*
 * make_image_set copies each pointer-and-length image into its own buffer, in input order, so
 * later writes to the source leave the set unchanged; empty input gives an empty set.
 */
#include "velmarin/assets/image_sets.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

TEST(ImageSets, HoldTheirOwnCopiesInOrder) {
  std::uint8_t first[] = {1, 2, 3};
  const std::uint8_t second[] = {9};
  const EmbeddedImage images[] = {{first, 3}, {second, 1}, {first, 2}};
  const ImageSet set = make_image_set(images);
  first[0] = 7;
  ASSERT_EQ(set.size(), 3u);
  EXPECT_EQ(set[0], (ImageBytes{1, 2, 3}));
  EXPECT_EQ(set[1], (ImageBytes{9}));
  EXPECT_EQ(set[2], (ImageBytes{1, 2}));
  EXPECT_TRUE(make_image_set({}).empty());
}

}  // namespace
}  // namespace velmarin
