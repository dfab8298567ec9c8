#pragma once
// OverlayKernel: lays one image over a frame, fitted into the frame (aspect
// kept) and centred along the axis with room to spare, under an opacity and
// with optional flips.
//
//   OverlayKernel legend(queue, source, destination, image, {.opacity = 1.0f, .is_v_flipped = true});
//   legend.process();
//
// Fitting happens when the overlay or the destination is set: with
// s = min(dw / ow, dh / oh) in single precision, the image fills the axis of
// the smaller ratio exactly and takes floor(o * s) on the other, and the
// offset of its first texel in the destination is half the spare room on that
// other axis, 0 on the filled one (see fit). It is resampled once into this
// "scaled overlay" (an image that already has that size is used as it is); a
// later call with the same overlay and destination size keeps it.
//
// The kernel takes the picture clamped to [0, 1], composes the overlay over it
// by the overlay's alpha and blends the result over it with VLMR_Normal at the
// opacity; at opacity 1 the whole frame comes out opaque and clamped to
// [0, 1], outside the image too (infinite values included, as 1 or 0).
// Without a scaled overlay (no overlay, for example an image that could not be
// decoded) the kernel is never launched with unbound arguments: the picture
// is copied to the destination unchanged instead (nothing happens in place).
// Launch failures propagate as std::runtime_error. Used by one thread at a
// time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "velmarin/gpu/function.h"
#include "velmarin/gpu/resample_kernel.h"
#include "velmarin/math/vectors.h"

namespace velmarin {

class OverlayKernel : public Kernel {
 public:
  struct Options {
    float opacity = 1.0f;
    // Mirror the image within its rectangle: left to right, top to bottom.
    bool is_h_flipped = false;
    bool is_v_flipped = false;
  };

  // Where a fitted image lands: its size and the position of its first texel.
  struct Placement {
    std::size_t width = 0;
    std::size_t height = 0;
    math::float2 offset{0.0f, 0.0f};
  };

  // `interpolation_mode` is a ResampleKernel::Mode, used for the fitting.
  OverlayKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                std::shared_ptr<TextureHolder> destination, std::shared_ptr<TextureHolder> overlay, Options options,
                std::int32_t interpolation_mode = ResampleKernel::bicubic,
                bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
  ~OverlayKernel() override;

  // Stores the image and fits it to the destination (when there is one).
  void set_overlay(std::shared_ptr<TextureHolder> overlay);
  // The Kernel setter, then fitting.
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;
  // Launches when a scaled overlay exists; otherwise copies the source into
  // the destination (see above). Throws std::runtime_error without a destination.
  void process() override;
  using Kernel::process;
  // Binds 2 the scaled overlay, 3 opacity, 4 is_h_flipped, 5 is_v_flipped
  // (uint each), 6 offset; nothing when there is no scaled overlay.
  void setup(CommandEncoder& encoder) override;

  // True when the next launch lays an image (both an overlay and a
  // destination were set and the fitting succeeded).
  bool has_scaled_overlay() const { return scaled_overlay_ != nullptr; }
  const std::shared_ptr<TextureHolder>& get_overlay() const { return overlay_; }
  const std::shared_ptr<TextureHolder>& get_scaled_overlay() const { return scaled_overlay_; }
  const Options& get_options() const { return options_; }
  math::float2 get_offset() const { return offset_; }

  // The placement of an overlay of ow x oh in a destination of dw x dh.
  static Placement fit(std::size_t destination_width, std::size_t destination_height, std::size_t overlay_width,
                       std::size_t overlay_height);

 private:
  void prepare();

  std::shared_ptr<TextureHolder> overlay_;
  std::shared_ptr<TextureHolder> scaled_overlay_;
  std::int32_t interpolation_mode_;
  Options options_;
  math::float2 offset_{0.0f, 0.0f};
  // The destination size the scaled overlay was made for.
  std::size_t fitted_width_ = 0;
  std::size_t fitted_height_ = 0;
};

}  // namespace velmarin
