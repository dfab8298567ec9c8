/*
 * Holds an OpenCL buffer bound to a command queue through Context. One constructor allocates a new
 * buffer, optionally filled from host memory, and owns it. The other wraps an existing buffer,
 * checks that it is a buffer and reads its size, but does not own it. get_contents copies the
 * whole buffer to the host with a blocking read on the queue.
 */
#include "velmarin/platforms/opencl/memory.h"

#include <stdexcept>

#include "velmarin/gpu/texture_desc.h"

namespace velmarin::opencl {

MemoryHolder::MemoryHolder(cl_command_queue command_queue, const void* buffer, std::size_t length,
                           std::uint32_t flags)
    : Context(command_queue), length_(length) {
  // OpenCL rejects zero-sized buffers, so size 0 is refused here with a clearer message.
  if (length == 0) throw std::runtime_error("Device memory could not be allocated with size: 0");
  cl_mem_flags mem_flags = CL_MEM_READ_WRITE;
  if (buffer != nullptr) {
    // The host bytes are copied at creation, so buffer must hold at least length bytes but may be
    // freed after this returns.
    mem_flags |= CL_MEM_COPY_HOST_PTR;
  } else if ((flags & TextureDesc::intermediate) != 0) {
    // The intermediate flag matters only when no host data is given; it stops the host from
    // reading or writing the buffer.
    mem_flags |= CL_MEM_HOST_NO_ACCESS;
  }
  cl_int status = CL_SUCCESS;
  memory_ = clCreateBuffer(get_context(), mem_flags, length, const_cast<void*>(buffer), &status);
  if (status != CL_SUCCESS || memory_ == nullptr) {
    memory_ = nullptr;
    throw std::runtime_error("Device memory could not be allocated with size: " + std::to_string(length));
  }
  // Only this constructor sets owned_, and the destructor releases only owned memory.
  owned_ = true;
}

// The wrapped buffer is not retained here.
MemoryHolder::MemoryHolder(cl_command_queue command_queue, cl_mem memory) : Context(command_queue), memory_(memory) {
  cl_mem_object_type type = 0;
  if (clGetMemObjectInfo(memory, CL_MEM_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS)
    throw std::runtime_error("Device memory could not bind with device handler object");
  if (type != CL_MEM_OBJECT_BUFFER) throw std::runtime_error("Device memory is not a memory object");
  if (clGetMemObjectInfo(memory, CL_MEM_SIZE, sizeof length_, &length_, nullptr) != CL_SUCCESS)
    throw std::runtime_error("Device memory could not get memory size");
}

MemoryHolder::~MemoryHolder() {
  if (owned_ && memory_ != nullptr) clReleaseMemObject(memory_);
}

Error MemoryHolder::get_contents(void* buffer, std::size_t length) const {
  if (memory_ == nullptr) return Error(error_codes::memory_object, "Memory object is null");
  // The destination must hold at least length_ bytes; a larger one still receives only length_
  // bytes.
  if (buffer == nullptr || length < length_)
    return Error(error_codes::memory_object, "Buffer length not enough to copy memory object");
  // CL_TRUE makes the read blocking, so the buffer is filled when the call returns.
  if (clEnqueueReadBuffer(get_cl_command_queue(), memory_, CL_TRUE, 0, length_, buffer, 0, nullptr, nullptr) !=
      CL_SUCCESS)
    return Error(error_codes::exception, "Memory could not be read");
  return Error(error_codes::ok, "");
}

Error MemoryHolder::get_contents(std::vector<std::uint8_t>& buffer) const {
  // Resizing to exactly length_ makes the length check pass.
  buffer.resize(length_);
  return get_contents(buffer.data(), buffer.size());
}

}  // namespace velmarin::opencl
