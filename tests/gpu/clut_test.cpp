/*
 * Checks the colour lookup tables against a fake GPU back end that records each kernel launch: its
 * name, its bound textures, its argument bytes by index and its compute size. The fixture resets
 * that record before and after each test, so the launch counts start at zero. Inputs load square
 * 2D tables or 3D cubes. An identity fills its texture with one kernel at construction. A
 * transform builds a target identity and then launches a conversion from the source into it.
 */
#include "velmarin/gpu/clut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "fake_backend.h"

namespace {

using velmarin::CLut;
using velmarin::TextureDesc;

class CLutTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }
};

TEST_F(CLutTest, SquareTableSizeFollowsTheCubeRootOfTheWidth) {
  // A square table of width w holds size cubed entries in w * w texels, so the size is the cube
  // root of w, squared. For example, 512 = 8^3 gives 64, and 64 * 64 * 64 = 512 * 512.
  for (const auto& [width, size] : {std::pair<std::size_t, std::size_t>{512, 64}, {4096, 256}, {729, 81}, {64, 16}}) {
    velmarin::CLutSquareInput square(nullptr);
    // Before any load the size reads 0.
    EXPECT_EQ(square.get_lut_size(), 0u);
    ASSERT_FALSE(square.load_from_memory(nullptr, width, width).is_error());
    EXPECT_EQ(square.get_lut_size(), size) << width;
    EXPECT_EQ(square.get_lut_type(), CLut::lut2d);
    EXPECT_EQ(square.get_channels(), 4u);

    // A failed load keeps the table.
    EXPECT_TRUE(square.load_from_data(std::vector<std::uint8_t>{}).is_error());
    EXPECT_EQ(square.get_lut_size(), size);
  }
}

TEST_F(CLutTest, CubeInputKeepsTheSizeOfItsLastLoad) {
  velmarin::CLutCubeInput cube(nullptr);
  EXPECT_EQ(cube.get_channels(), 0u);
  ASSERT_FALSE(cube.load_from_lut(std::vector<float>(5 * 5 * 5 * 4), 5).is_error());
  EXPECT_EQ(cube.get_lut_size(), 5u);
  EXPECT_EQ(cube.get_lut_type(), CLut::lut3d);
  const TextureDesc desc = cube.get_texture()->get_desc();
  EXPECT_EQ(desc.type, TextureDesc::i3d);
  EXPECT_EQ(desc.width * desc.height * desc.depth, 125u);

  const auto texture = cube.get_texture();
  // A list one float short of 7 * 7 * 7 * 4 fails with the expected error code. Even so, the size
  // reads the requested 7 and the texture object is the same one as before.
  EXPECT_EQ(cube.load_from_lut(std::vector<float>(7 * 7 * 7 * 4 - 1), 7).value(), 603);
  EXPECT_EQ(cube.get_lut_size(), 7u);
  EXPECT_EQ(cube.get_texture(), texture);
}

TEST_F(CLutTest, IdentitiesBindTheirTextureAndANeutralCompression) {
  const velmarin::CLut2DIdentity square(nullptr, 64);
  // Size 64 means level 8 and a 512 x 512 texture, since 8^3 = 512.
  EXPECT_EQ(square.get_level(), 8u);
  EXPECT_EQ(square.get_texture()->get_width(), 512u);
  EXPECT_EQ(square.get_texture()->get_height(), 512u);
  const velmarin::CLut3DIdentity cube(nullptr, velmarin::CLut::Options{33, TextureDesc::rgba16float});
  EXPECT_EQ(cube.get_texture()->get_desc().pixel_format, TextureDesc::rgba16float);
  const velmarin::CLut1DIdentity curve(nullptr, 17);
  EXPECT_EQ(curve.get_texture()->get_type(), TextureDesc::i1d);

  const auto& launches = fake::state().launches;
  ASSERT_EQ(launches.size(), 3u);
  const char* names[] = {"kernel_make2DLut", "kernel_make3DLut", "kernel_make1DLut"};
  const velmarin::TextureHolder* textures[] = {square.get_texture().get(), cube.get_texture().get(),
                                              curve.get_texture().get()};
  // Each identity binds its texture at argument 0 and the compression pair (1, 0) at argument 1.
  // The 2D kernel also takes the level at argument 2.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(launches[i].kernel_name, names[i]);
    EXPECT_EQ(launches[i].textures.at(0), textures[i]);
    float compression[2];
    std::memcpy(compression, launches[i].bytes.at(1).data(), sizeof compression);
    EXPECT_EQ(compression[0], 1.0f);
    EXPECT_EQ(compression[1], 0.0f);
  }
  std::uint32_t level = 0;
  std::memcpy(&level, launches[0].bytes.at(2).data(), sizeof level);
  EXPECT_EQ(level, 8u);
  // The 3D grid runs one layer per table entry along its depth, here 33.
  EXPECT_EQ(launches[1].compute_size.grid.depth, 33u);
}

// The identity kernels divide by N - 1.
TEST_F(CLutTest, IdentitySizesBelowTwoAreRefused) {
  for (const std::size_t size : {0u, 1u}) {
    EXPECT_THROW(velmarin::CLut1DIdentity(nullptr, size), std::invalid_argument);
    EXPECT_THROW(velmarin::CLut2DIdentity(nullptr, size), std::invalid_argument);
    EXPECT_THROW(velmarin::CLut3DIdentity(nullptr, size), std::invalid_argument);
  }
  EXPECT_TRUE(fake::state().launches.empty());
}

TEST_F(CLutTest, ConversionKernelsFollowSourceAndTargetType) {
  // Equal types resample and differing types convert. A hald source is resampled as a 3D table,
  // and hald as a target is refused.
  EXPECT_STREQ(velmarin::CLutTransform::kernel_name(CLut::lut2d, CLut::lut3d), "kernel_convert2DLut_to_3DLut");
  EXPECT_STREQ(velmarin::CLutTransform::kernel_name(CLut::lut1d, CLut::lut1d), "kernel_resample1DLut_to_1DLut");
  EXPECT_STREQ(velmarin::CLutTransform::kernel_name(CLut::lut3d, CLut::lut2d), "kernel_convert3DLut_to_2DLut");
  EXPECT_STREQ(velmarin::CLutTransform::kernel_name(CLut::hald, CLut::lut3d), "kernel_resample3DLut_to_3DLut");
  EXPECT_THROW(velmarin::CLutTransform::kernel_name(CLut::lut3d, CLut::hald), std::invalid_argument);
}

TEST_F(CLutTest, TransformRewritesATargetIdentityFromTheSource) {
  const auto square = std::make_shared<velmarin::CLutSquareInput>(nullptr);
  ASSERT_FALSE(square->load_from_memory(nullptr, 512, 512).is_error());
  const velmarin::CLutTransform cube(nullptr, square, CLut::lut3d);
  EXPECT_EQ(cube.get_lut_size(), 64u);
  EXPECT_EQ(cube.get_lut_type(), CLut::lut3d);
  EXPECT_EQ(cube.get_texture()->get_width(), 64u);

  const auto& launches = fake::state().launches;
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].kernel_name, "kernel_make3DLut");
  // The conversion binds the target texture at arguments 0 and 1 and the source at argument 2. It
  // runs one grid layer per entry of the 64-wide cube.
  const fake::Launch& conversion = launches[1];
  EXPECT_EQ(conversion.kernel_name, "kernel_convert2DLut_to_3DLut");
  EXPECT_EQ(conversion.textures.at(0), cube.get_texture().get());
  EXPECT_EQ(conversion.textures.at(1), cube.get_texture().get());
  EXPECT_EQ(conversion.textures.at(2), square->get_texture().get());
  EXPECT_EQ(conversion.compute_size.grid.depth, 64u);

  // Nothing to convert, or nothing to convert into.
  const auto empty = std::make_shared<velmarin::CLutSquareInput>(nullptr);
  EXPECT_THROW(velmarin::CLutTransform(nullptr, empty, CLut::lut3d), std::invalid_argument);
  EXPECT_THROW(velmarin::CLutTransform(nullptr, square, CLut::hald), std::invalid_argument);
}

}  // namespace
