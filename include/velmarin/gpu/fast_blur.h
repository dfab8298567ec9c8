#pragma once
// FastBlur: a wide blur of a whole RGBA texture whose cost does not grow with
// the radius. One horizontal and one vertical pass of a symmetric kernel whose
// neighbouring taps are folded pairwise into single bilinear reads; radii
// whose working radius (radius / sqrt 2) exceeds 17 blur a copy shrunk by a
// power of two and scale the result back up, so a pass has at most 17 pairs
// (Gaussian) or 28 (B-spline-like).
//
//   FastBlur blur(queue, source, destination, 24.0f);
//   blur.process();                  // source may be the destination
//   blur.set_radius(5.0f);           // the next runs at full size again
//
// The passes read buffer lines of float4 rather than textures (texture reads
// are the dear part of a pass on these devices), each line already blended
// across its pass as the pass's shifted reads need, so a bilinear read takes
// two loads; the first pass's results are held as 16-bit floats, as a
// half-float texture would hold them, and the reduced copy is one. Radius 0, and radii that are NaN or
// infinite, copy the source. Mode 0 is a Gaussian of sigma 2x/3 in working
// texels (about 0.471 radius), mode 1 the kernel of make_bspline_weights; any
// other mode acts as 0.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "velmarin/gpu/function.h"

namespace velmarin {

class MemoryHolder;

class FastBlur : public Kernel {
 public:
  struct Options {
    std::shared_ptr<MemoryHolder> weights;  // one float per folded pair
    std::shared_ptr<MemoryHolder> offsets;  // the pair's distance from the centre, in texels
    int samples = 0;
    float scale = 1.0f;  // the down-sampling factor of the passes, a power of two
  };

  FastBlur(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
           std::shared_ptr<TextureHolder> destination, float radius, std::int32_t mode,
           bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
  FastBlur(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
           std::shared_ptr<TextureHolder> destination, float radius,
           bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Prepares the pass data; the scale starts again from 1.
  void set_radius(float radius);

  // Throws std::invalid_argument without a destination, and at scale 1 when
  // source and destination differ in size. Nothing without a source.
  void process() override;
  using Kernel::process;

  const Options& get_options() const { return options_; }

  // The largest working radius of a pass.
  static constexpr float kMaxRadius = 17.0f;

 private:
  std::array<float, 4> radius_{};
  Options options_;
  std::int32_t mode_;
  std::shared_ptr<Function> to_lines_;    // "kernel_texture_to_blur_lines"
  std::shared_ptr<Function> first_pass_;  // "kernel_convolve2_lines"
  std::shared_ptr<Function> between_;     // "kernel_lines_to_blur_lines"
};

}  // namespace velmarin
