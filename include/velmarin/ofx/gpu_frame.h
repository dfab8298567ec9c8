#pragma once
// The GPU part of one render call, behind one function: the choice of the
// command queue (the host's, else one borrowed from the device cache), the
// upload of the source image, the frame processor, and the download into the
// output image. Everything before it (skips, format and geometry checks,
// State assembly, thumbnails) and after it (messages and status) is the
// render driver's.

#include <cstdint>

#include "ofx/support/image_effect.h"
#include "velmarin/ofx/render_driver.h"
#include "velmarin/states/state.h"

namespace velmarin::ofx {

struct GpuFrame {
  // The host's GPU arguments: which back end it enabled and its queue or stream.
  const OFX::RenderArguments& args;
  // The frame's State, thumbnail stages already switched off.
  const State& state;
  // Checked by check_frame_images: equal bounds, packed RGBA float rows.
  const ImageHolder& source;
  const ImageHolder& output;
};

// Renders the frame on the GPU and writes the output image.
//
// The queue: the host's OpenCL queue (OpenCL deliverable) or CUDA stream (CUDA
// deliverable) when the host enabled that API for the call; the images are
// then the API's device memory. Otherwise a queue borrowed round-robin from
// the devices of borrowed_queue_device_types() and given back when the frame
// ends; the images are then host memory.
//
// Outcomes:
//   - no queue (no host queue, no device): `failed` "GPU processing mode
//     should be enabled with <API>", nothing read or written;
//   - texture memory in the upload, the destination or the download:
//     out_of_memory_in_transfer; in the frame processor:
//     out_of_memory_in_processing; the output is not written either way;
//   - a texture larger than the device's images may be (a frame too wide or
//     too tall, texture::size_exception): `failed` with the text naming the
//     size and the limit, like any other failure below; never a memory outcome;
//   - another failure of the frame processor: `failed` with its text, after
//     the unprocessed source was written to the output;
//   - another failure of a transfer: `failed` with its text;
//   - a camera, film or print profile that could not be had: `rendered`
//     through that stage, with the reason in `profile_warnings`.
// A State with `enabled` false copies the source into the output and counts
// as rendered.
FrameOutcome process_frame_on_gpu(const GpuFrame& frame);

// The device types (velmarin::device_type bits) a render borrows queues from
// when the host gives none: GPUs. It lives alone in its own source file so
// that a test executable can define it instead (an object of the executable
// wins over the library's member at link time) and reach the borrowed path on
// a CPU OpenCL device; shipped bundles always link the library's definition.
std::uint32_t borrowed_queue_device_types();

}  // namespace velmarin::ofx
