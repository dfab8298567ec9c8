#pragma once
// A texture as a CUDA array with a texture object (filtered reads) and a
// surface object (integer reads and writes) over it.
//
// Storage by pixel format (host data is always tightly packed, rows of width
// pixels, slices of height rows):
//
//   pixel format      array channels       bytes/pixel  reads                   filtering
//   0 rgba16float     16-bit float x 4     8            float                   linear
//     (device below compute capability 5: as rgba32float, 16 bytes/pixel)
//   1 rgba32float     32-bit float x 4     16           float                   linear
//   2 rgba8uint       8-bit unsigned x 4   4            normalised float        linear
//   3 rgba16uint      16-bit unsigned x 4  8            normalised float        linear
//   4 rgba32uint      32-bit unsigned x 4  16           element (uint)          point
//
// Coordinates are normalised and mirrored at the edges. Linear filtering of
// 32-bit integers is refused: CUDA filters only what it reads as floats.

#include <cuda_runtime_api.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "velmarin/gpu/kernels/cuda/cuda_types.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/platforms/cuda/context.h"

namespace velmarin::nvcc {

// How one pixel format is stored and sampled.
struct Storage {
  TextureDesc::PixelFormat format;  // what the array really holds (0 only for 16-bit floats)
  int channel_bits;
  cudaChannelFormatKind channel_kind;
  std::size_t pixel_bytes;  // in the array and in host memory
  cudaTextureReadMode read_mode;
  cudaTextureFilterMode filter_mode;
};

// The storage of a pixel format on a device with or without 16-bit float
// textures. Throws std::runtime_error for a format outside 0..4.
const Storage& storage_for(TextureDesc::PixelFormat pixel_format, bool half_float_supported);

// The texture-object settings of a storage; throws std::runtime_error when
// they ask for linear filtering of values read as integers.
cudaTextureDesc texture_settings(const Storage& storage, TextureDesc::Type type, bool normalized);

// The array, texture object and surface object of one texture. Each class
// keeps the device record its kernels receive (see cuda_types.h).
class texture {
 public:
  virtual ~texture();
  texture(const texture&) = delete;
  texture& operator=(const texture&) = delete;

  cudaArray_t get_contents() { return mem_; }
  cudaArray_const_t get_contents() const { return mem_; }
  const std::string& get_label() const { return label_; }
  void set_label(const std::string& label) { label_ = label; }
  virtual TextureDesc::Type get_type() const = 0;
  TextureDesc::PixelFormat get_pixel_format() const { return storage_.format; }
  virtual std::size_t get_width() const = 0;
  virtual std::size_t get_height() const { return 1; }
  virtual std::size_t get_depth() const { return 1; }
  bool is_half_float() const { return storage_.format == TextureDesc::rgba16float; }
  const Storage& get_storage() const { return storage_; }

  // The bytes a kernel receives for this texture.
  virtual std::span<const std::byte> get_kernel_argument() const = 0;

 protected:
  explicit texture(const Storage& storage) : storage_(storage) {}

  // Allocates mem_ with `allocate` (given the channel format), then creates
  // the surface and the texture object over it and fills their handles; on a
  // failure releases what was made and rethrows.
  void create(const std::function<void(const cudaChannelFormatDesc&)>& allocate, unsigned long long& texture_handle,
              unsigned long long& surface_handle, bool normalized, const char* texture_call_text);
  // Destroys the texture object, the surface object and the array, each when
  // set, and clears them.
  void release(unsigned long long& texture_handle, unsigned long long& surface_handle) noexcept;

  Storage storage_;
  cudaArray_t mem_ = nullptr;
  std::string label_;
};

class texture1d final : public texture {
 public:
  texture1d(std::size_t width, const Storage& storage, bool normalized);
  ~texture1d() override;

  TextureDesc::Type get_type() const override { return TextureDesc::i1d; }
  std::size_t get_width() const override { return record_.width; }
  std::span<const std::byte> get_kernel_argument() const override { return std::as_bytes(std::span(&record_, 1)); }

 private:
  VLMR_Texture1d record_{};
};

class texture2d final : public texture {
 public:
  texture2d(std::size_t width, std::size_t height, const Storage& storage, bool normalized);
  ~texture2d() override;

  TextureDesc::Type get_type() const override { return TextureDesc::i2d; }
  std::size_t get_width() const override { return record_.width; }
  std::size_t get_height() const override { return record_.height; }
  std::span<const std::byte> get_kernel_argument() const override { return std::as_bytes(std::span(&record_, 1)); }

 private:
  VLMR_Texture2d record_{};
};

class texture3d final : public texture {
 public:
  texture3d(std::size_t width, std::size_t height, std::size_t depth, const Storage& storage, bool normalized);
  ~texture3d() override;

  TextureDesc::Type get_type() const override { return TextureDesc::i3d; }
  std::size_t get_width() const override { return record_.width; }
  std::size_t get_height() const override { return record_.height; }
  std::size_t get_depth() const override { return record_.depth; }
  std::span<const std::byte> get_kernel_argument() const override { return std::as_bytes(std::span(&record_, 1)); }

 private:
  VLMR_Texture3d record_{};
};

}  // namespace velmarin::nvcc

namespace velmarin::cuda {

class TextureHolder final : public velmarin::TextureHolder, public Context {
 public:
  // A new texture of `desc`, filled from host memory, or from linear device
  // memory when `is_device_buffer`, in the packed layout above. Throws
  // texture::memory_exception ("GPU runtime error: ...") when CUDA fails, and
  // std::runtime_error for a pixel format or type outside the known ones.
  TextureHolder(CUstream command_queue, const TextureDesc& desc, const void* from_memory, bool is_device_buffer);
  ~TextureHolder() override;

  CommandQueue get_command_queue() const override { return get_cu_command_queue(); }
  // The nvcc::texture.
  void* get_memory() override { return mem_.get(); }
  const void* get_memory() const override { return mem_.get(); }
  const nvcc::texture& get_storage() const { return *mem_; }

  // Complete when they return: device-to-host copies wait for the stream.
  Error get_bytes(void* buffer, std::size_t length) const override;
  Error get_bytes(std::vector<std::uint8_t>& buffer) const override;
  Error get_contents(void* device_buffer) const override;

  // width x height x depth x channels x bytes per channel of the storage.
  std::size_t get_length() const override;

 private:
  // The bytes the array really holds (always four channels).
  std::size_t storage_length() const;
  // Copies every row of every slice into linear memory.
  void copy_out(void* target, cudaMemcpyKind kind, const char* call_text) const;

  std::unique_ptr<nvcc::texture> mem_;
};

}  // namespace velmarin::cuda
