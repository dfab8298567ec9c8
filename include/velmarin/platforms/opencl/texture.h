#pragma once
// A texture as an OpenCL image: channel order RGBA, channel type by pixel
// format (half, float, unorm8, unorm16, uint32), 1-, 2- or 3-D by the desc's
// type. Host data is always tightly packed: rows of width x 4 channels.

#include "velmarin/gpu/texture.h"
#include "velmarin/platforms/opencl/cl.h"
#include "velmarin/platforms/opencl/context.h"

namespace velmarin::opencl {

class TextureHolder final : public velmarin::TextureHolder, public Context {
 public:
  // A new image of `desc`, filled from host memory (`from_memory`, not a
  // device object) or copied from a device object (a 2-D image or a buffer,
  // from its start). Throws texture::memory_exception when the device runs
  // out of memory, else texture::creation_exception naming the texture, the
  // reason and the OpenCL status.
  TextureHolder(cl_command_queue command_queue, const TextureDesc& desc, const void* from_memory,
                bool is_device_buffer);
  ~TextureHolder() override;

  CommandQueue get_command_queue() const override { return get_cl_command_queue(); }
  void* get_memory() override { return image_; }
  const void* get_memory() const override { return image_; }
  Error get_bytes(void* buffer, std::size_t length) const override;
  Error get_bytes(std::vector<std::uint8_t>& buffer) const override;
  Error get_contents(void* device_buffer) const override;
  std::size_t get_length() const override;

 private:
  // The bytes the image really holds: always four channels, whatever the
  // desc says, so reads are checked against this.
  std::size_t image_length() const;

  cl_mem image_ = nullptr;
};

}  // namespace velmarin::opencl
