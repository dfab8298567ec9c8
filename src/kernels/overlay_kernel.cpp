#include "velmarin/kernels/overlay_kernel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/pass_kernel.h"

namespace velmarin {

OverlayKernel::OverlayKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                             std::shared_ptr<TextureHolder> destination, std::shared_ptr<TextureHolder> overlay,
                             Options options, std::int32_t interpolation_mode, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, kernel_names::overlay_image, std::move(source), std::move(destination),
             wait_until_completed, library_path),
      interpolation_mode_(interpolation_mode),
      options_(options) {
  // Checked here rather than at the first fitting, which may come much later.
  ResampleKernel::kernel_name(interpolation_mode);
  set_overlay(std::move(overlay));
}

OverlayKernel::~OverlayKernel() = default;

OverlayKernel::Placement OverlayKernel::fit(std::size_t destination_width, std::size_t destination_height,
                                            std::size_t overlay_width, std::size_t overlay_height) {
  Placement placement;
  if (overlay_width == 0 || overlay_height == 0) return placement;
  const float dw = static_cast<float>(destination_width);
  const float dh = static_cast<float>(destination_height);
  const float ow = static_cast<float>(overlay_width);
  const float oh = static_cast<float>(overlay_height);
  const float width_scale = dw / ow;
  const float height_scale = dh / oh;
  // The axis of the smaller scale is filled exactly and the image is centred
  // along the other. The filled axis is not measured by floor(o * scale): the
  // rounded scale can fall short of the frame by one texel there (3840 * (1000
  // / 3840) floors to 999), and the image would then be taken as not filling
  // it and left uncentred along the other axis.
  if (width_scale <= height_scale) {
    placement.width = destination_width;
    placement.height = static_cast<std::size_t>(std::floor(oh * width_scale));
    placement.offset = {0.0f, (dh - static_cast<float>(placement.height)) * 0.5f};
  } else {
    placement.width = static_cast<std::size_t>(std::floor(ow * height_scale));
    placement.height = destination_height;
    placement.offset = {(dw - static_cast<float>(placement.width)) * 0.5f, 0.0f};
  }
  return placement;
}

void OverlayKernel::set_overlay(std::shared_ptr<TextureHolder> overlay) {
  if (overlay != overlay_) {
    overlay_ = std::move(overlay);
    scaled_overlay_.reset();
  }
  prepare();
}

void OverlayKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  Kernel::set_destination(destination);
  prepare();
}

void OverlayKernel::prepare() {
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!overlay_ || !destination) {
    scaled_overlay_.reset();
    return;
  }
  const std::size_t width = destination->get_width();
  const std::size_t height = destination->get_height();
  if (scaled_overlay_ && fitted_width_ == width && fitted_height_ == height) return;

  scaled_overlay_.reset();
  const Placement placement = fit(width, height, overlay_->get_width(), overlay_->get_height());
  if (placement.width == 0 || placement.height == 0) return;  // the frame is too small to show it
  std::shared_ptr<TextureHolder> scaled;
  if (placement.width == overlay_->get_width() && placement.height == overlay_->get_height()) {
    // Already fits: a resample would only blur it.
    scaled = overlay_;
  } else {
    TextureDesc desc = overlay_->get_desc();
    desc.width = placement.width;
    desc.height = placement.height;
    scaled = TextureHolder::Make(get_command_queue(), desc);
    ResampleKernel(get_command_queue(), overlay_, scaled, interpolation_mode_, get_wait_completed()).process();
  }
  scaled_overlay_ = std::move(scaled);
  offset_ = placement.offset;
  fitted_width_ = width;
  fitted_height_ = height;
}

void OverlayKernel::process() {
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!destination) throw std::runtime_error("Overlay kernel " + get_name() + " has no destination texture");
  if (scaled_overlay_) {
    Kernel::process();
    return;
  }
  const std::shared_ptr<TextureHolder> source = get_source();
  if (source && source != destination)
    PassKernel(get_command_queue(), source, destination, get_wait_completed(), get_library_path()).process();
}

void OverlayKernel::setup(CommandEncoder& encoder) {
  if (!scaled_overlay_) return;
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, scaled_overlay_, options_.opacity,
                        static_cast<std::uint32_t>(options_.is_h_flipped),
                        static_cast<std::uint32_t>(options_.is_v_flipped), offset_);
}

}  // namespace velmarin
