// The Base chain's launches as the fake back end records them (no device):
// which gate mask each mask-using pass binds.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fake_backend.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/processor/base.h"

namespace velmarin::processor {
namespace {

CommandQueue queue() { return reinterpret_cast<CommandQueue>(0x1000); }

constexpr std::size_t kWidth = 64;
constexpr std::size_t kHeight = 36;
constexpr const char* kPlaceholder = "mask placeholder";

// The passes that take the gate mask, and the argument that holds it.
const std::map<std::string, std::uint32_t>& mask_arguments() {
  static const std::map<std::string, std::uint32_t> arguments = {
      {kernel_names::halation_layer, 14},
      {kernel_names::glow_blender, 8},
      {kernel_names::film_grain_resampler, 8},
      {kernel_names::color_head, 2},
  };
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
    return state;
  }

  // One frame through the Base; the mask label each mask-using pass bound,
  // by kernel name, in launch order.
  static std::vector<std::pair<std::string, std::string>> masks_bound(Base& base) {
    TextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    const std::vector<float> pixels(kWidth * kHeight * 4, 0.5f);
    fake::state().launches.clear();
    base.process(TextureHolder::Make(queue(), desc, pixels.data()), TextureHolder::Make(queue(), desc), false);
    std::vector<std::pair<std::string, std::string>> bound;
    for (const fake::Launch& launch : fake::state().launches) {
      const auto mask = mask_arguments().find(launch.kernel_name);
      if (mask == mask_arguments().end()) continue;
      const auto label = launch.labels.find(mask->second);
      bound.emplace_back(launch.kernel_name, label == launch.labels.end() ? "nothing" : label->second);
    }
    return bound;
  }
};

// Without overscan every mask argument holds the 1 x 1 placeholder, whether
// halation and bloom run through the mixer or alone.
TEST_F(BaseLaunches, WithoutOverscanEveryMaskIsThePlaceholder) {
  for (const bool mixer : {true, false}) {
    SCOPED_TRACE(mixer ? "mixer" : "bloom alone");
    const State state = mask_users(mixer);
    Base base(queue(), state, false, nullptr, nullptr, false, "");
    base.update_state(state);
    const auto bound = masks_bound(base);
    std::vector<std::string> passes;
    for (const auto& [kernel, label] : bound) {
      passes.push_back(kernel);
      EXPECT_EQ(label, kPlaceholder) << kernel;
    }
    std::vector<std::string> expected;
    if (mixer) expected.push_back(kernel_names::halation_layer);
    expected.push_back(kernel_names::glow_blender);
    expected.push_back(kernel_names::film_grain_resampler);
    expected.push_back(kernel_names::color_head);
    EXPECT_EQ(passes, expected);
  }
}

}  // namespace
}  // namespace velmarin::processor
