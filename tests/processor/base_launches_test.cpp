// The Base chain's launches as the fake back end records them (no device):
// which gate mask each mask-using pass binds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fake_backend.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/kernels/bloom_kernels.h"
#include "velmarin/kernels/film_damage_kernel.h"
#include "velmarin/kernels/film_stages.h"
#include "velmarin/kernels/grain_kernels.h"
#include "velmarin/kernels/halation_kernel.h"
#include "velmarin/kernels/overscan_kernel.h"
#include "velmarin/processor/base.h"

namespace velmarin::processor {
namespace {

CommandQueue queue() { return reinterpret_cast<CommandQueue>(0x1000); }

constexpr std::size_t kWidth = 64;
constexpr std::size_t kHeight = 36;
constexpr const char* kPlaceholder = "mask placeholder";

// The passes that take the gate mask, and the argument that holds it.
const std::map<std::string, std::uint32_t>& mask_arguments() {
  static const std::map<std::string, std::uint32_t> arguments = [] {
    std::map<std::string, std::uint32_t> table = {
        {kernel_names::halation_layer, 14},
        {kernel_names::glow_blender, 8},
        {kernel_names::film_grain_resampler, 8},
        {kernel_names::color_head, 2},
    };
    // A damage launch of n sprites: the sprites and their records from 2,
    // then the mask.
    for (std::uint32_t n = 1; n <= kernel_names::patch_overlay.size(); ++n)
      table[kernel_names::patch_overlay[n - 1]] = 2 + 2 * n;
    return table;
  }();
  return arguments;
}

class BaseLaunches : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }

  // Every stage that takes the mask built and on.
  static State mask_users(bool mixer) {
    State state;
    state.film_breath.include = false;
    state.halation_options.enabled = true;
    state.bloom_options.enabled = true;
    state.bloom_options.include = true;
    state.halation_options.include = mixer;
    state.grain_options.enabled = true;
    state.grain_options.type = 0;
    state.grain_options.canvas_size = {2.0f * kWidth, 2.0f * kHeight};
    state.print_options.color_head.enabled = true;
    state.film_damage.enabled = true;
    // Every damage type draws its whole amount: some sprites every frame.
    state.film_damage.amount_jitter = false;
    return state;
  }

  static std::shared_ptr<TextureHolder> frame(const char* label = "frame") {
    TextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.label = label;
    const std::vector<float> pixels(kWidth * kHeight * 4, 0.5f);
    return TextureHolder::Make(queue(), desc, pixels.data());
  }

  // The mask each mask-using pass of the launches since `first` bound, by
  // kernel name, in launch order: "placeholder", "gate mask" for `gate`, or
  // the texture's label.
  static std::vector<std::pair<std::string, std::string>> masks_bound(std::size_t first,
                                                                      const TextureHolder* gate = nullptr) {
    std::vector<std::pair<std::string, std::string>> bound;
    const std::vector<fake::Launch>& launches = fake::state().launches;
    for (std::size_t i = first; i < launches.size(); ++i) {
      const fake::Launch& launch = launches[i];
      const auto mask = mask_arguments().find(launch.kernel_name);
      if (mask == mask_arguments().end()) continue;
      const auto texture = launch.textures.find(mask->second);
      std::string what = "nothing";
      if (texture != launch.textures.end()) {
        what = launch.labels.at(mask->second);
        if (what == kPlaceholder) what = "placeholder";
        if (gate != nullptr && texture->second == gate) what = "gate mask";
      }
      bound.emplace_back(launch.kernel_name, what);
    }
    return bound;
  }

  // One frame through the Base, as masks_bound gives it.
  static std::vector<std::pair<std::string, std::string>> masks_bound(Base& base) {
    const std::size_t first = fake::state().launches.size();
    base.process(frame(), frame("destination"), false);
    const auto& overscan = base.get_overscan();
    const std::shared_ptr<TextureHolder> gate = overscan ? overscan->get_mask() : nullptr;
    return masks_bound(first, gate.get());
  }

  // The passes of `bound` with each kind of mask, in launch order and
  // without repeats of a kernel in a row (damage launches once per batch).
  static std::map<std::string, std::vector<std::string>> by_mask(
      const std::vector<std::pair<std::string, std::string>>& bound) {
    std::map<std::string, std::vector<std::string>> passes;
    for (const auto& [kernel, what] : bound) {
      std::string name = kernel;
      if (name.find("patch") != std::string::npos) name = "damage";
      std::vector<std::string>& list = passes[what];
      if (list.empty() || list.back() != name) list.push_back(name);
    }
    return passes;
  }
};

// A device too small for the grain texture its canvas asks draws coarser
// grain, and the frame's warnings, which the host is sent, say so.
TEST_F(BaseLaunches, GrainHeldToTheDevicesMemoryIsAFrameWarning) {
  for (const std::size_t memory : {std::size_t{0}, std::size_t{64} << 20}) {
    SCOPED_TRACE(memory);
    fake::reset();
    if (memory > 0) fake::state().global_memory[queue()] = memory;
    State state;
    state.grain_options.enabled = true;
    Base base(queue(), state, false, nullptr, nullptr, false, "");
    base.update_state(state);
    base.process(frame(), frame("destination"), false);
    if (memory > 0) {
      EXPECT_THAT(base.get_frame_warnings(),
                  ::testing::ElementsAre(::testing::StartsWith("Film grain is drawn coarser than its canvas asks: ")));
    } else {
      EXPECT_THAT(base.get_frame_warnings(), ::testing::IsEmpty());
    }
  }
}

// Without overscan every mask argument holds the 1 x 1 placeholder, whether
// halation and bloom run through the mixer or alone.
TEST_F(BaseLaunches, WithoutOverscanEveryMaskIsThePlaceholder) {
  for (const bool mixer : {true, false}) {
    SCOPED_TRACE(mixer ? "mixer" : "bloom alone");
    const State state = mask_users(mixer);
    Base base(queue(), state, false, nullptr, nullptr, false, "");
    base.update_state(state);
    std::vector<std::string> expected;
    if (mixer) expected.push_back(kernel_names::halation_layer);
    expected.push_back(kernel_names::glow_blender);
    expected.push_back(kernel_names::film_grain_resampler);
    expected.push_back(kernel_names::color_head);
    expected.push_back("damage");
    EXPECT_EQ(by_mask(masks_bound(base)), (std::map<std::string, std::vector<std::string>>{{"placeholder", expected}}));
  }
}

// With overscan on, the stages after it (grain, colour head, damage) bind the
// frame-size mask it published in the same frame; halation, bloom and the
// mixer, which run before it, keep their subscriptions but bind the 1 x 1
// placeholder in that frame and the mask only from the next run on. With
// the vignette built or not.
TEST_F(BaseLaunches, AfterOverscanTheStagesBindItsMask) {
  for (const bool mixer : {true, false})
    for (const bool vignette : {true, false}) {
      SCOPED_TRACE(::testing::Message() << (mixer ? "mixer" : "bloom alone") << ", vignette " << vignette);
      State state = mask_users(mixer);
      state.overscan.enabled = true;
      state.vignette_options.include = vignette;
      state.vignette_options.enabled = vignette;
      Base base(queue(), state, false, nullptr, nullptr, false, "");
      base.update_state(state);
      ASSERT_NE(base.get_overscan(), nullptr);
      const std::vector<std::string> before = {mixer ? kernel_names::halation_layer : kernel_names::glow_blender};
      std::vector<std::string> early = before;
      if (mixer) early.push_back(kernel_names::glow_blender);
      const std::vector<std::string> late = {kernel_names::film_grain_resampler, kernel_names::color_head, "damage"};

      const auto first = by_mask(masks_bound(base));
      EXPECT_EQ(first, (std::map<std::string, std::vector<std::string>>{{"placeholder", early}, {"gate mask", late}}));
      const std::shared_ptr<TextureHolder> mask = base.get_overscan()->get_mask();
      ASSERT_NE(mask, nullptr);
      EXPECT_EQ(mask->get_desc().width, kWidth);
      EXPECT_EQ(mask->get_desc().height, kHeight);

      // The next run: the early stages hold the mask of the run before (the
      // stage publishes a new one each run).
      const std::size_t from = fake::state().launches.size();
      base.process(frame(), frame("destination"), false);
      std::vector<std::string> with_old;
      for (const auto& [kernel, what] : masks_bound(from, mask.get()))
        if (what == "gate mask") with_old.push_back(kernel);
      EXPECT_EQ(with_old, early);
    }
}

// The hand-overs run in the order film damage, the mixer or halation, bloom,
// film grain, colour head: each subscriber, run alone, hands the published
// mask to the next of these stages, and to no other.
TEST_F(BaseLaunches, TheMaskHandOversRunDamageFirst) {
  struct Case {
    const char* name;
    bool halation, bloom;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"mixer", true, true, {"damage", "mixer", "grain", "colour head"}},
      {"halation alone", true, false, {"damage", "halation", "grain", "colour head"}},
      {"bloom alone", false, true, {"damage", "bloom", "grain", "colour head"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state = mask_users(true);
    state.halation_options.include = c.halation;
    state.bloom_options.include = c.bloom;
    state.overscan.enabled = true;
    Base base(queue(), state, false, nullptr, nullptr, false, "");
    base.update_state(state);
    const std::pair<const char*, Kernel*> stages[] = {
        {"damage", base.get_film_damage().get()},   {"mixer", base.get_halation_bloom_mixer().get()},
        {"halation", base.get_halation().get()},    {"bloom", base.get_bloom().get()},
        {"grain", base.get_film_grain().get()},     {"colour head", base.get_color_head().get()},
    };
    // The stages that now bind `gate`, each run alone.
    const auto holding = [&](const TextureHolder* gate) {
      std::vector<std::string> names;
      for (const auto& [name, stage] : stages) {
        if (stage == nullptr) continue;
        const std::size_t first = fake::state().launches.size();
        stage->process(frame(), frame("destination"));
        for (const auto& [kernel, what] : masks_bound(first, gate))
          if (what == "gate mask") {
            names.push_back(name);
            break;
          }
      }
      return names;
    };
    const std::shared_ptr<TextureHolder> gate = frame("gate");
    base.get_overscan()->set_mask(gate);
    const std::vector<OverscanMask::Subscriber> subscribers = base.get_overscan()->get_subscribers();
    ASSERT_EQ(subscribers.size(), c.order.size());
    std::vector<std::string> handed;
    for (const OverscanMask::Subscriber& subscriber : subscribers) {
      subscriber();
      const std::vector<std::string> now = holding(gate.get());
      ASSERT_EQ(now.size(), handed.size() + 1) << ::testing::PrintToString(now);
      for (const std::string& name : now)
        if (std::find(handed.begin(), handed.end(), name) == handed.end()) handed.push_back(name);
    }
    EXPECT_EQ(handed, c.order);
  }
}

// The hand-overs hold the stages weakly: once the Base and its stages are
// gone, running them does nothing; without a damage stage there is no
// damage hand-over.
TEST_F(BaseLaunches, HandOversOutliveTheirStagesHarmlessly) {
  State state = mask_users(true);
  state.overscan.enabled = true;
  auto base = std::make_shared<Base>(queue(), state, false, nullptr, nullptr, false, "");
  std::weak_ptr<Kernel> grain = base->get_film_grain();
  const std::shared_ptr<OverscanKernel> overscan = base->get_overscan();
  overscan->set_mask(frame("gate"));
  const std::vector<OverscanMask::Subscriber> subscribers = overscan->get_subscribers();
  base.reset();
  EXPECT_TRUE(grain.expired());
  for (const OverscanMask::Subscriber& subscriber : subscribers) subscriber();
  overscan->publish();

  state.film_damage.include = false;
  const Base without(queue(), state, false, nullptr, nullptr, false, "");
  EXPECT_EQ(without.get_overscan()->get_subscribers().size(), 3u);
}

}  // namespace
}  // namespace velmarin::processor
