#include "velmarin/ofx/gpu_frame.h"

namespace velmarin::ofx {

// The frame processor is not part of this build yet: every frame that reaches
// the GPU step fails with one clear message and the output stays untouched.
FrameOutcome process_frame_on_gpu(const GpuFrame&) {
  return FrameOutcome::failed("GPU processing is not available in this build");
}

}  // namespace velmarin::ofx
