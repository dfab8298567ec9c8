/*
 * Wraps one OpenCL context and its in-order queue on the first device any platform reports, plus
 * queues made by add_queue, and creates, fills, reads and releases frame-sized buffers. Failing
 * calls throw HostError naming the step and status through check. The destructor releases added
 * queues, then the first queue, then the context.
 */
#include "opencl_context.h"

#include <CL/cl.h>

#include <vector>

namespace velmarin::ofxhost {
namespace {

// The message names the call and its numeric status, for example "OpenCL: clFinish failed with
// status" followed by the number.
void check(cl_int status, const char* step) {
  if (status != CL_SUCCESS) {
    throw HostError(std::string("OpenCL: ") + step + " failed with status " + std::to_string(status));
  }
}

// Counts platforms, then asks each in turn for a single device of any type and returns the first
// found; null when there is no platform or none has a device.
cl_device_id first_device() {
  cl_uint platform_count = 0;
  if (clGetPlatformIDs(0, nullptr, &platform_count) != CL_SUCCESS || platform_count == 0) {
    return nullptr;
  }
  std::vector<cl_platform_id> platforms(platform_count);
  clGetPlatformIDs(platform_count, platforms.data(), nullptr);
  for (cl_platform_id platform : platforms) {
    cl_device_id device = nullptr;
    cl_uint count = 0;
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, &count) == CL_SUCCESS && count > 0) {
      return device;
    }
  }
  return nullptr;
}

}  // namespace

bool OpenClContext::available() { return first_device() != nullptr; }

OpenClContext::OpenClContext() {
  cl_device_id device = first_device();
  if (device == nullptr) {
    throw HostError("OpenCL: no device found");
  }
  cl_int status = CL_SUCCESS;
  cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
  check(status, "clCreateContext");
  // In order and without profiling, as plug-ins may assume.
  cl_command_queue queue = clCreateCommandQueue(context, device, 0, &status);
  // The context is released before check throws, as no destructor runs for a throwing constructor.
  if (status != CL_SUCCESS) {
    clReleaseContext(context);
    check(status, "clCreateCommandQueue");
  }
  device_ = device;
  context_ = context;
  queue_ = queue;
}

OpenClContext::~OpenClContext() {
  // Added queues go first, as every queue belongs to the context released last.
  for (void* queue : added_queues_) clReleaseCommandQueue(static_cast<cl_command_queue>(queue));
  clReleaseCommandQueue(static_cast<cl_command_queue>(queue_));
  clReleaseContext(static_cast<cl_context>(context_));
}

void* OpenClContext::add_queue() {
  cl_int status = CL_SUCCESS;
  cl_command_queue queue = clCreateCommandQueue(static_cast<cl_context>(context_), static_cast<cl_device_id>(device_),
                                                0, &status);
  check(status, "clCreateCommandQueue");
  added_queues_.push_back(queue);
  return queue;
}

std::string OpenClContext::device_name() const {
  char name[256] = {};
  // Asking for one byte fewer than the zeroed array holds keeps its last byte zero, so the string
  // is terminated.
  clGetDeviceInfo(static_cast<cl_device_id>(device_), CL_DEVICE_NAME, sizeof(name) - 1, name, nullptr);
  return name;
}

void* OpenClContext::upload(const Frame& frame) {
  cl_int status = CL_SUCCESS;
  cl_mem buffer = clCreateBuffer(static_cast<cl_context>(context_), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                                 frame.byte_size(), const_cast<float*>(frame.pixels.data()), &status);
  check(status, "clCreateBuffer");
  return buffer;
}

void* OpenClContext::create_like(const Frame& frame) {
  cl_int status = CL_SUCCESS;
  cl_mem buffer = clCreateBuffer(static_cast<cl_context>(context_), CL_MEM_READ_WRITE, frame.byte_size(), nullptr, &status);
  check(status, "clCreateBuffer");
  const float zero = 0.0f;
  status = clEnqueueFillBuffer(static_cast<cl_command_queue>(queue_), buffer, &zero, sizeof(zero), 0, frame.byte_size(),
                               0, nullptr, nullptr);
  // step records which call failed, so the error names the fill or the finish; the buffer is
  // released before check throws.
  const char* step = "clEnqueueFillBuffer";
  if (status == CL_SUCCESS) {
    step = "clFinish";
    status = clFinish(static_cast<cl_command_queue>(queue_));
  }
  if (status != CL_SUCCESS) {
    clReleaseMemObject(buffer);
    check(status, step);
  }
  return buffer;
}

void OpenClContext::download(void* buffer, Frame& frame, void* writer) {
  auto* queue = static_cast<cl_command_queue>(writer != nullptr ? writer : queue_);
  // Finishing the writer's queue makes its earlier work complete before the blocking read on that
  // same queue.
  check(clFinish(queue), "clFinish");
  check(clEnqueueReadBuffer(queue, static_cast<cl_mem>(buffer), CL_TRUE, 0, frame.byte_size(), frame.pixels.data(), 0,
                            nullptr, nullptr),
        "clEnqueueReadBuffer");
}

void OpenClContext::release(void* buffer) {
  if (buffer != nullptr) {
    clReleaseMemObject(static_cast<cl_mem>(buffer));
  }
}

}  // namespace velmarin::ofxhost
