#pragma once
// FilmBloomKernel: a glow spread from bright areas, limited by an edge mask
// and a luminance mask, with its own saturation. Works at a reduced size (at
// most `basic_size` lines); only the resample and the final compose touch the
// full-size frame. With the mask view on, it outputs the saturated glow alone.
//
// HalationBloomMixer: when both halation and bloom are built, runs each that
// is enabled into a full-size texture of its own (halation's in the source's
// format, bloom's glow in half float) and combines them with the source in
// one pass.
//
//   FilmBloomKernel bloom(queue, state);
//   bloom.process(source, destination);
//
// Working textures live for one process(). Launch and texture failures
// propagate as the GPU library's exceptions.

#include <memory>
#include <string>

#include "velmarin/kernels/halation_kernel.h"
#include "velmarin/kernels/state_kernel.h"

namespace velmarin {

namespace bloom {

// The emitter's settings.
struct EmitterOptions {
  float upper;           // luma threshold of the light sources
  float radius;          // the emitter's own blur
  float brightness;      // gain: the spread emission times 2^(2.5 brightness)
  float inverse_radius;  // blur of the inverse mask
  float falloff;         // dimming of everything below the threshold
};
// 0.5 + 0.5 (1 - t), t the threshold's fraction of its range (0 for an empty
// range).
EmitterOptions emitter_options(const states::Bloom& bloom);

}  // namespace bloom

class FilmBloomKernel : public StateKernel {
 public:
  FilmBloomKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
                  std::shared_ptr<TextureHolder> destination = nullptr,
                  bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
  ~FilmBloomKernel() override;

  // Nothing without a source or a destination.
  void process() override;
  using Kernel::process;

  void set_overscan_mask(std::shared_ptr<TextureHolder> mask) { overscan_mask_ = std::move(mask); }

  // The working size of the last process(), for inspection.
  std::size_t get_working_height() const { return working_height_; }

 private:
  std::shared_ptr<TextureHolder> overscan_mask_;
  std::shared_ptr<TextureHolder> placeholder_;
  std::shared_ptr<Function> mask_blender_;
  std::shared_ptr<Function> threshold_;
  std::shared_ptr<Function> reversed_edges_;
  std::shared_ptr<Function> brightness_;
  std::shared_ptr<Function> inverse_blend_;
  std::shared_ptr<Function> pairs_kernel_;
  WorkingTexture resampled_;
  WorkingTexture glow_;
  WorkingTexture edges_;
  WorkingTexture inverse_;
  WorkingTexture emission_;
  // The glow and the emission as the compose reads them.
  WorkingBuffer pairs_;
  std::size_t working_height_ = 0;
};

class HalationBloomMixer : public StateKernel {
 public:
  HalationBloomMixer(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
                     std::shared_ptr<TextureHolder> destination = nullptr,
                     bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Keeps the two mask views for the mix, then runs bloom as glow alone and
  // halation as image with glow.
  void update(const State& state) override;

  // Nothing without a source or a destination.
  void process() override;
  using Kernel::process;

  void set_overscan_mask(std::shared_ptr<TextureHolder> mask) { overscan_mask_ = std::move(mask); }

 private:
  bool bloom_mask_mode_ = false;
  bool halation_mask_mode_ = false;
  std::shared_ptr<TextureHolder> overscan_mask_;
  // The two stages and their results, kept for the next frame.
  std::unique_ptr<HalationKernel> halation_;
  std::unique_ptr<FilmBloomKernel> bloom_;
  WorkingTexture halation_result_;
  WorkingTexture bloom_glow_;
};

}  // namespace velmarin
