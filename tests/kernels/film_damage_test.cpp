// The film damage stage on the GPU (OpenCL): one sprite against the
// double-precision model of the patch kernel (flips, a quarter turn, a
// negative sprite under a gate mask), and frozen damage repeating frame by
// frame under a seed.

#include "velmarin/kernels/film_damage_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "damage_reference.h"
#include "opencl_test_support.h"

namespace velmarin {
namespace {

using testing::shared_queue;

// Host-side RGBA picture stored as four floats per texel, row after row; this is the layout the
// texture helpers upload and read back.
struct Image {
  std::size_t width;
  std::size_t height;
  std::vector<float> rgba;

  // Clamps both coordinates to the picture before indexing, so reads off the edge return the
  // nearest border texel: at(-3, 40) on a 40 x 30 picture reads (0, 29).
  const float* at(long x, long y) const {
    x = std::clamp<long>(x, 0, static_cast<long>(width) - 1);
    y = std::clamp<long>(y, 0, static_cast<long>(height) - 1);
    return &rgba[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4];
  }
};

// Colours over [0, 0.9] with alphas 1 and 0.8, and a NaN and an infinity in
// two corners.
Image picture(std::size_t width, std::size_t height) {
  Image p{width, height, std::vector<float>(width * height * 4)};
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      float* texel = &p.rgba[(y * width + x) * 4];
      // Dividing by the width keeps red below 0.9: on a 40-wide picture the last column gives 0.9
      // * 39 / 40 = 0.8775.
      texel[0] = 0.9f * static_cast<float>(x) / static_cast<float>(width);
      texel[1] = 0.9f * static_cast<float>(y) / static_cast<float>(height);
      // Blue cycles in tenths through (7x + 3y) mod 10; for example (2, 0) gives 14 mod 10 = 4, so
      // 0.4.
      texel[2] = static_cast<float>((x * 7 + y * 3) % 10) / 10.0f;
      // Alpha alternates in a checkerboard: 1 where x + y is even, 0.8 where it is odd.
      texel[3] = (x + y) % 2 == 0 ? 1.0f : 0.8f;
    }
  // Index 0 is red of texel (0, 0); size - 2 is blue of the last texel, the bottom-right corner.
  p.rgba[0] = std::numeric_limits<float>::quiet_NaN();
  p.rgba[p.rgba.size() - 2] = std::numeric_limits<float>::infinity();
  return p;
}

// Light texels that differ along both axes, with alphas of their own.
Image sprite(std::size_t width, std::size_t height) {
  Image s{width, height, std::vector<float>(width * height * 4)};
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      float* texel = &s.rgba[(y * width + x) * 4];
      // Red rises 0.08 per column and green 0.12 per row: on a 9 x 7 sprite red runs 0.2 to 0.84
      // and green 0.1 to 0.82, so no two texels match.
      texel[0] = 0.2f + 0.08f * static_cast<float>(x);
      texel[1] = 0.1f + 0.12f * static_cast<float>(y);
      texel[2] = 0.5f;
      // (x + 2y) mod 5 gives alphas from 0.6 up to 0.92 in steps of 0.08.
      texel[3] = 0.6f + 0.08f * static_cast<float>((x + 2 * y) % 5);
    }
  return s;
}

// Regroups the interleaved floats into one reference texel per four floats, keeping the row-major
// order that draw_sprite indexes by width.
reference::Picture as_picture(const Image& image) {
  reference::Picture p{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  for (std::size_t i = 0; i < image.rgba.size(); i += 4)
    p.texels.push_back({image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]});
  return p;
}

// Sprite source that reports one group per supplied texture, each entry 3, whatever the first
// argument. texture() uses the group number as an index into the list, so the list's order decides
// which texture a group draws.
class OneSprite final : public damage::SpriteSource {
 public:
  explicit OneSprite(std::vector<std::shared_ptr<TextureHolder>> textures) : textures_(std::move(textures)) {}
  std::optional<std::vector<std::size_t>> groups(std::uint64_t) const override {
    return std::vector<std::size_t>(textures_.size(), 3);
  }
  std::shared_ptr<TextureHolder> texture(CommandQueue, std::uint64_t, std::size_t group, std::uint64_t) override {
    return textures_.at(group);
  }

 private:
  std::vector<std::shared_ptr<TextureHolder>> textures_;
};

// Always the test's record and sprite 0.
class FixedRecord final : public damage::FrozenStore {
 public:
  // index() always answers 0 and record() ignores the record it is passed, so every frozen lookup
  // yields the test's own record.
  explicit FixedRecord(const patch_params_t& record) : record_(record) {}
  std::uint64_t index(std::uint64_t, const states::PatchState&, std::uint64_t) override { return 0; }
  patch_params_t record(const patch_params_t&, const states::PatchState&, std::uint64_t) override { return record_; }

 private:
  patch_params_t record_;
};

// Enables film damage with amount jitter off and exactly one damage type. The caller picks freeze.
State one_type_state(const states::PatchState& type, bool freeze) {
  State state;
  state.film_damage.enabled = true;
  state.film_damage.amount_jitter = false;
  state.film_damage.freeze = freeze;
  state.film_damage.damage_types = {type};
  return state;
}

// Uploads the image, builds a destination with the source's descriptor, runs the stage and returns
// the destination's floats in the same texel order as Image::rgba.
std::vector<float> run(FilmDamageKernel& stage, const Image& in) {
  const auto source = testing::make_texture(shared_queue(), in.width, in.height, in.rgba);
  const auto destination = TextureHolder::Make(shared_queue(), source->get_desc());
  stage.process(source, destination);
  return testing::read_floats(destination);
}

// Draws one sprite through the GPU stage and compares every channel with the double-precision
// reference::draw_sprite. Each case differs only in flips, angle, the inverse flag and whether a
// gate mask is bound.
TEST(FilmDamageStage, OneSpriteMatchesTheModel) {
  const Image in = picture(40, 30);
  const Image s = sprite(9, 7);
  Image mask{40, 30, std::vector<float>(40 * 30 * 4)};
  // (i / 4) % 40 is the texel's column, so all four channels of a texel hold column / 39: a
  // left-to-right ramp from 0 at column 0 to 1 at column 39.
  for (std::size_t i = 0; i < mask.rgba.size(); ++i) mask.rgba[i] = static_cast<float>((i / 4) % 40) / 39.0f;
  const reference::Picture sprite_picture = as_picture(s);
  const reference::Picture mask_picture = as_picture(mask);

  // Value-initialised, so every field the test does not set starts at zero.
  patch_params_t base{};
  base.position[0] = 0.5f;
  base.position[1] = 0.5f;
  // 1.25 sprite texels per frame texel keeps every read a quarter texel or
  // more away from a texel edge, where float and double could part.
  base.scale[0] = 0.8f;
  base.scale[1] = 0.8f;
  // Identity 3 x 3 warp, so only flips, angle and scale move sprite texels in these cases.
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::copy(std::begin(identity), std::end(identity), base.warp);
  struct Case {
    const char* name;
    bool flip_horizontal, flip_vertical;
    float angle;
    bool inverse, masked;
  };
  const float quarter = static_cast<float>(std::numbers::pi / 2);
  const Case cases[] = {{"upright", false, false, 0.0f, false, false},
                        {"flipped left to right", true, false, 0.0f, false, false},
                        {"flipped top to bottom", false, true, 0.0f, false, false},
                        {"flipped both ways", true, true, 0.0f, false, false},
                        {"quarter turn", false, false, quarter, false, false},
                        {"quarter turn, flipped", true, false, quarter, false, false},
                        {"negative under a gate mask", false, false, 0.0f, true, true}};
  // Each case builds its own stage, sprite source and frozen store, so nothing carries over from
  // the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    states::PatchState type;
    type.id = "model-sprite";
    type.amount.value = 1.0f;
    type.opacity.value = 80.0f;       // 0.8
    type.chromaticity.value = 60.0f;  // 0.6
    type.base_extent = 40;            // the frame's extent: fitted scale 1
    // Starts from the shared base record and changes only the fields this case is about.
    patch_params_t record = base;
    record.flip_horizontal = c.flip_horizontal;
    record.flip_vertical = c.flip_vertical;
    record.angle = c.angle;
    record.inverse = c.inverse;

    // Freeze is on, and the frozen store set below supplies this case's record unchanged.
    FilmDamageKernel stage(shared_queue(), one_type_state(type, true));
    stage.set_sprite_source(
        std::make_shared<OneSprite>(std::vector{testing::make_texture(shared_queue(), s.width, s.height, s.rgba)}));
    stage.set_frozen_store(std::make_shared<FixedRecord>(record));
    // Only the masked case binds the ramp mask. It has the frame's 40 x 30 size, matching the
    // width and height handed to the model.
    if (c.masked) stage.set_overscan_mask(testing::make_texture(shared_queue(), 40, 30, mask.rgba));
    const std::vector<float> gpu = run(stage, in);

    // What the stage binds: the settings' opacity and colour, fitted at scale 1.
    patch_params_t bound = record;
    bound.opacity = 0.8f;
    bound.chromaticity = 0.6f;
    bound.viewport_scale = 1.0f;
    double worst = 0.0;
    int changed = 0;
    for (long y = 0; y < 30; ++y)
      for (long x = 0; x < 40; ++x) {
        const float* t = in.at(x, y);
        // The model receives each channel through reference::finite, so the NaN and infinity
        // corners give finite expectations to compare against.
        const reference::DamageRgba input{reference::finite(t[0]), reference::finite(t[1]), reference::finite(t[2]),
                                          reference::finite(t[3])};
        const reference::DamageRgba expected = reference::draw_sprite(
            input, sprite_picture, bound, c.masked ? &mask_picture : nullptr, 40, 30, static_cast<int>(x),
            static_cast<int>(y));
        const float* in_texel = in.at(x, y);
        for (int i = 0; i < 4; ++i) {
          // Readback index for texel (x, y), channel i, in the row-major four-float layout.
          const double value = gpu[static_cast<std::size_t>(y * 40 + x) * 4 + i];
          worst = std::max(worst, std::fabs(value - expected[i]));
          // Counts only finite input channels that the GPU changed. NaN compares unequal to
          // everything and would otherwise count as changed.
          if (std::isfinite(in_texel[i]) && value != in_texel[i]) ++changed;
        }
      }
    // 1e-5 is the widest absolute gap allowed between the float kernel and the double model on any
    // channel of any texel.
    EXPECT_LE(worst, 1e-5) << "float sprite arithmetic against double";
    // More than 20 changed channels shows that the sprite actually landed on the frame, not just
    // that the copy matched the model.
    EXPECT_GT(changed, 20) << "the sprite must show";
  }
}

TEST(FilmDamageStage, ASlotWithoutASpriteDrawsNothing) {
  // The catalogue has the type but no texture can be had: the launch binds
  // the fallback sprite, which must leave the picture as it is.
  class NoTextures final : public damage::SpriteSource {
   public:
    std::optional<std::vector<std::size_t>> groups(std::uint64_t) const override {
      // One group whose entry is 4, while texture() below returns nullptr for every request.
      return std::vector<std::size_t>{4};
    }
    std::shared_ptr<TextureHolder> texture(CommandQueue, std::uint64_t, std::size_t, std::uint64_t) override {
      return nullptr;
    }
  };
  Image in = picture(40, 30);
  // Non-finite values become 0.5, so the exact vector comparison at the end can succeed (NaN never
  // equals NaN).
  for (float& v : in.rgba)
    if (!std::isfinite(v)) v = 0.5f;
  states::PatchState type;
  type.id = "no-textures";
  type.amount.value = 6.0f;
  type.base_extent = 40;
  // Freeze off: the stage picks its own sprites for the six-amount type instead of reading a
  // frozen record.
  FilmDamageKernel stage(shared_queue(), one_type_state(type, false));
  stage.set_sprite_source(std::make_shared<NoTextures>());
  // Exact equality: the fallback sprite must leave every float as it was.
  EXPECT_EQ(run(stage, in), in.rgba);
}

TEST(FilmDamageStage, FrozenDamageRepeatsFrameByFrameUnderASeed) {
  Image in = picture(64, 36);
  for (float& v : in.rgba)
    if (!std::isfinite(v)) v = 0.25f;
  const Image small = sprite(5, 5);
  const Image large = sprite(9, 7);
  // Two textures of different sizes, so OneSprite reports two groups and the size balance has a
  // choice to make.
  const std::vector<std::shared_ptr<TextureHolder>> textures = {
      testing::make_texture(shared_queue(), small.width, small.height, small.rgba),
      testing::make_texture(shared_queue(), large.width, large.height, large.rgba)};
  states::PatchState type;
  type.id = "seeded-freeze";
  type.amount.value = 8.0f;
  type.base_extent = 64;
  type.size_balance.value = 100.0f;

  // Builds a fresh stage for the given freeze setting, reseeds the random sources with the same
  // seed, then renders two frames from the same input.
  const auto frames = [&](bool freeze) {
    FilmDamageKernel stage(shared_queue(), one_type_state(type, freeze));
    stage.set_sprite_source(std::make_shared<OneSprite>(textures));
    reseed_random_sources(20261212);
    std::vector<float> first = run(stage, in);
    std::vector<float> second = run(stage, in);
    return std::pair{first, second};
  };
  // With freeze on, the second frame must match the first bit for bit, which memcmp checks.
  const auto [frozen1, frozen2] = frames(true);
  EXPECT_NE(frozen1, in.rgba) << "damage must be drawn";
  EXPECT_EQ(std::memcmp(frozen1.data(), frozen2.data(), frozen1.size() * sizeof(float)), 0);
  const auto [fresh1, fresh2] = frames(false);
  // With freeze off and the same seed, the two consecutive frames must differ.
  EXPECT_NE(fresh1, fresh2) << "without freeze every frame draws anew";
}

// Launches after the first draw only the texels their sprites cover, over the
// destination the first one wrote whole: in place or not, after a damage type
// that only copied, every texel comes out finite and the same.
TEST(FilmDamageStage, LaterLaunchesKeepWhatTheFirstWroteInPlaceOrNot) {
  const Image in = picture(64, 36);
  const Image s = sprite(9, 7);
  const std::vector<std::shared_ptr<TextureHolder>> textures = {
      testing::make_texture(shared_queue(), s.width, s.height, s.rgba)};
  states::PatchState copies;  // no sprites: its layer is the stage's copy
  copies.id = "copies-only";
  copies.amount.value = 0.0f;
  states::PatchState draws;  // thirteen sprites: launches of 6, 6 and 1
  draws.id = "three-launches";
  draws.amount.value = 13.0f;
  draws.base_extent = 64;
  // Starts from a single-type state, then puts the copy-only type first and the drawing type
  // second.
  State state = one_type_state(draws, false);
  state.film_damage.damage_types = {copies, draws};
  FilmDamageKernel stage(shared_queue(), state);
  stage.set_sprite_source(std::make_shared<OneSprite>(textures));

  // Both runs reseed with the same value so they draw the same sprites. The first writes to a
  // separate destination; the second processes the texture in place.
  reseed_random_sources(7);
  const std::vector<float> apart = run(stage, in);
  reseed_random_sources(7);
  const auto frame = testing::make_texture(shared_queue(), in.width, in.height, in.rgba);
  stage.process(frame, frame);
  const std::vector<float> in_place = testing::read_floats(frame);

  int changed = 0;
  for (std::size_t i = 0; i < apart.size(); ++i) {
    // The input keeps its NaN and infinity, yet every output float must be finite. ASSERT stops at
    // the first float that is not.
    ASSERT_TRUE(std::isfinite(apart[i])) << i;
    if (std::isfinite(in.rgba[i]) && apart[i] != in.rgba[i]) ++changed;
  }
  EXPECT_GT(changed, 20) << "damage must be drawn";
  // The separate-destination and in-place results must agree bit for bit.
  EXPECT_EQ(std::memcmp(apart.data(), in_place.data(), apart.size() * sizeof(float)), 0);
}

}  // namespace
}  // namespace velmarin
