/*
 * Draws a vignette from the vignette settings of the kernel's State. arguments turns those
 * settings and the frame size into the shader's centre, feather start and end, exposure, ratio and
 * opacity. setup binds them, with the source's width, before each launch.
 */
#include "velmarin/kernels/vignette_kernel.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "velmarin/gpu/kernel_names.h"

namespace velmarin {

VignetteKernel::VignetteKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source,
                               std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                               const std::string& library_path)
    : StateKernel(command_queue, kernel_names::vignette, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path) {}

VignetteKernel::Arguments VignetteKernel::arguments(const states::Vignette& settings, std::size_t width,
                                                    std::size_t height) {
  // A copy, so the portrait scaling and mask-view changes leave the caller's settings alone. For a
  // 1080 by 1920 frame the size is multiplied by 0.5625.
  states::Vignette v = settings;
  // The size is a fraction of the width, which is the shorter side of a
  // portrait frame.
  if (height > width && height > 0)
    v.gradient.value *= static_cast<float>(width) / static_cast<float>(height);
  // Dragging the centre shows the area with a hard edge, three stops down.
  const bool mask_view = v.mask_view.mode || v.position.in_progress;
  // In mask view the feather is forced to its minimum, so the edge is drawn hard.
  if (mask_view) v.gradient_range.value = v.gradient_range.min;

  const float range = v.gradient_range.scaled();
  // A zero feather keeps a tiny transition so the edges never meet.
  const bool no_range = std::fabs(range) <= std::numeric_limits<float>::epsilon();
  const float inside = no_range ? 0.0001f : range;
  // With a zero feather and a size of 0.5, start is 0.4999 and end is 0.501.
  const float outside = no_range ? 0.001f : range;
  const float size = v.gradient.scaled();
  // The centre maps from -1..1 to 0..1, so -1 gives 0 and 0 gives 0.5. The ratio maps 0..1 to
  // -1..1, so a scaled 0.5 gives 0.
  return Arguments{
      .center_point = {(v.position.coord.x + 1.0f) * 0.5f, (v.position.coord.y + 1.0f) * 0.5f},
      .start_point = size - inside,
      .end_point = size + outside,
      .exposure = mask_view ? -3.0f : v.exposure.value,
      .ratio = (v.ratio.scaled() - 0.5f) * 2.0f,
      .opacity = mask_view ? 1.0f : v.opacity.scaled(),
  };
}

void VignetteKernel::setup(CommandEncoder& encoder) {
  const std::shared_ptr<TextureHolder> source = get_source();
  // Without a source a default TextureDesc is used, so the sizes come from that default.
  const TextureDesc desc = source ? source->get_desc() : TextureDesc{};
  const Arguments a = arguments(get_state().vignette_options, desc.width, desc.height);
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, a.center_point, a.start_point, a.end_point, a.exposure,
                        a.ratio, a.opacity, std::int32_t{0}, std::int32_t{0}, std::int32_t{0}, std::int32_t{0},
                        static_cast<std::int32_t>(desc.width));
}

}  // namespace velmarin
