/*
 * PassKernel is a Kernel bound to the pass kernel in the given library. Filter and the morphology
 * kernels use it to copy one texture into another.
 */
#include "velmarin/gpu/pass_kernel.h"

#include "velmarin/gpu/kernel_names.h"

namespace velmarin {

PassKernel::PassKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                       std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                       const std::string& library_path)
    : Kernel(command_queue, kernel_names::pass, std::move(source), std::move(destination), wait_until_completed,
             library_path) {}

}  // namespace velmarin
