#pragma once
// HalationKernel: a red and green glow spread from bright areas into darker
// surroundings. The glow is built at a reduced working size (at most
// `basic_size` lines, never enlarged) with erosion, smoothing blends, a
// dilated mask and exponentially weighted Gaussian blurs, and composed onto
// the full-size frame in one pass. With the mask view on, the stage outputs
// the glow alone.
//
//   HalationKernel halation(queue, state);
//   halation.process(source, destination);
//
// The working textures are kept for the next process() at the same size.
// Launch and texture failures
// propagate as the GPU library's exceptions.

#include <memory>
#include <string>

#include "velmarin/gpu/working_memory.h"
#include "velmarin/kernels/state_kernel.h"

namespace velmarin {

class DilateKernel;
class GaussianBlur;
class MemoryHolder;
class ResampleKernel;

namespace halation {

// The working size of a W x H source: scaled by min(basic_size / H, 1), each
// side at least 1; no reduction for a basic size that is not positive.
struct Extent {
  std::size_t width;
  std::size_t height;
};
Extent working_extent(float basic_size, std::size_t width, std::size_t height);

}  // namespace halation

class HalationKernel : public StateKernel {
 public:
  HalationKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
                 std::shared_ptr<TextureHolder> destination = nullptr,
                 bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
  ~HalationKernel() override;

  // Nothing without a source or a destination.
  void process() override;
  using Kernel::process;

  // The gate mask the overscan stage published; empty for none.
  void set_overscan_mask(std::shared_ptr<TextureHolder> mask) { overscan_mask_ = std::move(mask); }

 private:
  std::shared_ptr<TextureHolder> overscan_mask_;
  std::shared_ptr<TextureHolder> placeholder_;
  std::shared_ptr<Function> mask_kernel_;
  std::shared_ptr<Function> contrast_kernel_;
  std::shared_ptr<Function> pairs_kernel_;
  std::unique_ptr<GaussianBlur> gauss_;
  std::unique_ptr<ResampleKernel> bicubic_;
  std::unique_ptr<DilateKernel> dilate_;
  std::size_t dilate_widen_ = 0;
  WorkingTexture halation_;
  WorkingTexture resampled_;
  WorkingTexture mask_;
  // The three working textures as the layer reads them.
  WorkingBuffer pairs_;
};

}  // namespace velmarin
