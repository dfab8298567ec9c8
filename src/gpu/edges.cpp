/*
 * Produces an edge map in four steps. The source is pre-blurred with a FastBlur whose radius falls
 * as options_.details rises, and a derivative kernel writes edges into a half-float texture of the
 * source's size. The same FastBlur, re-run at blur_radius, smooths that map in place, and a
 * bilinear resample fits it to the destination.
 */
#include "velmarin/gpu/edges.h"

#include <stdexcept>

#include "velmarin/gpu/convolution.h"
#include "velmarin/gpu/fast_blur.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/resample_kernel.h"

namespace velmarin {

EdgesDetector::EdgesDetector(CommandQueue command_queue, const Options& options,
                             std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_names::derivative_edges, std::move(source), std::move(destination),
             wait_until_completed, library_path),
      options_(options) {}

// details 1 gives radius 1, details 0 gives 16, and details 0.5 gives 8.5.
float EdgesDetector::pre_blur_radius(float details) {
  // details above 16/15 would make it negative.
  return sanitized_radius((1.0f - details) * 15.0f + 1.0f);
}

void EdgesDetector::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!destination) throw std::invalid_argument("the edge detector needs a destination");
  if (!source) return;
  const CommandQueue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();

  TextureDesc desc = source->get_desc();
  desc.pixel_format = TextureDesc::rgba16float;
  desc.label = "edge map";
  const std::shared_ptr<TextureHolder> edges = TextureHolder::Make(queue, desc);

  FastBlur blur(queue, nullptr, nullptr, pre_blur_radius(options_.details), 0, wait, library);
  {
    desc.pixel_format = TextureDesc::rgba32float;
    desc.mem_flags = TextureDesc::intermediate;
    desc.label = "edge pre-blur";
    // Same size as the source, as FastBlur needs at full scale; it is used only inside this block.
    const std::shared_ptr<TextureHolder> blurred = TextureHolder::Make(queue, desc);
    blur.process(source, blurred);
    execute([&](CommandEncoder& encoder) {
      encoder.set_arguments(CommandEncoder::kSourceArgument, blurred, edges, options_.radius, options_.edge_strength);
      return CommandEncoder::Size::From(edges);
    });
  }
  blur.set_radius(options_.blur_radius);
  // In place: source and destination are the same edges texture, which meets FastBlur's equal-size
  // rule.
  blur.process(edges, edges);
  ResampleKernel(queue, edges, destination, ResampleKernel::bilinear, wait, library).process();
}

}  // namespace velmarin
