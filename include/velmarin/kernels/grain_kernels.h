#pragma once
// The grain stages. Both first soften the picture by a radius that follows
// the grain settings (the optical-resolution filter for resolution_type 0,
// the fast blur otherwise), then lay grain over it in place:
//
//   FilmGrainKernel   grain generated at the film canvas's resolution into a
//                     half-float texture, then averaged 3 x 3 and composited;
//                     grain inside the gate follows the overscan mask.
//   ScanGrainKernel   scanner noise computed at the frame's size in one pass.
//
// Each launch draws a new timer from the random source (RandomUse::film_grain
// or scan_grain), so two launches of one frame differ; after
// reseed_random_sources the same launches repeat bit for bit.
//
//   FilmGrainKernel grain(queue, state);
//   grain.process(source, destination);
//
// Launch and texture failures propagate as the GPU library's exceptions.

#include <memory>
#include <string>

#include "velmarin/gpu/texture_desc.h"
#include "velmarin/kernels/state_kernel.h"

namespace velmarin {

class Function;

namespace grain {

// (value - min) / (max - min) + min; 0 for an empty range.
float norm(const Param& p);
float norm(const ScaledParam& p);
// 0.2 + 0.68 n + 0.12 n^2 of norm(p).
float curve(const Param& p);

// The canvas over the frame: max(canvas width / W, canvas height / H); 1 for
// a canvas without area or a frame without pixels.
float canvas_ratio(const states::Grain& grain, std::size_t width, std::size_t height);

// The softening radius of a W x H frame; `film` selects the film grain's rule.
float deresolution_radius(const states::Grain& grain, std::size_t width, std::size_t height, bool film);

// The softening pass softens by this radius at most. The controls give at
// most about 180, on a 16K frame with the default canvas; a wild canvas or
// State (a canvas of 1 x 1 from a preset file gives tens of thousands) would
// have every texel read that many taps of the optical-resolution filter.
inline constexpr float kMaxDeresolutionRadius = 256.0f;

// The grain texture's size for a W x H frame: the frame at the canvas's
// resolution, each side within the device's largest 2-D texture, at least
// 1 x 1. On a device that says how much memory it has, the texture also keeps
// within 1/kGrainDeviceDivisor of it, both sides shrunk alike, so a wild
// canvas (a State built in code may hold any) cannot ask for gigabytes.
//
// The share is a quarter: the texture lives for one launch beside the frame's
// own textures, and a quarter still holds the largest texture the default
// canvas asks for (a frame one texel wide: 5200 x the device's tallest
// texture, some 680 MB in half floats at 16384) on any 16384 device of 2.7 GB
// or more. Pass 0 for a device that does not say; then only its texture
// limits bound it.
inline constexpr std::size_t kGrainDeviceDivisor = 4;
struct Extent {
  std::size_t width;
  std::size_t height;
  // Shrunk to the memory share: the grain comes out coarser than the canvas asks.
  bool held_to_memory = false;
};
Extent texture_extent(const states::Grain& grain, std::size_t width, std::size_t height, std::size_t max_width,
                      std::size_t max_height, std::size_t device_memory);

// The generator's arguments from index 2.
struct GeneratorOptions {
  std::uint32_t is_clustered = 1;
  float cluster_size = 1.6f;
  float scale = 1.0f;
  std::uint32_t colored = 1;
  float color = 0.5f;
  float rotation = 0.0f;
};
GeneratorOptions generator_options(const states::Grain& grain);

}  // namespace grain

class FilmGrainKernel : public StateKernel {
 public:
  // The canvas size is the constructor State's; updates keep it.
  FilmGrainKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
                  std::shared_ptr<TextureHolder> destination = nullptr,
                  bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
  ~FilmGrainKernel() override;

  // Nothing without a source or a destination.
  void process() override;
  using Kernel::process;

  // The gate mask the overscan stage published; empty for none.
  void set_overscan_mask(std::shared_ptr<TextureHolder> mask) { overscan_mask_ = std::move(mask); }

  // The grain texture of the last process(), kept for inspection until the
  // next one when `keep` is set (tests compare the composite with it).
  void keep_grain_texture(bool keep) { keep_grain_ = keep; }
  const std::shared_ptr<TextureHolder>& get_grain_texture() const { return grain_texture_; }

  // Why the last process() drew coarser grain than the canvas asks (its
  // texture held to the device's memory share), in one sentence for the
  // user; empty when the texture had the canvas's whole resolution.
  const std::string& get_coarse_grain_reason() const { return coarse_grain_reason_; }

 private:
  states::Grain::CanvasSize canvas_;
  std::shared_ptr<TextureHolder> overscan_mask_;
  std::shared_ptr<TextureHolder> placeholder_;
  std::shared_ptr<Function> generator_;
  std::shared_ptr<Function> resampler_;
  std::shared_ptr<TextureHolder> grain_texture_;
  bool keep_grain_ = false;
  std::string coarse_grain_reason_;
};

class ScanGrainKernel : public StateKernel {
 public:
  ScanGrainKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
                  std::shared_ptr<TextureHolder> destination = nullptr,
                  bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Nothing without a source or a destination.
  void process() override;
  using Kernel::process;

 private:
  states::Grain::CanvasSize canvas_;
};

}  // namespace velmarin
