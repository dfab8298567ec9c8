#pragma once
// The GPU part of one render call, behind one function: the choice of the
// command queue (the host's, else one borrowed from the device cache), the
// upload of the source image, the frame processor, and the download into the
// output image. Everything before it (skips, format and geometry checks,
// State assembly, thumbnails) and after it (messages and status) is the
// render driver's.

#include "ofx/support/image_effect.h"
#include "velmarin/ofx/render_driver.h"
#include "velmarin/states/state.h"

namespace velmarin::ofx {

struct GpuFrame {
  // The instance that renders.
  OFX::ImageEffect& instance;
  // The host's GPU arguments: which back end it enabled and its queue or stream.
  const OFX::RenderArguments& args;
  // The frame's State, thumbnail stages already switched off.
  const State& state;
  // Checked by check_frame_images: equal bounds, packed RGBA float rows.
  const ImageHolder& source;
  const ImageHolder& output;
};

// Renders the frame on the GPU and writes the output image. Catches its own
// failures and says what they were: a texture-memory failure as the matching
// out-of-memory kind, any other failure (no queue or device, a kernel error)
// as `failed` with its text. A State with `enabled` false still copies the
// source into the output.
FrameOutcome process_frame_on_gpu(const GpuFrame& frame);

}  // namespace velmarin::ofx
