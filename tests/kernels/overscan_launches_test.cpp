// The overscan stage's launches as the fake back end records them: every
// launch reads only textures something wrote before it, and the published
// mask is written by a pass that reads nothing it writes.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_backend.h"
#include "velmarin/assets/gate_cache.h"
#include "velmarin/assets/gate_catalogue.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/kernels/overscan_kernel.h"

namespace velmarin {
namespace {

CommandQueue queue() { return reinterpret_cast<CommandQueue>(0x1000); }

std::shared_ptr<TextureHolder> filled(std::size_t width, std::size_t height) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  const std::vector<float> pixels(width * height * 4, 0.5f);
  return TextureHolder::Make(queue(), desc, pixels.data());
}

// Pieces and strips made with contents, cut for the frame asked for.
class FilledGates : public GateSource {
 public:
  FilledGates() {
    format_ = std::make_shared<OverscanBundleDefinition>();
    format_->id = "test_gate";
    format_->geometry.image_size = {480, 320};
    format_->geometry.top_left = {90, 60};
    format_->geometry.bottom_left = {90, 260};
    format_->geometry.bottom_right = {410, 260};
    format_->geometry.top_right = {410, 60};
  }
  std::shared_ptr<const OverscanBundleDefinition> find(const std::string& id) override {
    return id == format_->id ? format_ : nullptr;
  }
  std::shared_ptr<OverscanSplit> get_gate(CommandQueue, const TextureDesc& frame, const OverscanBundleDefinition&,
                                          const states::Overscan&) override {
    auto split = std::make_shared<OverscanSplit>();
    // Larger than the frame, so the fit crops.
    split->desc = frame;
    split->desc.width += 6;
    split->desc.height += 4;
    split->left = filled(8, split->desc.height);
    split->right = filled(8, split->desc.height);
    split->top = filled(split->desc.width - 16, 6);
    split->bottom = filled(split->desc.width - 16, 6);
    return split;
  }
  std::shared_ptr<PerfSplit> get_perforation(CommandQueue, const TextureDesc& piece, const OverscanBundleDefinition&,
                                             const states::Overscan&) override {
    auto strip = std::make_shared<PerfSplit>();
    strip->texture = filled(4, piece.height);
    return strip;
  }

 private:
  std::shared_ptr<OverscanBundleDefinition> format_;
};

// The indices a launch writes; every other texture it binds is read, but for
// the assembly's first texture, which it binds and never reads.
std::set<std::uint32_t> written_indices(const std::string& kernel) {
  if (kernel == kernel_names::overscan_assemble) return {1, 8};
  return {1};
}

class OverscanLaunches : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }
};

TEST_F(OverscanLaunches, EveryLaunchReadsOnlyWhatWasWritten) {
  for (const bool vignette : {false, true})
    for (const int orientation : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "vignette " << vignette << ", orientation " << orientation);
      fake::reset();
      State state;
      state.overscan.enabled = true;
      state.overscan.id = "test_gate";
      state.overscan.film_orientation = orientation;
      state.vignette_options.enabled = vignette;
      auto stage =
          std::make_shared<OverscanKernel>(queue(), state, nullptr, nullptr, false, "", std::make_shared<FilledGates>());
      TextureDesc desc;
      desc.width = 48;
      desc.height = 32;
      stage->process(filled(48, 32), TextureHolder::Make(queue(), desc));
      const TextureHolder* mask = stage->get_mask().get();
      ASSERT_NE(mask, nullptr);

      // Addresses of textures dropped during the pass may come back; the
      // mask's is its own from the launch that writes it on.
      const std::vector<fake::Launch>& launches = fake::state().launches;
      std::size_t mask_write = launches.size();
      for (std::size_t i = 0; i < launches.size(); ++i)
        if (launches[i].textures.contains(1) && launches[i].textures.at(1) == mask) mask_write = i;
      ASSERT_LT(mask_write, launches.size());

      std::set<const void*> written(fake::state().filled.begin(), fake::state().filled.end());
      for (std::size_t i = 0; i < launches.size(); ++i) {
        const fake::Launch& launch = launches[i];
        SCOPED_TRACE(::testing::Message() << "launch " << i << " " << launch.kernel_name);
        const std::set<std::uint32_t> outputs = written_indices(launch.kernel_name);
        const bool assembly = launch.kernel_name == kernel_names::overscan_assemble;
        for (const auto& [index, texture] : launch.textures) {
          if (outputs.contains(index) || (assembly && index == 0)) continue;
          EXPECT_TRUE(written.contains(texture)) << "texture " << index;
          if (i >= mask_write) {
            EXPECT_NE(texture, mask) << "the published mask is read at " << index;
          }
        }
        for (const auto& [index, buffer] : launch.buffers) EXPECT_TRUE(written.contains(buffer)) << index;
        for (const std::uint32_t index : outputs)
          if (launch.textures.contains(index)) written.insert(launch.textures.at(index));
      }
    }
}

}  // namespace
}  // namespace velmarin
