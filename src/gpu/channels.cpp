/*
 * Splits an image into four float planes on the GPU and writes them back. ChannelsHolder owns one
 * buffer per enabled channel, sized from the image by a per-channel scale. ChannelsInput creates
 * the holder on its first process and fills every plane in one launch of image_to_channels.
 * ChannelsOutput reads the planes back into its destination in one launch of channels_to_image.
 * Both sides can apply a ChannelsTransform to chosen channels, selected by a bit mask.
 */
#include "velmarin/gpu/channels.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/memory.h"

namespace velmarin {

namespace {

std::size_t checked(std::size_t index) {
  // Every per-channel accessor goes through this, so a bad index throws instead of reading past
  // the arrays.
  if (index >= ChannelsHolder::size()) throw std::out_of_range("channel index " + std::to_string(index));
  return index;
}

// floor(extent x scale), at least 1 for a texture that has texels; 0 (no
// plane) for a scale that is not above 0.
std::size_t plane_extent(std::size_t extent, float scale) {
  // !(scale > 0) also catches NaN, which yields no plane.
  if (extent == 0 || !(scale > 0.0f)) return 0;
  const float scaled = std::floor(static_cast<float>(extent) * scale);
  // Example: width 1920 at scale 0.5 gives 960; width 3 at scale 0.1 floors to 0 and is raised to
  // 1.
  return scaled < 1.0f ? 1 : static_cast<std::size_t>(scaled);
}

// The four planes as the batched kernels take them: a channel without a
// plane has extent 0 and is bound to another plane's buffer, which it never
// touches (a kernel takes no null buffer on every back end).
struct PlaneArguments {
  std::array<std::shared_ptr<MemoryHolder>, 4> buffers;
  std::array<std::int32_t, 4> widths{};
  std::array<std::int32_t, 4> heights{};
  std::size_t max_width = 0;
  std::size_t max_height = 0;
};

PlaneArguments plane_arguments(const ChannelsHolder& planes) {
  PlaneArguments result;
  // any ends as the last channel that has a plane; if no channel has one, every buffer stays null
  // and both maxima stay 0.
  std::shared_ptr<MemoryHolder> any;
  for (std::size_t c = 0; c < ChannelsHolder::size(); ++c)
    if (planes.get_channel(c)) any = planes.get_channel(c);
  for (std::size_t c = 0; c < ChannelsHolder::size(); ++c) {
    const std::shared_ptr<MemoryHolder>& plane = planes.get_channel(c);
    result.buffers[c] = plane ? plane : any;
    if (!plane) continue;
    result.widths[c] = static_cast<std::int32_t>(planes.get_width(c));
    result.heights[c] = static_cast<std::int32_t>(planes.get_height(c));
    // The launch grid is the largest plane, and each plane's own extent is passed alongside it.
    result.max_width = std::max(result.max_width, planes.get_width(c));
    result.max_height = std::max(result.max_height, planes.get_height(c));
  }
  return result;
}

// Bit c set: the transform applies to channel c in this direction of travel.
std::uint32_t transformed_channels(const ChannelsTransform& transform, bool apply) {
  std::uint32_t bits = 0;
  // With apply false the mask is 0, whatever enabled holds.
  for (std::size_t c = 0; c < 4; ++c)
    if (apply && transform.enabled[c] != 0) bits |= 1u << c;
  return bits;
}

math::float4 as_float4(const std::array<float, 4>& values) {
  return math::float4{values[0], values[1], values[2], values[3]};
}

}  // namespace

ChannelsTransform ChannelsTransform::reversed() const {
  ChannelsTransform result = *this;
  // Forward and inverse swap; any other direction becomes transform_none.
  result.direction = direction == transform_forward   ? transform_inverse
                     : direction == transform_inverse ? transform_forward
                                                      : transform_none;
  return result;
}

// ---- ChannelsHolder ------------------------------------------------------------

std::shared_ptr<ChannelsHolder> ChannelsHolder::Make(CommandQueue command_queue, const ChannelsDesc& desc,
                                                     const std::array<bool, 4>& enabled) {
  std::shared_ptr<ChannelsHolder> holder(new ChannelsHolder());
  holder->desc_ = desc;
  holder->enabled_ = enabled;
  for (std::size_t i = 0; i < size(); ++i) {
    // Extents are computed for every channel, disabled ones too, so get_width and get_height
    // report them in any case.
    holder->widths_[i] = plane_extent(desc.width, desc.scale[i][0]);
    holder->heights_[i] = plane_extent(desc.height, desc.scale[i][1]);
    const std::size_t length = holder->widths_[i] * holder->heights_[i] * sizeof(float);
    // A buffer is made only for an enabled channel with texels, at 4 bytes per float: 960 x 540
    // gives 2,073,600 bytes.
    if (length > 0 && enabled[i]) {
      holder->planes_[i] = MemoryHolder::Make(command_queue, nullptr, length, TextureDesc::intermediate);
    }
  }
  return holder;
}

std::size_t ChannelsHolder::get_width(std::size_t index) const { return widths_[checked(index)]; }
std::size_t ChannelsHolder::get_height(std::size_t index) const { return heights_[checked(index)]; }
math::float2 ChannelsHolder::get_scale(std::size_t index) const { return desc_.scale[checked(index)]; }
// Returns a reference, so a caller can replace or reset a plane's buffer in place.
std::shared_ptr<MemoryHolder>& ChannelsHolder::get_channel(std::size_t index) { return planes_[checked(index)]; }
const std::shared_ptr<MemoryHolder>& ChannelsHolder::get_channel(std::size_t index) const {
  return planes_[checked(index)];
}

// ---- ChannelsInput ---------------------------------------------------------------

ChannelsInput::ChannelsInput(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                             const ChannelsTransform& transform, const std::array<math::float2, 4>& scale,
                             const std::array<bool, 4>& enabled, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, kernel_names::image_to_channels, source, nullptr, wait_until_completed, library_path),
      enabled_(enabled),
      transform_(transform) {
  // A null source leaves the size at 0 x 0, which yields no planes when the holder is made.
  desc_.width = source ? source->get_width() : 0;
  desc_.height = source ? source->get_height() : 0;
  desc_.scale = scale;
}

void ChannelsInput::set_source(const std::shared_ptr<TextureHolder>& source) {
  Kernel::set_source(source);
  if (!source) {
    channels_.reset();
    return;
  }
  desc_.width = source->get_width();
  desc_.height = source->get_height();
  // A new size drops the planes so that process rebuilds them; the same size keeps the existing
  // buffers.
  if (channels_ && (channels_->get_desc().width != desc_.width || channels_->get_desc().height != desc_.height)) {
    channels_.reset();
  }
}

// Results go into the planes, so a destination texture is ignored.
void ChannelsInput::set_destination(const std::shared_ptr<TextureHolder>&) {}

void ChannelsInput::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  if (!source) return;
  // Built lazily from desc_, so the holder follows the latest source size.
  if (!channels_) channels_ = ChannelsHolder::Make(get_command_queue(), desc_, enabled_);
  const PlaneArguments planes = plane_arguments(*channels_);
  // Nothing is launched when no channel has a plane.
  if (planes.max_width == 0 || planes.max_height == 0) return;
  // One launch for all planes: each channel is read and written as a launch of
  // its own would, so the planes hold the same values.
  execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, source, planes.buffers[0], planes.buffers[1],
                          planes.buffers[2], planes.buffers[3], planes.widths[0], planes.heights[0], planes.widths[1],
                          planes.heights[1], planes.widths[2], planes.heights[2], planes.widths[3],
                          planes.heights[3], as_float4(transform_.slope), as_float4(transform_.offset),
                          transformed_channels(transform_, transform_.apply_on_input), transform_.direction,
                          transform_.type);
    return CommandEncoder::Size{planes.max_width, planes.max_height, 1};
  });
}

// ---- ChannelsOutput --------------------------------------------------------------

ChannelsOutput::ChannelsOutput(CommandQueue command_queue, std::shared_ptr<TextureHolder> destination,
                               std::shared_ptr<ChannelsHolder> channels, const ChannelsTransform& transform,
                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_names::channels_to_image, nullptr, std::move(destination),
             wait_until_completed, library_path),
      channels_(std::move(channels)),
      transform_(transform) {}

// Input comes from the planes and from base_, so a source texture is ignored.
void ChannelsOutput::set_source(const std::shared_ptr<TextureHolder>&) {}

void ChannelsOutput::process() {
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!destination || !channels_) return;
  const PlaneArguments planes = plane_arguments(*channels_);
  std::uint32_t finite_copies = 0;
  // Bit c is set when finite_copies_ marks channel c and that channel has no plane.
  for (std::size_t c = 0; c < 4; ++c)
    if (finite_copies_[c] && !channels_->get_channel(c)) finite_copies |= 1u << c;
  // The launch still runs with no planes when some channel has a finite-copy bit.
  if ((planes.max_width == 0 || planes.max_height == 0) && finite_copies == 0) return;
  // base_, when set, is bound in the source slot; otherwise the destination is bound twice, as
  // source and as destination.
  const std::shared_ptr<TextureHolder> base = base_ ? base_ : destination;
  execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, base, destination, planes.buffers[0], planes.buffers[1],
                          planes.buffers[2], planes.buffers[3], planes.widths[0], planes.heights[0], planes.widths[1],
                          planes.heights[1], planes.widths[2], planes.heights[2], planes.widths[3],
                          planes.heights[3], as_float4(transform_.slope), as_float4(transform_.offset),
                          transformed_channels(transform_, transform_.apply_on_output), transform_.direction,
                          transform_.type, finite_copies);
    // Unlike the input side, the grid is the destination's size, not the size of the largest
    // plane.
    return CommandEncoder::Size::From(destination);
  });
}

}  // namespace velmarin
