#include "velmarin/platforms/opencl/program_cache.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "velmarin/common/files.h"
#include "velmarin/common/text.h"
#include "velmarin/platforms/opencl/cl_helper.h"
#include "velmarin/platforms/opencl/context.h"

// The built-in library, assembled from the preprocessed main kernel file.
extern "C" const char velmarin_opencl_library_source[];
extern "C" const std::int32_t velmarin_opencl_library_source_len;

namespace velmarin::opencl {

namespace {

constexpr const char* kFixedBuildOptions =
    " -cl-kernel-arg-info -cl-unsafe-math-optimizations -cl-single-precision-constant";
constexpr const char* kCreateProgramError = "Unable to create OpenCL program from exampleKernel.cl";

struct CacheFolder {
  std::mutex mutex;    // guards path
  std::string path;    // empty: no disk cache
};

CacheFolder& cache_folder() {
  static CacheFolder folder;
  return folder;
}

struct Counters {
  std::atomic<std::size_t> source_builds{0};
  std::atomic<std::size_t> binary_loads{0};
  std::atomic<std::size_t> binary_writes{0};
};

Counters& counters() {
  static Counters value;
  return value;
}

std::string hex(std::uint64_t value, bool leading_zeros) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, leading_zeros ? "%016llx" : "%llx",
                static_cast<unsigned long long>(value));
  return buffer;
}

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes to a private temporary file beside `path`, then renames it over
// `path`. Failures leave no file behind and are not reported: the next use
// builds from source again.
bool write_file_atomically(const std::string& path, const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) return false;
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  if (written != bytes.size() || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::string build_log(cl_program program, cl_device_id device) {
  std::size_t size = 0;
  clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
  std::string log(size, '\0');
  if (size > 0) clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
  return "[" + std::to_string(size) + "] " + log;
}

// The device binary of a program with one device; empty when the runtime
// cannot give it.
std::vector<unsigned char> program_binary(cl_program program) {
  cl_uint devices = 0;
  if (clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, sizeof devices, &devices, nullptr) != CL_SUCCESS ||
      devices != 1)
    return {};
  std::size_t size = 0;
  if (clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr) != CL_SUCCESS || size == 0)
    return {};
  std::vector<unsigned char> binary(size);
  unsigned char* pointer = binary.data();
  if (clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof pointer, &pointer, nullptr) != CL_SUCCESS) return {};
  return binary;
}

// A built program from a compiled-program file, or null when the file is
// unusable (the caller then builds from source).
cl_program program_from_binary(const Context& context, const std::vector<unsigned char>& binary,
                               const std::string& options) {
  if (binary.empty()) return nullptr;
  cl_device_id device = context.get_device();
  const std::size_t size = binary.size();
  const unsigned char* data = binary.data();
  cl_int binary_status = CL_SUCCESS;
  cl_int status = CL_SUCCESS;
  cl_program program = clCreateProgramWithBinary(context.get_context(), 1, &device, &size, &data, &binary_status, &status);
  if (status != CL_SUCCESS || binary_status != CL_SUCCESS || program == nullptr) {
    if (program != nullptr) clReleaseProgram(program);
    return nullptr;
  }
  if (clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr) != CL_SUCCESS) {
    clReleaseProgram(program);
    return nullptr;
  }
  return program;
}

}  // namespace

Error set_program_cache_folder(const std::string& folder) {
  std::string usable = folder;
  Error result;
  if (!folder.empty()) {
    // Binaries from this folder are loaded and run, so it must be ours alone.
    result = create_directories(folder);
    struct stat info {};
    if (!result.is_error()) {
      if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        result = Error(error_codes::exception, "OpenCL cache folder is not a directory: " + folder);
      } else if (info.st_uid != ::geteuid()) {
        result = Error(error_codes::exception, "OpenCL cache folder belongs to another user: " + folder);
      } else if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        result = Error(error_codes::exception, "OpenCL cache folder cannot be made private: " + folder);
      }
    }
    if (result.is_error()) usable.clear();
  }
  CacheFolder& cache = cache_folder();
  std::lock_guard lock(cache.mutex);
  cache.path = usable;
  return result;
}

std::string get_opencl_cache_path() {
  CacheFolder& cache = cache_folder();
  std::lock_guard lock(cache.mutex);
  return cache.path;
}

std::uint64_t get_default_library_source(std::string& text) {
  text.assign(velmarin_opencl_library_source, static_cast<std::size_t>(velmarin_opencl_library_source_len));
  return fnv1a64(text);
}

std::string embedded_symbol_name(const std::string& library_name) {
  std::string symbol = library_name;
  for (char& c : symbol) {
    if (c == '.' || c == '/') c = '_';
  }
  return symbol;
}

std::string get_embedded_source(const std::string& library_name) {
  const std::string prefix = "could not find embedded opencl code for '" + library_name + "' error: ";
  const std::string symbol = embedded_symbol_name(library_name);
  void* scope = ::dlopen(nullptr, RTLD_NOW);
  if (scope == nullptr) throw std::runtime_error(prefix + "embedding source is corrupted");
  const auto* text = static_cast<const char*>(::dlsym(scope, symbol.c_str()));
  const auto* length = static_cast<const std::uint32_t*>(::dlsym(scope, (symbol + "_len").c_str()));
  ::dlclose(scope);
  if (text == nullptr) throw std::runtime_error(prefix + "kernel source is not found");
  if (length == nullptr) throw std::runtime_error(prefix + "kernel source size is wrong");
  return std::string(text, *length);
}

std::string get_cache_file_name(const std::string& source, const std::string& device_name) {
  return hex(fnv1a64(source), true) + "_" + hex(fnv1a64(device_name), false);
}

std::string get_build_options(cl_device_id device) {
  std::string version;
  std::size_t size = 0;
  if (clGetDeviceInfo(device, CL_DEVICE_OPENCL_C_VERSION, 0, nullptr, &size) == CL_SUCCESS && size > 0) {
    version.resize(size);
    if (clGetDeviceInfo(device, CL_DEVICE_OPENCL_C_VERSION, size, version.data(), nullptr) != CL_SUCCESS)
      version.clear();
  }
  // "OpenCL C <major>.<minor> <vendor text>"
  int major = 1;
  int minor = 2;
  if (std::sscanf(version.c_str(), "OpenCL C %d.%d", &major, &minor) != 2) major = 1;
  return std::string(major >= 2 ? "-cl-std=CL2.0" : "-cl-std=CL1.2") + kFixedBuildOptions;
}

cl_program make_program(const Context& context, const std::string& source, const std::string& library_label,
                        const std::string& kernel_name) {
  const std::string options = get_build_options(context.get_device());
  const std::string folder = get_opencl_cache_path();
  const std::string file =
      folder.empty() ? std::string() : folder + "/" + get_cache_file_name(source, get_device_name(context.get_device()));

  if (!file.empty()) {
    if (cl_program program = program_from_binary(context, read_file(file), options)) {
      ++counters().binary_loads;
      return program;
    }
  }

  cl_device_id device = context.get_device();
  const char* text = source.c_str();
  const std::size_t length = source.size();
  cl_int status = CL_SUCCESS;
  cl_program program = clCreateProgramWithSource(context.get_context(), 1, &text, &length, &status);
  if (status != CL_SUCCESS || program == nullptr) throw std::runtime_error(kCreateProgramError);
  if (clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr) != CL_SUCCESS) {
    const std::string log = build_log(program, device);
    clReleaseProgram(program);
    throw std::runtime_error("Unable to build OpenCL program from: '" + library_label + "' on: " + kernel_name +
                             ": \n" + log);
  }
  ++counters().source_builds;

  if (!file.empty() && write_file_atomically(file, program_binary(program))) ++counters().binary_writes;
  return program;
}

ProgramCacheCounters get_program_cache_counters() {
  return {counters().source_builds.load(), counters().binary_loads.load(), counters().binary_writes.load()};
}

}  // namespace velmarin::opencl
