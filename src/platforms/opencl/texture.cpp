/*
 * Wraps an OpenCL image made from a TextureDesc. The constructor maps the pixel format and the
 * dimensionality onto an RGBA image format and descriptor, then creates the image. Host memory is
 * copied in at creation; a device image or buffer is copied in afterwards by a command queued on
 * the holder's queue. Every failure goes through creation_failed, which throws memory_exception
 * for out-of-memory statuses and creation_exception otherwise, with a reason taken from kRefusals
 * where one is listed. The holder owns image_ and releases it when destroyed. get_bytes reads the
 * image back to the host, and get_contents copies it into a device buffer.
 */
#include "velmarin/platforms/opencl/texture.h"

#include <stdexcept>

namespace velmarin::opencl {

namespace {

// Kernels read every texture with float reads, which OpenCL defines for
// normalised integer channels only: 8- and 16-bit textures are UNORM, so a read
// gives code / 255 or code / 65535 and a write converts back.
cl_channel_type channel_type(TextureDesc::PixelFormat pixel_format) {
  switch (pixel_format) {
    case TextureDesc::rgba16float: return CL_HALF_FLOAT;
    case TextureDesc::rgba32float: return CL_FLOAT;
    case TextureDesc::rgba8uint: return CL_UNORM_INT8;
    case TextureDesc::rgba16uint: return CL_UNORM_INT16;
    case TextureDesc::rgba32uint: return CL_UNSIGNED_INT32;
  }
  // This is reached only for a value outside the five listed formats; 0 is not a channel type the
  // runtime defines.
  return 0;
}

cl_mem_object_type image_type(TextureDesc::Type type) {
  switch (type) {
    case TextureDesc::i1d: return CL_MEM_OBJECT_IMAGE1D;
    case TextureDesc::i2d: return CL_MEM_OBJECT_IMAGE2D;
    case TextureDesc::i3d: return CL_MEM_OBJECT_IMAGE3D;
  }
  return 0;
}

struct StatusReason {
  cl_int status;
  const char* reason;
};

// Why the runtime refused a texture, in words; statuses not listed are named
// by their number alone.
constexpr StatusReason kRefusals[] = {
    {CL_INVALID_IMAGE_SIZE, "the device refuses its size"},
    {CL_INVALID_BUFFER_SIZE, "the device refuses its size"},
    {CL_INVALID_IMAGE_FORMAT_DESCRIPTOR, "its pixel format is not one the device knows"},
    {CL_IMAGE_FORMAT_NOT_SUPPORTED, "the device does not support its pixel format"},
    {CL_INVALID_IMAGE_DESCRIPTOR, "its description is invalid"},
    {CL_INVALID_VALUE, "its description is invalid"},
    {CL_INVALID_MEM_OBJECT, "its source is not a memory object of the device"},
    {CL_INVALID_CONTEXT, "the command queue has no valid context"},
};

// Memory ran out for a texture only on these statuses; every other one is a
// refusal that no amount of free memory would mend.
bool is_out_of_memory(cl_int status) {
  return status == CL_MEM_OBJECT_ALLOCATION_FAILURE || status == CL_OUT_OF_RESOURCES ||
         status == CL_OUT_OF_HOST_MEMORY;
}

// Out-of-memory statuses are checked first, then the table, then the bare number. For example,
// CL_INVALID_VALUE (-30) gives "Texture of … could not be made: its description is invalid (OpenCL
// status -30)".
[[noreturn]] void creation_failed(const TextureDesc& desc, cl_int status) {
  const std::string texture = "Texture of " + texture_text(desc);
  const std::string number = "OpenCL status " + std::to_string(status);
  if (is_out_of_memory(status)) {
    throw texture::memory_exception(texture + " could not be allocated: the device is out of memory (" + number + ")");
  }
  for (const StatusReason& refusal : kRefusals) {
    if (refusal.status == status) {
      throw texture::creation_exception(texture + " could not be made: " + refusal.reason + " (" + number + ")");
    }
  }
  throw texture::creation_exception(texture + " could not be made: " + number);
}

}  // namespace

TextureHolder::TextureHolder(cl_command_queue command_queue, const TextureDesc& desc, const void* from_memory,
                             bool is_device_buffer)
    : velmarin::TextureHolder(desc), Context(command_queue) {
  // A format with no byte width is refused before any OpenCL call and is reported as a pixel
  // format the device does not know.
  if (bytes_per_channel(desc.pixel_format) == 0) creation_failed(desc, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);

  // The channel order is always RGBA, whatever desc.channels says, which is why image_length
  // counts four channels.
  const cl_image_format format{CL_RGBA, channel_type(desc.pixel_format)};
  cl_image_desc image_desc{};
  image_desc.image_type = image_type(desc.type);
  image_desc.image_width = desc.width;
  image_desc.image_height = desc.height;
  image_desc.image_depth = desc.depth;

  // A device object's handle must not be handed to clCreateImage as host data, so it is copied
  // after creation instead. With a null from_memory the image is created empty.
  const bool from_host = from_memory != nullptr && !is_device_buffer;
  // Only the access bits of desc.mem_flags pass through; the host-pointer flag is decided here
  // alone.
  cl_mem_flags flags = desc.mem_flags & (CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY);
  if (from_host) flags |= CL_MEM_COPY_HOST_PTR;

  cl_int status = CL_SUCCESS;
  image_ = clCreateImage(get_context(), flags, &format, &image_desc, from_host ? const_cast<void*>(from_memory) : nullptr,
                         &status);
  // creation_failed always throws, so the constructor ends here.
  if (status != CL_SUCCESS || image_ == nullptr) {
    image_ = nullptr;
    creation_failed(desc, status);
  }
  if (!is_device_buffer) return;

  // From a device object: copy its contents from the start, queued on our queue.
  auto source = static_cast<cl_mem>(const_cast<void*>(from_memory));
  cl_mem_object_type source_type = 0;
  // A failed query, for example on a handle that is not a memory object, is reported through
  // creation_failed like a creation failure.
  status = clGetMemObjectInfo(source, CL_MEM_TYPE, sizeof source_type, &source_type, nullptr);
  if (status != CL_SUCCESS) {
    // A throwing constructor never runs the destructor, so each path that throws after the image
    // exists must release image_ itself.
    clReleaseMemObject(image_);
    creation_failed(desc, status);
  }
  const std::size_t origin[3] = {0, 0, 0};
  // The copy covers the whole texture from offset zero in both objects, so the source must hold at
  // least width × height × depth texels.
  const std::size_t region[3] = {desc.width, desc.height, desc.depth};
  // Only a 2D image source is copied image to image; a 1D or 3D image source falls through to the
  // error branch.
  if (source_type == CL_MEM_OBJECT_IMAGE2D) {
    status = clEnqueueCopyImage(get_cl_command_queue(), source, image_, origin, origin, region, 0, nullptr, nullptr);
  } else if (source_type == CL_MEM_OBJECT_BUFFER) {
    // The buffer is read from offset 0 as tightly packed texels in the image's own format.
    status = clEnqueueCopyBufferToImage(get_cl_command_queue(), source, image_, 0, origin, region, 0, nullptr, nullptr);
  } else {
    clReleaseMemObject(image_);
    throw texture::creation_exception("Texture of " + texture_text(desc) +
                                      " could not be made: its source is neither an image nor a buffer (type " +
                                      std::to_string(source_type) + ")");
  }
  // The copy is only enqueued; this checks that the enqueue was accepted, not that the copy has
  // finished.
  if (status != CL_SUCCESS) {
    clReleaseMemObject(image_);
    creation_failed(desc, status);
  }
}

TextureHolder::~TextureHolder() {
  if (image_ != nullptr) clReleaseMemObject(image_);
}

std::size_t TextureHolder::get_length() const {
  // Bytes in the description's channel layout. For example, 4×2×1 texels with 3 channels of 2
  // bytes gives 48.
  return desc_.width * desc_.height * desc_.depth * desc_.channels * bytes_per_channel(desc_.pixel_format);
}

std::size_t TextureHolder::image_length() const {
  // The same size counted with the image's four channels: 4×2×1×4×2 = 64 in that example.
  return desc_.width * desc_.height * desc_.depth * 4 * bytes_per_channel(desc_.pixel_format);
}

Error TextureHolder::get_bytes(void* buffer, std::size_t length) const {
  // The buffer must hold the larger of the two lengths, because the read always writes full RGBA
  // texels.
  if (buffer == nullptr || length < get_length() || length < image_length())
    return Error(error_codes::memory_object, "Texture length greater then buffer length");
  const std::size_t origin[3] = {0, 0, 0};
  const std::size_t region[3] = {desc_.width, desc_.height, desc_.depth};
  // This is a blocking read (CL_TRUE) with pitches of 0, meaning tightly packed rows and slices,
  // so the data is in the buffer when the call returns.
  if (clEnqueueReadImage(get_cl_command_queue(), image_, CL_TRUE, origin, region, 0, 0, buffer, 0, nullptr,
                         nullptr) != CL_SUCCESS)
    return Error(error_codes::exception, "Texture could not be read");
  return Error(error_codes::ok, "");
}

Error TextureHolder::get_bytes(std::vector<std::uint8_t>& buffer) const {
  // Sizing the vector to the larger length makes the length check in the other overload pass.
  buffer.resize(std::max(get_length(), image_length()));
  return get_bytes(buffer.data(), buffer.size());
}

Error TextureHolder::get_contents(void* device_buffer) const {
  if (device_buffer == nullptr) return Error(error_codes::memory_object, "Target buffer is undefined");
  const std::size_t origin[3] = {0, 0, 0};
  const std::size_t region[3] = {desc_.width, desc_.height, desc_.depth};
  // The image is written at offset 0 of the target buffer. The copy is only enqueued and is not
  // waited on.
  if (clEnqueueCopyImageToBuffer(get_cl_command_queue(), image_, static_cast<cl_mem>(device_buffer), origin, region, 0,
                                 0, nullptr, nullptr) != CL_SUCCESS)
    return Error(error_codes::exception, "Texture could not be copied to device");
  return Error(error_codes::ok, "");
}

}  // namespace velmarin::opencl
