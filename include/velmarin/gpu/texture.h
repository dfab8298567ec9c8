#pragma once
// A texture in device memory, owned through a shared TextureHolder, and the
// library's ready-made texture operations (crop, flip, quarter turn).
//
// TextureHolder is an interface: each back end implements it, and
// TextureHolder::Make builds the implementation of the linked back end (see
// velmarin/gpu/backend.h).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "velmarin/common/error.h"
#include "velmarin/gpu/gpu_types.h"
#include "velmarin/gpu/texture_desc.h"

namespace velmarin::texture {

// The failure type of texture and device-memory allocation. The render call
// turns it into the host's out-of-memory report.
class memory_exception : public std::exception {
 public:
  explicit memory_exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A texture the device cannot make for a reason no amount of free memory
// would mend: a size, a pixel format or a source it refuses. Not an
// out-of-memory: the render call reports it as a plain failure, whose text
// names the texture and the reason.
class creation_exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A texture larger than the device's images of its type may be, refused
// before anything is allocated.
class size_exception : public creation_exception {
 public:
  using creation_exception::creation_exception;
};

}  // namespace velmarin::texture

namespace velmarin {

// "64x36 rgba32float": the extents of the description's type and its pixel
// format, as failure messages name a texture.
std::string texture_text(const TextureDesc& desc);

// Bit 0 mirrors left to right, bit 1 top to bottom.
enum FlipMode : std::int32_t {
  flip_none = 0,
  flip_horizontal = 1,
  flip_vertical = 2,
  flip_both = 3,
};

// Quarter turns, rows counted from the top. The value reaches the kernel as is.
enum Rotate90Mode : std::int32_t {
  rotate_none = 0,
  rotate_counter_clockwise = 1,
  rotate_clockwise = 2,
};

class TextureHolder : public std::enable_shared_from_this<TextureHolder> {
 public:
  virtual ~TextureHolder();

  virtual CommandQueue get_command_queue() const = 0;

  // The back end's texture object, as the argument encoder binds it
  // (a cl_mem image in OpenCL).
  virtual void* get_memory() = 0;
  virtual const void* get_memory() const = 0;

  // Copies the texels, tightly packed, into host memory of `length` bytes.
  // 603 when the buffer is too short (nothing is written), 400 when the copy fails.
  virtual Error get_bytes(void* buffer, std::size_t length) const = 0;
  // The same into a vector resized to hold every texel.
  virtual Error get_bytes(std::vector<std::uint8_t>& buffer) const = 0;
  // Copies the texels into a linear device buffer of the same back end;
  // 603 for a null target.
  virtual Error get_contents(void* device_buffer) const = 0;

  // The description the texture was made with; fixed for its life.
  virtual std::size_t get_width() const { return desc_.width; }
  virtual std::size_t get_height() const { return desc_.height; }
  virtual std::size_t get_depth() const { return desc_.depth; }
  virtual std::size_t get_channels() const { return desc_.channels; }
  // width x height x depth x channels x bytes per channel of the pixel format.
  virtual std::size_t get_length() const = 0;
  virtual TextureDesc::PixelFormat get_pixel_format() const { return desc_.pixel_format; }
  virtual TextureDesc::Type get_type() const { return desc_.type; }
  virtual TextureDesc get_desc() const { return desc_; }

  // A new texture of `desc` on the queue's device, filled from `from_memory`
  // when it is not null (host memory, or a device object of the back end when
  // `is_device_buffer`), else with undefined contents. Extents beyond the
  // device's limits for the type (Command::get_max_texture_size) are refused
  // with texture::size_exception, naming both. Memory that ran out arrives as
  // texture::memory_exception; every other refusal of the back end as
  // texture::creation_exception naming the texture (texture_text).
  static std::shared_ptr<TextureHolder> Make(CommandQueue command_queue, const TextureDesc& desc,
                                             const void* from_memory = nullptr,
                                             bool is_device_buffer = false);

  // The source without the given fractions of its width (left, right) and
  // height (top, bottom); null when nothing remains. Each pair must sum to at most 1.
  static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source, float left,
                                             float right, float top, float bottom,
                                             TextureDesc::PixelFormat pixel_format);
  static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source, float left,
                                             float right, float top, float bottom);

  // A mirrored copy (FlipMode bits).
  static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source, std::int32_t mode,
                                             TextureDesc::PixelFormat pixel_format);
  static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source, std::int32_t mode);

  // A copy turned by a quarter turn (Rotate90Mode); width and height swap
  // unless the mode is 0.
  static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                 std::int32_t mode, TextureDesc::PixelFormat pixel_format);
  static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                 std::int32_t mode);

 protected:
  explicit TextureHolder(const TextureDesc& desc) : desc_(desc) {}
  const TextureDesc desc_;
};

}  // namespace velmarin
