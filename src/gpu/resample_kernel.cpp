/*
 * Resamples a source texture into a destination with the kernel chosen by mode. Bicubic mode, when
 * the source is at most three times taller than the destination, runs as two passes, rows then
 * columns, through an intermediate float buffer. Every other case runs the single kernel through
 * the Kernel base.
 */
#include "velmarin/gpu/resample_kernel.h"

#include <stdexcept>

#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/memory.h"

namespace velmarin {

const char* ResampleKernel::kernel_name(std::int32_t mode) {
  // Mode must index kernel_names::resample. The constructor calls this in its initializer, so a
  // negative or past-the-end mode throws before any Kernel is built.
  if (mode < 0 || static_cast<std::size_t>(mode) >= kernel_names::resample.size())
    throw std::invalid_argument("Unknown resample mode: " + std::to_string(mode));
  return kernel_names::resample[static_cast<std::size_t>(mode)];
}

ResampleKernel::ResampleKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                               std::shared_ptr<TextureHolder> destination, std::int32_t mode,
                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name(mode), std::move(source), std::move(destination), wait_until_completed,
             library_path),
      mode_(mode) {}

void ResampleKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  // Every case but bicubic within the height ratio takes the single-kernel path. For example, a
  // 1000-row source into a 300-row destination gives 1000 > 900, so it runs in one pass.
  if (mode_ != bicubic || !source || !destination || source->get_height() > 3 * destination->get_height()) {
    Kernel::process();
    return;
  }
  const CommandQueue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::size_t width = destination->get_width();
  const std::size_t height = source->get_height();
  // The intermediate holds RGBA floats at the destination's width and the source's height. For
  // example, 640 by 480 gives 640*480*16 = 4,915,200 bytes.
  const std::size_t length = width * height * 4 * sizeof(float);
  const std::shared_ptr<MemoryHolder>& rows = rows_.get(queue, length);
  // The horizontal pass runs one thread per intermediate texel and receives the row width. It must
  // come first, because the column pass reads what it writes.
  Function(queue, kernel_names::bicubic_rows, wait, get_library_path()).execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, source, rows, static_cast<std::int32_t>(width));
    return CommandEncoder::Size{width, height, 1};
  });
  Function(queue, kernel_names::bicubic_columns, wait, get_library_path()).execute([&](CommandEncoder& encoder) {
    // The column pass reads the intermediate, which is given the source height, and fills every
    // destination texel.
    encoder.set_arguments(CommandEncoder::kSourceArgument, rows, destination, static_cast<std::int32_t>(height));
    return CommandEncoder::Size::From(destination);
  });
}

}  // namespace velmarin
