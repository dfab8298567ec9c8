#pragma once
// FalseColorsKernel: the false-colour exposure monitor. Every pixel takes the
// palette colour of its exposure zone (16 zones by luminance
// 0.2125 R + 0.7154 G + 0.0721 B: zone k covers [k/15, (k+1)/15), zone 15 is
// 1.0 and above, zone 0 everything below 1/15, negatives included). With the
// scale flag set it also draws the zone legend: a grey ramp laid over the
// picture before the colouring (so the ramp shows every zone as a band) and the
// zone labels laid over the coloured result.
//
// How the Post chain makes and updates the stage:
//
//   // once, when output.false_colors is included
//   auto false_colors = std::make_shared<FalseColorsKernel>(
//       queue, FalseColorsKernel::Options{.scale_enabled = true}, post_source, nullptr,
//       wait_until_completed, library_path);
//   post.add(false_colors, true, false);                     // enabled, no emplace
//
//   // every update_state
//   false_colors->set_scale_enabled(state.output.false_colors.scale_enabled);
//   post.set_enabled(false_colors, state.output.false_colors.enabled);
//
// The Filter hands the textures over with process(source, destination). The
// legend images come from the process-wide overlay image caches, by the
// destination's resolution index, and are fitted into the destination when it
// is set; the fitting resample runs once per kernel and frame size.
//
// Orientation: the images are drawn top-down, frames are stored bottom-up (OFX),
// so the process-wide get_false_colors_overlay_type() picks the flips at
// construction: 1000 (the product's value) flips the legend vertically, 999
// horizontally.
//
// Passes, on the kernel's queue:
//   1. scale flag and ramp available: the ramp over the source into the destination;
//   2. the zone pass, in place on the destination after step 1, else from the source;
//   3. scale flag and labels available: the labels over the destination, in place.
// A legend image that cannot be decoded is left out; the zone pass always runs.
// With the legend the output is opaque (the overlay pass composes at full
// opacity); without it every pixel keeps its alpha.
//
// Construction failures (kernel library, buffer allocation) and launch failures
// propagate as exceptions. Used by the rendering thread of its chain only.

#include <cstdint>
#include <memory>
#include <string>

#include "velmarin/gpu/function.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/kernels/overlay_kernel.h"

namespace velmarin {

class FalseColorsKernel : public OverlayKernel {
 public:
  struct Options {
    // Draw the legend (output.false_colors.scale_enabled).
    bool scale_enabled = true;
  };

  FalseColorsKernel(CommandQueue command_queue, Options options, std::shared_ptr<TextureHolder> source = nullptr,
                    std::shared_ptr<TextureHolder> destination = nullptr,
                    bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
  ~FalseColorsKernel() override;

  // Applies to the next launch; switching it on fetches and fits the legend.
  void set_scale_enabled(bool enabled);
  bool get_scale_enabled() const { return scale_enabled_; }

  // The OverlayKernel setter, then the legend of the destination's resolution.
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;
  void process() override;
  using OverlayKernel::process;

  // The label overlay (pass 3), for inspection.
  const std::shared_ptr<OverlayKernel>& get_scale_overlay() const { return scale_overlay_; }
  std::int32_t get_levels() const { return levels_; }

 private:
  void update_legend();

  std::shared_ptr<MemoryHolder> color_map_;
  std::int32_t levels_ = 0;
  std::shared_ptr<Kernel> zone_pass_;
  std::shared_ptr<OverlayKernel> scale_overlay_;
  bool scale_enabled_;
};

}  // namespace velmarin
