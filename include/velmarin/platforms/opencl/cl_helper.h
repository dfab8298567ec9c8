#pragma once
// Enumeration of the OpenCL platforms and their devices, with the device
// properties the plug-in records.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velmarin/platforms/opencl/cl.h"

namespace clHelper {

class Device : public std::enable_shared_from_this<Device> {
 public:
  Device(cl_device_id device_id, std::uint64_t platform_index);

  std::uint64_t platform_index;
  cl_device_id device_id;
  std::string name;
  std::string vendor;
  std::int64_t globalMemSize = -1;
  std::int64_t globalCacheSize = -1;
  std::int64_t cacheLineSize = -1;
  std::int64_t localMemSize = -1;
  std::int64_t maxMemAllocSize = -1;
  std::int64_t maxComputeUnits = -1;
  std::int64_t maxWorkGroupSize = -1;
  std::int64_t vectorWidthInt = -1;
  double maxClockFrequency = -1.0;  // MHz x 1048576
};

struct Platform {
  std::vector<std::shared_ptr<Device>> devices;  // in clGetDeviceIDs order
  cl_platform_id platform_id = nullptr;
  std::string profile;
  std::string version;
  std::string vendor;
  std::string name;
  std::string extensions;
};

// Every function throws std::runtime_error with call_error_text on a failing
// call. A system without an OpenCL platform has zero platforms, and a platform
// without devices has zero devices.
std::size_t get_platform_count();
std::shared_ptr<Platform> make_platform(std::size_t index);
std::vector<std::shared_ptr<Device>> get_devices(cl_platform_id platform, std::uint64_t platform_index);
std::shared_ptr<Device> make_device(cl_device_id device_id, std::uint64_t platform_index);
// Platform after platform, each in clGetDeviceIDs order.
std::vector<std::shared_ptr<Device>> get_all_devices();

}  // namespace clHelper

namespace velmarin::opencl {

// device_type bits (2 GPU, 4 CPU, 8 other) of a CL_DEVICE_TYPE value. The
// default-device bit says which device is the platform's default, not what it
// is, so it is ignored.
std::uint32_t device_type_bits(cl_device_type type);

// CL_DEVICE_NAME of a device; throws "Unable to get OpenCL device info".
std::string get_device_name(cl_device_id device);

}  // namespace velmarin::opencl
