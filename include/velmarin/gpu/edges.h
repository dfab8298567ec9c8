#pragma once
// EdgesDetector: an edge map of a picture. The picture is blurred (FastBlur of
// radius (1 - details) x 15 + 1, at least 0), its luma gradients over a 3 x 3
// neighbourhood `radius` texels wide are squared and scaled by
// `edge_strength` ("kernel_derivative_edges"), the map is blurred by
// `blur_radius` and resampled into the destination:
//
//   EdgesDetector edges(queue, {.details = 0.5f, .blur_radius = 2.0f}, source, destination);
//   edges.process();
//
// Red carries vertical edges, green horizontal ones, alpha their product and
// blue 1 where that product is clear (above 0.02).

#include <memory>
#include <string>

#include "velmarin/gpu/function.h"

namespace velmarin {

class EdgesDetector : public Kernel {
 public:
  struct Options {
    float details = 1.0f;       // 1: pre-blur radius 1; 0: radius 16
    float blur_radius = 0.0f;   // of the blur over the edge map
    float radius = 1.0f;        // distance of the outer samples, in texels
    float edge_strength = 1.0f;  // gain of the squared gradients
  };

  EdgesDetector(CommandQueue command_queue, const Options& options, std::shared_ptr<TextureHolder> source = nullptr,
                std::shared_ptr<TextureHolder> destination = nullptr,
                bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Throws std::invalid_argument without a destination; nothing without a source.
  void process() override;
  using Kernel::process;

  // The radius of the pre-blur for `details`.
  static float pre_blur_radius(float details);

 private:
  Options options_;
};

}  // namespace velmarin
