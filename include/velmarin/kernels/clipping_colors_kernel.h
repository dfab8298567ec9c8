#pragma once
// ClippingColorsKernel: the clipping monitor. Pixels whose luma
// (0.299 R + 0.587 G + 0.114 B) is at or below the low threshold turn blue
// (0, 0, 1), those at or above the high threshold red (1, 0, 0); both keep
// their alpha, every other pixel passes unchanged. A pixel that meets both
// (only when low >= high) is blue. The thresholds are 0 and 1 until set.
//
// How the Post chain makes and updates the stage:
//
//   // once, when output.clipping_colors is included
//   auto clipping = std::make_shared<ClippingColorsKernel>(queue, post_source, nullptr,
//                                                          wait_until_completed, library_path);
//   post.add(clipping, true, true);                          // enabled, emplace
//
//   // every update_state
//   clipping->set_thresholds({state.output.clipping_colors.low, state.output.clipping_colors.high});
//   post.set_enabled(clipping, state.output.clipping_colors.enabled);
//
// After a FalseColorsKernel in the same chain it marks the false-colour
// output. Launch failures propagate as std::runtime_error. Used by the
// rendering thread of its chain only.

#include <memory>
#include <string>

#include "velmarin/gpu/function.h"

namespace velmarin {

class ClippingColorsKernel : public Kernel {
 public:
  struct Thresholds {
    float low = 0.0f;
    float high = 1.0f;
  };

  ClippingColorsKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source = nullptr,
                       std::shared_ptr<TextureHolder> destination = nullptr,
                       bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Applies to the next launch.
  void set_thresholds(Thresholds thresholds) { thresholds_ = thresholds; }
  Thresholds get_thresholds() const { return thresholds_; }

  // Binds 2 low, 3 high.
  void setup(CommandEncoder& encoder) override;

 private:
  Thresholds thresholds_;
};

}  // namespace velmarin
