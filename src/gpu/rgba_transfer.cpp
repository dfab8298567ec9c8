/*
 * Moves RGBA pixel data between a memory buffer and a texture. Rgba2Texture builds a texture from
 * a host or device buffer: when the layout already matches, it makes the texture over a device
 * buffer with no kernel; otherwise its kernel fills a new texture. RgbaFromTexture writes a
 * texture into a caller's buffer. It copies bytes directly when the texels are 32-bit floats and
 * the kernel is the default one, and otherwise converts with the kernel, staging host targets in a
 * device buffer. Both launch through launch_transfer, one thread per texel.
 */
#include "velmarin/gpu/rgba_transfer.h"

#include <stdexcept>

#include "velmarin/gpu/memory.h"

namespace velmarin {

namespace {

// Four 32-bit floats, so 16 bytes per pixel, whatever the texture's format.
constexpr std::size_t kBytesPerPixel = 4 * sizeof(float);

void launch_transfer(Function& function, const std::shared_ptr<TextureHolder>& texture,
                     const std::shared_ptr<MemoryHolder>& buffer, std::uint32_t texture_index,
                     std::uint32_t buffer_index) {
  // The binding indices are the caller's: Rgba2Texture puts the buffer at 0 and the texture at 1,
  // and RgbaFromTexture does the reverse.
  function.execute([&](CommandEncoder& encoder) {
    encoder.set(buffer, buffer_index);
    encoder.set(texture, texture_index);
    return CommandEncoder::Size::From(texture);
  });
}

void throw_on_error(const Error& error) {
  if (error.is_error()) throw std::runtime_error("Texture could not be written to the frame buffer: " + error.message());
}

}  // namespace

// ---- Rgba2Texture ------------------------------------------------------------

Rgba2Texture::Rgba2Texture(CommandQueue command_queue, const void* buffer, std::size_t width, std::size_t height,
                           bool is_device_buffer, bool half_float, const std::string& kernel_name,
                           bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      half_float_(half_float),
      custom_kernel_(kernel_name != kernel_names::buffer_to_texture) {
  set(buffer, width, height, is_device_buffer);
}

// The dimensions are stored before the null check, so a null buffer updates them and keeps the
// previous texture.
void Rgba2Texture::set(const void* buffer, std::size_t width, std::size_t height, bool is_device_buffer) {
  width_ = width;
  height_ = height;
  is_device_buffer_ = is_device_buffer;
  if (buffer == nullptr) return;

  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = half_float_ ? TextureDesc::rgba16float : TextureDesc::rgba32float;
  desc.type = TextureDesc::i2d;
  desc.mem_flags = TextureDesc::read_write;

  // Wrapping path: a device buffer with the default kernel and 32-bit floats becomes the texture's
  // storage directly, and no kernel runs.
  if (is_device_buffer && !custom_kernel_ && !half_float_) {
    texture_ = TextureHolder::Make(get_command_queue(), desc, buffer, true);
    return;
  }
  // Host data is copied into a device buffer of width*height*16 bytes, even for half floats. For
  // example, 4 by 2 pixels read 128 bytes, so the host buffer must hold that many.
  std::shared_ptr<TextureHolder> texture = TextureHolder::Make(get_command_queue(), desc);
  // The kernel only reads the wrapped buffer.
  const std::shared_ptr<MemoryHolder> memory =
      is_device_buffer ? MemoryHolder::Make(get_command_queue(), const_cast<void*>(buffer))
                       : MemoryHolder::Make(get_command_queue(), buffer, width * height * kBytesPerPixel,
                                            TextureDesc::read_write);
  launch_transfer(*this, texture, memory, 1, 0);
  // texture_ changes only after the launch returns, so a throwing launch leaves the previous
  // texture in place.
  texture_ = std::move(texture);
}

std::shared_ptr<TextureHolder> Rgba2Texture::get_texture() const { return texture_; }

// ---- RgbaFromTexture -----------------------------------------------------------

RgbaFromTexture::RgbaFromTexture(CommandQueue command_queue, void* buffer,
                                 const std::shared_ptr<TextureHolder>& source, bool is_device_buffer,
                                 bool half_float, const std::string& kernel_name, bool wait_until_completed,
                                 const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      is_device_buffer_(is_device_buffer),
      half_float_(half_float),
      custom_kernel_(kernel_name != kernel_names::texture_to_buffer) {
  if (buffer == nullptr) throw std::runtime_error("Texture could not be written to the frame buffer: no buffer");
  if (!source) throw std::runtime_error("Texture could not be written to the frame buffer: no texture");

  // Only float texels match the buffer's layout byte for byte; anything else
  // (16-bit floats above all) is converted by the kernel.
  const bool convert = custom_kernel_ || half_float_ || source->get_pixel_format() != TextureDesc::rgba32float;
  // For a device target, conversion writes straight into the wrapped caller buffer. Without
  // conversion, the texture contents are copied into it.
  if (is_device_buffer) {
    if (convert) {
      launch_transfer(*this, source, MemoryHolder::Make(get_command_queue(), buffer), 0, 1);
    } else {
      throw_on_error(source->get_contents(buffer));
    }
    return;
  }
  if (!convert) {
    // Raw copy of the texture's full length, so the host buffer must hold get_length() bytes.
    throw_on_error(source->get_bytes(buffer, source->get_length()));
    return;
  }
  // The staging buffer holds 16 bytes per pixel. For example, 1920 by 1080 needs 33,177,600 bytes,
  // and that many are copied into the caller's buffer.
  const std::size_t length = source->get_width() * source->get_height() * kBytesPerPixel;
  const std::shared_ptr<MemoryHolder> converted =
      MemoryHolder::Make(get_command_queue(), nullptr, length, TextureDesc::read_write);
  launch_transfer(*this, source, converted, 0, 1);
  throw_on_error(converted->get_contents(buffer, length));
}

}  // namespace velmarin
