#pragma once
// ResampleKernel: copies its source into a destination of another size,
// mapping corner to corner and interpolating with one of four filters. Binds
// only the source (index 0) and the destination (1) and runs over the
// destination's size. Stages that work at a reduced size derive from it.
//
//   ResampleKernel down(queue, source, half_size, ResampleKernel::box_average);
//   down.process();
//
// Every read is shifted by -0.1 texel, so even a same-size resample moves the
// picture slightly; use PassKernel for a plain copy.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "velmarin/gpu/function.h"
#include "velmarin/gpu/working_memory.h"

namespace velmarin {

class MemoryHolder;

class ResampleKernel : public Kernel {
 public:
  // The interpolation modes, in the order of the kernels' VLMR_InterpolationMode.
  enum Mode : std::int32_t {
    bilinear = 0,
    bicubic = 1,
    smooth_bicubic = 2,
    box_average = 3,
  };

  // Throws std::invalid_argument for a mode outside 0..3, before any kernel is
  // looked up.
  ResampleKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                 std::shared_ptr<TextureHolder> destination, std::int32_t mode,
                 bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // The kernel of a mode; throws std::invalid_argument outside 0..3.
  static const char* kernel_name(std::int32_t mode);

  // One launch over the destination; a bicubic resample from a source of up
  // to three times the destination's height runs as a pass over rows and one
  // over columns, with the same results.
  void process() override;
  using Kernel::process;

 private:
  std::int32_t mode_;
  // The bicubic rows, kept for the next run of the same size.
  WorkingBuffer rows_;
};

}  // namespace velmarin
