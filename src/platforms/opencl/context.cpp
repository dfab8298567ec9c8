/*
 * Wraps an OpenCL command queue so that its device and context can be reached later. The
 * constructor reads the queue's device and context, then retains the queue; the destructor
 * releases it. The image size limits and the global memory size are read from that device. Command
 * inherits both impl::Command and Context, builds the Context from the same queue, and forwards
 * its size queries to Context.
 */
#include "velmarin/platforms/opencl/context.h"

#include <stdexcept>

namespace velmarin::opencl {

Context::Context(cl_command_queue command_queue) : command_queue_(command_queue) {
  if (clGetCommandQueueInfo(command_queue, CL_QUEUE_DEVICE, sizeof device_, &device_, nullptr) != CL_SUCCESS)
    throw std::runtime_error("Unable to get OpenCL the device");
  if (clGetCommandQueueInfo(command_queue, CL_QUEUE_CONTEXT, sizeof context_, &context_, nullptr) != CL_SUCCESS)
    throw std::runtime_error("Unable to get OpenCL context");
  // The retain comes after both queries. If a query throws, no retain has happened, and the
  // destructor, which does not run after a throwing constructor, has nothing to balance.
  if (clRetainCommandQueue(command_queue) != CL_SUCCESS) throw std::runtime_error("Unable to get OpenCL context");
}

Context::~Context() { clReleaseCommandQueue(command_queue_); }

CommandEncoder::Size Context::get_max_texture_size(TextureDesc::Type type) const {
  const auto query = [this](cl_device_info info) {
    std::size_t value = 0;
    if (clGetDeviceInfo(device_, info, sizeof value, &value, nullptr) != CL_SUCCESS)
      throw std::runtime_error("Unable to get OpenCL context");
    return value;
  };
  // Only i3d reports all three device limits. Any other type gets the 2D width and height with a
  // depth of 1.
  if (type == TextureDesc::i3d) {
    return {query(CL_DEVICE_IMAGE3D_MAX_WIDTH), query(CL_DEVICE_IMAGE3D_MAX_HEIGHT),
            query(CL_DEVICE_IMAGE3D_MAX_DEPTH)};
  }
  return {query(CL_DEVICE_IMAGE2D_MAX_WIDTH), query(CL_DEVICE_IMAGE2D_MAX_HEIGHT), 1};
}

std::size_t Context::get_global_memory_size() const {
  cl_ulong size = 0;
  // A failed query returns 0 instead of throwing, unlike the texture-size query above.
  if (clGetDeviceInfo(device_, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof size, &size, nullptr) != CL_SUCCESS) return 0;
  return static_cast<std::size_t>(size);
}

Command::Command(cl_command_queue command_queue, bool wait_until_completed)
    : impl::Command(command_queue, wait_until_completed), Context(command_queue) {}

CommandEncoder::Size Command::get_max_texture_size(TextureDesc::Type type) const {
  return Context::get_max_texture_size(type);
}

std::size_t Command::get_global_memory_size() const { return Context::get_global_memory_size(); }

}  // namespace velmarin::opencl
