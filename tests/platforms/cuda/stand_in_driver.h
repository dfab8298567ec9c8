#pragma once
// A stand-in CUDA driver and runtime for the back end's tests: a table of the
// calls the back end makes (velmarin/platforms/cuda/api.h) that plays
// devices, contexts, streams, modules, launches, arrays and memory in host
// memory, and records what was asked of it.
//
// Installed for the life of a StandInDriver object (one at a time). Handles
// are unique across the whole test process, because the back end's caches
// (per-stream records, modules) outlive each stand-in.

#include <cuda.h>
#include <cuda_runtime_api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "velmarin/gpu/texture_desc.h"
#include "velmarin/platforms/cuda/api.h"

namespace velmarin::testing {

struct StandInDevice {
  std::string name = "Stand-in GPU";
  int multiprocessors = 40;
  int max_blocks_per_multiprocessor = 16;
  int major = 8;
  int max_threads_per_block = 1024;
  std::size_t total_memory = std::size_t{8} << 30;
  std::size_t free_memory = std::size_t{6} << 30;
};

struct StandInLaunch {
  std::string kernel_name;
  std::array<unsigned int, 3> grid{};
  std::array<unsigned int, 3> block{};
  CUstream stream = nullptr;
  // Each argument's bytes, read by the sizes of `signatures` for the kernel.
  std::vector<std::vector<std::byte>> arguments;
};

// A CUDA array kept in host memory.
struct StandInArray {
  cudaChannelFormatDesc format{};
  std::size_t width = 0;
  std::size_t height = 0;  // 0 for a one-dimensional array
  std::size_t depth = 0;   // 0 unless three-dimensional
  std::vector<std::byte> bytes;

  std::size_t element_size() const;
  std::size_t rows() const { return height == 0 ? 1 : height; }
  std::size_t slices() const { return depth == 0 ? 1 : depth; }
  std::size_t row_bytes() const { return width * element_size(); }
};

struct StandInTextureObject {
  cudaArray_t array = nullptr;
  cudaTextureDesc settings{};
};

class StandInDriver {
 public:
  explicit StandInDriver(std::vector<StandInDevice> devices = {StandInDevice{}});
  ~StandInDriver();
  StandInDriver(const StandInDriver&) = delete;
  StandInDriver& operator=(const StandInDriver&) = delete;

  static StandInDriver& current();

  // ---- what the stand-in plays -------------------------------------------
  std::vector<StandInDevice> devices;
  bool device_count_fails = false;
  // Calls that fail, by table entry name (for example "cu_module_load"), with
  // the status they return.
  std::map<std::string, int> failures;
  // Kernel names the modules lack.
  std::set<std::string> absent_kernels;
  // CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK by kernel name (else 1024).
  std::map<std::string, int> function_max_threads;
  // Parameter sizes by kernel name, as a module would know them: a launch
  // reads that many bytes from each argument pointer.
  std::map<std::string, std::vector<std::size_t>> signatures;

  // ---- what was asked ----------------------------------------------------
  int contexts_created = 0;
  int contexts_destroyed = 0;
  int streams_created = 0;
  int streams_destroyed = 0;
  int stream_context_queries = 0;
  std::vector<std::string> module_load_paths;
  int modules_unloaded = 0;
  int function_lookups = 0;
  std::vector<StandInLaunch> launches;
  int events_created = 0;
  int events_destroyed = 0;
  std::vector<CUstream> event_record_streams;
  int event_synchronizations = 0;
  std::vector<CUstream> stream_synchronizations;
  int texture_objects_destroyed = 0;
  int surface_objects_destroyed = 0;
  int arrays_freed = 0;
  std::set<void*> freed_memory;

  // ---- state the tests may read ------------------------------------------
  // The context stack of the calling thread (the back end keeps it balanced).
  std::vector<CUcontext>& context_stack();
  std::map<CUcontext, int> context_devices;
  std::map<CUstream, CUcontext> stream_contexts;
  std::map<CUfunction, std::string> function_names;
  std::map<cudaArray_t, std::unique_ptr<StandInArray>> arrays;
  std::map<unsigned long long, StandInTextureObject> texture_objects;
  std::map<unsigned long long, cudaArray_t> surface_objects;
  // Device allocations (host memory standing in), by address.
  std::map<std::byte*, std::vector<std::byte>> memory;

  // A stream in a context of its own on the device, as a host would hand
  // over; nothing is counted.
  CUstream add_stream(int device = 0);

  // The status a failing call returns, or 0.
  int failure(const char* entry) const;
  StandInArray* array(cudaArray_const_t handle);

  const cuda::Api& table() const { return table_; }

 private:
  cuda::Api table_{};
  const cuda::Api* previous_ = nullptr;
};

velmarin::TextureDesc texture_desc(velmarin::TextureDesc::Type type, std::size_t width, std::size_t height,
                                   std::size_t depth,
                                   velmarin::TextureDesc::PixelFormat format = velmarin::TextureDesc::rgba32float);

// A handle no other object of the process has.
std::uintptr_t unique_handle();

}  // namespace velmarin::testing
