#pragma once
// VignetteKernel: the frame darkened (or brightened) by the vignette's
// exposure outside an ellipse around its centre. While the centre is dragged,
// or with the mask view on, the edge is hard and the outside three stops
// darker, so the user sees the area. Runs in the Base chain when overscan is
// off, and inside the overscan stage when it is on.
//
//   VignetteKernel vignette(queue, state);
//   vignette.process(source, destination);

#include <memory>
#include <string>

#include "velmarin/kernels/overscan_mask.h"
#include "velmarin/kernels/state_kernel.h"

namespace velmarin {

class VignetteKernel : public StateKernel, public OverscanMask {
 public:
  VignetteKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
                 std::shared_ptr<TextureHolder> destination = nullptr,
                 bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Binds 2 the centre, 3 and 4 the edge, 5 exposure, 6 ratio, 7 opacity and
  // the zero gate arguments 8 to 12 (12 the source's width).
  void setup(CommandEncoder& encoder) override;

  // The arguments the binder computes for a source of width x height.
  struct Arguments {
    math::float2 center_point;
    float start_point;
    float end_point;
    float exposure;
    float ratio;
    float opacity;
  };
  static Arguments arguments(const states::Vignette& vignette, std::size_t width, std::size_t height);
};

}  // namespace velmarin
