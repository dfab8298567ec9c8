// The film damage stage on the fake back end: which launches a sprite count
// makes and what each reads, the records it uploads (fit, negatives, frozen
// records), failing launches and allocations; and its record draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_backend.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/kernels/film_damage_kernel.h"
#include "velmarin/kernels/overscan_mask.h"

namespace velmarin {
namespace {

// Every texture and stage in these tests gets this same queue handle; the checks compare textures,
// launches and buffers, never queues.
CommandQueue queue() { return reinterpret_cast<CommandQueue>(0x2000); }

// A texture of the given size whose label lets the launch checks tell textures apart, such as
// "source", "destination" or "sprite 0/3".
std::shared_ptr<TextureHolder> picture(std::size_t width, std::size_t height, const std::string& label) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.label = label;
  return TextureHolder::Make(queue(), desc);
}

// Groups of synthetic sprites; records the sprites asked for.
class Sprites final : public damage::SpriteSource {
 public:
  // `groups` holds the size of each sprite group. With `textures` false every texture() call
  // returns nullptr, which leaves the stage to draw its fallback, as
  // AnEmptySlotDrawsTheTransparentFallback checks.
  explicit Sprites(std::vector<std::size_t> groups, bool textures = true)
      : groups_(std::move(groups)), textures_(textures) {}
  // The id is ignored: every damage type finds the same non-empty group list, so no type falls
  // back to a plain copy for lack of sprites.
  std::optional<std::vector<std::size_t>> groups(std::uint64_t) const override { return groups_; }
  std::shared_ptr<TextureHolder> texture(CommandQueue, std::uint64_t, std::size_t group,
                                         std::uint64_t index) override {
    // The request is recorded before `textures_` is consulted, so `asked` lists every slot the
    // stage filled, even when no texture is returned.
    asked.emplace_back(group, index);
    if (!textures_) return nullptr;
    // The "sprite " label prefix is what SixSpritesPerLaunchTheFirstReadingTheSource looks for in
    // each sprite argument of a launch.
    return picture(9, 7, "sprite " + std::to_string(group) + "/" + std::to_string(index));
  }
  // Each (group, index) pair the stage asked for, in call order; SpriteIndicesStayWithinTheirGroup
  // checks every index against its group's size.
  std::vector<std::pair<std::size_t, std::uint64_t>> asked;

 private:
  std::vector<std::size_t> groups_;
  bool textures_;
};

// Only id, name and amount are set; every other field of the type keeps the PatchState default.
states::PatchState damage_type(const std::string& id, float amount) {
  states::PatchState type;
  type.id = id;
  type.name = id;
  type.amount.value = amount;
  return type;
}

// Film damage switched on with amount jitter off; the tests' expected counts, such as 13 sprites
// giving three launches, are taken with it off.
State damage_state(std::vector<states::PatchState> types, bool freeze = false) {
  State state;
  state.film_damage.enabled = true;
  state.film_damage.amount_jitter = false;
  state.film_damage.freeze = freeze;
  state.film_damage.damage_types = std::move(types);
  return state;
}

// Kernel names in the order the stage launched them; fake::reset() clears the list between cases.
std::vector<std::string> kernels() {
  std::vector<std::string> names;
  for (const fake::Launch& launch : fake::state().launches) names.push_back(launch.kernel_name);
  return names;
}

// The OpenCL form of a record the stage uploaded for a launch's argument.
patch_params_cl_t uploaded(const fake::Launch& launch, std::uint32_t index) {
  // at() throws when no buffer was uploaded for that argument, so a missing record fails the test
  // instead of reading garbage.
  const std::vector<std::uint8_t>& bytes = fake::state().buffer_contents.at(launch.buffers.at(index));
  // The record starts zeroed and at most sizeof record bytes are copied, so a size mismatch fails
  // the expectation without overrunning the struct.
  patch_params_cl_t record{};
  EXPECT_EQ(bytes.size(), sizeof record);
  std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
  return record;
}

// The records of every patch launch, in argument order.
std::vector<patch_params_cl_t> records() {
  // Records are concatenated launch by launch, so entry i is the i-th sprite drawn in the frame
  // across all launches and types.
  std::vector<patch_params_cl_t> all;
  for (const fake::Launch& launch : fake::state().launches)
    for (const auto& [index, buffer] : launch.buffers) all.push_back(uploaded(launch, index));
  return all;
}

// The flag after the mask of a patch launch: 1 when it draws only the texels
// its sprites cover; nothing for another kernel.
std::optional<std::uint32_t> covered_only(const fake::Launch& launch) {
  // Each patch kernel draws its position plus one sprites, and a kernel not in the list, such as
  // the pass copy, yields nullopt.
  const auto& names = kernel_names::patch_overlay;
  const auto kernel = std::find(names.begin(), names.end(), launch.kernel_name);
  if (kernel == names.end()) return std::nullopt;
  // Textures sit at arguments 0 and 1, sprite texture and record pairs at 2 + 2i and 3 + 2i, the
  // mask at 2 + 2n, and the flag right after it. For patch_overlay[5], n is 6, so the mask is at
  // 14 and the flag at 15.
  const std::uint32_t flag = 3 + 2 * static_cast<std::uint32_t>(kernel - names.begin() + 1);
  // at() throws if the launch carries no bytes at the flag's index.
  const std::vector<std::uint8_t>& bytes = launch.bytes.at(flag);
  std::uint32_t value = 0;
  EXPECT_EQ(bytes.size(), sizeof value);
  std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
  return value;
}

// Fake back-end state is cleared on both sides of each test, so launches, buffers and set failures
// never leak from one test into the next.
class FilmDamageLaunches : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }

  // Fresh source and destination textures are kept as members, so tests can compare a launch's
  // bound textures with them by pointer.
  void run(FilmDamageKernel& stage, std::size_t width = 64, std::size_t height = 36) {
    source = picture(width, height, "source");
    destination = picture(width, height, "destination");
    stage.process(source, destination);
  }

  std::shared_ptr<TextureHolder> source;
  std::shared_ptr<TextureHolder> destination;
};

TEST_F(FilmDamageLaunches, SixSpritesPerLaunchTheFirstReadingTheSource) {
  const std::string p1 = kernel_names::patch_overlay[0];
  const std::string p6 = kernel_names::patch_overlay[5];
  struct Case {
    float sprites;
    std::vector<std::string> launches;
  };
  // Sprites are batched six per launch, with the remainder in a smaller kernel last: 13 gives p6,
  // p6, p1. Zero sprites launches only the pass copy.
  const std::vector<Case> cases = {{0, {kernel_names::pass}}, {1, {p1}}, {6, {p6}}, {12, {p6, p6}}, {13, {p6, p6, p1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sprites);
    fake::reset();
    FilmDamageKernel stage(queue(), damage_state({damage_type("launch-count", c.sprites)}));
    stage.set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{20}));
    run(stage);
    ASSERT_EQ(kernels(), c.launches);
    const auto& launches = fake::state().launches;
    for (std::size_t i = 0; i < launches.size(); ++i) {
      SCOPED_TRACE(i);
      // Only the first launch reads the source. Every later one reads the destination it also
      // writes, so batches build on each other in place.
      EXPECT_EQ(launches[i].textures.at(0), i == 0 ? source.get() : destination.get());
      EXPECT_EQ(launches[i].textures.at(1), destination.get());
    }
    // The pass copy carries no sprite arguments to check.
    if (c.sprites == 0) continue;
    // Each sprite of a launch: its texture and record in pairs, then the mask.
    const fake::Launch& last = launches.back();
    // Only p1 or p6 ever ends these cases, so the last launch holds one or six sprites.
    const std::uint32_t n = static_cast<std::uint32_t>(last.kernel_name == p1 ? 1 : 6);
    for (std::uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(last.labels.at(2 + 2 * i).rfind("sprite ", 0), 0u) << last.labels.at(2 + 2 * i);
      EXPECT_TRUE(last.buffers.contains(3 + 2 * i));
    }
    // No overscan mask was set, so the mask slot holds the stage's placeholder texture.
    EXPECT_EQ(last.labels.at(2 + 2 * n), "mask placeholder");
  }
}

// An amount beyond any control's, or a list repeating one damage type (a
// preset file, a State made by code), draws kMaxSprites sprites of that type
// at most: a pass over the frame per six.
TEST_F(FilmDamageLaunches, AWildAmountOrARepeatedTypeDrawsAtMostTheCappedSprites) {
  // Launches needed for kMaxSprites at six per launch, rounded up: for example 13 sprites would
  // need (13 + 5) / 6 = 3.
  const std::size_t capped = (damage::kMaxSprites + 5) / 6;
  const float inf = std::numeric_limits<float>::infinity();
  // Huge finite amounts, 2^31 (one past the largest 32-bit int) and infinity must all end at the
  // same capped launch count.
  for (const float amount : {1e6f, 2147483648.0f, 1e30f, inf}) {
    SCOPED_TRACE(amount);
    fake::reset();
    FilmDamageKernel stage(queue(), damage_state({damage_type("wild", amount)}));
    stage.set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{20}));
    run(stage);
    EXPECT_EQ(kernels().size(), capped);
  }
  fake::reset();
  // Fifty identical entries of one type, each with a huge amount, still yield no more launches
  // than a single capped type.
  FilmDamageKernel repeated(queue(), damage_state(std::vector<states::PatchState>(50, damage_type("dust", 1e6f))));
  repeated.set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{20}));
  run(repeated);
  EXPECT_EQ(kernels().size(), capped);
}

TEST_F(FilmDamageLaunches, LaterDamageTypesDrawOverTheEarlierInPlace) {
  FilmDamageKernel stage(queue(), damage_state({damage_type("first-type", 2), damage_type("second-type", 3)}));
  stage.set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{4}));
  const auto mask = picture(64, 36, "gate mask");
  stage.set_overscan_mask(mask);
  run(stage);
  // Two sprites then three give one p2 and one p3 launch, one per type, with no batching across
  // types.
  const std::vector<std::string> expected = {kernel_names::patch_overlay[1], kernel_names::patch_overlay[2]};
  ASSERT_EQ(kernels(), expected);
  EXPECT_EQ(fake::state().launches[0].textures.at(0), source.get());
  EXPECT_EQ(fake::state().launches[1].textures.at(0), destination.get());
  // The three-sprite launch has its mask at 2 + 2 * 3 = 8, and the gate mask set on the stage is
  // what is bound there.
  EXPECT_EQ(fake::state().launches[1].textures.at(2 + 2 * 3), mask.get());
}

// A launch may skip the texels no sprite covers only over a destination an
// earlier sprite launch of the frame wrote whole: never the first, nor the
// first after a copy, nor the first in place.
TEST_F(FilmDamageLaunches, OnlyLaunchesAfterTheFirstSpriteLaunchDrawCoveredTexelsOnly) {
  const std::string p1 = kernel_names::patch_overlay[0];
  const std::string p2 = kernel_names::patch_overlay[1];
  const std::string p3 = kernel_names::patch_overlay[2];
  const std::string p6 = kernel_names::patch_overlay[5];
  const std::string copy = kernel_names::pass;
  struct Case {
    const char* name;
    std::vector<float> amounts;
    bool in_place;
    std::vector<std::string> launches;
    std::vector<std::optional<std::uint32_t>> flags;
  };
  // A flag of 0 means the launch draws every texel. It is 1 only after a sprite launch has already
  // written the whole destination; the pass copy has no flag at all.
  const std::vector<Case> cases = {
      {"one type, three launches", {13}, false, {p6, p6, p1}, {0, 1, 1}},
      {"two types", {2, 3}, false, {p2, p3}, {0, 1}},
      {"a type that only copies first", {0, 7}, false, {copy, p6, p1}, {std::nullopt, 0, 1}},
      {"in place", {7}, true, {p6, p1}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    std::vector<states::PatchState> types;
    for (const float amount : c.amounts) types.push_back(damage_type("covered-" + std::to_string(types.size()), amount));
    FilmDamageKernel stage(queue(), damage_state(types));
    stage.set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{20}));
    source = picture(64, 36, "source");
    // In place, source and destination are one texture, and the first sprite launch still draws
    // every texel.
    destination = c.in_place ? source : picture(64, 36, "destination");
    stage.process(source, destination);
    ASSERT_EQ(kernels(), c.launches);
    std::vector<std::optional<std::uint32_t>> flags;
    for (const fake::Launch& launch : fake::state().launches) flags.push_back(covered_only(launch));
    EXPECT_EQ(flags, c.flags);
  }
}

TEST_F(FilmDamageLaunches, OffUnknownOrDisabledTypesCopyTheSource) {
  struct Case {
    const char* name;
    State state;
    std::optional<std::vector<std::size_t>> groups;
  };
  State off = damage_state({damage_type("off-type", 5)});
  off.film_damage.enabled = false;
  State disabled = damage_state({damage_type("disabled-type", 5)});
  disabled.film_damage.damage_types[0].enabled = false;
  // A nullopt group list stands for a type the catalogue lacks, and an empty list for a type with
  // no sprites; each case, like the switched-off ones, must end in exactly one pass copy.
  const std::vector<Case> cases = {{"stage off", off, std::vector<std::size_t>{4}},
                                   {"no damage types", damage_state({}), std::vector<std::size_t>{4}},
                                   {"type disabled", disabled, std::vector<std::size_t>{4}},
                                   {"type not in the catalogue", damage_state({damage_type("x", 5)}), std::nullopt},
                                   {"type without sprites", damage_state({damage_type("y", 5)}),
                                    std::vector<std::size_t>{}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    // Returns the case's groups and never a texture; no sprite launch is expected, so its textures
    // are never drawn.
    class Catalogue final : public damage::SpriteSource {
     public:
      explicit Catalogue(std::optional<std::vector<std::size_t>> groups) : groups_(std::move(groups)) {}
      std::optional<std::vector<std::size_t>> groups(std::uint64_t) const override { return groups_; }
      std::shared_ptr<TextureHolder> texture(CommandQueue, std::uint64_t, std::size_t, std::uint64_t) override {
        return nullptr;
      }

     private:
      std::optional<std::vector<std::size_t>> groups_;
    };
    FilmDamageKernel stage(queue(), c.state);
    stage.set_sprite_source(std::make_shared<Catalogue>(c.groups));
    run(stage);
    ASSERT_EQ(kernels(), std::vector<std::string>{kernel_names::pass});
    EXPECT_EQ(fake::state().launches[0].textures.at(0), source.get());
    EXPECT_EQ(fake::state().launches[0].textures.at(1), destination.get());
  }
}

TEST_F(FilmDamageLaunches, EachDamageTypeFitsByItsOwnReferenceExtent) {
  struct Case {
    std::size_t width, height;
    std::uint64_t base_extent;
    float viewport_scale;
  };
  const std::vector<Case> cases = {
      {1920, 1080, 3840, 0.5f}, {3840, 2160, 3840, 1.0f}, {1920, 1080, 1920, 1.0f}, {1080, 1920, 0, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base_extent);
    SCOPED_TRACE(c.width);
    fake::reset();
    // Two types: the second one's extent must not follow the first's.
    states::PatchState first = damage_type("fit-first", 1);
    first.base_extent = 3840;
    states::PatchState second = damage_type("fit-second", 1);
    second.base_extent = c.base_extent;
    // With random scaling off, a sprite's scale is expected to equal its fit exactly.
    for (states::PatchState* type : {&first, &second}) type->random_scale_x = type->random_scale_y = false;
    FilmDamageKernel stage(queue(), damage_state({first, second}));
    stage.set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{3}));
    run(stage, c.width, c.height);
    const std::vector<patch_params_cl_t> drawn = records();
    ASSERT_EQ(drawn.size(), 2u);
    // The first type always fits to 3840; for 1080x1920 that is 1920 / 3840 = 0.5.
    const float first_scale = static_cast<float>(std::max(c.width, c.height)) / 3840.0f;
    EXPECT_FLOAT_EQ(drawn[0].viewport_scale, first_scale);
    EXPECT_FLOAT_EQ(drawn[1].viewport_scale, c.viewport_scale);
    // Unscaled sprites: the scale is the fit alone.
    EXPECT_FLOAT_EQ(drawn[1].scale[0], c.viewport_scale);
    EXPECT_FLOAT_EQ(drawn[1].scale[1], c.viewport_scale);
  }
}

TEST_F(FilmDamageLaunches, HalfBalanceOfEightSpritesDrawsFourNegatives) {
  states::PatchState type = damage_type("negatives", 8);
  // A balance of 50 on 8 sprites makes 4 negatives, and the records show them as the first four
  // drawn.
  type.negative_balance.value = 50.0f;
  FilmDamageKernel stage(queue(), damage_state({type}));
  stage.set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{8}));
  run(stage);
  std::vector<std::uint32_t> inverse;
  for (const patch_params_cl_t& record : records()) inverse.push_back(record.inverse);
  EXPECT_EQ(inverse, (std::vector<std::uint32_t>{1, 1, 1, 1, 0, 0, 0, 0}));
}

TEST_F(FilmDamageLaunches, FrozenRecordsRepeatWithoutCompounding) {
  states::PatchState type = damage_type("frozen-repeat", 7);
  State state = damage_state({type}, true);
  // A global opacity of 50 shows up as 0.5 in each record. A value of 0.25 on the second run would
  // mean it had been applied again to the stored record.
  state.film_damage.opacity.value = 50.0f;
  FilmDamageKernel stage(queue(), state);
  stage.set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{10}));
  run(stage, 1920, 1080);
  const std::vector<patch_params_cl_t> first = records();
  // Only the fake's recorded launches and buffers are cleared; the stage, with its frozen records,
  // is kept for the second run.
  fake::reset();
  run(stage, 1920, 1080);
  const std::vector<patch_params_cl_t> second = records();
  // Seven sprites make one p6 and one p1 launch, so seven records on each run.
  ASSERT_EQ(first.size(), 7u);
  ASSERT_EQ(second.size(), 7u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::memcmp(&first[i], &second[i], sizeof first[i]), 0);
    EXPECT_FLOAT_EQ(second[i].viewport_scale, 0.5f);
    // The global opacity applies once, to this frame's copy of the settings.
    EXPECT_FLOAT_EQ(second[i].opacity, 0.5f);
  }
}

TEST_F(FilmDamageLaunches, FrozenSettingsThatSumAlikeKeepTheirOwnRecords) {
  // Balance 100 at slot 0 and balance 0 at slot 1 would share one additive key.
  states::PatchState all_negative = damage_type("colliding-pair", 1);
  all_negative.negative_balance.value = 100.0f;
  {
    FilmDamageKernel stage(queue(), damage_state({all_negative}, true));
    stage.set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{4}));
    run(stage);
  }
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].inverse, 1u);
  fake::reset();
  states::PatchState positive = damage_type("colliding-pair", 2);
  // A new stage with the same id but amount 2 and the default balance must draw two positive
  // records, not reuse the first stage's negative one.
  FilmDamageKernel stage(queue(), damage_state({positive}, true));
  stage.set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{4}));
  run(stage);
  const std::vector<patch_params_cl_t> drawn = records();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].inverse, 0u);
  EXPECT_EQ(drawn[1].inverse, 0u);
}

TEST_F(FilmDamageLaunches, SpriteIndicesStayWithinTheirGroup) {
  states::PatchState type = damage_type("group-indices", 40);
  type.size_balance.value = 100.0f;  // every group weighs 1
  // Groups of 3 and 50 sprites with equal weight: indices must stay below their own group's size,
  // and the small group must be drawn at least once.
  auto sprites = std::make_shared<Sprites>(std::vector<std::size_t>{3, 50});
  FilmDamageKernel stage(queue(), damage_state({type}));
  stage.set_sprite_source(sprites);
  run(stage);
  ASSERT_FALSE(sprites->asked.empty());
  std::size_t first_group = 0;
  for (const auto& [group, index] : sprites->asked) {
    EXPECT_LT(index, group == 0 ? 3u : 50u);
    if (group == 0) ++first_group;
  }
  EXPECT_GT(first_group, 0u);
}

TEST_F(FilmDamageLaunches, AFailedLaunchIsSkippedAndNothingDrawnCopiesTheSource) {
  // Six sprites make one p6 launch. When it fails, nothing is drawn, so the frame falls back to a
  // single pass copy from the source.
  fake::state().failing_kernel = kernel_names::patch_overlay[5];
  {
    FilmDamageKernel stage(queue(), damage_state({damage_type("failing", 6)}));
    stage.set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{8}));
    run(stage);
    ASSERT_EQ(kernels(), std::vector<std::string>{kernel_names::pass});
    EXPECT_EQ(fake::state().launches[0].textures.at(0), source.get());
  }
  fake::reset();
  fake::state().failing_kernel = kernel_names::patch_overlay[5];
  // Seven sprites: the failing p6 batch is skipped, and the remaining p1 launch runs as the first
  // launch that writes the frame.
  FilmDamageKernel stage(queue(), damage_state({damage_type("failing", 7)}));
  stage.set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{8}));
  run(stage);
  // The skipped batch leaves the input as it was: the next one reads the source.
  ASSERT_EQ(kernels(), std::vector<std::string>{kernel_names::patch_overlay[0]});
  EXPECT_EQ(fake::state().launches[0].textures.at(0), source.get());
}

TEST_F(FilmDamageLaunches, AFailedBindingSkipsTheBatchButOutOfMemoryPropagates) {
  // A store that fails while the first batch binds: nothing of that batch is
  // launched, and with nothing drawn the source is copied.
  class FailingStore final : public damage::FrozenStore {
   public:
    // Returns the drawn index unchanged; only record() fails, so the failure happens while the
    // batch binds its records.
    std::uint64_t index(std::uint64_t drawn, const states::PatchState&, std::uint64_t) override { return drawn; }
    patch_params_t record(const patch_params_t&, const states::PatchState&, std::uint64_t) override {
      throw std::runtime_error("store failed");
    }
  };
  {
    FilmDamageKernel stage(queue(), damage_state({damage_type("failing-binding", 2)}, true));
    stage.set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{4}));
    stage.set_frozen_store(std::make_shared<FailingStore>());
    run(stage);
    ASSERT_EQ(kernels(), std::vector<std::string>{kernel_names::pass});
    EXPECT_EQ(fake::state().launches[0].textures.at(0), source.get());
  }
  fake::reset();
  // No sprite textures: every slot needs the fallback, made while binding.
  FilmDamageKernel stage(queue(), damage_state({damage_type("no-textures", 2)}));
  stage.set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{4}, false));
  const auto mask = picture(64, 36, "gate mask");
  stage.set_overscan_mask(mask);
  const auto s = picture(64, 36, "source");
  const auto d = picture(64, 36, "destination");
  // The fake is set to fail a texture allocation. That memory exception must leave process()
  // rather than be swallowed like a failed batch, and nothing may be launched.
  fake::state().texture_failure = 3;
  EXPECT_THROW(stage.process(s, d), texture::memory_exception);
  EXPECT_TRUE(fake::state().launches.empty());
}

TEST_F(FilmDamageLaunches, AnEmptySlotDrawsTheTransparentFallback) {
  FilmDamageKernel stage(queue(), damage_state({damage_type("fallback", 1)}));
  stage.set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{4}, false));
  run(stage);
  // A type of one sprite with no sprite textures still launches p1, with the fallback bound in the
  // sprite slot at argument 2.
  ASSERT_EQ(kernels(), std::vector<std::string>{kernel_names::patch_overlay[0]});
  EXPECT_EQ(fake::state().launches[0].labels.at(2), "damage sprite fallback");
  bool found = false;
  // textures_made and texture_fills share an index, so texture_fills[i] describes the texture
  // created as textures_made[i].
  for (std::size_t i = 0; i < fake::state().textures_made.size(); ++i) {
    const TextureDesc& desc = fake::state().textures_made[i];
    if (desc.label != "damage sprite fallback") continue;
    found = true;
    EXPECT_EQ(desc.width, 1u);
    EXPECT_EQ(desc.height, 1u);
    EXPECT_EQ(fake::state().texture_fills[i], 1);  // filled from host memory
  }
  EXPECT_TRUE(found);
}

TEST_F(FilmDamageLaunches, TheGateMaskReachesTheStageOnlyWhileBothLive) {
  auto publisher = std::make_shared<OverscanMask>();
  auto stage = std::make_shared<FilmDamageKernel>(queue(), damage_state({damage_type("hand-over", 1)}));
  stage->set_sprite_source(std::make_shared<Sprites>(std::vector<std::size_t>{2}));
  // The publisher hands the gate mask to the subscribed stage when publish() is called, before the
  // stage processes a frame.
  subscribe_to_mask(publisher, stage);
  const auto mask = picture(64, 36, "gate mask");
  publisher->set_mask(mask);
  publisher->publish();
  run(*stage);
  ASSERT_EQ(fake::state().launches.size(), 1u);
  // With one sprite, the mask argument is at 2 + 2 * 1 = 4.
  EXPECT_EQ(fake::state().launches[0].textures.at(4), mask.get());
  // A stage gone before the publication is skipped, not written into.
  stage.reset();
  EXPECT_NO_THROW(publisher->publish());
}

// ---- the record draws ---------------------------------------------------------

TEST(FilmDamageRecords, NegativesAreTestedBeforeTheyAreCounted) {
  states::PatchState type = damage_type("dust", 8);
  type.negative_balance.value = 50.0f;
  // Eight sprites at balance 50 give a negatives count of 4.
  int negatives = damage::negatives_of(type, damage::sprite_count(type, false));
  EXPECT_EQ(negatives, 4);
  RandomSource::Engine engine(11);
  std::vector<bool> inverse;
  // The same negatives variable goes to every draw; the expected four true then four false show
  // the count carrying from draw to draw until none remain.
  for (int i = 0; i < 8; ++i) inverse.push_back(damage::draw_record(engine, type, negatives).inverse);
  EXPECT_EQ(inverse, (std::vector<bool>{true, true, true, true, false, false, false, false}));
}

TEST(FilmDamageRecords, SwitchedOffRandomnessLeavesItsFieldsNeutral) {
  states::PatchState on = damage_type("dust", 4);
  states::PatchState off = on;
  off.random_warp = false;
  off.random_rotation = false;
  off.random_scale_x = false;
  int negatives = 0;
  RandomSource::Engine a(5);
  RandomSource::Engine b(5);
  const patch_params_t with = damage::draw_record(a, on, negatives);
  const patch_params_t without = damage::draw_record(b, off, negatives);
  // With randomness off, the warp is expected to be the 3x3 identity, the angle 0 and the x scale
  // 1.
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(without.warp[i], identity[i]) << i;
  EXPECT_NE(std::memcmp(with.warp, identity, sizeof identity), 0);
  EXPECT_EQ(without.angle, 0.0f);
  EXPECT_FLOAT_EQ(without.scale[0], 1.0f);
  // The draws before the angle are the same; without rotation no normal draw
  // is taken, so the engines part.
  EXPECT_EQ(with.position[0], without.position[0]);
  EXPECT_EQ(with.position[1], without.position[1]);
  EXPECT_EQ(with.scale[1], without.scale[1]);
  EXPECT_EQ(with.opacity, without.opacity);
  EXPECT_NE(a, b);
  // Engine c is turned on for rotation only, yet ends where a did. So warp and x scale leave the
  // draw sequence unchanged, and only rotation takes an extra draw.
  RandomSource::Engine c(5);
  off.random_rotation = true;
  damage::draw_record(c, off, negatives);
  EXPECT_EQ(a, c);
}

TEST(FilmDamageRecords, CountsFollowTheFactorOnlyWithoutFreeze) {
  states::PatchState type = damage_type("dust", 9);
  type.base_factor = 0.5f;
  // Without freeze, base_factor 0.5 scales 9 down to 4, the fractional half being dropped. With
  // freeze, the factor is ignored.
  EXPECT_EQ(damage::sprite_count(type, false), 4);
  EXPECT_EQ(damage::sprite_count(type, true), 9);
  // A NaN or negative amount gives zero sprites rather than a wrapped or undefined count.
  type.amount.value = std::nanf("");
  EXPECT_EQ(damage::sprite_count(type, true), 0);
  type.amount.value = -3.0f;
  EXPECT_EQ(damage::sprite_count(type, true), 0);
}

TEST(FilmDamageRecords, TheWireFormsHoldTheSameFields) {
  // With one negative available, this single record is expected to be inverse.
  int negatives = 1;
  RandomSource::Engine engine(3);
  const patch_params_t record = damage::draw_record(engine, damage_type("dust", 1), negatives);
  const std::vector<std::uint8_t> narrow = damage::wire_bytes(record, 1);
  const std::vector<std::uint8_t> wide = damage::wire_bytes(record, 4);
  // The two forms have different lengths but the same first 68 bytes; the wide form is read back
  // as patch_params_cl_t, and in the narrow form byte 70 is expected to be 1.
  ASSERT_EQ(narrow.size(), 76u);
  ASSERT_EQ(wide.size(), 88u);
  EXPECT_EQ(std::memcmp(narrow.data(), wide.data(), 68), 0);
  patch_params_cl_t cl{};
  std::memcpy(&cl, wide.data(), sizeof cl);
  EXPECT_EQ(cl.inverse, 1u);
  EXPECT_EQ(cl.flip_vertical, record.flip_vertical ? 1u : 0u);
  EXPECT_EQ(cl.flip_horizontal, record.flip_horizontal ? 1u : 0u);
  EXPECT_EQ(narrow[70], 1u);
}

}  // namespace
}  // namespace velmarin
