/*
 * Checks TextureDesc defaults and equality, and how TextureHolder::Make sorts back-end refusals
 * into exception types. Failure codes set on the fake select a refusal; memory ones raise
 * memory_exception with the back end's text, while other refusals raise creation_exception naming
 * the size and format. Sizes beyond the device limits the fake reports raise size_exception before
 * any allocation, and a limit of 0 is skipped.
 */
#include "velmarin/gpu/texture.h"

#include <gtest/gtest.h>

#include "fake_backend.h"

namespace {

using velmarin::TextureDesc;
using velmarin::TextureHolder;

TEST(TextureDesc, DefaultIsAnEmptyTwoDimensionalFloatTexture) {
  const TextureDesc desc;
  EXPECT_EQ(desc.width, 0u);
  EXPECT_EQ(desc.height, 0u);
  EXPECT_EQ(desc.depth, 1u);
  EXPECT_EQ(desc.channels, 4u);
  EXPECT_EQ(desc.pixel_format, TextureDesc::rgba32float);
  EXPECT_EQ(desc.type, TextureDesc::i2d);
  // The default memory flag value is 1; equality compares it, unlike the label.
  EXPECT_EQ(desc.mem_flags, 1u);
  EXPECT_TRUE(desc.label.empty());
}

TEST(TextureDesc, EqualityIgnoresOnlyTheLabel) {
  TextureDesc a;
  TextureDesc b;
  b.label = "ping";
  EXPECT_EQ(a, b);
  b.mem_flags = TextureDesc::intermediate;
  // Changing mem_flags makes the descriptors differ, while the label alone did not.
  EXPECT_NE(a, b);
}

// Memory that ran out stays a memory failure; any other refusal of the back
// end is a creation failure naming the texture, which no free memory mends.
TEST(TextureMake, OnlyMemoryFailuresBecomeMemoryExceptions) {
  struct Case {
    int failure;
    bool memory;
    const char* text;
  };
  // Codes 1 to 3 are memory failures whose text passes through unchanged; code 4 yields a message
  // naming the 5x3 rgba16uint texture.
  const Case cases[] = {{1, true, "out of device memory"},
                        {2, true, "Texture GPU memory allocation error"},
                        {3, true, "texture too large"},
                        {4, false, "Texture of 5x3 rgba16uint could not be made: the device refuses the format"}};
  TextureDesc desc;
  desc.width = 5;
  desc.height = 3;
  desc.pixel_format = TextureDesc::rgba16uint;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    fake::reset();
    fake::state().texture_failure = c.failure;
    try {
      TextureHolder::Make(nullptr, desc);
      // Reached only if Make returns, which every case forbids.
      FAIL() << "expected a failure";
    } catch (const velmarin::texture::memory_exception& e) {
      EXPECT_TRUE(c.memory);
      EXPECT_STREQ(e.what(), c.text);
    } catch (const velmarin::texture::creation_exception& e) {
      EXPECT_FALSE(c.memory);
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  fake::reset();
}

// A limit of 0 is one the device did not report, and is no limit.
TEST(TextureMake, ASizeBeyondTheDevicesLimitsIsRefusedBeforeAllocationAsNoMemoryFailure) {
  using Size = velmarin::CommandEncoder::Size;
  struct Case {
    TextureDesc::Type type;
    std::size_t width, height, depth;
    Size limit;
    const char* refusal;  // null: made
  };
  // Each limit holds width, height and depth; width and height are each checked, a size equal to
  // the limit is allowed, a 1-D message names the width only, and all-zero limits let a 2^20 width
  // through.
  const Case cases[] = {
      {TextureDesc::i2d, 16385, 2, 1, {16384, 16384, 1}, "Texture of 16385x2 exceeds the device's largest 2-D image of 16384x16384"},
      {TextureDesc::i2d, 2, 8193, 1, {16384, 8192, 1}, "Texture of 2x8193 exceeds the device's largest 2-D image of 16384x8192"},
      {TextureDesc::i2d, 16384, 16384, 1, {16384, 16384, 1}, nullptr},
      {TextureDesc::i3d, 4, 4, 2049, {2048, 2048, 2048}, "Texture of 4x4x2049 exceeds the device's largest 3-D image of 2048x2048x2048"},
      {TextureDesc::i1d, 65537, 1, 1, {65536, 1, 1}, "Texture of 65537 exceeds the device's largest 1-D image of 65536"},
      {TextureDesc::i2d, 1 << 20, 2, 1, {0, 0, 0}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth));
    fake::reset();
    fake::state().max_texture_size = c.limit;
    TextureDesc desc;
    desc.type = c.type;
    desc.width = c.width;
    desc.height = c.height;
    desc.depth = c.depth;
    if (c.refusal == nullptr) {
      EXPECT_NE(TextureHolder::Make(nullptr, desc), nullptr);
      // A made texture is recorded once by the fake.
      EXPECT_EQ(fake::state().textures_made.size(), 1u);
      continue;
    }
    try {
      TextureHolder::Make(nullptr, desc);
      ADD_FAILURE() << "a texture was made";
    } catch (const velmarin::texture::size_exception& e) {
      EXPECT_STREQ(e.what(), c.refusal);
    } catch (const velmarin::texture::memory_exception& e) {
      // A size refusal reported as memory would fail the test.
      ADD_FAILURE() << "reported as out of memory: " << e.what();
    }
    // Refused sizes leave no allocation recorded, so the check ran before the back end was asked.
    EXPECT_TRUE(fake::state().textures_made.empty());
  }
  fake::reset();
}

}  // namespace
