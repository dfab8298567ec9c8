/*
 * Runs the blend kernel over the source and destination that Kernel holds, and at encoder setup
 * adds overlay, mask, opacity, mode and interpolation as its own arguments.
 */
#include "velmarin/gpu/blend_kernel.h"

#include <stdexcept>

#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/mask_placeholder.h"

namespace velmarin {

BlendKernel::BlendKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                         std::shared_ptr<TextureHolder> destination, std::shared_ptr<TextureHolder> overlay,
                         std::shared_ptr<TextureHolder> mask, float opacity, std::int32_t mode,
                         std::int32_t interpolation, bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_names::blend, std::move(source), std::move(destination), wait_until_completed,
             library_path),
      overlay_(std::move(overlay)),
      mask_(mask ? std::move(mask) : make_mask_placeholder(command_queue)),
      opacity_(opacity),
      mode_(mode),
      interpolation_(interpolation) {}

void BlendKernel::setup(CommandEncoder& encoder) {
  if (!overlay_) throw std::runtime_error("Unable to blend without an overlay texture: " + get_name());
  // The order is overlay, a mask flag, opacity, mode, interpolation, then mask; it must match the
  // kernel's parameter list.
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, overlay_, mask_ != nullptr, opacity_, mode_, interpolation_,
                        mask_);
}

}  // namespace velmarin
