#include "velmarin/gpu/resample_kernel.h"

#include <stdexcept>

#include "velmarin/gpu/kernel_names.h"

namespace velmarin {

const char* ResampleKernel::kernel_name(std::int32_t mode) {
  if (mode < 0 || static_cast<std::size_t>(mode) >= kernel_names::resample.size())
    throw std::invalid_argument("Unknown resample mode: " + std::to_string(mode));
  return kernel_names::resample[static_cast<std::size_t>(mode)];
}

ResampleKernel::ResampleKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                               std::shared_ptr<TextureHolder> destination, std::int32_t mode,
                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name(mode), std::move(source), std::move(destination), wait_until_completed,
             library_path) {}

}  // namespace velmarin
