#include "velmarin/platforms/opencl/program_cache.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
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
// Larger files are not read: no device binary of these kernels comes near it.
constexpr std::size_t kMaxProgramBytes = std::size_t{256} << 20;
constexpr const char* kCheckSuffix = ".check";
constexpr std::size_t kMaxCheckBytes = 64;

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

// The check file beside a compiled program: its length and FNV-1a 64. The
// runtime's binary loader may abort the process on a damaged binary, so no
// byte reaches it unless the check file agrees.
std::string check_text(std::string_view program) {
  return std::to_string(program.size()) + " " + hex(fnv1a64(program), true) + "\n";
}

std::string check_file_name(const std::string& program_name) { return program_name + kCheckSuffix; }

// Only this user's own files in the folder, which no one else may write.
std::optional<std::string> read_private_file(int folder, const std::string& name, std::size_t limit) {
  std::string bytes;
  if (read_regular_file(name, limit, bytes, {.folder = folder, .owner_only = true}) != ReadResult::ok)
    return std::nullopt;
  return bytes;
}

// A compiled program whose check file agrees, or nothing.
std::optional<std::string> read_checked_program(int folder, const std::string& name) {
  const auto check = read_private_file(folder, check_file_name(name), kMaxCheckBytes);
  if (!check) return std::nullopt;
  auto program = read_private_file(folder, name, kMaxProgramBytes);
  if (!program || program->empty() || *check != check_text(*program)) return std::nullopt;
  return program;
}

// The program first and its check file last: a reader that meets the new
// program beside an old check file rebuilds, never loads.
bool write_checked_program(int folder, const std::string& name, const std::vector<unsigned char>& program) {
  if (program.empty() || program.size() > kMaxProgramBytes) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(program.data()), program.size());
  return !replace_file(folder, name, bytes).is_error() &&
         !replace_file(folder, check_file_name(name), check_text(bytes)).is_error();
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
cl_program program_from_binary(const Context& context, const std::string& binary, const std::string& options) {
  if (binary.empty()) return nullptr;
  cl_device_id device = context.get_device();
  const std::size_t size = binary.size();
  const auto* data = reinterpret_cast<const unsigned char*>(binary.data());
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
    // Binaries from the folder are loaded and run, so it must be this user's alone.
    if (const Expected<UniqueFd> made = make_cache_folder(folder); !made) {
      result = made.error();
      usable.clear();
    }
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
  cl_device_id device = context.get_device();
  const std::string options = get_build_options(device);
  const std::string folder_path = get_opencl_cache_path();
  const UniqueFd folder = folder_path.empty() ? UniqueFd() : open_cache_folder(folder_path);
  const std::string name = folder ? get_cache_file_name(source, get_device_name(device)) : std::string();

  if (folder) {
    if (const auto binary = read_checked_program(folder.get(), name)) {
      if (cl_program program = program_from_binary(context, *binary, options)) {
        ++counters().binary_loads;
        return program;
      }
    }
  }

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

  // A name that cannot be replaced (a folder sits there) leaves the disk cache
  // unused for it; the program built here serves all the same.
  if (folder && write_checked_program(folder.get(), name, program_binary(program))) ++counters().binary_writes;
  return program;
}

ProgramCacheCounters get_program_cache_counters() {
  return {counters().source_builds.load(), counters().binary_loads.load(), counters().binary_writes.load()};
}

}  // namespace velmarin::opencl
