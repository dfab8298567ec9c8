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
  EXPECT_EQ(desc.mem_flags, 1u);
  EXPECT_TRUE(desc.label.empty());
}

TEST(TextureDesc, EqualityIgnoresOnlyTheLabel) {
  TextureDesc a;
  TextureDesc b;
  b.label = "ping";
  EXPECT_EQ(a, b);
  b.mem_flags = TextureDesc::intermediate;
  EXPECT_NE(a, b);
}

TEST(TextureMake, EveryFailureBecomesAMemoryException) {
  struct Case {
    int failure;
    const char* text;
  };
  for (const Case& c : {Case{1, "out of device memory"}, Case{2, "Texture GPU memory allocation error"},
                        Case{3, "texture too large"}}) {
    fake::reset();
    fake::state().texture_failure = c.failure;
    try {
      TextureHolder::Make(nullptr, TextureDesc{});
      FAIL() << "expected a failure";
    } catch (const velmarin::texture::memory_exception& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  fake::reset();
}

}  // namespace
