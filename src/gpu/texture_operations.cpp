// Crop, flip and quarter turn: one kernel launch each, on the source's queue,
// into a new texture.

#include <cmath>
#include <cstdint>

#include "velmarin/gpu/function.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/texture.h"

namespace velmarin {

namespace {

// Launches `kernel_name` from `source` into `destination`, then binds the
// kernel's own arguments with `bind_own`.
template <typename BindOwn>
std::shared_ptr<TextureHolder> run_copy_kernel(const char* kernel_name, const std::shared_ptr<TextureHolder>& source,
                                               const TextureDesc& desc, BindOwn bind_own) {
  // Source must be non-null, as its queue is read unchecked. The destination is made before launch
  // with desc, so the grid always matches the output size.
  Function function(source->get_command_queue(), kernel_name, kDefaultWaitUntilCompleted);
  std::shared_ptr<TextureHolder> destination = TextureHolder::Make(source->get_command_queue(), desc);
  function.execute([&](CommandEncoder& encoder) {
    // Source and destination take the shared leading slots; bind_own starts at kFirstOwnArgument.
    encoder.set_arguments(CommandEncoder::kSourceArgument, source, destination);
    bind_own(encoder);
    return CommandEncoder::Size::From(destination);
  });
  return destination;
}

}  // namespace

std::shared_ptr<TextureHolder> TextureHolder::Crop(const std::shared_ptr<TextureHolder>& source, float left,
                                                   float right, float top, float bottom,
                                                   TextureDesc::PixelFormat pixel_format) {
  TextureDesc desc = source->get_desc();
  desc.pixel_format = pixel_format;
  // Whole pixels, computed in single precision.
  const auto width = static_cast<float>(desc.width);
  const auto height = static_cast<float>(desc.height);
  // Fractions scale the width in single precision, then floor. For example, width 100 and left
  // 0.105 cut 10 pixels.
  const auto cut_left = static_cast<std::size_t>(std::floor(width * left));
  const auto cut_right = static_cast<std::size_t>(std::floor(width * right));
  const auto cut_top = static_cast<std::size_t>(std::floor(height * top));
  const auto cut_bottom = static_cast<std::size_t>(std::floor(height * bottom));
  // Null when the cuts leave no pixels. For example, 0.5 from each side of a 100-wide texture cuts
  // 50+50, which is not less than 100.
  if (cut_left + cut_right >= desc.width || cut_top + cut_bottom >= desc.height) return nullptr;
  desc.width -= cut_left + cut_right;
  desc.height -= cut_top + cut_bottom;

  return run_copy_kernel(kernel_names::crop, source, desc, [&](CommandEncoder& encoder) {
    // Only the left and top cuts reach the kernel as offsets; the right and bottom cuts only
    // shrink the destination.
    encoder.set_arguments(CommandEncoder::kFirstOwnArgument, static_cast<std::int32_t>(cut_left),
                          static_cast<std::int32_t>(cut_top));
  });
}

std::shared_ptr<TextureHolder> TextureHolder::Crop(const std::shared_ptr<TextureHolder>& source, float left,
                                                   float right, float top, float bottom) {
  return Crop(source, left, right, top, bottom, source->get_pixel_format());
}

std::shared_ptr<TextureHolder> TextureHolder::Flip(const std::shared_ptr<TextureHolder>& source, std::int32_t mode,
                                                   TextureDesc::PixelFormat pixel_format) {
  TextureDesc desc = source->get_desc();
  desc.pixel_format = pixel_format;
  return run_copy_kernel(kernel_names::flip, source, desc, [&](CommandEncoder& encoder) {
    // The two bits are tested separately: both set flips both ways, and neither set copies.
    encoder.set_arguments(CommandEncoder::kFirstOwnArgument, (mode & flip_horizontal) != 0,
                          (mode & flip_vertical) != 0);
  });
}

std::shared_ptr<TextureHolder> TextureHolder::Flip(const std::shared_ptr<TextureHolder>& source, std::int32_t mode) {
  return Flip(source, mode, source->get_pixel_format());
}

std::shared_ptr<TextureHolder> TextureHolder::Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                       std::int32_t mode, TextureDesc::PixelFormat pixel_format) {
  TextureDesc desc = source->get_desc();
  desc.pixel_format = pixel_format;
  // Every mode but rotate_none swaps the extents, so 1920x1080 becomes 1080x1920; the kernel
  // interprets the mode itself.
  if (mode != rotate_none) std::swap(desc.width, desc.height);
  return run_copy_kernel(kernel_names::rotate90, source, desc, [&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kFirstOwnArgument, static_cast<std::int32_t>(mode));
  });
}

std::shared_ptr<TextureHolder> TextureHolder::Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                       std::int32_t mode) {
  return Rotate90(source, mode, source->get_pixel_format());
}

}  // namespace velmarin
