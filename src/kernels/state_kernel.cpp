/*
 * Base for kernels driven by a State: it keeps its own copy of the State given at construction,
 * and update replaces that copy so later launches read the newest settings.
 */
#include "velmarin/kernels/state_kernel.h"

namespace velmarin {

StateKernel::StateKernel(CommandQueue command_queue, const std::string& kernel_name, const State& state,
                         std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name, std::move(source), std::move(destination), wait_until_completed,
             library_path),
      state_(state) {}

void StateKernel::update(const State& state) { state_ = state; }

}  // namespace velmarin
