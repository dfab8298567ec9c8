// Look-up tables made, converted and read by the kernel library through OpenCL.

#include "velmarin/gpu/clut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

#include "opencl_test_support.h"
#include "velmarin/processor/stream_space.h"

namespace {

using velmarin::CLut;
using velmarin::testing::read_floats;
using velmarin::testing::shared_queue;

// The values a table should hold at every texel, given its texel coordinates.
using Expected = std::function<std::array<float, 4>(std::size_t x, std::size_t y, std::size_t z)>;

// The largest difference between a table and its expected values.
float max_difference(const CLut& lut, const Expected& expected) {
  const auto& texture = lut.get_texture();
  const std::vector<float> floats = read_floats(texture);
  const std::size_t width = texture->get_width();
  const std::size_t height = texture->get_height();
  float worst = 0.0f;
  for (std::size_t z = 0; z < texture->get_depth(); ++z) {
    for (std::size_t y = 0; y < height; ++y) {
      for (std::size_t x = 0; x < width; ++x) {
        const std::array<float, 4> want = expected(x, y, z);
        const float* got = &floats[((z * height + y) * width + x) * 4];
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
      }
    }
  }
  return worst;
}

// An identity's value at a texel: each coordinate over N - 1 (1-D: all three channels the same).
Expected identity_of(CLut::Type type, std::size_t size) {
  const auto n = static_cast<float>(size - 1);
  if (type == CLut::lut1d) return [n](std::size_t x, std::size_t, std::size_t) {
    const float v = static_cast<float>(x) / n;
    return std::array<float, 4>{v, v, v, 1.0f};
  };
  return [n](std::size_t x, std::size_t y, std::size_t z) {
    return std::array<float, 4>{static_cast<float>(x) / n, static_cast<float>(y) / n, static_cast<float>(z) / n, 1.0f};
  };
}

std::shared_ptr<CLut> make_identity(CLut::Type type, std::size_t size) {
  if (type == CLut::lut1d) return std::make_shared<velmarin::CLut1DIdentity>(shared_queue(), size);
  return std::make_shared<velmarin::CLut3DIdentity>(shared_queue(), size);
}

TEST(CLutKernels, IdentitiesHoldTheirLattice) {
  const velmarin::CLut3DIdentity cube(shared_queue(), 33);
  EXPECT_EQ(max_difference(cube, identity_of(CLut::lut3d, 33)), 0.0f);
  const velmarin::CLut1DIdentity curve(shared_queue(), 17);
  EXPECT_EQ(max_difference(curve, identity_of(CLut::lut1d, 17)), 0.0f);

  // The square identity runs from 0 to 63/64: tile (i, j) holds blue i + 8 j.
  const velmarin::CLut2DIdentity square(shared_queue(), 64);
  EXPECT_EQ(max_difference(square, [](std::size_t x, std::size_t y, std::size_t) {
              const std::size_t blue = x / 64 + 8 * (y / 64);
              return std::array<float, 4>{(x % 64) / 64.0f, (y % 64) / 64.0f, blue / 64.0f, 1.0f};
            }),
            0.0f);
  const std::vector<float> floats = read_floats(square.get_texture());
  const float* last = &floats[(511 * 512 + 511) * 4];
  EXPECT_EQ((std::array<float, 4>{last[0], last[1], last[2], last[3]}),
            (std::array<float, 4>{63 / 64.0f, 63 / 64.0f, 63 / 64.0f, 1.0f}));
}

// Tables are read with their lattice at k / (N - 1), so converting an identity
// into any size gives that size's identity.
TEST(CLutKernels, IdentitiesSurviveConversionBetweenSizesAndLayouts) {
  struct Case {
    CLut::Type source_type;
    std::size_t source_size;
    CLut::Type target_type;
    std::size_t target_size;
  };
  const Case cases[] = {
      {CLut::lut3d, 65, CLut::lut3d, 33}, {CLut::lut3d, 33, CLut::lut3d, 65}, {CLut::lut3d, 65, CLut::lut3d, 65},
      {CLut::lut3d, 33, CLut::lut3d, 33}, {CLut::lut1d, 33, CLut::lut1d, 65}, {CLut::lut3d, 33, CLut::lut1d, 65},
      {CLut::lut1d, 65, CLut::lut3d, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source_type << "/" << c.source_size << " -> " << c.target_type << "/"
                                    << c.target_size);
    const velmarin::CLutTransform converted(shared_queue(), make_identity(c.source_type, c.source_size),
                                            c.target_type, c.target_size);
    EXPECT_EQ(converted.get_lut_size(), c.target_size);
    EXPECT_LE(max_difference(converted, identity_of(c.target_type, c.target_size)), 1e-6f);
  }
}

TEST(CLutKernels, SquareTableConvertsToACubeCornerToCorner) {
  // A 512-wide square image of distinct texels.
  std::vector<float> pixels(512 * 512 * 4);
  for (std::size_t i = 0; i < 512 * 512; ++i) {
    pixels[i * 4] = static_cast<float>(i % 512) / 511.0f;
    pixels[i * 4 + 1] = static_cast<float>(i / 512) / 511.0f;
    pixels[i * 4 + 2] = static_cast<float>(i % 7) / 7.0f;
    pixels[i * 4 + 3] = 1.0f;
  }
  const auto square = std::make_shared<velmarin::CLutSquareInput>(shared_queue());
  ASSERT_FALSE(square->load_from_memory(pixels, 512, 512).is_error());
  ASSERT_EQ(square->get_lut_size(), 64u);
  const velmarin::CLutTransform cube(shared_queue(), square, CLut::lut3d);
  ASSERT_EQ(cube.get_texture()->get_width(), 64u);
  ASSERT_EQ(cube.get_texture()->get_depth(), 64u);
  const std::vector<float> floats = read_floats(cube.get_texture());
  const std::size_t last_cube = ((63 * 64 + 63) * 64 + 63) * 4;
  const std::size_t last_square = (511 * 512 + 511) * 4;
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(floats[c], pixels[c], 1e-6) << c;
    EXPECT_NEAR(floats[last_cube + c], pixels[last_square + c], 1e-6) << c;
  }

  // The square identity read as a cube: texel k of a tile holds k / 64.
  const velmarin::CLutTransform identity(shared_queue(), std::make_shared<velmarin::CLut2DIdentity>(shared_queue(), 64),
                                         CLut::lut3d);
  EXPECT_LE(max_difference(identity, [](std::size_t x, std::size_t y, std::size_t z) {
              return std::array<float, 4>{x / 64.0f, y / 64.0f, z / 64.0f, 1.0f};
            }),
            1e-6f);
}

// A Hald table of level 2: an 8 x 8 image whose texels in row order are a 4^3 cube.
class HaldTable : public CLut {
 public:
  explicit HaldTable(std::size_t claimed_size) : size_(claimed_size) {
    std::vector<float> pixels(64 * 4);
    for (std::size_t i = 0; i < 64; ++i) {
      pixels[i * 4] = static_cast<float>(i % 4) / 3.0f;
      pixels[i * 4 + 1] = static_cast<float>(i / 4 % 4) / 3.0f;
      pixels[i * 4 + 2] = static_cast<float>(i / 16) / 3.0f;
      pixels[i * 4 + 3] = 1.0f;
    }
    texture_ = velmarin::testing::make_texture(shared_queue(), 8, 8, pixels);
  }
  const std::shared_ptr<velmarin::TextureHolder>& get_texture() const override { return texture_; }
  std::size_t get_lut_size() const override { return size_; }
  Type get_lut_type() const override { return hald; }

 private:
  std::size_t size_;
  std::shared_ptr<velmarin::TextureHolder> texture_;
};

TEST(CLutKernels, HaldImageBecomesACubeInRowOrder) {
  const auto hald = std::make_shared<HaldTable>(4);
  const velmarin::CLutHaldTo3DTransform cube(shared_queue(), hald);
  EXPECT_EQ(cube.get_texture()->get_depth(), 4u);
  EXPECT_EQ(max_difference(cube, identity_of(CLut::lut3d, 4)), 0.0f);
  const velmarin::CLutTransform resampled(shared_queue(), hald, CLut::lut3d, 7);
  EXPECT_LE(max_difference(resampled, identity_of(CLut::lut3d, 7)), 1e-6f);

  // A source that does not hold the cube it claims is refused, not read past its end.
  EXPECT_THROW(velmarin::CLutHaldTo3DTransform(shared_queue(), std::make_shared<HaldTable>(5)), std::runtime_error);
}

TEST(CLutKernels, CubeInputUploadsRawEntriesRedFastest) {
  std::vector<float> entries(65 * 65 * 65 * 4);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<float>(i % 1000) / 1000.0f;
  velmarin::CLutCubeInput cube(shared_queue());
  ASSERT_FALSE(cube.load_from_lut(entries.data(), 65).is_error());
  EXPECT_EQ(cube.get_lut_size(), 65u);
  EXPECT_EQ(cube.get_texture()->get_type(), velmarin::TextureDesc::i3d);
  EXPECT_EQ(read_floats(cube.get_texture()), entries);
}

}  // namespace

// The table keeps its own copy of the caller's stream record: a profile's
// table handed out lives on after the record it was made with.
TEST(CLutTransform, KeepsACopyOfTheStreamRecord) {
  auto record = std::make_unique<velmarin::StreamSpace>();
  record->id = "camera";
  const velmarin::CLutTransform cube(shared_queue(), std::make_shared<velmarin::CLut2DIdentity>(shared_queue(), 4),
                                     CLut::lut3d, 0, record.get(), 2);
  record.reset();
  ASSERT_NE(cube.get_stream_space(), nullptr);
  EXPECT_EQ(cube.get_stream_space()->id, "camera");
  EXPECT_EQ(cube.get_option(), 2);
}
