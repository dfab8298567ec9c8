#pragma once
// Moving frames between packed RGBA float buffers and textures.
//
// A buffer holds width x height pixels of four floats (R, G, B, A), rows from
// first to last without gaps: pixel (x, y) starts at float (y x width + x) x 4.
// It lives in host memory, or in device memory of the linked back end (a
// cl_mem buffer in OpenCL, a device pointer in CUDA) when `is_device_buffer`.
//
//   Rgba2Texture upload(queue, source_pixels, width, height, is_device_buffer, half_float);
//   std::shared_ptr<TextureHolder> texture = upload.get_texture();
//   ...
//   RgbaFromTexture(queue, output_pixels, result, is_device_buffer, half_float);   // writes at once
//
// A device buffer of float pixels is copied directly, without a launch; every
// other case runs the transfer kernel ("kernel_buffer_to_texture",
// "kernel_texture_to_buffer", or a custom kernel of the same two arguments),
// which also converts between float buffers and 16-bit float textures.
// Failures are exceptions: texture::memory_exception for textures
// (texture::size_exception for an image larger than the device allows),
// std::runtime_error for buffers, launches and read-backs.

#include <cstddef>
#include <memory>
#include <string>

#include "velmarin/gpu/function.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/texture.h"

namespace velmarin {

class Rgba2Texture : public Function {
 public:
  // Looks the kernel up (also when the direct path will not launch it), then
  // set(buffer, width, height, is_device_buffer). `half_float` makes the texture
  // rgba16float instead of rgba32float.
  Rgba2Texture(CommandQueue command_queue, const void* buffer, std::size_t width, std::size_t height,
               bool is_device_buffer, bool half_float = false,
               const std::string& kernel_name = kernel_names::buffer_to_texture,
               bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Makes a new texture of width x height from the buffer. A null buffer
  // leaves the texture as it was (null before the first upload).
  void set(const void* buffer, std::size_t width, std::size_t height, bool is_device_buffer);

  virtual std::shared_ptr<TextureHolder> get_texture() const;

  std::size_t get_width() const { return width_; }
  std::size_t get_height() const { return height_; }

 private:
  std::size_t width_ = 0;
  std::size_t height_ = 0;
  std::shared_ptr<TextureHolder> texture_;
  bool is_device_buffer_ = false;
  bool half_float_ = false;
  bool custom_kernel_ = false;
};

class RgbaFromTexture : public Function {
 public:
  // Writes `source` into `buffer` at once: source width x height pixels. A
  // float texture goes to a device buffer by a direct copy and to a host buffer
  // by a read-back; a custom kernel, `half_float` or a texture of another pixel
  // format goes through the kernel (into a temporary device buffer first when
  // the buffer is in host memory). Throws std::runtime_error for a null buffer
  // or source and for a copy or read-back that fails: a frame that was not
  // written is never reported as finished.
  RgbaFromTexture(CommandQueue command_queue, void* buffer, const std::shared_ptr<TextureHolder>& source,
                  bool is_device_buffer, bool half_float = false,
                  const std::string& kernel_name = kernel_names::texture_to_buffer,
                  bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

 private:
  bool is_device_buffer_ = false;
  bool half_float_ = false;
  bool custom_kernel_ = false;
};

}  // namespace velmarin
