/*
 * Queries OpenCL platforms and devices into clHelper Platform and Device records, and turns each
 * failed call into a runtime_error whose text carries the status code and a description of the
 * call. make_platform fetches the platform list, reads that platform's text properties, then
 * builds each of its devices through get_devices and make_device. get_all_devices repeats this for
 * every platform index and joins the device lists. Text properties are read in two calls, size and
 * then content, while numbers are read at their OpenCL size and cast to the field type. A system
 * with no platform yields zero platforms, and a platform without devices yields an empty list.
 */
#include "velmarin/platforms/opencl/cl_helper.h"

#include <cstring>
#include <stdexcept>

namespace velmarin::opencl {

std::string call_error_text(cl_int status, const std::string& description) {
  // The description is appended with no separator, so callers start it with a space. For example,
  // status -5 with " in X" gives "opencl call returned error -5 in X".
  return "opencl call returned error " + std::to_string(status) + description;
}

std::uint32_t device_type_bits(cl_device_type type) {
  // The default bit is masked off before matching, so a GPU that is also flagged as default still
  // maps to 2. Combined types and every other type map to 8.
  switch (type & ~static_cast<cl_device_type>(CL_DEVICE_TYPE_DEFAULT)) {
    case CL_DEVICE_TYPE_CPU:
      return 4;
    case CL_DEVICE_TYPE_GPU:
      return 2;
    default:
      return 8;
  }
}

namespace {

// Reads a text property: its size first, then the text, cut at its first NUL.
template <typename Query>
std::string query_text(Query query, const std::string& description) {
  std::size_t size = 0;
  // The first call asks only for the size. A size of zero gives an empty string without a second
  // call.
  cl_int status = query(0, nullptr, &size);
  if (status != CL_SUCCESS) throw std::runtime_error(call_error_text(status, description));
  std::string text(size, '\0');
  if (size > 0) {
    status = query(size, text.data(), nullptr);
    if (status != CL_SUCCESS) throw std::runtime_error(call_error_text(status, description));
  }
  // This drops the terminator that OpenCL counts in size. For example, size 7 for "Device" plus
  // NUL gives a 6-character string.
  text.resize(::strnlen(text.c_str(), size));
  return text;
}

std::string platform_text(cl_platform_id platform, cl_platform_info info, const char* description) {
  return query_text(
      [&](std::size_t size, void* value, std::size_t* size_ret) {
        return clGetPlatformInfo(platform, info, size, value, size_ret);
      },
      description);
}

std::string device_text(cl_device_id device, cl_device_info info, const char* description) {
  return query_text(
      [&](std::size_t size, void* value, std::size_t* size_ret) {
        return clGetDeviceInfo(device, info, size, value, size_ret);
      },
      description);
}

// A fixed-size device property widened into a signed 64-bit field.
template <typename Raw, typename Field>
void device_number(cl_device_id device, cl_device_info info, Field& field, const char* description) {
  // Raw is the property's own OpenCL type, so sizeof raw matches what the driver writes, and the
  // cast then converts it to the field's type.
  Raw raw{};
  const cl_int status = clGetDeviceInfo(device, info, sizeof raw, &raw, nullptr);
  if (status != CL_SUCCESS) throw std::runtime_error(call_error_text(status, description));
  field = static_cast<Field>(raw);
}

std::vector<cl_platform_id> get_platform_ids() {
  const std::size_t count = clHelper::get_platform_count();
  std::vector<cl_platform_id> ids(count);
  // With no platforms, clGetPlatformIDs is not called a second time.
  if (count == 0) return ids;
  const cl_int status = clGetPlatformIDs(static_cast<cl_uint>(count), ids.data(), nullptr);
  if (status != CL_SUCCESS)
    throw std::runtime_error(call_error_text(status, " in GetPlatformIDs(numPlatforms,clPlatformIDs,0)"));
  return ids;
}

// The ICD loader's answer when no platform is installed.
constexpr cl_int kPlatformNotFound = -1001;

}  // namespace

std::string get_device_name(cl_device_id device) {
  try {
    return device_text(device, CL_DEVICE_NAME, "");
  } catch (const std::runtime_error&) {
    // The status and the call text are dropped, and callers get one fixed message.
    throw std::runtime_error("Unable to get OpenCL device info");
  }
}

}  // namespace velmarin::opencl

namespace clHelper {

using velmarin::opencl::call_error_text;

Device::Device(cl_device_id id, std::uint64_t index) : platform_index(index), device_id(id) {}

std::size_t get_platform_count() {
  cl_uint count = 0;
  const cl_int status = clGetPlatformIDs(0, nullptr, &count);
  // Counting this as zero platforms, not an error, makes get_all_devices return an empty list on a
  // system without OpenCL platforms.
  if (status == velmarin::opencl::kPlatformNotFound) return 0;
  if (status != CL_SUCCESS) throw std::runtime_error(call_error_text(status, " in GetPlatformIDs(0,0,&numPlatforms)"));
  return count;
}

std::shared_ptr<Platform> make_platform(std::size_t index) {
  const std::vector<cl_platform_id> ids = velmarin::opencl::get_platform_ids();
  // The platform list is read again on every call, so index is checked against the current count.
  if (index >= ids.size()) throw std::runtime_error("invalid platform ID");
  auto platform = std::make_shared<Platform>();
  platform->platform_id = ids[index];
  using velmarin::opencl::platform_text;
  platform->profile = platform_text(ids[index], CL_PLATFORM_PROFILE, " in GetPlatformInfo(clPlatformID,0x0900,10000,buffer,0)");
  platform->version = platform_text(ids[index], CL_PLATFORM_VERSION, " in GetPlatformInfo(clPlatformID,0x0901,10000,buffer,0)");
  platform->vendor = platform_text(ids[index], CL_PLATFORM_VENDOR, " in GetPlatformInfo(clPlatformID,0x0903,10000,buffer,0)");
  platform->name = platform_text(ids[index], CL_PLATFORM_NAME, " in GetPlatformInfo(clPlatformID,0x0902,10000,buffer,0)");
  platform->extensions = platform_text(ids[index], CL_PLATFORM_EXTENSIONS, " in GetPlatformInfo(clPlatformID,0x0904,10000,buffer,0)");
  // Each device keeps the platform index it was found under.
  platform->devices = get_devices(ids[index], index);
  return platform;
}

std::vector<std::shared_ptr<Device>> get_devices(cl_platform_id platform, std::uint64_t platform_index) {
  cl_uint count = 0;
  cl_int status = clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count);
  // A platform that currently has no device is not an error of the system.
  if (status == CL_DEVICE_NOT_FOUND) return {};
  if (status != CL_SUCCESS)
    throw std::runtime_error(call_error_text(status, " in GetDeviceIDs(clPlatformID,0xFFFFFFFF,0,0,&numDevices)"));
  std::vector<cl_device_id> ids(count);
  if (count > 0) {
    // The second call fills exactly the count reported by the first.
    status = clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, ids.data(), nullptr);
    if (status != CL_SUCCESS)
      throw std::runtime_error(
          call_error_text(status, " in GetDeviceIDs(clPlatformID,0xFFFFFFFF,numDevices,clDeviceIDs,0)"));
  }
  std::vector<std::shared_ptr<Device>> devices;
  devices.reserve(ids.size());
  // Any failing device query throws and abandons the whole list.
  for (cl_device_id id : ids) devices.push_back(make_device(id, platform_index));
  return devices;
}

std::shared_ptr<Device> make_device(cl_device_id id, std::uint64_t platform_index) {
  using velmarin::opencl::device_number;
  auto device = std::make_shared<Device>(id, platform_index);
  device_number<cl_ulong>(id, CL_DEVICE_GLOBAL_MEM_SIZE, device->globalMemSize,
                          " in GetDeviceInfo(clDeviceID,0x101F, sizeof(device->globalMemSize),&device->globalMemSize,0)");
  device_number<cl_ulong>(id, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE, device->globalCacheSize,
                          " in GetDeviceInfo(clDeviceID,0x101E, sizeof(device->globalCacheSize),&device->globalCacheSize,0)");
  device_number<cl_ulong>(id, CL_DEVICE_LOCAL_MEM_SIZE, device->localMemSize,
                          " in GetDeviceInfo(clDeviceID,0x1023, sizeof(device->localMemSize),&device->localMemSize,0)");
  device_number<cl_ulong>(id, CL_DEVICE_MAX_MEM_ALLOC_SIZE, device->maxMemAllocSize,
                          " in GetDeviceInfo(clDeviceID,0x1010, sizeof(device->maxMemAllocSize),&device->maxMemAllocSize,0)");
  device_number<cl_uint>(id, CL_DEVICE_MAX_COMPUTE_UNITS, device->maxComputeUnits,
                         " in GetDeviceInfo(clDeviceID,0x1002, sizeof(maxComputeUnits),&maxComputeUnits,0)");
  // The value is read into a local cl_uint, because the stored field is a double computed from it.
  cl_uint clock_mhz = 0;
  device_number<cl_uint>(id, CL_DEVICE_MAX_CLOCK_FREQUENCY, clock_mhz,
                         " in GetDeviceInfo(clDeviceID,0x100C, sizeof(maxClockFrequency),&maxClockFrequency,0)");
  device->maxClockFrequency = static_cast<double>(clock_mhz) * 1048576.0;
  device_number<cl_uint>(id, CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT, device->vectorWidthInt,
                         " in GetDeviceInfo(clDeviceID,0x1008, sizeof(vectorWidthInt),&vectorWidthInt,0)");
  device_number<cl_uint>(id, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE, device->cacheLineSize,
                         " in GetDeviceInfo(clDeviceID,0x101D, sizeof(cacheLineSize),&cacheLineSize,0)");
  // std::size_t matches this property's OpenCL type, unlike the cl_uint properties above.
  device_number<std::size_t>(id, CL_DEVICE_MAX_WORK_GROUP_SIZE, device->maxWorkGroupSize,
                             " in GetDeviceInfo(clDeviceID,0x1004, sizeof(maxWorkGroupSize),&maxWorkGroupSize,0)");
  using velmarin::opencl::device_text;
  device->name = device_text(id, CL_DEVICE_NAME, " in GetDeviceInfo(clDeviceID,0x102B, 10000,buffer,0)");
  device->vendor = device_text(id, CL_DEVICE_VENDOR, " in GetDeviceInfo(clDeviceID,0x102C, 10000,buffer,0)");
  return device;
}

std::vector<std::shared_ptr<Device>> get_all_devices() {
  std::vector<std::shared_ptr<Device>> devices;
  const std::size_t count = get_platform_count();
  // Each index builds its platform again, so the platform list is queried once per index.
  for (std::size_t i = 0; i < count; ++i) {
    const std::shared_ptr<Platform> platform = make_platform(i);
    devices.insert(devices.end(), platform->devices.begin(), platform->devices.end());
  }
  return devices;
}

}  // namespace clHelper
