/*
 * Runs the clipping_colors kernel from source to destination. On every encode it binds the low and
 * high values from thresholds_ after the base kernel's arguments.
 */
#include "velmarin/kernels/clipping_colors_kernel.h"

#include "velmarin/gpu/kernel_names.h"

namespace velmarin {

ClippingColorsKernel::ClippingColorsKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                                           std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                                           const std::string& library_path)
    : Kernel(command_queue, kernel_names::clipping_colors, std::move(source), std::move(destination),
             wait_until_completed, library_path) {}

void ClippingColorsKernel::setup(CommandEncoder& encoder) {
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, thresholds_.low, thresholds_.high);
}

}  // namespace velmarin
