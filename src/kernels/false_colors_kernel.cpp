/*
 * Draws false colours in up to three passes on one destination. When the scale is on and a legend
 * image is loaded, the base overlay first draws the gradient legend from the source. The zone pass
 * then maps the destination's values through a palette buffer in place, or maps the source into
 * the destination when no legend was drawn. Last, a second overlay draws the scale image over the
 * result. Legend images come from a process-wide cache at a resolution index derived from the
 * destination. They are refitted whenever the scale is switched or the destination changes.
 */
#include "velmarin/kernels/false_colors_kernel.h"

#include <stdexcept>
#include <vector>

#include "velmarin/gpu/kernel_names.h"
#include "velmarin/kernels/overlay_image_cache.h"
#include "velmarin/states/constants.h"

namespace velmarin {

namespace {

// Overlay types of the process-wide setting.
constexpr int kHorizontalFlipType = 999;
constexpr int kVerticalFlipType = 1000;

// The flip type is read once, at construction. kHorizontalFlipType mirrors the legend
// horizontally, kVerticalFlipType mirrors it vertically, and any other value mirrors neither.
OverlayKernel::Options legend_options() {
  const int type = get_false_colors_overlay_type();
  return {.opacity = 1.0f, .is_h_flipped = type == kHorizontalFlipType, .is_v_flipped = type == kVerticalFlipType};
}

// The palette is computed on the first call and then shared by every kernel in the process.
const std::vector<float>& palette_values() {
  static const std::vector<float> values = false_color_palette_values();
  return values;
}

}  // namespace

FalseColorsKernel::FalseColorsKernel(CommandQueue command_queue, Options options,
                                     std::shared_ptr<TextureHolder> source,
                                     std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                                     const std::string& library_path)
    : OverlayKernel(command_queue, std::move(source), destination, nullptr, legend_options(),
                    ResampleKernel::bicubic, wait_until_completed, library_path),
      scale_enabled_(options.scale_enabled) {
  // The zone pass is bound to the destination on both sides. process passes the textures it
  // actually reads and writes.
  zone_pass_ = std::make_shared<Kernel>(command_queue, kernel_names::false_color, destination, destination,
                                        wait_until_completed, library_path);
  // The scale overlay reuses the legend's options, so it is flipped the same way as the gradient.
  scale_overlay_ = std::make_shared<OverlayKernel>(command_queue, destination, destination, nullptr,
                                                   get_options(), ResampleKernel::bicubic, wait_until_completed,
                                                   library_path);

  const std::vector<float>& palette = palette_values();
  color_map_ = MemoryHolder::Make(command_queue, palette.data(), palette.size() * sizeof(float),
                                  TextureDesc::read_write);
  // Each level takes three floats, and integer division drops a trailing partial level. For
  // example, 30 floats give 10 levels.
  levels_ = static_cast<std::int32_t>(palette.size() / 3);
  // The functor captures its own copy of the buffer pointer and the count, so it keeps the palette
  // alive without referring back to this object.
  zone_pass_->encode_functor = [color_map = color_map_, levels = levels_](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kFirstOwnArgument, color_map, levels);
    return CommandEncoder::Size{};  // the launch runs over the zone pass's destination
  };
  update_legend();
}

FalseColorsKernel::~FalseColorsKernel() = default;

// Switching the scale on loads the legend images now. Switching it off keeps whatever was loaded.
void FalseColorsKernel::set_scale_enabled(bool enabled) {
  scale_enabled_ = enabled;
  update_legend();
}

void FalseColorsKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  OverlayKernel::set_destination(destination);
  update_legend();
}

// The legend is fetched and fitted only while it is to be drawn: a frame
// without it costs no decoding and no resampling.
void FalseColorsKernel::update_legend() {
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!scale_enabled_ || !destination) return;
  const CommandQueue queue = get_command_queue();
  // The resolution index selects which cached size of each legend image is fetched.
  const std::int32_t resolution = overlay::image_cache::resolution_index(destination);
  set_overlay(overlay::false_color_gradient_image::instance().get(queue, resolution));
  scale_overlay_->set_destination(destination);
  scale_overlay_->set_overlay(overlay::false_color_scale_image::instance().get(queue, resolution));
}

void FalseColorsKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!destination) throw std::runtime_error("False colours kernel has no destination texture");

  // The legend is drawn only when it is enabled and its image is loaded. Otherwise the zone pass
  // must read the source, which is therefore required.
  const bool ramp = scale_enabled_ && has_scaled_overlay();
  if (!ramp && !source) throw std::runtime_error("False colours kernel has no source texture");
  if (ramp) OverlayKernel::process();
  // After the legend the zone pass recolours the destination in place. Without it the pass reads
  // the source directly.
  zone_pass_->process(ramp ? destination : source, destination);
  if (scale_enabled_) {
    // Both textures are set again on each run, so the scale is drawn over this frame's destination
    // even if it changed since the last fit.
    scale_overlay_->set_source(destination);
    scale_overlay_->set_destination(destination);
    if (scale_overlay_->has_scaled_overlay()) scale_overlay_->process();
  }
}

}  // namespace velmarin
